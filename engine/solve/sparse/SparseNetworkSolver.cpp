#include "solve/sparse/SparseNetworkSolver.h"

#include "solve/sparse/SelectedInverse.h"
#include "solve/sparse/SupernodalBlockSolve.h"
#include "textio/Elapsed.h"

#include <algorithm>
#include <chrono>
#include <mutex>
#include <stdexcept>
#include <string>

namespace nexal::sparse {

namespace {

std::vector<int> checkedDatum(const std::vector<int>& datumPoints, int pointCount) {
    if (datumPoints.empty())
        throw std::invalid_argument(
            "free network without datum points: the translations are not determined");
    std::vector<int> sorted = datumPoints;
    std::sort(sorted.begin(), sorted.end());
    for (std::size_t i = 0; i < sorted.size(); ++i) {
        if (sorted[i] < 1 || sorted[i] > pointCount)
            throw std::invalid_argument("datum point " + std::to_string(sorted[i]) +
                                        " outside the network of " + std::to_string(pointCount) +
                                        " points");
        if (i > 0 && sorted[i] == sorted[i - 1])
            throw std::invalid_argument("datum point " + std::to_string(sorted[i]) +
                                        " given twice");
    }
    return datumPoints;
}

// The single-machine solver: CHOLMOD's factor, then the Takahashi
// recurrences in its pattern.
class CholmodFactorization final : public NormalFactorization {
public:
    CholmodFactorization(const BlockNormalEquations& normal, int heldPoint,
                         const FactorOptions& options)
        : factor_(normal, heldPoint, options) {
        static_cast<FactorStatistics&>(statistics_) = factor_.statistics();
        if (options.phase) options.phase("selected inversion");
        const auto start = std::chrono::steady_clock::now();
        inverse_ = std::make_unique<SelectedInverse>(factor_, options.parallel);
        statistics_.selectedInversionSeconds = secondsSince(start);
        blockSolve_ = std::make_unique<SupernodalBlockSolve>(factor_.supernodal());
    }
    void solve(double* b, int columns) const override { factor_.solve(b, columns); }
    void solveSparse(double* b, int columns,
                     std::span<const std::vector<long>> nonzeroRows) const override {
        blockSolve_->solve(b, columns, nonzeroRows);
    }
    bool inverseEntry(long i, long j, double& value) const override {
        return inverse_->entry(i, j, value);
    }
    bool inverseBlock(long k, long l, double* out) const override {
        return inverse_->block(k, l, out);
    }
    const SolverStatistics& statistics() const override { return statistics_; }

private:
    CholeskyFactor factor_;
    std::unique_ptr<SelectedInverse> inverse_;
    std::unique_ptr<SupernodalBlockSolve> blockSolve_;
    SolverStatistics statistics_;
};

}  // namespace

std::unique_ptr<NormalFactorization> cholmodFactorization(const BlockNormalEquations& normal,
                                                          int heldPoint,
                                                          const FactorOptions& options) {
    return std::make_unique<CholmodFactorization>(normal, heldPoint, options);
}

SparseNetworkSolver::SparseNetworkSolver(const BlockNormalEquations& normal,
                                         const FactorOptions& options)
    : pointCount_(normal.pointCount()) {
    solve(normal, options);
}

SparseNetworkSolver::SparseNetworkSolver(const BlockNormalEquations& normal,
                                         const std::vector<int>& datumPoints,
                                         const FactorOptions& options)
    : pointCount_(normal.pointCount()),
      datumPoints_(checkedDatum(datumPoints, normal.pointCount())) {
    solve(normal, options);
}

void SparseNetworkSolver::solve(const BlockNormalEquations& normal, const FactorOptions& options) {
    heldPoint_ = datumPoints_.empty() ? 0 : datumPoints_.front();
    factor_ = options.factorization ? options.factorization(normal, heldPoint_, options)
                                    : cholmodFactorization(normal, heldPoint_, options);
    statistics_ = factor_->statistics();
    statistics_.heldPoint = heldPoint_;

    if (options.phase) options.phase("datum and solution");
    const auto start = std::chrono::steady_clock::now();
    const long n = 3L * pointCount_;
    if (!datumPoints_.empty()) {
        // Q1 B / m: three solves with the datum columns.
        const double m = static_cast<double>(datumPoints_.size());
        datumColumns_.assign(static_cast<std::size_t>(3 * n), 0.0);
        for (int d : datumPoints_)
            for (int c = 0; c < 3; ++c)
                datumColumns_[static_cast<std::size_t>(c * n + 3L * (d - 1) + c)] = 1.0 / m;
        solveMinimumConstraint(datumColumns_.data(), 3);
        for (int d : datumPoints_)
            for (int c = 0; c < 3; ++c)
                for (int r = 0; r < 3; ++r)
                    datumMean_[static_cast<std::size_t>(r + 3 * c)] +=
                        datumColumns_[static_cast<std::size_t>(c * n + 3L * (d - 1) + r)] / m;
    }
    solution_.resize(static_cast<std::size_t>(n));
    multiply(normal.rightHandSide().data(), solution_.data());
    statistics_.datumSeconds = secondsSince(start);
}

// Q1 b: M^-1 b with the rows of the held point zero on entry and exit
// (M is the identity there, CholeskyFactor.h).
void SparseNetworkSolver::solveMinimumConstraint(double* b, int columns) const {
    const long n = 3L * pointCount_;
    auto clearHeld = [&] {
        if (heldPoint_ == 0) return;
        for (int col = 0; col < columns; ++col)
            for (int c = 0; c < 3; ++c) b[col * n + 3L * (heldPoint_ - 1) + c] = 0.0;
    };
    clearHeld();
    {
        const std::lock_guard<std::mutex> lock(solveLock_);
        factor_->solve(b, columns);
    }
    clearHeld();
}

void SparseNetworkSolver::multiply(const double* z, double* qz) const {
    const long n = 3L * pointCount_;
    std::copy(z, z + n, qz);
    if (datumPoints_.empty()) {
        const std::lock_guard<std::mutex> lock(solveLock_);
        factor_->solve(qz, 1);
        return;
    }
    const double m = static_cast<double>(datumPoints_.size());
    // S^T z: the sum of z over all points, divided by m, off the datum points.
    double total[3] = {0, 0, 0};
    for (long i = 0; i < n; ++i) total[i % 3] += z[i];
    for (int d : datumPoints_)
        for (int c = 0; c < 3; ++c) qz[3L * (d - 1) + c] -= total[c] / m;
    solveMinimumConstraint(qz, 1);
    // S y: the mean over the datum points off every point.
    double mean[3] = {0, 0, 0};
    for (int d : datumPoints_)
        for (int c = 0; c < 3; ++c) mean[c] += qz[3L * (d - 1) + c] / m;
    for (long i = 0; i < n; ++i) qz[i] -= mean[i % 3];
}

void SparseNetworkSolver::multiplyBlock(double* z, int count,
                                        std::span<const std::vector<long>> nonzeroRows) const {
    const long n = 3L * pointCount_;
    const auto column = [&](int c) {
        return z + static_cast<std::size_t>(c) * static_cast<std::size_t>(n);
    };
    if (datumPoints_.empty()) {
        const std::lock_guard<std::mutex> lock(solveLock_);
        factor_->solveSparse(z, count, nonzeroRows);
        return;
    }
    // Q z = S Q1 S^T z with Q1 S^T z = Q1 z - (Q1 B / m) t, t the sums of z
    // over all points: S^T z itself would be non-zero at every datum point
    // and spoil the sparse right-hand side.
    const double m = static_cast<double>(datumPoints_.size());
    const long np = pointCount_;
    std::vector<double> totals(static_cast<std::size_t>(3 * count), 0.0);
    for (int c = 0; c < count; ++c) {
        double* zc = column(c);
        double* total = totals.data() + 3 * c;
        for (long p = 0; p < np; ++p)
            for (int k = 0; k < 3; ++k) total[k] += zc[3 * p + k];
        for (int k = 0; k < 3; ++k) zc[3L * (heldPoint_ - 1) + k] = 0.0;  // Q1 is zero there
    }
    {
        const std::lock_guard<std::mutex> lock(solveLock_);
        factor_->solveSparse(z, count, nonzeroRows);
    }
    const double* datumX = datumColumns_.data();
    const double* datumY = datumX + n;
    const double* datumZ = datumY + n;
    for (int c = 0; c < count; ++c) {
        double* qz = column(c);
        const double* total = totals.data() + 3 * c;
        for (int k = 0; k < 3; ++k) qz[3L * (heldPoint_ - 1) + k] = 0.0;
        for (long i = 0; i < n; ++i)
            qz[i] -= datumX[i] * total[0] + datumY[i] * total[1] + datumZ[i] * total[2];
        double mean[3] = {0, 0, 0};
        for (int d : datumPoints_)
            for (int k = 0; k < 3; ++k) mean[k] += qz[3L * (d - 1) + k] / m;
        for (long p = 0; p < np; ++p)
            for (int k = 0; k < 3; ++k) qz[3 * p + k] -= mean[k];
    }
}

void SparseNetworkSolver::row(long i, double* out) const {
    const long n = 3L * pointCount_;
    if (i < 1 || i > n)
        throw std::out_of_range("cofactor row " + std::to_string(i) + " of " + std::to_string(n));
    std::vector<double> unit(static_cast<std::size_t>(n), 0.0);
    unit[static_cast<std::size_t>(i - 1)] = 1.0;
    multiply(unit.data(), out);  // Qxx is symmetric: its column i is its row i
}

// Q1(i, j), 0-based unknowns: zero at the held point, else from the selected
// inverse when inside the pattern.
bool SparseNetworkSolver::minimumConstraintEntry(long i, long j, double& q1) const {
    if (heldPoint_ != 0 && (i / 3 + 1 == heldPoint_ || j / 3 + 1 == heldPoint_)) {
        q1 = 0.0;
        return true;
    }
    return factor_->inverseEntry(i, j, q1);
}

// Q(i, j) = Q1(i, j) - C_k(r, c) - C_l(c, r) + c(r, c) for i = (k, r), j = (l, c).
double SparseNetworkSolver::transformedEntry(long i, long j, double q1) const {
    if (datumPoints_.empty()) return q1;
    const long n = 3L * pointCount_;
    const long r = i % 3, c = j % 3;
    return q1 - datumColumns_[static_cast<std::size_t>(c * n + i)] -
           datumColumns_[static_cast<std::size_t>(r * n + j)] +
           datumMean_[static_cast<std::size_t>(r + 3 * c)];
}

bool SparseNetworkSolver::block(int k, int l, Block3& q) const {
    if (k < 1 || k > pointCount_ || l < 1 || l > pointCount_)
        throw std::out_of_range("cofactor block of points (" + std::to_string(k) + ", " +
                                std::to_string(l) + ") outside the network of " +
                                std::to_string(pointCount_) + " points");
    // Q1: zero at the held point, else one look-up of the block.
    if (heldPoint_ != 0 && (k == heldPoint_ || l == heldPoint_)) {
        q.fill(0.0);
    } else if (!factor_->inverseBlock(k - 1, l - 1, q.data())) {
        return false;
    }
    for (int c = 0; c < 3; ++c)
        for (int r = 0; r < 3; ++r) {
            const long i = 3L * (k - 1) + r, j = 3L * (l - 1) + c;
            q[static_cast<std::size_t>(r + 3 * c)] =
                transformedEntry(i, j, q[static_cast<std::size_t>(r + 3 * c)]);
        }
    return true;
}

double SparseNetworkSolver::element(long i, long j) const {
    const long n = 3L * pointCount_;
    if (i < 1 || i > n || j < 1 || j > n)
        throw std::out_of_range("cofactor element (" + std::to_string(i) + ", " +
                                std::to_string(j) + ") outside the order " + std::to_string(n));
    double q1 = 0.0;
    if (minimumConstraintEntry(i - 1, j - 1, q1)) return transformedEntry(i - 1, j - 1, q1);
    std::vector<double> column(static_cast<std::size_t>(n));
    row(j, column.data());
    return column[static_cast<std::size_t>(i - 1)];
}

}  // namespace nexal::sparse
