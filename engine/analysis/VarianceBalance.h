// The two sides of the variance-component equation of one session.
//
// The observations of session s have the covariance (in the cofactor units
// of the weight matrix, i.e. divided by sigma0^2)
//     Q_ll = Q_k + Q_c,   P = Q_ll^-1,
// with Q_k = theta_k C (S F / sigma0)^2 the processor's part scaled by the
// factor theta_k of the session's group k, and Q_c the known centring part
// (model/CentringErrors.h). With Q^ = A Qxx A^T (CofactorProducts.h), the
// cofactor matrix of the residuals is Q_vv = Q_ll - Q^, and for the weight
// W_k = P Q_k P of the group the estimator of Foerstner / Helmert iterates
//     theta_k  <-  theta_k * (v^T W_k v / sigma0^2) / tr(Q_vv W_k)
// to its fixed point v^T W_k v / sigma0^2 = tr(Q_vv W_k) (Foerstner, ZfV
// 104, 1979, "Ein Verfahren zur Schaetzung von Varianz- und
// Kovarianzkomponenten"; Koch, Parameter Estimation and Hypothesis Testing
// in Linear Models, 2nd ed., sec. 3.6.3: the iterated estimate coincides
// with the locally best invariant one). v^T W_k v is in m^2, as the
// report's Omega; divided by sigma0^2 it is a count, as the redundancy.
//
// Session by session: sessions are uncorrelated, so P, Q_k and Q_vv's
// diagonal blocks are block diagonal over them and both sides are sums over
// the group's sessions of
//     omega_s      = (P v)^T Q_k (P v),
//     redundancy_s = tr(Q_vv P Q_k P) = tr(Q_ll P Q_k P) - tr(Q^ P Q_k P)
//                  = tr(Q_k P) - sum_ij Q^(i, j) (P Q_k P)(i, j),
// using Q_ll P = I and the symmetry of Q^ and P Q_k P. Only the session's
// own 3 x 3 blocks of Qxx are read (Q^ is gathered from them), which the
// sparse back end's selected inverse holds: the session's points are
// coupled in the normal matrix. Summed over all groups and the centring
// part (Q_c in place of Q_k), the redundancies add up to the adjustment's
// redundancy f, the omegas to its Omega.
//
// Cost: O(m^3) for m = 3n (absolute) or 3n - 3 (relative) observations, the
// two m x m products (through BLAS for a session above 50 points unless
// `referenceKernels`: model/Network.h blockedSessionKernels), plus the
// O(m^2) gathering of Q^. No failure: NaN in
// gives NaN out.
#pragma once

#include "model/Network.h"
#include "solve/CofactorMatrix.h"

#include <array>
#include <vector>

namespace nexal {

// The iterated estimate's limits (run/VarianceEstimation.h, and per file in
// the combination, combine/Combination.h): it ends when every factor changed
// by less than kVarianceTolerance relative, or after
// kVarianceMaximumIterations.
inline constexpr double kVarianceTolerance = 1e-4;
inline constexpr int kVarianceMaximumIterations = 30;
// A group whose redundancy is below this has (numerically) none.
inline constexpr double kVarianceMinimumRedundancy = 1e-6;

struct VarianceBalance {
    double omega = 0.0;       // (P v)^T Q_k (P v) (m^2)
    double redundancy = 0.0;  // tr(Q_vv P Q_k P)
};

// The session's balance for Q_k = theta * processor, `processor` m x m
// column-major (leading dimension m); P is the session's weight matrix in
// `session.sessionMatrix`, v the residuals of the adjusted coordinates
// `adjusted` (index k - 1 for network point k) from the observations.
// `work` is grown as needed.
VarianceBalance sessionVarianceBalance(const SessionData& session,
                                       const std::vector<std::array<double, 3>>& adjusted,
                                       const CofactorMatrix& qxx, const double* processor,
                                       double theta, std::vector<double>& work,
                                       bool referenceKernels);

} // namespace nexal
