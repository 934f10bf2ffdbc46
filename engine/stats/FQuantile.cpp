// Central F distribution and its quantile.
//
// References
//   [A&S]      M. Abramowitz, I. A. Stegun (eds.), Handbook of Mathematical
//              Functions, NBS AMS 55, 10th printing 1972.
//   26.2.23    rational approximation of the normal quantile, |error| < 4.5e-4
//   26.6.4     F distribution, m even:          Q = x^(n/2) * (finite series in 1 - x)
//   26.6.5     F distribution, n even:          P = (1 - x)^(m/2) * (finite series in x)
//   26.6.8     F distribution, m and n odd:     Q = 1 - A(t|n) + beta(m, n), in theta
//   26.6.16    approximation of the F quantile for m >= 3 (used as a start value)
//   26.7.5     Cornish-Fisher expansion of the Student t quantile (start value, m = 1)
// with x = n / (n + m*c) and theta = arctan sqrt(m*c / n); P + Q = 1.
#include "stats/FQuantile.h"

#include "stats/LogGamma.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

namespace nexal {
namespace {

// Terms below e^-700 (about 1e-304) are negligible against any probability;
// above it a term and its successors are formed by plain multiplication.
constexpr double kLinearLogFloor = -700.0;

// A tail below this fraction of a sum is beyond its last digit.
constexpr double kNegligible = 1e-17;

// Newton's method on the distribution function: stop when the step is below
// 1e-8 relative; the last step is then correct to about the square of that.
// A hundred steps are far more than any start value of the permitted range
// needs; the limit only stops a run-away. Below the median a step changes F
// by at most a factor e^20.
constexpr double kNewtonTolerance = 1e-8;
constexpr int kMaxNewtonSteps = 100;
constexpr double kMaxLogStep = 20.0;

// Absolute error of a probability per series term (about 1e-16), divided by
// the relative accuracy wanted (1e-8): the smallest lower-tail p a
// difference of sums can resolve, per term.
constexpr double kProbabilityResolution = 1e-16 / 1e-8;

// Sum of the terms t_0 .. t_last with ln t_0 = logFirst and
// t_(k+1) = t_k * ratio(k). All series of the F distribution are of this
// kind: terms no larger than 1, ratios monotonic in k with a limit `limit`
// below 1 (x or y), so that the terms rise to at most one peak and then
// fall. While the terms are below e^-700 they are followed in logarithms;
// once one is representable the rest is plain multiplication (a later
// underflow is harmless, the terms only fall from there). A term still below
// the floor when the ratio is 1 or less can never rise again, and the rest
// of the series is dropped. max(ratio(k), limit) bounds every later ratio,
// so the rest of the series is at most term * R/(1 - R); it is dropped once
// that is below the last digit of the sum.
template <class Ratio>
double sumRisingSeries(double logFirst, int last, double limit, Ratio ratio)
{
    double sum = 0.0;
    double logTerm = logFirst;
    bool linear = logTerm > kLinearLogFloor;
    double term = linear ? std::exp(logTerm) : 0.0;
    for (int k = 0; k <= last; ++k) {
        sum += term;
        if (k == last)
            break;
        const double r = ratio(k);
        if (linear) {
            const double bound = std::max(r, limit);
            if (bound < 1.0 && term * bound <= kNegligible * (1.0 - bound) * sum)
                break;
            term *= r;
            if (term == 0.0)
                break;
        } else {
            if (!(r > 1.0))
                break;
            logTerm += std::log(r);
            if (logTerm > kLinearLogFloor) {
                linear = true;
                term = std::exp(logTerm);
            }
        }
    }
    return sum;
}

// Upper-tail normal quantile for 0 < a < 1 (A&S 26.2.23, stated for a <= 0.5;
// the other half by symmetry, z(a) = -z(1 - a)).
double normalQuantileUpper(double a)
{
    const bool lowerHalf = a > 0.5;
    const double tail = lowerHalf ? 1.0 - a : a;
    const double t = std::sqrt(-2.0 * std::log(tail));
    const double z = t - (2.515517 + 0.802853 * t + 0.010328 * t * t) /
                             (1.0 + 1.432788 * t + 0.189269 * t * t + 0.001308 * t * t * t);  // A&S 26.2.23
    return lowerHalf ? -z : z;
}

// Start value of the Newton iteration.
double quantileStartValue(double p, int m, int n)
{
    if (m == 1) {
        // F(1, n) is the square of Student's t with n degrees of freedom, and
        // P(F <= t^2) = p is the two-sided t quantile of upper tail (1 - p)/2.
        const double z = normalQuantileUpper(0.5 * (1.0 - p));
        const double nu = n;
        const double z2 = z * z;
        const double z3 = z2 * z, z5 = z3 * z2, z7 = z5 * z2, z9 = z7 * z2;
        const double g1 = (z3 + z) / 4.0;
        const double g2 = (5.0 * z5 + 16.0 * z3 + 3.0 * z) / 96.0;
        const double g3 = (3.0 * z7 + 19.0 * z5 + 17.0 * z3 - 15.0 * z) / 384.0;
        const double g4 = (79.0 * z9 + 776.0 * z7 + 1482.0 * z5 - 1920.0 * z3 - 945.0 * z) / 92160.0;
        const double t = z + (g1 + (g2 + (g3 + g4 / nu) / nu) / nu) / nu;  // A&S 26.7.5
        return t * t;
    }
    if (m == 2)
        return -std::log1p(-p);  // exact for an infinite denominator: P = 1 - e^-F
    // A&S 26.6.16, with n - 0.7 in place of n - 1 in the denominator terms
    // (a closer start for small n).
    const double z = normalQuantileUpper(1.0 - p);
    const double lambda = (z * z - 3.0) / 6.0;
    const double invM = 1.0 / (m - 1.0);
    const double invN = 1.0 / (n - 0.7);
    const double h = 2.0 / (invM + invN);
    const double w = z * std::sqrt(h + lambda) / h -
                     (invM - invN) * (lambda + 5.0 / 6.0 - 2.0 / (3.0 * h));  // A&S 26.6.16
    return std::exp(2.0 * w);
}

} // namespace

FDistributionValue fDistribution(double c, int m, int n)
{
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    constexpr double inf = std::numeric_limits<double>::infinity();
    if (std::isnan(c) || m < 1 || n < 1)
        return {nan, nan, nan, nan};
    if (c <= 0.0)
        return {0.0, 1.0, 0.0, -inf};
    if (c == inf)
        return {1.0, 0.0, 0.0, -inf};

    const double halfM = 0.5 * m;
    const double halfN = 0.5 * n;
    const double ratio = static_cast<double>(m) * c / n;  // m*c/n
    const double x = 1.0 / (1.0 + ratio);                 // n / (n + m*c)
    const double y = ratio / (1.0 + ratio);               // 1 - x, without cancellation
    const double logX = -std::log1p(ratio);
    const double logY = -std::log1p(1.0 / ratio);

    FDistributionValue result;
    // d/dc I_y(m/2, n/2) = y^(m/2) x^(n/2) / (B(m/2, n/2) c)
    result.logDensity = logBetaKernel(halfM, halfN, ratio) - std::log(c);
    result.density = std::exp(result.logDensity);

    if (m % 2 == 0) {
        // A&S 26.6.4: Q = x^(n/2) * sum_k C(n/2 + k - 1, k) y^k, k = 0 .. (m - 2)/2
        result.upper = sumRisingSeries(halfN * logX, (m - 2) / 2, y,
                                       [&](int k) { return (halfN + k) / (k + 1.0) * y; });
        result.upper = std::min(result.upper, 1.0);
        result.lower = 1.0 - result.upper;
    } else if (n % 2 == 0) {
        // A&S 26.6.5: P = y^(m/2) * sum_k C(m/2 + k - 1, k) x^k, k = 0 .. (n - 2)/2
        result.lower = sumRisingSeries(halfM * logY, (n - 2) / 2, x,
                                       [&](int k) { return (halfM + k) / (k + 1.0) * x; });
        result.lower = std::min(result.lower, 1.0);
        result.upper = 1.0 - result.lower;
    } else {
        // A&S 26.6.8 with sin^2(theta) = y, cos^2(theta) = x:
        //   A(t|n)    = 2/pi * (theta + sin(theta) * sum_k a_k cos^(2k+1)(theta)),
        //               a_0 = 1, a_(k+1) = a_k (2k + 2)/(2k + 3), k = 0 .. (n - 3)/2;
        //   beta(m,n) = 2/sqrt(pi) * Gamma((n+1)/2)/Gamma(n/2) * sin(theta) cos^n(theta)
        //               * sum_k b_k sin^(2k)(theta),
        //               b_0 = 1, b_(k+1) = b_k (n + 2k + 1)/(2k + 3), k = 0 .. (m - 3)/2;
        //   P = A - beta.
        const double theta = std::atan(std::sqrt(ratio));
        double a = theta;
        if (n > 1)
            a += sumRisingSeries(0.5 * (logX + logY), (n - 3) / 2, x,
                                 [&](int k) { return (2.0 * k + 2.0) / (2.0 * k + 3.0) * x; });
        a *= 2.0 / std::numbers::pi;
        double beta = 0.0;
        if (m > 1) {
            const double logFirst = std::log(2.0 / std::sqrt(std::numbers::pi)) +
                                    logGammaRatioHalf(halfN) + 0.5 * logY + halfN * logX;
            beta = sumRisingSeries(logFirst, (m - 3) / 2, y,
                                   [&](int k) { return (n + 2.0 * k + 1.0) / (2.0 * k + 3.0) * y; });
        }
        result.lower = std::clamp(a - beta, 0.0, 1.0);
        result.upper = std::clamp(1.0 - a + beta, 0.0, 1.0);
    }
    return result;
}

FQuantResult FQUANT(double p, int m, int n)
{
    if (!(p > 0.0 && p <= 0.9999) || m < 1 || n < 2 || m > kMaxDegreesOfFreedom ||
        n > kMaxDegreesOfFreedom)
        return {0.0, kQuantileOutOfRange};

    // For m even, and for m >= 3 with n odd, P(F) is formed as a difference
    // (1 - Q, A - beta), accurate to about 1e-16 per series term in absolute
    // terms only. A p that small cannot give F to 1e-8 and is not attempted.
    const bool lowerTailDirect = m == 1 || (m % 2 == 1 && n % 2 == 0);
    if (p < 0.5 && !lowerTailDirect && p < kProbabilityResolution * (4.0 + 0.5 * (m + n)))
        return {0.0, kQuantileNotPositive};

    double f = quantileStartValue(p, m, n);
    if (!(f > 0.0) || !std::isfinite(f))
        f = 1.0;  // the start formulas can round to 0 for p near 0 (m = 1); F = 1 is the centre

    for (int step = 0; step < kMaxNewtonSteps; ++step) {
        const FDistributionValue at = fDistribution(f, m, n);
        double relativeStep = 0.0;
        if (p >= 0.5) {
            // Newton's method on P(F) = p, written with the upper tail: it is
            // the accurately formed one above the median, and 1 - p is exact.
            const double delta = (at.upper - (1.0 - p)) / at.density;
            if (!std::isfinite(delta))
                return {f, kQuantileNotPositive};  // the density vanished: F is out of range
            f += delta;
            if (!(f > 0.0))
                return {f, kQuantileNotPositive};
            relativeStep = delta / f;
        } else {
            // Below the median P(F) behaves like F^(m/2) near 0, where a step
            // in F overshoots into the negative range; Newton's method on
            // ln P as a function of ln F follows that power law exactly and
            // keeps F positive.
            relativeStep = (std::log(p) - std::log(at.lower)) * at.lower / (at.density * f);
            if (!std::isfinite(relativeStep))
                return {f, kQuantileNotPositive};  // P underflowed: F is out of range
            relativeStep = std::clamp(relativeStep, -kMaxLogStep, kMaxLogStep);
            f *= std::exp(relativeStep);
        }
        if (std::fabs(relativeStep) <= kNewtonTolerance)
            return {f, kQuantileValid};
    }
    return {f, kQuantileNotPositive};
}

} // namespace nexal
