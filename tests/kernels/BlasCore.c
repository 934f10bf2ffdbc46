/* Prints the name of the kernel OpenBLAS chose for this process ("haswell",
   "zen", "skylakex", ...), or nothing when the BLAS linked is not OpenBLAS.
   tests/kernels/second-kernel.sh runs it to choose a second kernel. */
#include <stdio.h>

extern char* openblas_get_corename(void) __attribute__((weak));
extern void dscal_(const int* n, const double* alpha, double* x, const int* incx);

int main(void) {
    /* One BLAS call, so that the library is linked and initialised. */
    const int n = 1, inc = 1;
    const double alpha = 2.0;
    double x = 1.0;
    dscal_(&n, &alpha, &x, &inc);
    if (openblas_get_corename != NULL && x == 2.0) printf("%s\n", openblas_get_corename());
    return 0;
}
