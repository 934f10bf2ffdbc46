#include "solve/mpi/MumpsFactorization.h"

#include "solve/SolverBackend.h"
#include "textio/RunFailure.h"

#include <algorithm>
#include <cstdio>
#include <limits>
#include <stdexcept>
#include <string>

namespace nexal::mpi {

namespace {

// The lower triangle of M, point column by point column, in the order of
// CholeskyFactor's assembly (the held point with zero couplings and an
// identity diagonal block), with the point columns split into `ranks`
// contiguous ranges of about equal entry counts. `pattern` receives the
// same entries as the request of M^-1 (compressed columns, 1-based).
std::vector<Triplets> lowerTriangle(const sparse::BlockNormalEquations& normal, int heldPoint,
                                    int ranks, std::vector<int>& columnStart,
                                    std::vector<int>& rows) {
    const int np = normal.pointCount();
    const long long entries = 6LL * np + 9LL * (normal.blockCount() - np);
    if (3LL * np > std::numeric_limits<int>::max() ||
        entries > std::numeric_limits<int>::max())
        throw std::length_error("the normal matrix of " + std::to_string(np) +
                                " points has more entries than MUMPS's 32-bit request can "
                                "address");
    std::vector<Triplets> perRank(static_cast<std::size_t>(ranks));
    columnStart.assign(1, 1);
    rows.clear();
    rows.reserve(static_cast<std::size_t>(entries));
    long long done = 0;
    for (int l = 1; l <= np; ++l) {
        const int rank = static_cast<int>(std::min<long long>(ranks - 1, done * ranks / entries));
        Triplets& share = perRank[static_cast<std::size_t>(rank)];
        const auto column = normal.sortedColumn(l);
        for (int c = 0; c < 3; ++c) {
            for (const auto& e : column) {
                const bool held = heldPoint != 0 && (e.row == heldPoint || l == heldPoint);
                for (int r = (e.row == l ? c : 0); r < 3; ++r) {
                    double v = e.block[static_cast<std::size_t>(r + 3 * c)];
                    if (held) v = (e.row == l && r == c) ? 1.0 : 0.0;
                    const int i = 3 * (e.row - 1) + r + 1;
                    share.rows.push_back(i);
                    share.columns.push_back(3 * (l - 1) + c + 1);
                    share.values.push_back(v);
                    rows.push_back(i);
                }
            }
            columnStart.push_back(static_cast<int>(rows.size()) + 1);
        }
        done += 6 + 9 * static_cast<long long>(column.size() - 1);
    }
    return perRank;
}

}  // namespace

MumpsFactorization::MumpsFactorization(DistributedMumps& mumps,
                                       const sparse::BlockNormalEquations& normal,
                                       int heldPoint, const sparse::FactorOptions& options)
    : mumps_(mumps), order_(3 * normal.pointCount()) {
    if (options.phase) options.phase("distributed assembly");
    std::vector<Triplets> perRank =
        lowerTriangle(normal, heldPoint, mumps_.processes(), columnStart_, rows_);
    try {
        if (options.phase) options.phase("distributed factorization");
        mumps_.factorize(order_, perRank, DistributedMumps::Ordering::Automatic);
        if (options.phase) options.phase("selected inversion");
        values_ = mumps_.inverseEntries(columnStart_, rows_);
    } catch (const MumpsFailure& failure) {
        // A pivot that is not positive: the network is not determined (the
        // run takes the dense path where it fits). Any other failure
        // (memory) ends the run with MUMPS's figures.
        if (failure.infog1() == -10) throw SolverFailure(failure.what());
        throw RunStop(failure.what());
    }
    for (int& start : columnStart_) --start;
    for (int& row : rows_) --row;
    const MumpsFigures& f = mumps_.figures();
    statistics_.factorNonzeros = f.factorEntries;
    statistics_.storedFactorEntries = f.factorEntries;
    statistics_.factorFlops = f.eliminationFlops;
    statistics_.orderingSeconds = f.analysisSeconds;
    statistics_.factorizationSeconds = f.factorizationSeconds;
    statistics_.selectedInversionSeconds = f.selectedInverseSeconds;
    char text[240];
    std::snprintf(text, sizeof text,
                  "MUMPS on %d process%s (ordering INFOG(7) = %d, estimated %.3g flops, "
                  "largest rank %d MB, all ranks %d MB in the factorization)",
                  f.processes, f.processes == 1 ? "" : "es", f.ordering, f.analysisFlops, f.largestRankMegabytes,
                  f.allRanksMegabytes);
    statistics_.method = text;
}

MumpsFactorization::~MumpsFactorization() {
    try {
        mumps_.release();
    } catch (...) {
    }
}

void MumpsFactorization::solve(double* b, int columns) const {
    mumps_.solve(b, columns);
}

bool MumpsFactorization::inverseEntry(long i, long j, double& value) const {
    if (i < j) std::swap(i, j);
    if (j < 0 || i >= order_) return false;
    const auto first = rows_.begin() + columnStart_[static_cast<std::size_t>(j)];
    const auto last = rows_.begin() + columnStart_[static_cast<std::size_t>(j) + 1];
    const auto found = std::lower_bound(first, last, static_cast<int>(i));
    if (found == last || *found != i) return false;
    value = values_[static_cast<std::size_t>(found - rows_.begin())];
    return true;
}

}  // namespace nexal::mpi
