// Logarithms of gamma-function expressions for large arguments.
//
// References
//   [A&S]  M. Abramowitz, I. A. Stegun, Handbook of Mathematical Functions.
//   6.1.41 Stirling's series for ln Gamma(s)
//   [L]    C. Loader, Fast and accurate computation of binomial
//          probabilities, 2000 (Stirling remainder plus deviance form).
#include "stats/LogGamma.h"

#include <cmath>
#include <numbers>

namespace nexal {
namespace {

const double kHalfLogTwoPi = 0.5 * std::log(2.0 * std::numbers::pi);

// a * ln(t) for t > 0, formed as a * log1p(t - 1) near t = 1, where the
// product of a large a with a small logarithm must not lose the logarithm's
// digits to the subtraction t - 1 being done after rounding.
double scaledLog(double a, double deviation, double t)
{
    return std::fabs(deviation) < 0.5 ? a * std::log1p(deviation) : a * std::log(t);
}

} // namespace

double stirlingRemainder(double s)
{
    if (s < 15.0)  // small argument: lgamma itself is exact enough, no cancellation to fear
        return std::lgamma(s) - ((s - 0.5) * std::log(s) - s + kHalfLogTwoPi);
    // A&S 6.1.41: 1/(12s) - 1/(360s^3) + 1/(1260s^5) - 1/(1680s^7) + 1/(1188s^9);
    // at s = 15 the next term is below 2e-16.
    const double s2 = 1.0 / (s * s);
    return (1.0 / 12.0 - s2 * (1.0 / 360.0 - s2 * (1.0 / 1260.0 - s2 * (1.0 / 1680.0 - s2 / 1188.0)))) / s;
}

double logGammaRatioHalf(double h)
{
    // lgamma(h + 1/2) - lgamma(h) = h ln(1 + 1/(2h)) + ln(h)/2 - 1/2 + remainders
    return h * std::log1p(0.5 / h) + 0.5 * std::log(h) - 0.5 + stirlingRemainder(h + 0.5) -
           stirlingRemainder(h);
}

double logBetaKernel(double a, double b, double r)
{
    // With N = a + b and Stirling's formula for the three gamma functions:
    //   ln(y^a x^b / B) = a ln(yN/a) + b ln(xN/b) + ln(ab/(2 pi N))/2
    //                     + rem(N) - rem(a) - rem(b),
    // where yN/a - 1 = (rb - a)/(a(1 + r)) and xN/b - 1 = (a - rb)/(b(1 + r)).
    const double n = a + b;
    const double onePlusR = 1.0 + r;
    const double excess = r * b - a;
    const double yTerm = scaledLog(a, excess / (a * onePlusR), r * n / (onePlusR * a));
    const double xTerm = scaledLog(b, -excess / (b * onePlusR), n / (onePlusR * b));
    return yTerm + xTerm + 0.5 * std::log(a * b / n) - kHalfLogTwoPi + stirlingRemainder(n) -
           stirlingRemainder(a) - stirlingRemainder(b);
}

double logGammaKernel(double a, double z)
{
    // a ln z - z - lgamma(a) = a (ln(z/a) - (z/a - 1)) + ln(a)/2 - ln(2 pi)/2 - rem(a)
    const double t = (z - a) / a;
    const double deviance = std::fabs(t) < 0.5 ? a * (std::log1p(t) - t) : a * std::log(z / a) - (z - a);
    return deviance + 0.5 * std::log(a) - kHalfLogTwoPi - stirlingRemainder(a);
}

} // namespace nexal
