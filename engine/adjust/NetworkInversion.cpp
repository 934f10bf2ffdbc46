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
#include <cmath>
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

// Copies the strict lower triangle into the strict upper one (tiles keep
// both the reads and the writes in cache).
void mirrorLowerToUpper(double* a, int lda, int n) {
    constexpr int kTile = 64;
    for (int jt = 1; jt <= n; jt += kTile) {
        const int jEnd = std::min(n, jt + kTile - 1);
        for (int it = jt; it <= n; it += kTile) {
            const int iEnd = std::min(n, it + kTile - 1);
            for (int j = jt; j <= jEnd; ++j) {
                for (int i = std::max(it, j + 1); i <= iEnd; ++i) {
                    a[at(j, i, lda)] = a[at(i, j, lda)];
                }
            }
        }
    }
}

// Puts the original back: strict lower from the untouched strict upper
// triangle, diagonal from the saved copy.
void restoreFromUpper(double* a, int lda, int n, const std::vector<double>& diagonal) {
    constexpr int kTile = 64;
    for (int jt = 1; jt <= n; jt += kTile) {
        const int jEnd = std::min(n, jt + kTile - 1);
        for (int it = jt; it <= n; it += kTile) {
            const int iEnd = std::min(n, it + kTile - 1);
            for (int j = jt; j <= jEnd; ++j) {
                for (int i = std::max(it, j + 1); i <= iEnd; ++i) {
                    a[at(i, j, lda)] = a[at(j, i, lda)];
                }
            }
        }
    }
    for (int j = 1; j <= n; ++j) {
        a[at(j, j, lda)] = diagonal[j - 1];
    }
}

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
        std::vector<double> diagonal(static_cast<std::size_t>(n));
        for (int j = 1; j <= n; ++j) {
            diagonal[j - 1] = a[at(j, j, lda)];
        }
        std::vector<double> scratch(static_cast<std::size_t>(n));
        const SymmetricNorms original = lowerTriangleNorms(a, lda, n, scratch);

        if (lapackInverse(a, lda, n, positiveDefinite, work)) {
            const SymmetricNorms inverse = lowerTriangleNorms(a, lda, n, scratch);
            // nu >= ||A^-1||_2 (symmetric inverse): ||.||_2 <= ||.||_1 and ||.||_F.
            const double nu = std::min(inverse.one, inverse.frobenius);
            const double pivotBound =
                positiveDefinite ? 1.0 / nu : 1.0 / (std::sqrt(static_cast<double>(n)) * nu);
            const double roundingLevel = static_cast<double>(n) *
                                         std::numeric_limits<double>::epsilon() / 2.0 *
                                         original.one * nu;
            // A NaN anywhere in the inverse makes the Frobenius norm NaN.
            const bool finite = std::isfinite(inverse.one) && std::isfinite(inverse.frobenius);
            if (finite && nu > 0.0 && pivotBound >= kPivotMargin * kPivotWarningLimit &&
                roundingLevel <= kRoundingLevel) {
                mirrorLowerToUpper(a, lda, n);
                return positiveDefinite ? InversionPath::Cholesky
                                        : InversionPath::SymmetricIndefinite;
            }
        }
        restoreFromUpper(a, lda, n, diagonal);
    }
#else
    (void)positiveDefinite;
#endif
    MINV(a, lda, n, work, report);
    return InversionPath::Reference;
}

} // namespace nexal
