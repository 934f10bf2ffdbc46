// Logarithms of gamma-function expressions that keep their digits for large
// arguments.
//
// Written out with std::lgamma, quantities such as ln(y^a x^b / B(a, b)) are
// small differences of terms of size a ln a; at a = 5e5 those carry absolute
// errors near 1e-9. The forms here split off Stirling's series, so that only
// the small remainder and a deviance term (a * ln of a ratio near 1) are
// summed: the absolute error stays near 1e-16 * |deviation|.
#pragma once

namespace nexal {

// Remainder of Stirling's formula, lgamma(s) - ((s - 1/2) ln s - s + ln(2 pi)/2),
// for s > 0 (about 1/(12 s) for large s).
double stirlingRemainder(double s);

// ln Gamma(h + 1/2) - ln Gamma(h), h > 0.
double logGammaRatioHalf(double h);

// ln( y^a x^b / B(a, b) ) with y = r/(1 + r), x = 1/(1 + r); a, b > 0, r > 0.
// (y^a x^b / (a B(a, b)) is the step I_y(a, b) - I_y(a + 1, b) of the
// regularized incomplete beta function, A&S 26.5.)
double logBetaKernel(double a, double b, double r);

// ln( z^a e^-z / Gamma(a) ), a > 0, z > 0. (z^a e^-z / Gamma(a + 1) is the
// step Q(a + 1, z) - Q(a, z) of the regularized upper incomplete gamma
// function, A&S 6.5.)
double logGammaKernel(double a, double z);

} // namespace nexal
