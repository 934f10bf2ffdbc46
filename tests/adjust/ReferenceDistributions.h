// Independent reference evaluations of the F, non-central F and non-central
// chi-square distributions for the statistics tests.
//
// Deliberately built on other methods than the engine's: extended precision
// (long double), the regularized incomplete beta function by its continued
// fraction (modified Lentz), every Poisson term of a non-central
// distribution evaluated afresh (no recurrences), the incomplete gamma
// function by its closed finite sums for integer and half-integer shapes,
// and derivatives by central differences.
#pragma once

#include <cmath>

namespace nexal::test {

// Regularized incomplete beta function I_x(a, b) by the continued fraction
// of A&S 26.5.8, evaluated with the modified Lentz method; the symmetry
// I_x(a, b) = 1 - I_(1-x)(b, a) keeps x below the fraction's turning point.
inline long double incompleteBeta(long double a, long double b, long double x)
{
    if (x <= 0.0L)
        return 0.0L;
    if (x >= 1.0L)
        return 1.0L;
    if (x > (a + 1.0L) / (a + b + 2.0L))
        return 1.0L - incompleteBeta(b, a, 1.0L - x);
    const long double front =
        std::exp(std::lgamma(a + b) - std::lgamma(a) - std::lgamma(b) + a * std::log(x) + b * std::log1p(-x)) / a;
    constexpr long double tiny = 1e-4000L;
    long double c = 1.0L;
    long double d = 1.0L - (a + b) * x / (a + 1.0L);
    if (std::fabs(d) < tiny)
        d = tiny;
    d = 1.0L / d;
    long double h = d;
    for (int k = 1; k < 100000; ++k) {
        for (int half = 0; half < 2; ++half) {
            const long double numerator =
                half == 0 ? k * (b - k) * x / ((a + 2 * k - 1) * (a + 2 * k))
                          : -(a + k) * (a + b + k) * x / ((a + 2 * k) * (a + 2 * k + 1));
            d = 1.0L + numerator * d;
            if (std::fabs(d) < tiny)
                d = tiny;
            c = 1.0L + numerator / c;
            if (std::fabs(c) < tiny)
                c = tiny;
            d = 1.0L / d;
            h *= d * c;
            if (half == 1 && std::fabs(d * c - 1.0L) < 1e-19L)
                return front * h;
        }
    }
    return front * h;
}

inline long double fRatio(long double c, int m, int n)
{
    return m * c / (n + m * c);  // y = m c / (n + m c)
}

// P(F(m, n) <= c)
inline long double fLowerReference(long double c, int m, int n)
{
    return incompleteBeta(0.5L * m, 0.5L * n, fRatio(c, m, n));
}

// P(F(m, n) > c), formed as I_x(n/2, m/2), x = n/(n + m c)
inline long double fUpperReference(long double c, int m, int n)
{
    return incompleteBeta(0.5L * n, 0.5L * m, n / (n + m * c));
}

// Natural logarithm of the density of F(m, n) at c, and the density.
inline long double fLogDensityReference(long double c, int m, int n)
{
    const long double a = 0.5L * m;
    const long double b = 0.5L * n;
    return std::lgamma(a + b) - std::lgamma(a) - std::lgamma(b) + a * std::log(static_cast<long double>(m) / n) +
           (a - 1.0L) * std::log(c) - (a + b) * std::log1p(m * c / n);
}

inline long double fDensityReference(long double c, int m, int n)
{
    return std::exp(fLogDensityReference(c, m, n));
}

inline long double poissonWeight(long double mean, int j)
{
    return std::exp(-mean + j * std::log(mean) - std::lgamma(j + 1.0L));
}

// Number of Poisson terms that carry all but 1e-25 of the mass for a mean up
// to a few hundred.
inline int poissonTerms(long double mean)
{
    return static_cast<int>(mean + 25.0L * std::sqrt(mean) + 60.0L);
}

// Power of a test with critical value c against F'(m, n, lambda):
// P(F'(m, n, lambda) > c) = sum_j w_j (1 - I_y(m/2 + j, n/2)).
inline long double nonCentralFPowerReference(long double c, int m, int n, long double lambda)
{
    const long double mean = 0.5L * lambda;
    const long double x = n / (n + m * c);
    long double sum = 0.0L;
    for (int j = 0; j < poissonTerms(mean); ++j)
        sum += poissonWeight(mean, j) * incompleteBeta(0.5L * n, 0.5L * m + j, x);
    return sum;
}

// Regularized upper incomplete gamma function Q(a, z) for a = k or k + 1/2
// (k a non-negative integer, a > 0): A&S 6.5.13 and 26.4.21 written as
//   Q(k, z)     = e^-z sum_(i<k) z^i / i!,
//   Q(k+1/2, z) = erfc(sqrt z) + e^-z sum_(i<k) z^(i+1/2) / Gamma(i + 3/2).
// Long double keeps e^-z representable for z up to about 11000.
inline long double upperGammaHalfInteger(int twiceA, long double z)
{
    const long double expMinusZ = std::exp(-z);
    if (twiceA % 2 == 0) {
        long double term = expMinusZ;
        long double sum = 0.0L;
        for (int i = 0; i < twiceA / 2; ++i) {
            sum += term;
            term *= z / (i + 1);
        }
        return sum;
    }
    long double term = expMinusZ * std::sqrt(z) / std::tgamma(1.5L);
    long double sum = std::erfc(std::sqrt(z));
    for (int i = 0; i < twiceA / 2; ++i) {
        sum += term;
        term *= z / (i + 1.5L);
    }
    return sum;
}

// P(chi'^2(f, lambda) / f > c) = sum_j w_j Q(f/2 + j, f c / 2).
inline long double nonCentralChiSquarePowerReference(long double c, int f, long double lambda)
{
    const long double mean = 0.5L * lambda;
    long double sum = 0.0L;
    for (int j = 0; j < poissonTerms(mean); ++j)
        sum += poissonWeight(mean, j) * upperGammaHalfInteger(f + 2 * j, 0.5L * f * c);
    return sum;
}

// Relative error of a root x of g(x) = target, estimated to first order as
// (g(x) - target) / (x g'(x)), with g' by a central difference.
template <class Function>
long double relativeRootError(Function g, long double x, long double target)
{
    const long double h = 1e-5L * x;
    const long double slope = (g(x + h) - g(x - h)) / (2.0L * h);
    return (g(x) - target) / (x * slope);
}

} // namespace nexal::test
