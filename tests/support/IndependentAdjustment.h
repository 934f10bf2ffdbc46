// An independent adjustment of an input set, for checking the engine's
// numbers: its own file parsing (std::istream, no engine code), its own
// algebra, and another formulation of the least-squares problem. Both paths
// below read the same input the same way: values are taken as the nearest
// double, as the engine stores them; a point whose approximate coordinates
// are missing (|X| < 5000 km) takes them from the sessions that hold it.
//
// Each session is whitened with the Cholesky factor L of its cofactor matrix
// C' = C (S F / sigma0)^2 (of its leading 3n-3 block for a relative session),
// in long double: observation equations L^-1 A dx = L^-1 l. Omega is always
// the squared norm of the whitened residuals L^-1 (A dx - l), summed in long
// double (never l'Pl - n'x, which cancels digits).
//
// adjustIndependently, the reference (long double throughout): a connected
// network stacks the whitened equations and solves them by Householder QR,
// Qxx = R^-1 R^-T; a free network forms the normal matrix, bordered with the
// datum conditions (sum of the datum points' corrections zero), and inverts
// it by Gauss-Jordan elimination with partial pivoting. Every whitened row is
// u = 3 NP long doubles wide: time O(m u^2) and memory O(m u) for m
// observations, hours and gigabytes at u = 9,000. For the fixture sets and
// generated networks up to a few hundred points.
//
// adjustIndependentlyInDouble, the large-network path (double precision,
// LAPACK/BLAS): the whitened session blocks are summed into the normal matrix
// N (u x u, 8 u^2 bytes: 648 MB at NP = 3,000); a connected network factors
// M = N by dpotrf, a free one the regular M = N + a E E' (E: u x 3, the unit
// translation of every point; a = trace N / (u NP) puts E's eigenvalue among
// N's); dx and the inverse come from the factor (dpotrs, dpotri). A free
// network's Qxx is then the S-transformation of that generalized inverse to
// its datum, Q = S M^-1 S', S = I - E B'/d (B: the translation of the d datum
// points; Baarda's S-transformation, "S-transformations and criterion
// matrices", 1973), and dx = S M^-1 A'P l. Cost: u^3 flops (dpotrf u^3/3, dpotri
// 2u^3/3) and O(u^2) besides: at NP = 3,000 15-19 s of CPU, 20 s wall at
// load 7 and 44-61 s at load 10-11 on two cores, 686 MiB (bench/README.md, "The oracle at 3,000
// points").
//
// Precision of the double path. The Cholesky inverse has a normwise error
// |dQ| <= c u kappa(M) eps |Q| with c u a pessimistic factor, c near 1 in
// practice (Higham, Accuracy and Stability of Numerical Algorithms, 2nd ed.,
// chapters 10 and 14); dx likewise |d dx| <= c kappa eps |dx|. `condition` is
// LAPACK's estimate (dpocon) of kappa_1(M): 14 to 3.5e4 on the fixture sets,
// 5e2 to 2e3 on the generated networks of 100 to 150 points, 2.1e3
// (connected) and 4.1e4 (free) at 3,000 points, so kappa eps <= 1e-11, a
// hundred times below the 1e-9 of the comparisons; the tests require
// kappa eps <= 1e-10 before they compare. Measured against the reference the
// largest error of any Qxx element is 3e-14 of the largest element
// (tests/adjust/IndependentAdjustmentTest.cpp). Where 1e-9 relative is not
// met in double, by either computation: the smallest elements of Qxx and
// everything made of Qvv = Qll - A Qxx A' (shares, test values, gross
// errors) carry kappa eps of the largest value of their kind, not of their
// own; their comparisons have an absolute floor at 1e-9 of that largest
// value. Coordinates: |dx| is at most metres, its error below 1e-11 m.
//
// Both throw std::runtime_error naming the file when a file cannot be read
// or a session names an unknown point, and when a session's cofactor matrix
// is not positive definite. The double path also throws for a network
// without a datum (a free one without datum points; a point no session
// holds: dpotrf fails), where the reference returns what its elimination
// gives.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace nexal::test {

template <class Real>
struct IndependentResultOf {
    int pointCount = 0;
    int redundancy = 0;
    Real omega = 0;
    Real sigmaPosterior = 0.001L;    // sqrt(omega / f); sigma0 when f = 0
    std::vector<std::string> names;  // 11 columns as in the control file
    std::vector<Real> adjusted;      // 3 NP: X, Y, Z per point (m)
    std::vector<Real> changes;       // 3 NP: adjusted - approximate (m)
    std::vector<Real> qxx;           // 3NP x 3NP, column-major (symmetric)
};

using IndependentResult = IndependentResultOf<long double>;

struct IndependentResultInDouble : IndependentResultOf<double> {
    double condition = 0;  // dpocon's estimate of kappa_1 of the factored matrix
};

IndependentResult adjustIndependently(const std::filesystem::path& folder,
                                      const std::string& control = "NET.EIN");

IndependentResultInDouble adjustIndependentlyInDouble(const std::filesystem::path& folder,
                                                      const std::string& control = "NET.EIN");

// Networks up to this many points go through the long-double reference in
// the oracle's command (tests/python/OracleValues.cpp), larger ones through
// the double path.
inline constexpr int kLongDoubleOraclePoints = 300;

} // namespace nexal::test
