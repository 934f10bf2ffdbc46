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
// Back ends: Dense (LAPACK with MINV as reference and fallback). A sparse
// back end (Cholesky of the block pattern, selected inversion, free networks
// by minimum constraints and an S-transformation) and a distributed one are
// added as further SolverKind values and cases of makeSolverBackend().
#pragma once

#include "linalg/MatrixKernels.h"
#include "model/RunControl.h"
#include "solve/CofactorMatrix.h"
#include "solve/NormalEquationSink.h"

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace nexal {

enum class SolverKind { Dense };

// Every solver kind the engine has, in the order the golden tests run them.
inline constexpr SolverKind kSolverKinds[] = {SolverKind::Dense};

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
};

// Bytes the back end needs for NP points (saturating).
std::uint64_t solverStorageBytes(SolverKind kind, std::int64_t pointCount);

// A back end for NP points with zero normal equations. Throws std::bad_alloc
// when its storage cannot be obtained.
std::unique_ptr<SolverBackend> makeSolverBackend(SolverKind kind, int pointCount);

} // namespace nexal
