// The solver seam: a back end receives the normal equations (it is a
// NormalEquationSink), fixes the datum, solves, and gives read access to the
// cofactor matrix and the solution.
//
// Contract of every back end:
//  - storageBytes() before anything is allocated: the run refuses a network
//    whose storage exceeds the machine before it writes to the report;
//  - solve() decides itself whether a fast result is acceptable (the dense
//    back end: the bound on MINV's pivots from ||A^-1||, NetworkInversion.h)
//    and records the pivot events the report writes before the global test;
//  - the same golden reports, byte for byte, as the dense back end.
// Back ends: Dense (LAPACK with MINV as reference and fallback) and Sparse
// (SparseBackend.h: supernodal Cholesky of the block pattern, selected
// inversion, free networks by a minimum constraint and an S-transformation;
// it keeps only the cofactor blocks inside the factor's pattern). The
// distributed solver of nexal-mpi (solve/mpi/) is the Sparse kind with MUMPS
// as its factorization: the same contract and results, so no SolverKind of
// its own; the run takes it through RunOptions::sparseBackend.
#pragma once

#include "linalg/MatrixKernels.h"
#include "model/RunControl.h"
#include "solve/CofactorMatrix.h"
#include "solve/NormalEquationSink.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

namespace nexal {

enum class SolverKind { Dense, Sparse };

// Every solver kind the engine has, in the order the golden tests run them.
inline constexpr SolverKind kSolverKinds[] = {SolverKind::Dense, SolverKind::Sparse};

const char* solverKindName(SolverKind kind);

// The datum of the network.
//  connected: at least one absolute session observes coordinates; N is
//             regular.
//  free:      relative sessions only; the three translations are fixed by
//             sum dX = sum dY = sum dZ = 0 over `datumPoints` (1-based,
//             ascending).
struct DatumDefinition {
    bool connected = true;
    std::vector<int> datumPoints;
    // Names of the points (index k - 1, may be empty), for failure messages.
    std::vector<std::string> pointNames;
};

// A back end that cannot give a result: the points it names are not
// determined (a failed or tiny pivot), or the datum is not defined. The run
// then redoes the adjustment on the dense back end when that fits in memory
// (its report is the one with the pivot lines); else it stops with the
// message.
class SolverFailure : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class SolverBackend : public NormalEquationSink {
public:
    virtual SolverKind kind() const = 0;
    // Solves N x = n in the given datum and makes Qxx readable. Pivots of a
    // reference inversion below 1e-10 are appended to `pivots`.
    virtual void solve(const DatumDefinition& datum, const RunControl& control,
                       PivotEvents& pivots) = 0;
    virtual const CofactorMatrix& cofactor() const = 0;
    // x (3 NP corrections to the approximate coordinates) after solve().
    virtual std::span<const double> solution() const = 0;
    // n, the right-hand side as accumulated.
    virtual std::span<const double> rightHandSide() const = 0;
    // After solve(): whether the reference inversion of the dense back end
    // could have met pivots below its reporting limit that this back end
    // cannot show (its result is valid, but the dense report might hold
    // pivot lines). The dense back end shows them itself: false.
    virtual bool referencePivotsPossible() const { return false; }
    // After solve(): one line of figures for the phase times (e.g. the
    // factor's nonzeros and the time of its steps); empty when there are
    // none.
    virtual std::string statistics() const { return {}; }
};

// Bytes the back end needs for NP points (saturating).
std::uint64_t solverStorageBytes(SolverKind kind, std::int64_t pointCount);

// A back end for NP points with zero normal equations. Throws std::bad_alloc
// when its storage cannot be obtained.
std::unique_ptr<SolverBackend> makeSolverBackend(SolverKind kind, int pointCount);

// Makes a back end for NP points in place of makeSolverBackend (the
// distributed solver of nexal-mpi takes the sparse kind's place this way,
// so that libnexal itself never depends on MPI).
using SolverBackendMaker = std::function<std::unique_ptr<SolverBackend>(int pointCount)>;

} // namespace nexal
