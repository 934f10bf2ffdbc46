#include "solve/DenseBackend.h"

#include "linalg/NetworkInversion.h"

#include <cstdint>
#include <limits>
#include <algorithm>
#include <stdexcept>
#include <sys/mman.h>

namespace nexal {

namespace {

// Asks the kernel to back a large array with 2 MB pages. The first touch
// of every 4 KB page is a page fault, which costs about 12 us in a virtual
// machine: zero-filling the 288 MB normal matrix of 2,000 points took 0.75 s
// that way and 0.03 s with 2 MB pages (transparent huge pages in "madvise"
// mode; where the kernel does not offer them the advice is ignored). The
// inversion and the cofactor reads profit from the fewer TLB misses.
void adviseLargePages(void* data, std::size_t bytes) {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    constexpr std::uintptr_t kLargePage = std::uintptr_t{1} << 21;
    const auto begin = reinterpret_cast<std::uintptr_t>(data);
    const std::uintptr_t first = (begin + kLargePage - 1) & ~(kLargePage - 1);
    const std::uintptr_t last = (begin + bytes) & ~(kLargePage - 1);
    if (last > first) madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
#else
    (void)data;
    (void)bytes;
#endif
}

} // namespace

DenseBackend::DenseBackend(int pointCount)
    : coordinates_(3 * pointCount), ld_(static_cast<std::size_t>(3 * pointCount + 3)) {
    // Reserved first (no page touched yet), advised, then zero-filled.
    normal_.reserve(ld_ * ld_);
    adviseLargePages(normal_.data(), ld_ * ld_ * sizeof(double));
    normal_.assign(ld_ * ld_, 0.0);
    rhs_.assign(ld_, 0.0);
    solution_.assign(ld_, 0.0);
    view_ = DenseCofactorView(normal_.data(), static_cast<int>(ld_), coordinates_);
}

std::uint64_t DenseBackend::storageBytes(std::int64_t pointCount) {
    const long double u = 3.0L * static_cast<long double>(pointCount) + 3.0L;
    const long double bytes = 8.0L * u * u + 8.0L * 3.0L * u;  // N, n, x (and one spare)
    if (bytes >= static_cast<long double>(std::numeric_limits<std::uint64_t>::max()))
        return std::numeric_limits<std::uint64_t>::max();
    return static_cast<std::uint64_t>(bytes);
}

void DenseBackend::addBlock(int k, int l, const double* block) {
    for (int c = 0; c < 3; ++c) {
        double* column = normal_.data() + at(3 * k - 2, 3 * l - 2 + c);
        for (int r = 0; r < 3; ++r) column[r] += block[r + 3 * c];
    }
}

void DenseBackend::subtractBlock(int k, int l, const double* block) {
    for (int c = 0; c < 3; ++c) {
        double* column = normal_.data() + at(3 * k - 2, 3 * l - 2 + c);
        for (int r = 0; r < 3; ++r) column[r] -= block[r + 3 * c];
    }
}

void DenseBackend::addRhs(int k, const double* v) {
    for (int r = 0; r < 3; ++r) rhs_[static_cast<std::size_t>(3 * k - 3 + r)] += v[r];
}

void DenseBackend::subtractRhs(int k, const double* v) {
    for (int r = 0; r < 3; ++r) rhs_[static_cast<std::size_t>(3 * k - 3 + r)] -= v[r];
}

void DenseBackend::addFullWidth(const double* block, int ld, const double* rhs, int columns) {
    for (int j = 1; j <= columns; ++j) {
        rhs_[static_cast<std::size_t>(j - 1)] += rhs[j - 1];
        for (int i = 1; i <= columns; ++i)
            normal_[at(i, j)] += block[static_cast<std::size_t>(i - 1) +
                                       static_cast<std::size_t>(j - 1) * static_cast<std::size_t>(ld)];
    }
}

void DenseBackend::solve(const DatumDefinition& datum, const RunControl& control,
                         PivotEvents& pivots) {
    const int u = static_cast<int>(ld_);
    // Free network: N bordered with the translation conditions,
    //   [ N   G ] ,  G(3k-3+c, c) = 1 for every datum point k;
    //   [ G^T 0 ]
    // the leading 3 NP block of the inverse is Qxx in that datum.
    if (!datum.connected)
        for (int k : datum.datumPoints)
            for (int c = 1; c <= 3; ++c) {
                normal_[at(3 * k - 3 + c, coordinates_ + c)] = 1.0;
                normal_[at(coordinates_ + c, 3 * k - 3 + c)] = 1.0;
            }
    const int order = datum.connected ? coordinates_ : coordinates_ + 3;
    PivotWork work(u);
    control.phase("inverting the normal matrix");
    // The LAPACK paths mirror their lower triangle: Qxx exactly symmetric.
    // MINV's result is symmetric only to rounding.
    bool symmetric = false;
    if (control.referenceKernels)
        MINV(normal_.data(), u, order, work, pivots);
    else
        symmetric = invertNormalMatrix(normal_.data(), u, order, datum.connected, work, pivots) !=
                    InversionPath::Reference;
    view_.setSymmetric(symmetric);
    control.phase("network adjustment");
    // x = Qxx n (the conditions have a zero right-hand side).
    AX(normal_.data(), rhs_.data(), solution_.data(), u, coordinates_);
}

std::span<const double> DenseBackend::solution() const {
    return {solution_.data(), static_cast<std::size_t>(coordinates_)};
}

std::span<const double> DenseBackend::rightHandSide() const {
    return {rhs_.data(), static_cast<std::size_t>(coordinates_)};
}

} // namespace nexal
