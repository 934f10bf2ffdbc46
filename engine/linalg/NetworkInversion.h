// Fast inversion of the symmetric network normal matrix.
//
// The normal matrix of a network (order u = 3 NP, or 3 NP + 3 with the datum
// border of a free network, up to about 9000) is inverted in place, and so is
// the covariance of a session above the default capacity of 50 points
// (order 3n or 3n - 3, positive definite; model/Network.h
// blockedSessionKernels). The
// reference is MINV (Gauss-Jordan with complete pivoting), which costs n^3
// scalar operations and reports every pivot below 1e-10 in the report. This
// routine reaches the same inverse through LAPACK (OpenBLAS):
//  - positiveDefinite (connected network): Cholesky, dpotrf + dpotri 'L';
//  - otherwise (free network bordered with its three translation
//    conditions, symmetric indefinite): one Cholesky inverse of
//    N + alpha^2 G G^T and rank-3 updates for the border (see
//    borderedInverse in the .cpp); when that matrix is not positive definite,
//    Bunch-Kaufman, dsytrf + dsytri 'L'.
// The result is the full symmetric inverse (lower triangle mirrored into the
// upper one).
//
// Same report as MINV. The LAPACK result is used only when no pivot of MINV's
// elimination can fall below MINV's reporting limit 1e-10, so that MINV would
// have written no "INVERSIONSSCHRITT" line. Bound on MINV's pivots (exact
// arithmetic): after s - 1 steps with pivot rows R and columns C, MINV's
// pivot is the largest |element| of the Schur complement S (order k) of the
// pivoted block A[R, C]. Its inverse is the submatrix (A^-1)[C', R'] of the
// inverse, so sigma_min(S) = 1 / ||S^-1||_2 >= 1 / ||A^-1||_2. With
//   k^2 max|S_ij|^2 >= ||S||_F^2 = sum sigma_i^2 >= k sigma_min(S)^2
// every pivot is at least 1 / (sqrt(k) ||A^-1||_2) >= 1 / (sqrt(n) nu), with
// nu = min(||X||_1, ||X||_F) >= ||X||_2 for the symmetric inverse X. (The
// cruder 1 / (k ||A^-1||_1) follows from max|S_ij| >= ||S||_1 / k.) For a
// positive definite A, complete pivoting always picks a diagonal element of
// an SPD Schur complement (|s_ij| < max(s_ii, s_jj) there), and every
// diagonal element is at least lambda_min(S) >= lambda_min(A) = 1 / ||X||_2:
// the bound is 1 / nu without the sqrt(n).
// Acceptance (nu taken from the computed inverse):
//   bound >= kPivotMargin * kPivotReportingLimit (10 * 1e-10, the pivot
//   policy of linalg/MatrixKernels.h), a factor 10 of margin for rounding, and
//   n u ||A||_1 nu <= 0.1 (u = 2^-53), the first-order rounding level of the
//   factorizations and of MINV's elimination: below it neither the computed
//   nu nor MINV's computed pivots move by more than a few percent.
// Otherwise, when LAPACK reports a failure (matrix not positive definite,
// exactly singular), when the inverse is not finite, or when the library was
// built without LAPACK, MINV inverts the original matrix and writes its lines.
//
// Storage: LAPACK reads and overwrites only the lower triangle, so the
// strict upper triangle keeps the original. No copy of the matrix is made:
// before the fallback the original is rebuilt from the upper triangle, a
// saved diagonal and the saved strict-lower elements that differ bit for bit
// from their mirror. Normal matrices are symmetric only to rounding (A^T P A
// with both triangles summed separately), and MINV must get exactly the
// original to give its own result and report. The differing elements are
// kept as (position, value) pairs, 16 bytes each, typically a fraction of the
// non-zeros; when half of the strict lower triangle or more differs, the
// packed strict lower triangle (4 n^2 bytes) is kept instead. The fast path
// inverts the symmetric matrix given by the lower triangle; the difference to
// MINV's inverse of the full matrix is of the size of the asymmetry times the
// condition number.
#pragma once

#include "linalg/MatrixKernels.h"

namespace nexal {

enum class InversionPath {
    Cholesky,             // dpotrf + dpotri
    SymmetricIndefinite,  // bordered: Cholesky of N + alpha^2 G G^T, else dsytrf + dsytri
    Reference             // MINV
};

// Replaces the symmetric matrix a (order n, leading dimension lda) by its
// inverse; returns the path that produced it. `work` is MINV's pivot
// bookkeeping; its row vector also holds LAPACK's pivot indices.
InversionPath invertNormalMatrix(double* a, int lda, int n, bool positiveDefinite, PivotWork& work,
                                 PivotEvents& events);

} // namespace nexal
