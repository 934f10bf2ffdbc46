// The central F distribution for integer degrees of freedom and its quantile.
//
// F(m, n) is the ratio of two independent chi-square variables, each divided
// by its degrees of freedom m (numerator) and n (denominator). For integer
// m and n its distribution function is a finite sum (Abramowitz & Stegun
// 26.6.4, 26.6.5, 26.6.8); every term is formed from logarithms, so that
// powers such as (n / (n + m*c))^(n/2) for n = 500 neither underflow nor
// overflow. The probabilities are accurate to 3e-14 absolute for degrees up
// to 500 and to about 1e-15 * (m + n) beyond (the terms' logarithms grow
// with the degrees), the density to 1e-11 relative.
//
// FQUANT inverts the distribution function by Newton's method from the
// start values of A&S 26.2.23 (normal quantile), 26.7.5 (Student t, m = 1),
// the exact two-degree value (m = 2) and 26.6.16 (m >= 3). The quantile is
// accurate to better than 1e-10 relative wherever the status is 0.
//
// Status codes, shared with KRITWERT and globalCriticalValue
// (CriticalValue.h): with any status other than kQuantileValid the numbers
// returned are not valid and the caller keeps the value it had set before
// the call (the `...Or(preset)` helpers do exactly that).
#pragma once

namespace nexal {

inline constexpr int kQuantileValid = 0;           // result valid
inline constexpr int kQuantileOutOfRange = 1;      // an input outside its permitted range
inline constexpr int kQuantileNotPositive = 2;     // the F iteration left the positive range
                                                   // or did not settle within its step limit
inline constexpr int kQuantileNoConvergence = 3;   // a B-method iteration failed (KRITWERT)

// Largest degrees of freedom FQUANT and KRITWERT accept: the exact series
// have up to half as many terms, and a million keeps a call within a few
// milliseconds.
inline constexpr int kMaxDegreesOfFreedom = 1000000;

// Distribution of F(m, n) at the value c.
struct FDistributionValue {
    double lower = 0.0;       // P(F(m, n) <= c)
    double upper = 1.0;       // P(F(m, n) > c); formed directly, not as 1 - lower, where the
                              // series gives it (m even), so small upper tails keep their digits
    double density = 0.0;     // dP/dc, the probability density at c
    double logDensity = 0.0;  // its natural logarithm (finite even where the density underflows)
};

// m >= 1, n >= 1. For c <= 0 the result is lower 0, upper 1, density 0 (log
// -infinity); for c = +infinity lower 1, upper 0, density 0; for a NaN c, or
// degrees of freedom below 1, every field is NaN.
FDistributionValue fDistribution(double c, int m, int n);

struct FQuantResult {
    double value = 0.0;  // F with P(F(m, n) <= F) = p
    int status = kQuantileOutOfRange;

    double valueOr(double preset) const { return status == kQuantileValid ? value : preset; }
};

// Quantile of the central F distribution: the value F with P(F(m, n) <= F) = p.
// Permitted inputs: 0 < p <= 0.9999, 1 <= m <= kMaxDegreesOfFreedom,
// 2 <= n <= kMaxDegreesOfFreedom; anything else (NaN included) gives
// kQuantileOutOfRange at once. kQuantileNotPositive when a Newton step makes
// F zero or negative (or not finite), or when 100 steps do not settle the
// iteration. Also kQuantileNotPositive, without an attempt, for p below
// 1e-8 * (4 + (m + n)/2) when m is even or m >= 3 and n odd: there the lower
// tail is a difference of sums, accurate to about 1e-16 per term in
// absolute terms only, and cannot resolve such a p to 1e-8.
FQuantResult FQUANT(double p, int m, int n);

} // namespace nexal
