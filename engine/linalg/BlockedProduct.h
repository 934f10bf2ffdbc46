// The matrix product of the dense per-session work in blocked form (BLAS).
//
// blockedProduct(m, a, lda, b, ldb, c, ldc): C = A B for square m x m
// matrices, column-major with leading dimensions (element (i, j), counted
// from 1, at a[(i - 1) + (j - 1) * lda]); A and B are used exactly as
// written, as MMSPEZ mode 1 uses them. C must not overlap A or B.
//
// Same product as MMSPEZ mode 1 (MatrixKernels.h), with other rounding:
// BLAS (dgemm) sums each element in blocks of the inner index, so an element
// differs from MMSPEZ's ascending sum by a few units in the last place times
// the sum of the magnitudes of its terms (the usual bound m u sum|a_ik b_kj|,
// u = 2^-53). Cost 2 m^3 floating-point operations, as MMSPEZ's, but in
// cache-sized blocks and on BLAS's threads: at m = 3000 a few seconds
// instead of the tens of minutes of the plain triple loop, which reads one
// cache line per term. Built without LAPACK/BLAS it is MMSPEZ mode 1.
// m <= 0 touches nothing. No failure: the dimensions are the caller's.
#pragma once

namespace nexal {

void blockedProduct(int m, const double* a, int lda, const double* b, int ldb, double* c,
                    int ldc);

}  // namespace nexal
