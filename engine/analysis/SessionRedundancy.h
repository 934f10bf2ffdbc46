// Redundancy and weighted square sum of one session's observations.
//
// With Q^ = A Qxx A^T, the cofactor matrix of the session's m adjusted
// observations, and P their weight matrix, the cofactor matrix of the
// residuals is Qvv = P^-1 - Q^, and
//   redundancy matrix      R = Qvv P = I - Q^ P,
//   redundancy share       r = trace R = sum_k (1 - (Q^ P)(k, k)),
//   P Qvv P                = P (I - Q^ P),
//   omega share            v^T P v.
// Summed over all sessions, r gives the total redundancy f of the adjustment
// and v^T P v its weighted square sum Omega (e.g. Niemeier, Ausgleichungs-
// rechnung, 2nd ed., sec. 12.2; Foerstner, ZfV 1979: redundancy numbers).
// The 3 x 3 diagonal blocks of P Qvv P and the triples of P v feed the
// three-dimensional point test (PointTest3D.h).
#pragma once

namespace nexal {

struct SessionShares {
    double redundancyShare = 0.0;  // sum of the redundancy numbers of the session
    double omegaShare = 0.0;       // v^T P v of the session
};

// m observations (0 <= m <= 3 * kSessionPointLimit). On entry `cofactor`
// holds Q^ (m x m); on return it holds P Qvv P (residualCofactorProduct) and
// `redundancy` holds I - Q^ P. P = `weight` (leading dimension ldp),
// v = `residuals`; P v goes to `weightedResiduals`. `cofactor` and
// `redundancy` have leading dimension ld and must not overlap each other or
// P. The two m x m products (2 m^3 operations each) go through MMSPEZ (its
// dimension stop cannot occur here). With `blocked` (the caller chooses by
// model/Network.h blockedSessionKernels) Q^ P goes through blockedProduct
// (linalg/BlockedProduct.h), the same product to rounding, and of P Qvv P
// only the 3 x 3 diagonal blocks (rows and columns 3p-2..3p, m a multiple of
// 3), which the point tests read, are formed, 9 m operations each: the rest
// of `cofactor` is left as it was. m = 0 gives zero shares and touches
// nothing.
SessionShares sessionRedundancy(int m, const double* weight, int ldp, const double* residuals,
                                double* cofactor, double* redundancy, int ld,
                                double* weightedResiduals, bool blocked = false);

}  // namespace nexal
