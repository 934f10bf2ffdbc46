// Critical values by the B-method.
//
// References
//   [B]        W. Baarda, A testing procedure for use in geodetic networks,
//              Netherlands Geodetic Commission, Publ. on Geodesy 2(5), 1968
//              (B-method: equal non-centrality lambda0 and equal power for
//              tests of every dimension).
//   [A&S]      M. Abramowitz, I. A. Stegun, Handbook of Mathematical Functions.
//   26.6       non-central F as a Poisson mixture of central distributions:
//              P'(c; m, n, lambda) = sum_j e^(-lambda/2) (lambda/2)^j / j! I_y(m/2 + j, n/2),
//              y = m c / (n + m c)
//   26.4       non-central chi-square as the same mixture of central ones:
//              P(chi'^2(f, lambda) > z) = sum_j w_j Q(f/2 + j, z/2)
//   26.5       step of the incomplete beta function in its first parameter:
//              I_y(a, b) - I_y(a + 1, b) = y^a (1 - y)^b / (a B(a, b))
//   6.5        step of the incomplete gamma function:
//              Q(a + 1, z) - Q(a, z) = z^a e^-z / Gamma(a + 1)
//   6.5.29     series of the incomplete gamma function
//   6.5.31     continued fraction of the incomplete gamma function
//   [NR]       W. H. Press et al., Numerical Recipes, 3rd ed., 6.2
//              (series and modified Lentz continued fraction for Q(a, z)).
//   26.6.4, 26.6.5, 26.6.8   the central F distribution (FQuantile.cpp)
//   26.2.23, 26.6.16, 26.7.5 start values of FQUANT for c1 (FQuantile.cpp)
//
// The Newton iterations work on the power 1 - P' as a function of lambda
// (first stage) and of c (second stage). The power is summed from upper
// tails, sum_j w_j (1 - I_y(m/2 + j, n/2)), whose terms are all positive; the
// power near 1 therefore never comes from a difference, and the central
// probability needs no cap near 1 to keep the series' steps positive.
#include "stats/CriticalValue.h"

#include "stats/LogGamma.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace nexal {
namespace {

constexpr double kLinearLogFloor = -700.0;  // below e^-700 (1e-304) a term is negligible

// Newton iterations: a step below 1e-8 (relative above 1) ends a stage; its
// error is then about the square of that. Steps up are cut to 10 (lambda and
// c alike), the classical guard against the flat ends of the power curve;
// beyond 10 the cut is the current value itself (at most a doubling), so
// that large roots (lambda0 in the thousands for reference tests of many
// dimensions) are reached in a few dozen steps rather than hundreds.
constexpr double kNewtonTolerance = 1e-8;
constexpr double kMaxUpStep = 10.0;
constexpr int kMaxNewtonSteps = 200;           // per stage; about 5 are needed
constexpr int kMaxSecondStageEvaluations = 500;  // over all 59 restarts of the second stage
constexpr double kStartNonCentrality = 10.0;
constexpr int kFirstStartTenths = 59;             // second stage starts at c = 5.9, then 5.8, ...

// Series tolerances: relative bound on the rest of a series. They start at
// 1e-8 and follow the Newton steps: a relative error e in the power moves
// the root by e * power / slope, an error e in the slope or density moves
// the next step by e * |step|; both are held at 0.05e-8.
constexpr double kStartTolerance = 1e-8;
constexpr double kStepErrorShare = 0.05e-8;
constexpr double kTightestTolerance = 1e-16;
constexpr double kLoosestTolerance = 1e-3;

// Non-centralities above this would need over half a million Poisson terms.
constexpr double kMaxNonCentrality = 1e6;

// Upper 0.2 point of the normal distribution (power 0.8 of the global test),
// used for the start value of the chi-square limit.
constexpr double kNormalQuantilePower = 0.8416212335729143;

double adaptedTolerance(double tolerance)
{
    if (std::isnan(tolerance))
        return kStartTolerance;
    return std::clamp(tolerance, kTightestTolerance, kLoosestTolerance);
}

// A term of a series that is formed by repeated multiplication, followed in
// logarithms while it is below e^-700. The sequences fed in here rise to one
// peak and then fall, so a term still below the floor when its ratio drops
// to 1 or less never becomes significant: it has vanished, as has a term that
// underflows to 0 on the falling side.
class ScaledTerm {
public:
    explicit ScaledTerm(double logValue)
        : log_(logValue), linear_(logValue > kLinearLogFloor), value_(linear_ ? std::exp(logValue) : 0.0)
    {
    }

