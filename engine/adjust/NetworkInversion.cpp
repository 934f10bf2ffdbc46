// Fast inversion of the symmetric network normal matrix through LAPACK, with
// MINV as the fallback whenever MINV's report could differ.
//
// References:
//  [GvL]  Golub, Van Loan, Matrix Computations, 4th ed.: 4.2 (Cholesky),
//         4.4 (Bunch-Kaufman), 2.3 (norm inequalities), 8.1 (interlacing).
//  [Hig]  Higham, Accuracy and Stability of Numerical Algorithms, 2nd ed.:
//         ch. 9-11 (backward error of LU, Cholesky, symmetric indefinite),
//         ch. 14 (matrix inversion).
#include "adjust/NetworkInversion.h"

#include "textio/ReportWriter.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstddef>
#include <limits>
#include <vector>

#if defined(NEXAL_HAVE_LAPACK)
extern "C" {
// Fortran LAPACK entries (32-bit integers); the trailing size_t arguments are
// the hidden lengths of the character arguments.
void dpotrf_(const char* uplo, const int* n, double* a, const int* lda, int* info,
             std::size_t uploLength);
void dpotri_(const char* uplo, const int* n, double* a, const int* lda, int* info,
             std::size_t uploLength);
void dsytrf_(const char* uplo, const int* n, double* a, const int* lda, int* ipiv, double* work,
             const int* lwork, int* info, std::size_t uploLength);
void dsytri_(const char* uplo, const int* n, double* a, const int* lda, const int* ipiv,
             double* work, int* info, std::size_t uploLength);
}
#endif

namespace nexal {

namespace {

inline std::ptrdiff_t at(int i, int j, int ld) {  // 1-based (i, j)
    return static_cast<std::ptrdiff_t>(i - 1) +
           static_cast<std::ptrdiff_t>(j - 1) * static_cast<std::ptrdiff_t>(ld);
}

#if defined(NEXAL_HAVE_LAPACK)

// MINV reports pivots below this; the fast result must stay clear of it.
constexpr double kPivotWarningLimit = 1.0e-10;
// Margin between the proven pivot bound and the reporting limit.
constexpr double kPivotMargin = 10.0;
// Largest accepted n u kappa_1: the first-order relative rounding level.
constexpr double kRoundingLevel = 0.1;

struct SymmetricNorms {
    double one = 0.0;        // ||A||_1 (= ||A||_inf)
    double frobenius = 0.0;  // ||A||_F
};

// Norms of the symmetric matrix whose lower triangle is stored. `columnSums`
// is scratch of n elements.
SymmetricNorms lowerTriangleNorms(const double* a, int lda, int n, std::vector<double>& columnSums) {
    std::fill(columnSums.begin(), columnSums.begin() + n, 0.0);
    double squares = 0.0;
    for (int j = 1; j <= n; ++j) {
        const double* column = a + at(1, j, lda);
        const double diagonal = std::fabs(column[j - 1]);
        double sum = diagonal;
        squares += diagonal * diagonal;
        for (int i = j + 1; i <= n; ++i) {
            const double value = std::fabs(column[i - 1]);
            sum += value;
            columnSums[i - 1] += value;  // the mirrored element (j, i)
            squares += 2.0 * value * value;
        }
        columnSums[j - 1] += sum;
    }
    SymmetricNorms norms;
    norms.one = *std::max_element(columnSums.begin(), columnSums.begin() + n);
    norms.frobenius = std::sqrt(squares);
    return norms;
}

// Calls visit(i, j) for every element (i, j), i > j, of the strict lower
// triangle in 64 x 64 tiles, which keep both (i, j) and its mirror (j, i) in
// cache.
template <typename Visit>
void forEachMirroredPair(int n, Visit visit) {
    constexpr int kTile = 64;
    for (int jt = 1; jt <= n; jt += kTile) {
        const int jEnd = std::min(n, jt + kTile - 1);
        for (int it = jt; it <= n; it += kTile) {
            const int iEnd = std::min(n, it + kTile - 1);
            for (int j = jt; j <= jEnd; ++j) {
                for (int i = std::max(it, j + 1); i <= iEnd; ++i) {
                    visit(i, j);
                }
            }
        }
    }
}

// What LAPACK destroys and the upper triangle cannot give back: the diagonal
// and every element of the strict lower triangle that differs, bit for bit,
// from its mirror. A normal matrix summed from A^T P A with a weight matrix P
// that MINV inverted is symmetric only to rounding, so typically most of its
// non-zero elements differ in the last bits; the fallback must see exactly
// the original to give MINV's own result and report. The differing elements
// are kept as (position, value) pairs while they number fewer than n^2 / 4
// (16 bytes each, less than the 4 n^2 bytes of the packed triangle), else the
// whole strict lower triangle is kept column by column.
class LowerTriangleBackup {
public:
    // Also leaves ||A||_1 of the symmetric matrix given by the lower triangle
    // in oneNorm() (the same sweep; `columnSums` is scratch of n elements).
    LowerTriangleBackup(const double* a, int lda, int n, std::vector<double>& columnSums) : n_(n) {
        diagonal_.resize(static_cast<std::size_t>(n));
        for (int j = 1; j <= n; ++j) {
            diagonal_[j - 1] = a[at(j, j, lda)];
            columnSums[j - 1] = std::fabs(diagonal_[j - 1]);
        }
        std::size_t differing = 0;
        forEachMirroredPair(n, [&](int i, int j) {
            const double lower = a[at(i, j, lda)];
            columnSums[j - 1] += std::fabs(lower);
            columnSums[i - 1] += std::fabs(lower);
            if (differs(lower, a[at(j, i, lda)])) {
                ++differing;
            }
        });
        oneNorm_ = *std::max_element(columnSums.begin(), columnSums.begin() + n);
        const std::size_t order = static_cast<std::size_t>(n);
        packed_ = differing >= order * order / 4;
        if (packed_) {
            values_.reserve(order * (order - 1) / 2);
            for (int j = 1; j <= n; ++j) {
                for (int i = j + 1; i <= n; ++i) {
                    values_.push_back(a[at(i, j, lda)]);
                }
            }
        } else {
            positions_.reserve(differing);
            values_.reserve(differing);
            forEachMirroredPair(n, [&](int i, int j) {
                if (differs(a[at(i, j, lda)], a[at(j, i, lda)])) {
                    positions_.push_back(at(i, j, lda));
                    values_.push_back(a[at(i, j, lda)]);
                }
            });
        }
    }

