#include "solve/SparseBackend.h"

#include "linalg/MatrixKernels.h"
#include "solve/sparse/SparseNetworkSolver.h"
#include "solve/sparse/UndeterminedPoints.h"

#include <cmath>
#include <exception>
#include <functional>
#include <cstdio>
#include <limits>
#include <stdexcept>
#include <utility>

namespace nexal {

SparseBackend::SparseBackend(int pointCount, Factorization factorization)
    : pointCount_(pointCount),
      normal_(std::make_unique<sparse::BlockNormalEquations>(pointCount)),
      rhs_(static_cast<std::size_t>(3 * pointCount), 0.0),
      factorization_(std::move(factorization)) {}

SparseBackend::~SparseBackend() = default;

std::uint64_t SparseBackend::storageBytes(std::int64_t pointCount) {
    const long double bytes = static_cast<long double>(kBytesPerPoint) *
                              static_cast<long double>(pointCount < 0 ? 0 : pointCount);
    if (bytes >= static_cast<long double>(std::numeric_limits<std::uint64_t>::max()))
        return std::numeric_limits<std::uint64_t>::max();
    return static_cast<std::uint64_t>(bytes);
}

void SparseBackend::addBlock(int k, int l, const double* block) {
    if (k >= l) normal_->addBlock(k, l, block);
}

void SparseBackend::subtractBlock(int k, int l, const double* block) {
    if (k < l) return;
    double negated[9];
    for (int e = 0; e < 9; ++e) negated[e] = -block[e];
    normal_->addBlock(k, l, negated);
}

void SparseBackend::addRhs(int k, const double* v) {
    for (int r = 0; r < 3; ++r) rhs_[static_cast<std::size_t>(3 * k - 3 + r)] += v[r];
}

void SparseBackend::subtractRhs(int k, const double* v) {
    for (int r = 0; r < 3; ++r) rhs_[static_cast<std::size_t>(3 * k - 3 + r)] -= v[r];
}

void SparseBackend::addFullWidth(const double*, int, const double*, int) {
    throw std::logic_error("the sparse solver takes no full-width normal equations "
                           "(the reference kernels need the dense solver)");
}

void SparseBackend::solve(const DatumDefinition& datum, const RunControl& control,
                          PivotEvents&) {
    sparse::FactorOptions options;
    options.pointNames = datum.pointNames;
    // n was kept here (it outlives the blocks); the solver reads it from N.
    for (int k = 1; k <= pointCount_; ++k)
        normal_->addRightHandSide(k, rhs_.data() + 3 * (k - 1));
    options.phase = [&control](const char* name) { control.phase(name); };
    options.factorization = factorization_;
    // The selected inversion stays on this thread (options.parallel left as
    // it is): its supernodes call the threaded BLAS, whose own threads spin
    // while a second worker competes with them (20,000 points on an idle
    // 2-core machine: 0.17 s on one worker, 5.6 s on two).
    try {
        if (datum.connected)
            solver_ = std::make_unique<sparse::SparseNetworkSolver>(*normal_, options);
        else
            solver_ = std::make_unique<sparse::SparseNetworkSolver>(*normal_, datum.datumPoints,
                                                                    options);
    } catch (const sparse::UndeterminedPoints& undetermined) {
        throw SolverFailure(undetermined.what());
    } catch (const std::invalid_argument& datumFault) {
        throw SolverFailure(datumFault.what());
    }
    normal_.reset();
    control.phase("network adjustment");
    // Could the reference inversion (MINV, Gauss-Jordan with complete
    // pivoting) of the dense path meet a pivot below its reporting limit
    // (linalg/MatrixKernels.h)? Its pivots are
    // at least 1 / ||N^-1||_2 for the positive definite N of a connected
    // network, and at least 1 / (sqrt(n) ||X||_2) for the bordered matrix of
    // order n = 3 NP + 3 of a free network (linalg/NetworkInversion.h). Here
    // ||Qxx||_2 <= trace(Qxx), and the border block of the bordered inverse
    // X is G / m (G the translations, m datum points): ||X||_2 <= trace(Qxx)
    // + sqrt(NP) / m. The same pivot policy as the dense acceptance test.
    double trace = 0.0;
    sparse::Block3 q{};
    for (int k = 1; k <= pointCount_; ++k) {
        solver_->block(k, k, q);
        trace += q[0] + q[4] + q[8];
    }
    if (!std::isfinite(trace))
        throw SolverFailure("the selected inverse of the cofactor matrix is not finite");
    double bound = trace > 0.0 ? 1.0 / trace : std::numeric_limits<double>::infinity();
    if (!datum.connected) {
        const double n = 3.0 * pointCount_ + 3.0;
        const double m = static_cast<double>(datum.datumPoints.size());
        bound = 1.0 / (std::sqrt(n) * (trace + std::sqrt(static_cast<double>(pointCount_)) / m));
    }
    referencePivotsPossible_ = !pivotBoundClearsReportingLimit(bound);
}

std::string SparseBackend::statistics() const {
    if (!solver_) return {};
    const sparse::SolverStatistics& s = solver_->statistics();
    char text[320];
    std::snprintf(text, sizeof text,
                  "%s%snnz(L) %.0f, %ld supernodes, %.3g flops; assembly %.3f s, ordering %.3f s, "
                  "factorization %.3f s, selected inversion %.3f s, datum and solution %.3f s",
                  s.method.c_str(), s.method.empty() ? "" : ": ", s.factorNonzeros, s.supernodes, s.factorFlops, s.assemblySeconds,
                  s.orderingSeconds, s.factorizationSeconds, s.selectedInversionSeconds,
                  s.datumSeconds);
    return text;
}

const sparse::SparseNetworkSolver& SparseBackend::solved() const {
    if (!solver_) throw std::logic_error("the sparse solver was read before solve()");
    return *solver_;
}

std::span<const double> SparseBackend::solution() const { return solved().solution(); }

double SparseBackend::element(int i, int j) const { return solved().element(i, j); }

void SparseBackend::block(int k, int l, double* out) const {
    sparse::Block3 q{};
    if (solved().block(k, l, q)) {
        std::copy(q.begin(), q.end(), out);
        return;
    }
    for (int c = 0; c < 3; ++c)
        for (int r = 0; r < 3; ++r) out[r + 3 * c] = element(3 * k - 2 + r, 3 * l - 2 + c);
}

void SparseBackend::multiplySparse(const double* z, std::span<const int>, double* dx) const {
    // z is zero outside the listed columns: the full product is the same.
    solved().multiply(z, dx);
}

void SparseBackend::multiplyBlock(double* block, int count,
                                  std::span<const std::vector<int>> columns) const {
    std::vector<std::vector<long>> rows(static_cast<std::size_t>(count));
    for (int c = 0; c < count; ++c)
        for (int unknown : columns[static_cast<std::size_t>(c)])
            rows[static_cast<std::size_t>(c)].push_back(unknown - 1);
    solved().multiplyBlock(block, count, rows);
}

std::span<const double> SparseBackend::row(int, std::vector<double>&) const {
    throw std::logic_error("the sparse solver keeps no full cofactor matrix");
}

const double* SparseBackend::dense(int& ld) const {
    ld = 0;
    return nullptr;
}

} // namespace nexal