    double value() const { return value_; }
    bool vanished() const { return vanished_; }

    void multiply(double ratio)
    {
        if (vanished_)
            return;
        if (linear_) {
            value_ *= ratio;
            vanished_ = value_ == 0.0;
        } else if (!(ratio > 1.0)) {
            vanished_ = true;
        } else {
            log_ += std::log(ratio);
            if (log_ > kLinearLogFloor) {
                linear_ = true;
                value_ = std::exp(log_);
            }
        }
    }

private:
    double log_;
    bool linear_;
    double value_;
    bool vanished_ = false;
};

// The central family of the non-central F: steps T_j = I_y(a, b) - I_y(a + 1, b)
// with a = m/2 + j, b = n/2 (A&S 26.5).
struct BetaFamily {
    double y;
    double b;
    double stepRatio(double a) const { return y * (a + b) / (a + 1.0); }  // T_(j+1)/T_j
    double densityRatio(double a) const { return y * (a + b) / a; }       // (a+1) T_(j+1) / (a T_j)
};

// The central family of the non-central chi-square: steps
// T_j = Q(a + 1, z) - Q(a, z) with a = f/2 + j, z = f c/2 (A&S 6.5).
struct GammaFamily {
    double z;
    double stepRatio(double a) const { return z / (a + 1.0); }
    double densityRatio(double a) const { return z / a; }
};

struct SeriesTolerances {
    double power = kStartTolerance;
    double slope = kStartTolerance;
    double density = kStartTolerance;
};

struct MixtureSums {
    double power = 0.0;       // 1 - P'(c; lambda), the probability of exceeding c
    double halfSlope = 0.0;   // sum w_j T_j = 2 d(power)/d(lambda)
    double cDensity = 0.0;    // sum w_j T_j a_j = c * (density of the non-central variable at c)
    bool converged = false;
};

// Sums the three Poisson series of the non-central distribution at one c and
// lambda (A&S 26.6, 26.4): with w_j = e^(-lambda/2) (lambda/2)^j / j!,
// U_j the central upper tail of shape a_j = a0 + j and T_j its step,
//   power     = sum w_j U_j,              U_(j+1) = U_j + T_j,
//   d/dlambda = 1/2 sum w_j T_j           (from dw_j/dlambda = (w_(j-1) - w_j)/2),
//   density   = sum w_j T_j a_j / c       (d U_j / dc = T_j a_j / c).
// upper0 = U_0, logStep0 = ln T_0. Beyond the Poisson peak all term ratios
// fall (rho_j = (lambda/2)/(j+1), and the family's ratios fall in a), so the
// rest of a series is bounded by a geometric series on the current term;
// summing stops when every bound is within its tolerance of its sum.
template <class Family>
MixtureSums sumPoissonMixture(double lambda, double upper0, double logStep0, double a0,
                              const Family& family, const SeriesTolerances& tolerance)
{
    MixtureSums sums;
    const double halfLambda = 0.5 * lambda;
    ScaledTerm weight(-halfLambda);
    ScaledTerm step(logStep0);
    double upper = upper0;
    // The Poisson weights have underflowed long before this many terms.
    const double maxTerms = halfLambda + 60.0 * std::sqrt(halfLambda) + 2000.0;
    for (double j = 0.0; j < maxTerms; j += 1.0) {
        const double a = a0 + j;
        const double w = weight.value();
        const double powerTerm = w * upper;
        const double slopeTerm = w * step.value();
        const double densityTerm = slopeTerm * a;
        sums.power += powerTerm;
        sums.halfSlope += slopeTerm;
        sums.cDensity += densityTerm;

        const double rho = halfLambda / (j + 1.0);
        const double sigma = rho * family.densityRatio(a);  // bounds every later ratio of both step series
        const bool powerDone =
            weight.vanished() || (rho < 1.0 && w * rho <= tolerance.power * (1.0 - rho) * sums.power);
        const bool stepsDone =
            weight.vanished() || step.vanished() ||
            (sigma < 1.0 && slopeTerm * sigma <= tolerance.slope * (1.0 - sigma) * sums.halfSlope &&
             densityTerm * sigma <= tolerance.density * (1.0 - sigma) * sums.cDensity);
        if (powerDone && stepsDone) {
            sums.converged = std::isfinite(sums.power) && std::isfinite(sums.cDensity);
            return sums;
        }
        upper = std::min(1.0, upper + step.value());  // steps of A&S 26.5 / 6.5
        step.multiply(family.stepRatio(a));
        weight.multiply(rho);
    }
    return sums;
}

// Non-central F(m, n, lambda) beyond c, with its derivatives.
MixtureSums nonCentralF(double c, int m, int n, double lambda, const SeriesTolerances& tolerance,
                        FDistributionValue& central)
{
    central = fDistribution(c, m, n);
    const double a0 = 0.5 * m;
    const double ratio = static_cast<double>(m) * c / n;
    // T_0 = y^(m/2) x^(n/2) / ((m/2) B) = c * density / (m/2)
    const double logStep0 = central.logDensity + std::log(c) - std::log(a0);
    return sumPoissonMixture(lambda, central.upper, logStep0, a0, BetaFamily{ratio / (1.0 + ratio), 0.5 * n},
                             tolerance);
}

// First stage: the non-centrality lambda0 at which the reference test
// F(m1, n1) with critical value c1 reaches the power q. Newton's method on
// power(lambda) = q from lambda = 10.
int findNonCentrality(double c1, int m1, int n1, double q, double& lambda)
{
    SeriesTolerances tolerance;
    lambda = kStartNonCentrality;
    FDistributionValue central;
    for (int step = 0; step < kMaxNewtonSteps; ++step) {
        const MixtureSums sums = nonCentralF(c1, m1, n1, lambda, tolerance, central);
        if (!sums.converged)
            return kQuantileNoConvergence;
        const double slope = 0.5 * sums.halfSlope;  // d(power)/d(lambda)
        double delta = (q - sums.power) / slope;
        if (std::isnan(delta))
            return kQuantileNoConvergence;
        delta = std::min(delta, std::max(kMaxUpStep, lambda));
        if (!(lambda + delta > 0.0))
            delta = -0.5 * lambda;  // the root is positive (power alpha0 < q at lambda = 0): halve
        lambda += delta;
        if (std::fabs(delta) < kNewtonTolerance * std::max(1.0, lambda))
            return kQuantileValid;
        tolerance.slope = adaptedTolerance(kStepErrorShare / std::fabs(delta));
        tolerance.power = adaptedTolerance(kStepErrorShare * slope / sums.power);
    }
    return kQuantileNoConvergence;
}

// Second stage: the critical value c of the test F(m2, n2) that reaches the
// power q at the non-centrality lambda. Newton's method on power(c) = q from
// c = 5.9; where c leaves the positive range (or the density vanishes with
// the power below q), the iteration restarts 0.1 lower.
int findCriticalValue(int m2, int n2, double lambda, double q, double& c2, double& alpha2)
{
    SeriesTolerances tolerance;
    int startTenths = kFirstStartTenths;
    double c = startTenths / 10.0;
    FDistributionValue central;
    for (int evaluation = 0; evaluation < kMaxSecondStageEvaluations; ++evaluation) {
        if (!(c > 0.0)) {
            if (--startTenths <= 0)
                return kQuantileNoConvergence;
            c = startTenths / 10.0;
            tolerance = SeriesTolerances{};
        }
        const MixtureSums sums = nonCentralF(c, m2, n2, lambda, tolerance, central);
        if (!sums.converged)
            return kQuantileNoConvergence;
        const double density = sums.cDensity / c;
        double delta = (sums.power - q) / density;  // d(power)/dc = -density
        if (std::isnan(delta)) {
            c = 0.0;  // 0/0: nothing to go by here, restart
            continue;
        }
        delta = std::min(delta, std::max(kMaxUpStep, c));
        c += delta;
        tolerance.power = adaptedTolerance(kStepErrorShare * density / sums.power);
        if (!(c > 0.0))
            continue;
        if (std::fabs(delta) < kNewtonTolerance * std::max(1.0, c)) {
            c2 = c;
            // 1 - P(c2) to first order from the central values at the c before the step
            alpha2 = central.upper - delta * central.density;
            return kQuantileValid;
        }
        tolerance.density = adaptedTolerance(kStepErrorShare / std::fabs(delta));
    }
    return kQuantileNoConvergence;
}

// Regularized upper incomplete gamma function Q(a, z) for a > 0, z > 0: the
// series of A&S 6.5.29 below z = a + 1, the continued fraction of A&S 6.5.31
// (modified Lentz, [NR] 6.2) above. Both converge in O(sqrt(a)) terms near
// z = a. `converged` is cleared if neither settles.
double upperGammaRegularized(double a, double z, bool& converged)
{
    const double kernel = std::exp(logGammaKernel(a, z));  // z^a e^-z / Gamma(a)
    const double maxIterations = 30.0 * std::sqrt(a + z) + 300.0;
    if (z < a + 1.0) {
        // P(a, z) = z^a e^-z / Gamma(a) * sum_k z^k / (a (a+1) ... (a+k))
        double term = 1.0 / a;
        double sum = term;
        for (double k = 1.0;; k += 1.0) {
            const double r = z / (a + k);
            term *= r;
            sum += term;
            if (term * r <= 1e-17 * (1.0 - r) * sum)  // later ratios are smaller still
                break;
            if (k > maxIterations) {
                converged = false;
                break;
            }
        }
        return std::max(0.0, 1.0 - kernel * sum);
    }
    constexpr double tiny = 1e-300;
    double b = z + 1.0 - a;
    double c = 1.0 / tiny;
    double d = 1.0 / b;
    double h = d;
    for (double i = 1.0;; i += 1.0) {
        const double an = -i * (i - a);
        b += 2.0;
        d = an * d + b;
        if (std::fabs(d) < tiny)
            d = tiny;
        c = b + an / c;
        if (std::fabs(c) < tiny)
            c = tiny;
        d = 1.0 / d;
        const double change = d * c;
        h *= change;
        if (std::fabs(change - 1.0) <= 1e-16)
            break;
        if (i > maxIterations) {
            converged = false;
            break;
        }
    }
    return std::min(1.0, kernel * h);
}

// Non-central chi-square over f: P(chi'^2(f, lambda) / f > c) and its
// derivatives, the limit of F'(f, n, lambda) for n -> infinity.
MixtureSums nonCentralChiSquareOverF(double c, int f, double lambda, const SeriesTolerances& tolerance)
{
    const double a0 = 0.5 * f;
    const double z = a0 * c;
    bool converged = true;
    const double upper0 = upperGammaRegularized(a0, z, converged);
    // T_0 = z^a e^-z / Gamma(a + 1)
    MixtureSums sums =
        sumPoissonMixture(lambda, upper0, logGammaKernel(a0, z) - std::log(a0), a0, GammaFamily{z}, tolerance);
    sums.converged = sums.converged && converged;
    return sums;
}

// Critical value c of the chi-square limit of the global test. Newton's
// method from the normal approximation (mean 1 + lambda/f, variance
// 2(f + 2 lambda)/f^2), safeguarded by bisection inside the bracket that the
// evaluations build (the power falls as c grows).
CriticalValueResult chiSquareLimitCriticalValue(int f, double lambda, double q)
{
    const double fd = f;
    double c = 1.0 + lambda / fd - kNormalQuantilePower * std::sqrt(2.0 * (fd + 2.0 * lambda)) / fd;
    double low = 0.0;
    double high = std::numeric_limits<double>::infinity();
    SeriesTolerances tolerance;
    for (int step = 0; step < kMaxNewtonSteps; ++step) {
        if (!(c > low && c < high))
            c = std::isfinite(high) ? 0.5 * (low + high) : 2.0 * std::max(low, 0.5);
        const MixtureSums sums = nonCentralChiSquareOverF(c, f, lambda, tolerance);
        if (!sums.converged)
            return {0.0, kQuantileNoConvergence};
        (sums.power > q ? low : high) = c;
        const double density = sums.cDensity / c;
        const double delta = (sums.power - q) / density;
        if (std::isfinite(delta) && std::fabs(delta) < kNewtonTolerance * std::max(1.0, c))
            return {c + delta, kQuantileValid};
        double next = c + delta;
        if (!std::isfinite(next) || next <= low || next >= high)
            next = std::isfinite(high) ? 0.5 * (low + high) : 2.0 * c;
        if (std::fabs(next - c) < kNewtonTolerance * std::max(1.0, c))
            return {next, kQuantileValid};  // the bracket has closed
        if (std::isfinite(delta)) {
            tolerance.power = adaptedTolerance(kStepErrorShare * density / sums.power);
            tolerance.density = adaptedTolerance(kStepErrorShare / std::fabs(delta));
        }
        c = next;
    }
    return {0.0, kQuantileNoConvergence};
}

bool permittedDegrees(int m, int n)
{
    return m >= 1 && m < n && n <= kMaxDegreesOfFreedom;
}

} // namespace