    // Puts the original back into a matrix whose strict upper triangle is
    // untouched.
    void restore(double* a, int lda) const {
        if (packed_) {
            std::size_t k = 0;
            for (int j = 1; j <= n_; ++j) {
                for (int i = j + 1; i <= n_; ++i) {
                    a[at(i, j, lda)] = values_[k++];
                }
            }
        } else {
            forEachMirroredPair(n_, [&](int i, int j) { a[at(i, j, lda)] = a[at(j, i, lda)]; });
            for (std::size_t k = 0; k < positions_.size(); ++k) {
                a[positions_[k]] = values_[k];
            }
        }
        for (int j = 1; j <= n_; ++j) {
            a[at(j, j, lda)] = diagonal_[j - 1];
        }
    }

    double oneNorm() const { return oneNorm_; }

private:
    static bool differs(double x, double y) {
        return std::bit_cast<std::uint64_t>(x) != std::bit_cast<std::uint64_t>(y);
    }

    int n_;
    double oneNorm_ = 0.0;
    bool packed_ = false;
    std::vector<double> diagonal_;
    std::vector<std::ptrdiff_t> positions_;
    std::vector<double> values_;
};

// LAPACK inverse into the lower triangle; false when LAPACK reports a failure.
bool lapackInverse(double* a, int lda, int n, bool positiveDefinite, PivotWork& work) {
    const char uplo = 'L';
    int info = 0;
    if (positiveDefinite) {
        dpotrf_(&uplo, &n, a, &lda, &info, 1);
        if (info != 0) {
            return false;
        }
        dpotri_(&uplo, &n, a, &lda, &info, 1);
        return info == 0;
    }
    work.reserve(n);
    int* ipiv = work.rowPivot.data();
    int query = -1;
    double optimal = 0.0;
    dsytrf_(&uplo, &n, a, &lda, ipiv, &optimal, &query, &info, 1);
    if (info != 0) {
        return false;
    }
    int lwork = std::max(1, static_cast<int>(optimal));
    std::vector<double> scratch(static_cast<std::size_t>(lwork));
    dsytrf_(&uplo, &n, a, &lda, ipiv, scratch.data(), &lwork, &info, 1);
    if (info != 0) {
        return false;
    }
    // dsytri rather than the blocked dsytri2 / dsytri_3: with OpenBLAS it is
    // the fastest of the three (order 3000: 3.3 s against 5.1 s and 8.1 s).
    scratch.assign(static_cast<std::size_t>(n), 0.0);
    dsytri_(&uplo, &n, a, &lda, ipiv, scratch.data(), &info, 1);
    return info == 0;
}

#endif // NEXAL_HAVE_LAPACK

} // namespace

InversionPath invertNormalMatrix(double* a, int lda, int n, bool positiveDefinite, PivotWork& work,
                                 ReportWriter& report) {
#if defined(NEXAL_HAVE_LAPACK)
    if (n > 0) {
        std::vector<double> scratch(static_cast<std::size_t>(n));
        const LowerTriangleBackup backup(a, lda, n, scratch);

        if (lapackInverse(a, lda, n, positiveDefinite, work)) {
            const SymmetricNorms inverse = lowerTriangleNorms(a, lda, n, scratch);
            // nu >= ||A^-1||_2 (symmetric inverse): ||.||_2 <= ||.||_1 and ||.||_F.
            const double nu = std::min(inverse.one, inverse.frobenius);
            const double pivotBound =
                positiveDefinite ? 1.0 / nu : 1.0 / (std::sqrt(static_cast<double>(n)) * nu);
            const double roundingLevel = static_cast<double>(n) *
                                         std::numeric_limits<double>::epsilon() / 2.0 *
                                         backup.oneNorm() * nu;
            // A NaN anywhere in the inverse makes the Frobenius norm NaN.
            const bool finite = std::isfinite(inverse.one) && std::isfinite(inverse.frobenius);
            if (finite && nu > 0.0 && pivotBound >= kPivotMargin * kPivotWarningLimit &&
                roundingLevel <= kRoundingLevel) {
                forEachMirroredPair(n, [&](int i, int j) { a[at(j, i, lda)] = a[at(i, j, lda)]; });
                return positiveDefinite ? InversionPath::Cholesky
                                        : InversionPath::SymmetricIndefinite;
            }
        }
        backup.restore(a, lda);
    }
#else
    (void)positiveDefinite;
#endif
    MINV(a, lda, n, work, report);
    return InversionPath::Reference;
}

} // namespace nexal
