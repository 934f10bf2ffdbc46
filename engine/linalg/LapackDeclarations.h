// Prototypes of the Fortran LAPACK/BLAS entries the engine and the
// benchmarks call (32-bit integers; the trailing size_t arguments are the
// hidden lengths of the character arguments). Available where the library
// was built with LAPACK (NEXAL_HAVE_LAPACK).
#pragma once

#include <cstddef>

#if defined(NEXAL_HAVE_LAPACK)
extern "C" {
void dpotrf_(const char* uplo, const int* n, double* a, const int* lda, int* info,
             std::size_t uploLength);
void dpotri_(const char* uplo, const int* n, double* a, const int* lda, int* info,
             std::size_t uploLength);
void dsytrf_(const char* uplo, const int* n, double* a, const int* lda, int* ipiv, double* work,
             const int* lwork, int* info, std::size_t uploLength);
void dsytri_(const char* uplo, const int* n, double* a, const int* lda, const int* ipiv,
             double* work, int* info, std::size_t uploLength);
void dsyrk_(const char* uplo, const char* trans, const int* n, const int* k, const double* alpha,
            const double* a, const int* lda, const double* beta, double* c, const int* ldc,
            std::size_t uploLength, std::size_t transLength);
void dsymm_(const char* side, const char* uplo, const int* m, const int* n, const double* alpha,
            const double* a, const int* lda, const double* b, const int* ldb, const double* beta,
            double* c, const int* ldc, std::size_t sideLength, std::size_t uploLength);
void dsyr2k_(const char* uplo, const char* trans, const int* n, const int* k, const double* alpha,
             const double* a, const int* lda, const double* b, const int* ldb, const double* beta,
             double* c, const int* ldc, std::size_t uploLength, std::size_t transLength);
}
#endif