KritwertResult KRITWERT(double alpha0, double q, int m1, int n1, int m2, int n2, double factor)
{
    KritwertResult result;
    const bool permitted = permittedDegrees(m1, n1) && permittedDegrees(m2, n2) && alpha0 > 0.0 &&
                           alpha0 < q && q < 1.0 && factor > 0.0 && std::isfinite(factor) &&
                           !(m1 == 1 && n1 == 2) && !(m1 == 2 && n2 == 3);
    if (!permitted)
        return result;

    const FQuantResult c1 = FQUANT(1.0 - alpha0, m1, n1);  // [B] critical value of the reference test
    if (c1.status != kQuantileValid) {
        result.status = c1.status == kQuantileOutOfRange ? kQuantileOutOfRange : kQuantileNotPositive;
        return result;
    }
    result.c1 = c1.value;

    double lambda = 0.0;
    result.status = findNonCentrality(result.c1, m1, n1, q, lambda);
    if (result.status != kQuantileValid)
        return result;
    result.lambda0 = lambda;  // [B] P(F'(m1, n1, lambda0) > c1) = q
    result.lambda = factor * lambda;
    if (!(result.lambda <= kMaxNonCentrality)) {
        result.status = kQuantileOutOfRange;
        return result;
    }

    // [B] P(F'(m2, n2, lambda) > c2) = q: the same gross error, found with the same power
    result.status = findCriticalValue(m2, n2, result.lambda, q, result.c2, result.alpha2);
    return result;
}

CriticalValueResult globalCriticalValue(int f)
{
    if (f <= 0)
        return {0.0, kQuantileOutOfRange};
    if (f < KnownVarianceDegrees) {
        const KritwertResult b = KRITWERT(TestSignificanceLevel, TestPower, 1, KnownVarianceDegrees, f,
                                          KnownVarianceDegrees, 1.0);
        return {b.c2, b.status};
    }
    const FQuantResult c1 = FQUANT(1.0 - TestSignificanceLevel, 1, KnownVarianceDegrees);
    if (c1.status != kQuantileValid)
        return {0.0, kQuantileNotPositive};
    double lambda0 = 0.0;
    const int status = findNonCentrality(c1.value, 1, KnownVarianceDegrees, TestPower, lambda0);
    if (status != kQuantileValid)
        return {0.0, status};
    return chiSquareLimitCriticalValue(f, lambda0, TestPower);
}

} // namespace nexal
