// F distribution and F quantile against an independent evaluation
// (ReferenceDistributions.h: long double, incomplete beta by continued fraction).
#include "stats/FQuantile.h"

#include "ReferenceDistributions.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <sstream>
#include <vector>

namespace nexal {
namespace {

using test::fDensityReference;
using test::fLowerReference;
using test::fUpperReference;

// Degrees of freedom of the grids: every m up to 60, two large ones, and
// denominators of both parities from the smallest to the system's 500, so
// that all three series (m even; m odd, n even; both odd) and their longest
// forms are covered.
std::vector<int> numeratorGrid()
{
    std::vector<int> m;
    for (int k = 1; k <= 60; ++k)
        m.push_back(k);
    m.push_back(200);
    m.push_back(499);
    return m;
}

const std::vector<int> kDenominatorGrid = {2, 3, 4, 5, 6, 7, 9, 10, 11, 20, 31, 50, 99, 100, 250, 333, 499, 500};

TEST(FQuantile, ValuesOfTheSystemsTests)
{
    struct Row {
        double p;
        int m, n;
        double expected;  // 4 decimals, tolerance 0.5e-4
    };
    const Row rows[] = {
        {0.999, 1, 500, 10.9567},  // reference test of the B-method
        {0.95, 3, 10, 3.7083},
        {0.99, 5, 20, 4.1027},
        {0.999, 2, 500, 7.0041},
    };
    for (const Row& row : rows) {
        const FQuantResult q = FQUANT(row.p, row.m, row.n);
        EXPECT_EQ(q.status, kQuantileValid) << row.p << " " << row.m << " " << row.n;
        EXPECT_NEAR(q.value, row.expected, 0.5e-4) << row.p << " " << row.m << " " << row.n;
    }
}

TEST(FQuantile, RefusedAndFailedInputsKeepThePreset)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Row {
        double p;
        int m, n;
        int status;
    };
    const Row rows[] = {
        {0.99995, 1, 500, kQuantileOutOfRange},  // above 0.9999
        {1.0, 3, 10, kQuantileOutOfRange},
        {0.0, 3, 10, kQuantileOutOfRange},
        {-0.5, 3, 10, kQuantileOutOfRange},
        {nan, 3, 10, kQuantileOutOfRange},
        {0.95, 0, 10, kQuantileOutOfRange},
        {0.95, 3, 1, kQuantileOutOfRange},
        {0.95, 3, kMaxDegreesOfFreedom + 1, kQuantileOutOfRange},
        {0.95, kMaxDegreesOfFreedom + 1, 10, kQuantileOutOfRange},
        // m even, n odd: P is formed as 1 - Q, which is 0 this far down; the
        // iteration cannot settle and says so instead of returning noise.
        {1e-300, 4, 11, kQuantileNotPositive},
    };
    for (const Row& row : rows) {
        const FQuantResult q = FQUANT(row.p, row.m, row.n);
        EXPECT_EQ(q.status, row.status) << row.p << " " << row.m << " " << row.n;
        EXPECT_EQ(q.valueOr(2.5), 2.5);
    }
}

// The quantile meets the independent distribution function to 1e-8 relative
// in F (first order: (P(F) - p) / (F f(F))), over the whole grid and from
// the lower to the extreme upper tail.
TEST(FQuantile, AgreesWithIndependentDistributionOverGrid)
{
    const double probabilities[] = {0.001, 0.05, 0.5, 0.95, 0.999, 0.9999};
    double worst = 0.0;
    for (int m : numeratorGrid()) {
        for (int n : kDenominatorGrid) {
            for (double p : probabilities) {
                const FQuantResult q = FQUANT(p, m, n);
                ASSERT_EQ(q.status, kQuantileValid) << "p " << p << " m " << m << " n " << n;
                ASSERT_TRUE(q.value > 0.0 && std::isfinite(q.value));
                // Compare on the smaller tail, where the reference keeps its digits.
                const long double miss = p > 0.5 ? (1.0L - p) - fUpperReference(q.value, m, n)
                                                 : fLowerReference(q.value, m, n) - p;
                const double error =
                    static_cast<double>(std::fabs(miss / (q.value * fDensityReference(q.value, m, n))));
                worst = std::max(worst, error);
                EXPECT_LE(error, 1e-8) << "p " << p << " m " << m << " n " << n << " F " << q.value;
            }
        }
    }
    std::ostringstream text;
    text << worst;
    RecordProperty("worstRelativeError", text.str());
}

// The series themselves: both tails to 3e-14 absolute (for large degrees
// 1e-15 per degree of freedom) and the density to 1e-11 relative, from the
// centre far into the tails (where (n/(n+mc))^(n/2) is below 1e-300) and for
// degrees up to the permitted limit.
TEST(FQuantile, DistributionFunctionAgreesWithIndependentEvaluation)
{
    const double values[] = {1e-6, 0.05, 0.5, 1.0, 2.5, 10.9567, 60.0, 5000.0};
    std::vector<int> numerators = numeratorGrid();
    numerators.push_back(99999);
    std::vector<int> denominators = kDenominatorGrid;
    denominators.push_back(100001);
    denominators.push_back(kMaxDegreesOfFreedom);
    for (int m : numerators) {
        for (int n : denominators) {
            // Rounding errors grow with the series length (the terms' logarithms
            // grow with the degrees): 1e-15 per degree of freedom beyond 500.
            const double tolerance = std::max(3e-14, 1e-15 * (m + n - 500));
            for (double c : values) {
                const FDistributionValue d = fDistribution(c, m, n);
                const long double lower = fLowerReference(c, m, n);
                const long double upper = fUpperReference(c, m, n);
                const long double density = fDensityReference(c, m, n);
                EXPECT_NEAR(d.lower, static_cast<double>(lower), tolerance) << "c " << c << " m " << m << " n " << n;
                EXPECT_NEAR(d.upper, static_cast<double>(upper), tolerance) << "c " << c << " m " << m << " n " << n;
                if (density > 1e-290L) {
                    EXPECT_NEAR(d.density / density, 1.0, 1e-11) << "c " << c << " m " << m << " n " << n;
                }
                EXPECT_NEAR(d.logDensity, static_cast<double>(test::fLogDensityReference(c, m, n)),
                            1e-11 * std::max(1.0, std::fabs(d.logDensity)))
                    << "c " << c << " m " << m << " n " << n;
            }
        }
    }
}

TEST(FQuantile, DistributionFunctionAtTheEndsOfItsRange)
{
    const double inf = std::numeric_limits<double>::infinity();
    const FDistributionValue zero = fDistribution(0.0, 3, 10);
    EXPECT_EQ(zero.lower, 0.0);
    EXPECT_EQ(zero.upper, 1.0);
    EXPECT_EQ(zero.density, 0.0);
    const FDistributionValue negative = fDistribution(-1.0, 1, 10);
    EXPECT_EQ(negative.lower, 0.0);
    const FDistributionValue infinite = fDistribution(inf, 3, 10);
    EXPECT_EQ(infinite.lower, 1.0);
    EXPECT_EQ(infinite.upper, 0.0);
    EXPECT_TRUE(std::isnan(fDistribution(std::nan(""), 3, 10).lower));
    EXPECT_TRUE(std::isnan(fDistribution(1.0, 0, 10).upper));
}

} // namespace
} // namespace nexal
