// B-method critical values against independent evaluations of the
// non-central F and chi-square distributions (ReferenceDistributions.h).
#include "stats/CriticalValue.h"

#include "ReferenceDistributions.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <limits>
#include <sstream>
#include <vector>

namespace nexal {
namespace {

using test::fUpperReference;
using test::nonCentralChiSquarePowerReference;
using test::nonCentralFPowerReference;
using test::relativeRootError;

KritwertResult systemCall(int m2, int n2, double factor = 1.0)
{
    return KRITWERT(TestSignificanceLevel, TestPower, 1, KnownVarianceDegrees, m2, n2, factor);
}

TEST(CriticalValue, ReferenceTestOfTheSystem)
{
    const KritwertResult b = systemCall(1, 500);
    ASSERT_EQ(b.status, kQuantileValid);
    EXPECT_NEAR(b.c1, 10.9567, 0.5e-4);
    EXPECT_NEAR(b.lambda0, 17.2611, 0.5e-4);
    EXPECT_NEAR(std::sqrt(b.lambda0), 4.1547, 0.5e-4);
    EXPECT_EQ(b.lambda, b.lambda0);
    // The reference test against itself: the same critical value and level.
    EXPECT_NEAR(b.c2, b.c1, 1e-8 * b.c1);
    EXPECT_NEAR(b.alpha2, 0.001, 1e-10);

    // lambda0 independently: the reference test reaches the power 0.8 there.
    const auto power = [&](long double lambda) { return nonCentralFPowerReference(b.c1, 1, 500, lambda); };
    EXPECT_NEAR(static_cast<double>(power(b.lambda0)), 0.8, 1e-9);
    EXPECT_LE(std::fabs(static_cast<double>(relativeRootError(power, b.lambda0, 0.8L))), 1e-8);
}

TEST(CriticalValue, ThreeDimensionalTestOfTheSystem)
{
    const KritwertResult b = systemCall(3, 500);
    ASSERT_EQ(b.status, kQuantileValid);
    EXPECT_NEAR(b.c2, 4.25, 0.005);
    EXPECT_NEAR(b.alpha2, static_cast<double>(fUpperReference(b.c2, 3, 500)), 1e-12);
}

TEST(CriticalValue, RefusedInputsLeaveThePresetUntouched)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Row {
        double alpha0, q;
        int m1, n1, m2, n2;
        double factor;
        const char* why;
    };
    const Row rows[] = {
        {0.001, 0.8, 1, 500, 500, 500, 1.0, "global test with f = 500: m2 not below n2"},
        {0.001, 0.8, 1, 500, 3, 2, 1.0, "point test with f = 2"},
        {0.001, 0.8, 1, 500, 0, 500, 1.0, "no dimension"},
        {0.001, 0.8, 1, 1, 3, 500, 1.0, "reference m1 not below n1"},
        {0.001, 0.8, 1, 2, 3, 500, 1.0, "excluded pair m1 = 1, n1 = 2"},
        {0.001, 0.8, 2, 500, 2, 3, 1.0, "excluded pair m1 = 2, n2 = 3"},
        {0.0, 0.8, 1, 500, 3, 500, 1.0, "alpha0 = 0"},
        {1.0, 0.8, 1, 500, 3, 500, 1.0, "alpha0 = 1"},
        {0.5, 0.4, 1, 500, 3, 500, 1.0, "power below alpha0"},
        {0.001, 1.0, 1, 500, 3, 500, 1.0, "power 1 is never reached"},
        {nan, 0.8, 1, 500, 3, 500, 1.0, "NaN alpha0"},
        {0.001, nan, 1, 500, 3, 500, 1.0, "NaN power"},
        {0.001, 0.8, 1, 500, 3, 500, 0.0, "factor 0"},
        {0.001, 0.8, 1, 500, 3, 500, nan, "NaN factor"},
        {0.001, 0.8, 1, 500, 3, 500, 1e6, "factor * lambda0 above 1e6"},
        {0.00001, 0.8, 1, 500, 3, 500, 1.0, "1 - alpha0 beyond FQUANT's range"},
        {0.001, 0.8, 1, 500, 3, kMaxDegreesOfFreedom + 1, 1.0, "denominator above the limit"},
    };
    for (const Row& row : rows) {
        const KritwertResult b = KRITWERT(row.alpha0, row.q, row.m1, row.n1, row.m2, row.n2, row.factor);
        EXPECT_EQ(b.status, kQuantileOutOfRange) << row.why;
        EXPECT_EQ(b.c2Or(4.25), 4.25) << row.why;
    }
}

// c2 over a grid of test dimensions: the global test (m2, 500) for m2 = 1..60,
// 200, 499, the point tests (3, f) for small and large f, other pairs of both
// parities, and one factor other than 1. Each c2 must give the power 0.8 at
// factor*lambda0 to 1e-8 relative in c2, with the non-central F evaluated
// independently; alpha2 must be the central upper tail at c2.
TEST(CriticalValue, AgreesWithIndependentNonCentralFOverGrid)
{
    struct Case {
        int m2, n2;
        double factor;
    };
    std::vector<Case> cases;
    for (int m2 = 1; m2 <= 60; ++m2)
        cases.push_back({m2, 500, 1.0});
    cases.push_back({200, 500, 1.0});
    cases.push_back({499, 500, 1.0});
    for (int f : {4, 5, 6, 7, 10, 11, 50, 99, 100, 499, 2000, 30001})
        cases.push_back({3, f, 1.0});
    for (Case c : {Case{2, 3, 1.0}, Case{1, 2, 1.0}, Case{5, 7, 1.0}, Case{10, 11, 1.0}, Case{31, 40, 1.0},
                   Case{60, 61, 1.0}, Case{3, 500, 2.0}, Case{3, 500, 0.25}})
        cases.push_back(c);

    double worst = 0.0;
    double previousGlobal = std::numeric_limits<double>::infinity();
    for (const Case& c : cases) {
        const KritwertResult b = systemCall(c.m2, c.n2, c.factor);
        ASSERT_EQ(b.status, kQuantileValid) << c.m2 << " " << c.n2 << " " << c.factor;
        ASSERT_TRUE(std::isfinite(b.c2) && b.c2 > 0.0);
        EXPECT_NEAR(b.lambda, c.factor * b.lambda0, 1e-12 * b.lambda);
        const auto power = [&](long double x) { return nonCentralFPowerReference(x, c.m2, c.n2, b.lambda); };
        const double error = static_cast<double>(std::fabs(relativeRootError(power, b.c2, 0.8L)));
        worst = std::max(worst, error);
        EXPECT_LE(error, 1e-8) << c.m2 << " " << c.n2 << " " << c.factor << " c2 " << b.c2;
        EXPECT_NEAR(b.alpha2 / static_cast<double>(fUpperReference(b.c2, c.m2, c.n2)), 1.0, 1e-8)
            << c.m2 << " " << c.n2;
        if (c.n2 == 500 && c.factor == 1.0) {
            // The global test's value falls as the redundancy grows and is
            // below 1 for large redundancies.
            EXPECT_LT(b.c2, previousGlobal) << c.m2;
            previousGlobal = b.c2;
        }
    }
    EXPECT_LT(previousGlobal, 1.0);
    std::ostringstream text;
    text << worst;
    RecordProperty("worstRelativeError", text.str());
}

TEST(GlobalCriticalValue, BelowFiveHundredIsTheSystemsCall)
{
    for (int f : {1, 2, 3, 10, 100, 498, 499}) {
        const CriticalValueResult g = globalCriticalValue(f);
        const KritwertResult b = systemCall(f, 500);
        ASSERT_EQ(g.status, kQuantileValid) << f;
        EXPECT_EQ(g.value, b.c2) << f;
    }
    EXPECT_NEAR(globalCriticalValue(1).value, 10.96, 0.005);
    EXPECT_NEAR(globalCriticalValue(3).value, 4.25, 0.005);
    for (int f : {0, -1, INT_MIN}) {
        EXPECT_EQ(globalCriticalValue(f).status, kQuantileOutOfRange) << f;
        EXPECT_EQ(globalCriticalValue(f).valueOr(0.0), 0.0) << f;
    }
}

// From f = 500 on, the chi-square limit: P(chi'^2(f, lambda0)/f > c2) = 0.8
// checked with the incomplete gamma function's closed sums, to 1e-8 relative
// in c2. (The power itself is as steep as sqrt(f) in c2 and is only held to
// 1e-8 * c2 * density.)
TEST(GlobalCriticalValue, ChiSquareLimitAgreesWithIndependentEvaluation)
{
    const double lambda0 = systemCall(1, 500).lambda0;
    for (int f : {500, 501, 1000, 5001, 20000}) {
        const CriticalValueResult g = globalCriticalValue(f);
        ASSERT_EQ(g.status, kQuantileValid) << f;
        const auto power = [&](long double c) { return nonCentralChiSquarePowerReference(c, f, lambda0); };
        EXPECT_LE(std::fabs(static_cast<double>(relativeRootError(power, g.value, 0.8L))), 1e-8) << f;
    }
}

TEST(GlobalCriticalValue, ContinuesAcrossTheSwitchToTheLimit)
{
    const double below = globalCriticalValue(499).value;  // F(499, 500)
    const double at = globalCriticalValue(500).value;     // chi-square(500) / 500
    // The switch replaces the denominator chi-square(500)/500 (variance
    // 2/500) by its limit 1 (variance 0). Near f = 500 the test statistic's
    // spread falls from about 0.094 to 0.065, and the value at power 0.8,
    // about mean - 0.84 spread, rises by about 0.02 (0.9595 -> 0.9791).
    EXPECT_GT(at - below, 0.015);
    EXPECT_LT(at - below, 0.025);
    // Within each side the values move smoothly.
    EXPECT_LT(std::fabs(globalCriticalValue(498).value - below), 1e-3);
    EXPECT_LT(std::fabs(globalCriticalValue(501).value - at), 1e-4);
    // The limit is that of the finite tests: with a denominator of 10^6
    // degrees the B-method's own value is within 1e-4 of it.
    const KritwertResult large = systemCall(500, 1000000);
    ASSERT_EQ(large.status, kQuantileValid);
    EXPECT_NEAR(large.c2, at, 1e-4);
}

TEST(GlobalCriticalValue, HugeRedundancies)
{
    // Far out the limit is normal: 1 + lambda0/f - 0.8416 sqrt(2 (f + 2 lambda0))/f,
    // with a skewness correction of order 1/f.
    const double lambda0 = systemCall(1, 500).lambda0;
    for (int f : {1000000, INT_MAX}) {
        const CriticalValueResult g = globalCriticalValue(f);
        ASSERT_EQ(g.status, kQuantileValid) << f;
        const double fd = f;
        const double normal = 1.0 + lambda0 / fd - 0.8416212335729143 * std::sqrt(2.0 * (fd + 2.0 * lambda0)) / fd;
        EXPECT_NEAR(g.value, normal, 2.0 / fd) << f;
        EXPECT_LT(g.value, 1.0);
    }
}

} // namespace
} // namespace nexal
