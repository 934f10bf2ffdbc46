// Supernodal sparse Cholesky factorization P M P^T = L L^T of the normal
// matrix of a network (CHOLMOD, Chen, Davis, Hager, Rajamanickam 2008,
// ACM TOMS 35(3) 22), with a fill-reducing ordering P.
//
// M is N as accumulated in BlockNormalEquations, except for an optional held
// point h (a minimum constraint: its three translations are not unknowns):
// the rows and columns of h become those of the identity, so that
// M^-1 = [ Q1  0 ; 0  I ] at h, where Q1 is the cofactor matrix of the
// network with point h held. The pattern of N is kept in full (the blocks of
// h are stored as explicit zeros), so that the factor's pattern, and the
// selected inverse, still hold every pair of points observed together.
//
// Ordering: AMD (Amestoy, Davis, Duff 1996) or METIS nested dissection
// (Karypis, Kumar 1998) of the graph of the points, each point's three
// unknowns kept together, followed by CHOLMOD's weighted postorder;
// Automatic lets CHOLMOD try AMD and METIS on the graph of the unknowns and
// keep the better. Measured on generated session networks (bench/README.md).
//
// Failures: a pivot that is not positive or below tinyPivotRatio times the
// diagonal throws UndeterminedPoints naming the points. The factor is then
// not usable. CHOLMOD's own faults (out of memory) throw std::runtime_error.
#pragma once

#include "linalg/BlasThreads.h"
#include "solve/sparse/BlockNormalEquations.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace nexal::sparse {

enum class Ordering { Automatic, Amd, Metis };

class NormalFactorization;
struct FactorOptions;

// A solver of M: factorizes M (N with the held point, as below) and keeps
// the entries of M^-1 the analysis reads (NormalFactorization.h).
using FactorizationMaker = std::function<std::unique_ptr<NormalFactorization>(
    const BlockNormalEquations& normal, int heldPoint, const FactorOptions& options)>;

// Independent pieces of work on the caller's threads: run(count, work) calls
// work(index, worker) for index = 0..count-1, worker = 0..workers-1 naming
// the thread (for work storage of its own), and returns when all are done,
// raising the failure of the lowest index that failed. Without `run` the
// pieces run one after the other on the calling thread. (The engine gives
// its worker threads here; this library starts none of its own.)
struct ParallelWork {
    int workers = 1;
    std::function<void(int count, const std::function<void(int index, int worker)>& work)> run;

    void operator()(int count, const std::function<void(int index, int worker)>& work) const {
        if (run && workers > 1 && count > 1) {
            run(count, work);
            return;
        }
        for (int index = 0; index < count; ++index) work(index, 0);
    }
};

struct FactorOptions {
    // AMD: 5-7 % fewer nonzeros in L than METIS and about the same flops on
    // generated networks of 1,000 to 100,000 points, in less ordering time.
    Ordering ordering = Ordering::Amd;
    // A pivot below this fraction of its diagonal leaves fewer than about 4
    // of the 16 significant digits: the unknown counts as not determined.
    double tinyPivotRatio = 1e-12;
    std::vector<std::string> pointNames;  // for the failure messages, index k - 1
    // Called with the name of each long step as it begins ("ordering",
    // "sparse Cholesky factorization", "selected inversion", ...), for a
    // progress display; may be empty.
    std::function<void(const char*)> phase;
    // The solver of M; empty: CHOLMOD with Takahashi's selected inversion
    // (SelectedInverse.h). The distributed one of nexal-mpi is solve/mpi/.
    FactorizationMaker factorization;
    // The threads of the selected inversion's independent supernodes.
    ParallelWork parallel;
};

struct FactorStatistics {
    Ordering ordering = Ordering::Amd;  // the ordering used
    double factorNonzeros = 0;          // nonzeros of L (its lower triangle, CHOLMOD's lnz)
    double storedFactorEntries = 0;     // values stored in the supernodes, incl. padding
    double factorFlops = 0;             // flops of the numeric factorization
    long supernodes = 0;
    double smallestPivotRatio = 0;  // min over the unknowns of L_jj^2 / M_jj
    double assemblySeconds = 0, orderingSeconds = 0, factorizationSeconds = 0;
};

// The supernodal factor as plain arrays (CHOLMOD's layout, 0-based): for
// supernode s, columns super[s] .. super[s+1]-1, row indices
// rows[rowStart[s] .. rowStart[s+1]) (the supernode's own columns first, then
// the rows below, ascending), values column-major from values[valueStart[s]]
// with leading dimension rowStart[s+1] - rowStart[s]. Row i of L is unknown
// perm[i] of M (0-based).
struct SupernodalFactor {
    long size = 0;
    long supernodeCount = 0;
    const long* super = nullptr;
    const long* rowStart = nullptr;
    const long* valueStart = nullptr;
    const long* rows = nullptr;
    const double* values = nullptr;
    const long* perm = nullptr;
};

class CholeskyFactor {
public:
    // heldPoint: 0 for none, else the 1-based point held by the minimum
    // constraint.
    CholeskyFactor(const BlockNormalEquations& normal, int heldPoint, const FactorOptions& options);
    ~CholeskyFactor();
    CholeskyFactor(const CholeskyFactor&) = delete;
    CholeskyFactor& operator=(const CholeskyFactor&) = delete;

    // Solves M X = B for `columns` right-hand sides (column-major, leading
    // dimension = size()), in place.
    void solve(double* b, int columns) const;

    long size() const;
    SupernodalFactor supernodal() const;
    const FactorStatistics& statistics() const { return statistics_; }

private:
    struct Cholmod;
    std::unique_ptr<Cholmod> cholmod_;
    FactorStatistics statistics_;
    // The BLAS's threads while the factor lives (its factorization, selected
    // inverse and solves): linalg/BlasThreads.h's rule on the factorization's
    // flops.
    std::unique_ptr<BlasThreadLimit> blasThreads_;
};

}  // namespace nexal::sparse
