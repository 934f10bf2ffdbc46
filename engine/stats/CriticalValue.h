// Critical values of the statistical tests by the B-method of Baarda.
//
// Every test of the adjustment (the global test and the three-dimensional
// point tests) is tuned to the same gross error: the non-centrality lambda0
// that the one-dimensional reference test, F(m1, n1) at significance level
// alpha0, detects with the required power q. A test of m2 dimensions with n2
// denominator degrees of freedom then gets the critical value c2 at which it
// detects factor*lambda0 with the same power q:
//     P(F'(m1, n1, lambda0) > c1) = q,   c1 = F_(1-alpha0)(m1, n1),
//     P(F'(m2, n2, factor*lambda0) > c2) = q,   alpha2 = P(F(m2, n2) > c2),
// F' being the non-central F distribution. With the system's settings
// (alpha0 = 0.001, q = 0.8, reference test (1, 500)) c1 = 10.9567 and
// lambda0 = 17.2611 (sqrt(lambda0) = 4.1547). A denominator of 500 degrees
// of freedom stands for a variance known a priori (infinitely many).
//
// All values are pure functions of the arguments; nothing is written
// anywhere. Critical values are accurate to 1e-8 relative or better (the
// power reached at c2 differs from q by less than 1e-9). Status codes are
// those of FQuantile.h; with a status other than kQuantileValid the numbers
// are not valid and callers keep the values they had preset.
#pragma once

#include "stats/FQuantile.h"

namespace nexal {

// The system's fixed test settings.
inline constexpr double TestSignificanceLevel = 0.001;  // alpha0 of the reference test
inline constexpr double TestPower = 0.8;                // q
inline constexpr int KnownVarianceDegrees = 500;        // stands for an infinite denominator

struct KritwertResult {
    double c1 = 0.0;       // critical value F_(1-alpha0)(m1, n1) of the reference test
    double lambda0 = 0.0;  // non-centrality the reference test detects with power q
    double lambda = 0.0;   // factor * lambda0, the non-centrality of the second test
    double alpha2 = 0.0;   // significance level of the second test, P(F(m2, n2) > c2)
    double c2 = 0.0;       // critical value of the second test
    int status = kQuantileOutOfRange;

    double c2Or(double preset) const { return status == kQuantileValid ? c2 : preset; }
};

// B-method critical value. Permitted inputs (kQuantileOutOfRange otherwise,
// NaN included): 1 <= m1 < n1, 1 <= m2 < n2, all degrees at most
// kMaxDegreesOfFreedom, 0 < alpha0 < q < 1, alpha0 >= 0.0001 (FQUANT's range
// for c1; a refusal there is passed on as status 1), factor > 0 with
// factor*lambda0 <= 1e6, and neither m1 = 1 with n1 = 2 nor m1 = 2 with n2 = 3
// (kept from the routine's original definition).
// Method: c1 by FQUANT; lambda0 by Newton's method from lambda = 10; c2 by
// Newton's method from c = 5.9, restarted at 5.8, 5.7, ... whenever c leaves
// the positive range. Steps up are cut to max(10, current value).
// Status kQuantileNotPositive: FQUANT failed on c1. kQuantileNoConvergence:
// the second stage ran out of start values (5.9 down to 0.1: a c2 far below
// 0.1, or a power curve so steep that every start overshoots), or the first
// stage used up its 200 Newton steps, or the second its 500 evaluations, or
// a series did not converge. None of this happens for the system's calls
// (global test f < 500, point tests (3, n) for n up to 10^6).
KritwertResult KRITWERT(double alpha0, double q, int m1, int n1, int m2, int n2, double factor);

struct CriticalValueResult {
    double value = 0.0;
    int status = kQuantileOutOfRange;

    double valueOr(double preset) const { return status == kQuantileValid ? value : preset; }
};

// Critical value of the global test for the total redundancy f, tuned to the
// reference test (1, 500) with alpha0 = 0.001 and power 0.8:
//  - 1 <= f < 500: KRITWERT(0.001, 0.8, 1, 500, f, 500, 1.0).c2, the test
//    F(f, 500) with 500 standing for an infinite denominator;
//  - f >= 500: KRITWERT refuses these (the numerator would not be below the
//    stand-in for infinity). The test statistic s0^2/sigma0^2 then uses the
//    true limit, a chi-square over f: c2 with
//    P(chi'^2(f, lambda0) / f > c2) = 0.8, lambda0 from the (1, 500)
//    reference test as above. Valid for every f up to INT_MAX.
// At the switch the value steps up by about 0.02 (0.96 at f = 499, 0.98 at
// 500): the denominator's own scatter, present with 500 degrees and absent
// in the limit, widens the distribution and lowers the value at power 0.8.
// f <= 0 gives kQuantileOutOfRange (no test without redundancy).
CriticalValueResult globalCriticalValue(int f);

} // namespace nexal
