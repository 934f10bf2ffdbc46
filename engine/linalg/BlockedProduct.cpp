#include "linalg/BlockedProduct.h"

#include "linalg/LapackDeclarations.h"
#include "linalg/MatrixKernels.h"

namespace nexal {

void blockedProduct(int m, const double* a, int lda, const double* b, int ldb, double* c,
                    int ldc) {
    if (m <= 0) return;
#if defined(NEXAL_HAVE_LAPACK)
    const double one = 1.0;
    const double zero = 0.0;
    dgemm_("N", "N", &m, &m, &m, &one, a, &lda, b, &ldb, &zero, c, &ldc, 1, 1);
#else
    MMSPEZ(a, m, lda, m, m, b, m, ldb, m, m, c, m, ldc, m, m, 1);
#endif
}

}  // namespace nexal
