// The normal matrix M of the network (N, with the held point of a free
// network replaced by the identity: CholeskyFactor.h) factorized by MUMPS
// over the MPI processes (DistributedMumps.h), as the factorization of the
// sparse back end in nexal-mpi (sparse::NormalFactorization).
//
// Rank 0 holds N as the sessions accumulated it (BlockNormalEquations, the
// same sums as on one machine) and gives every rank a share of its lower
// triangle: the point columns in contiguous ranges of about equal entry
// counts. MUMPS orders, distributes the fronts and factorizes; then it
// computes the entries of M^-1 at the pattern of N (the lower triangle of
// every diagonal block and of every pair of points observed together in a
// session: what the analysis and the final coordinates read), which come
// back to rank 0. Solves (the solution, the datum columns of a free network,
// Qxx z for the effect of a gross error) are collective MUMPS solves.
//
// Against the single-machine factorization: the entries kept are those of
// N's pattern, not of the factor's (a read outside costs one solve, as
// there); no tiny-pivot test names undetermined points (MUMPS takes M as
// positive definite; a zero or negative pivot fails with INFOG(1) = -10,
// SolverFailure, and a weak network is caught by the back end's acceptance
// bound on trace(Qxx), SparseBackend.h, both leading to the dense path where
// it fits).
#pragma once

#include "solve/mpi/DistributedMumps.h"
#include "solve/sparse/NormalFactorization.h"

#include <vector>

namespace nexal::mpi {

class MumpsFactorization final : public sparse::NormalFactorization {
public:
    MumpsFactorization(DistributedMumps& mumps, const sparse::BlockNormalEquations& normal,
                       int heldPoint, const sparse::FactorOptions& options);
    ~MumpsFactorization() override;

    void solve(double* b, int columns) const override;
    bool inverseEntry(long i, long j, double& value) const override;
    const sparse::SolverStatistics& statistics() const override { return statistics_; }

private:
    DistributedMumps& mumps_;
    int order_;
    // The kept entries of M^-1, lower triangle, compressed columns (0-based
    // here; MUMPS's 1-based request is converted back).
    std::vector<int> columnStart_;
    std::vector<int> rows_;
    std::vector<double> values_;
    sparse::SolverStatistics statistics_;
};

}  // namespace nexal::mpi
