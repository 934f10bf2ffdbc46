/*
 * Forms the redundancy quantities of one session in place: Q^ P goes into `redundancy`, its trace
 * gives the redundancy share, negating it and adding the identity turns it into R = I - Q^ P, and
 * P R is then written over Q^. P v and v^T P v close the work. The steps must run in this order,
 * because each one overwrites what the step before it read.
 */
#include "analysis/SessionRedundancy.h"

#include "linalg/BlockedProduct.h"
#include "linalg/MatrixKernels.h"

#include <cstddef>

namespace nexal {

SessionShares sessionRedundancy(int m, const double* weight, int ldp, const double* residuals,
                                double* cofactor, double* redundancy, int ld,
                                double* weightedResiduals, bool blocked) {
    SessionShares shares;
    if (m <= 0) return shares;
    // 1-based (row, column) index into the buffers of leading dimension ld.
    auto at = [ld](int i, int j) {
        return static_cast<std::size_t>(i - 1) +
               static_cast<std::size_t>(j - 1) * static_cast<std::size_t>(ld);
    };
    // G = Q^ P
    if (blocked)
        blockedProduct(m, cofactor, ld, weight, ldp, redundancy, ld);
    else
        MMSPEZ(cofactor, m, ld, m, m, weight, m, ldp, m, m, redundancy, m, ld, m, m, 1);
    // The share is read from the diagonal of G = Q^ P before G is overwritten by R. For example, a
    // diagonal of 0.25 everywhere adds 0.75 per observation.
    for (int k = 1; k <= m; ++k) shares.redundancyShare += 1.0 - redundancy[at(k, k)];
    // R = I - G, the redundancy matrix Qvv P.
    for (int j = 1; j <= m; ++j)
        for (int i = 1; i <= m; ++i) redundancy[at(i, j)] = -redundancy[at(i, j)];
    for (int k = 1; k <= m; ++k) redundancy[at(k, k)] += 1.0;
    // P Qvv P = P R, written over Q^ (blocked: its diagonal 3 x 3 blocks).
    if (blocked) {
        const auto p = [ldp](int i, int j) {
            return static_cast<std::size_t>(i - 1) +
                   static_cast<std::size_t>(j - 1) * static_cast<std::size_t>(ldp);
        };
        // Walks the 3 x 3 diagonal blocks. For m = 6, `first` takes 1 and 4, and each element is a
        // full row of P times a column of R.
        for (int first = 1; first + 2 <= m; first += 3)
            for (int j = first; j < first + 3; ++j)
                for (int i = first; i < first + 3; ++i) {
                    double sum = 0.0;
                    for (int k = 1; k <= m; ++k) sum += weight[p(i, k)] * redundancy[at(k, j)];
                    cofactor[at(i, j)] = sum;
                }
    } else {
        MMSPEZ(weight, m, ldp, m, m, redundancy, m, ld, m, m, cofactor, m, ld, m, m, 1);
    }
    // P v and v^T P v need only P and v, so they do not depend on the products above.
    AX(weight, residuals, weightedResiduals, ldp, m);
    XTAX(m, weight, residuals, shares.omegaShare, ldp);
    return shares;
}

}  // namespace nexal
