// The 3D point test, the critical values of the phase and the session sigma.
#include "TestSupport.h"
#include "stats/CriticalValue.h"
#include "analysis/PointTest3D.h"
#include "analysis/SessionAnalysis.h"
#include "textio/ReportWriter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace nexal {
namespace {

// det by cofactor expansion along the first row (row-major literal below).
double expansionDeterminant(const double r[3][3]) {
    return r[0][0] * (r[1][1] * r[2][2] - r[1][2] * r[2][1]) -
           r[0][1] * (r[1][0] * r[2][2] - r[1][2] * r[2][0]) +
           r[0][2] * (r[1][0] * r[2][1] - r[1][1] * r[2][0]);
}

// Solves r g = b by Cramer's rule.
void cramer(const double r[3][3], const double b[3], double g[3]) {
    const double d = expansionDeterminant(r);
    for (int c = 0; c < 3; ++c) {
        double rc[3][3];
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j) rc[i][j] = j == c ? b[i] : r[i][j];
        g[c] = expansionDeterminant(rc) / d;
    }
}

TEST(PointTest3D, TestValuesFollowTheRedundancyCases) {
    // A full symmetric block M and the weighted residuals w of a group.
    const double r[3][3] = {{0.40, 0.10, 0.05}, {0.10, 0.30, -0.02}, {0.05, -0.02, 0.20}};
    const double w[3] = {0.0011, -0.0007, 0.0016};
    double m[9];
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) m[i + 3 * j] = r[i][j];
    // Independent values: g = -M^-1 w by Cramer's rule, T = -w^T g.
    double g[3];
    const double minusW[3] = {-w[0], -w[1], -w[2]};
    cramer(r, minusW, g);
    const double t = -(w[0] * g[0] + w[1] * g[1] + w[2] * g[2]);
    const double sigma0 = 0.001;
    const double prior = t / (3 * sigma0 * sigma0);

    struct Case {
        int f;
        double omega;
        double posterior;
    };
    const double omega = 4.0e-5;
    const Case cases[] = {
        {2, omega, prior},  // f < 3: a-posteriori = a-priori
        {0, omega, prior},
        {3, omega, t / 3 / (omega / 3)},        // f = 3: Omega / 3
        {3, -omega, t / 3 / (omega / 3)},       // ... of |Omega|
        {7, omega, t / 3 / ((omega - t) / 4)},  // f > 3: share of the group removed
        {7, t - 2.0e-6, t / 3 / (2.0e-6 / 4)},  // ... of |Omega - T|
    };
    PivotWork pivots(3);
    std::string text;
    ReportWriter report(&text);
    for (const Case& c : cases) {
        const PointTest test = pointTest3D(m, 3, w, c.omega, c.f, sigma0, pivots, report);
        EXPECT_NEAR(test.controlDeterminant, std::fabs(expansionDeterminant(r)), 1e-15) << c.f;
        EXPECT_TRUE(test.controlled());
        EXPECT_NEAR(test.testPrior, prior, 1e-10 * prior) << c.f;
        EXPECT_NEAR(test.testPosterior, c.posterior, 1e-10 * std::fabs(c.posterior)) << c.f;
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(test.grossError[k], g[k], 1e-12) << c.f;
    }
    report.flush();
    EXPECT_EQ(text, "");  // no small pivot, nothing reported
}

TEST(PointTest3D, NegativeDeterminantCountsByItsSize) {
    const double m[9] = {-2, 0, 0, 0, 1, 0, 0, 0, 1};  // det -2
    const double w[3] = {0.002, 0, 0};
    PivotWork pivots(3);
    std::string text;
    ReportWriter report(&text);
    const PointTest test = pointTest3D(m, 3, w, 1e-5, 10, 0.001, pivots, report);
    EXPECT_EQ(test.controlDeterminant, 2.0);
    EXPECT_DOUBLE_EQ(test.grossError[0], 0.001);  // -(-1/2) * 0.002
    EXPECT_DOUBLE_EQ(test.testPrior, (-0.002 * 0.002 / 2) / 3 / 1e-6);
}

TEST(PointTest3D, UncontrolledGroupsKeepZeroResults) {
    struct Case {
        double diagonal[3];
        bool controlled;
    };
    const Case cases[] = {
        {{0, 0, 0}, false},
        {{1e-5, 1e-5, 5e-6}, false},  // det 5e-16
        {{1e-5, 1e-5, 2e-5}, true},   // det 2e-15
    };
    PivotWork pivots(3);
    std::string text;
    ReportWriter report(&text);
    const double w[3] = {1e-4, 2e-4, -1e-4};
    for (const Case& c : cases) {
        const double m[9] = {c.diagonal[0], 0, 0, 0, c.diagonal[1], 0, 0, 0, c.diagonal[2]};
        const PointTest test = pointTest3D(m, 3, w, 1e-5, 10, 0.001, pivots, report);
        const double det = c.diagonal[0] * c.diagonal[1] * c.diagonal[2];
        EXPECT_EQ(test.controlled(), c.controlled) << det;
        EXPECT_DOUBLE_EQ(test.controlDeterminant, det);
        if (!c.controlled) {
            EXPECT_EQ(test.testPrior, 0.0);
            EXPECT_EQ(test.testPosterior, 0.0);
            EXPECT_EQ(test.grossError, (std::array<double, 3>{0, 0, 0}));
        }
    }
}

TEST(PointTest3D, SmallPivotIsReportedAndTheTestGoesOn) {
    const double m[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1e-11};  // det 1e-11: controlled
    const double w[3] = {0, 0, 1e-14};
    PivotWork pivots(3);
    std::string text;
    ReportWriter report(&text);
    const PointTest test = pointTest3D(m, 3, w, 1e-5, 10, 0.001, pivots, report);
    report.flush();
    EXPECT_NE(text.find("INVERSIONSSCHRITT"), std::string::npos) << text;
    EXPECT_NEAR(test.grossError[2], -1e-3, 1e-15);
    EXPECT_NEAR(test.testPrior, (1e-14 * 1e-3) / 3 / 1e-6, 1e-18);
}

TEST(PointTest3D, NanInputGivesNoControlAndNoTest) {
    const double nan = std::nan("");
    const double m[9] = {nan, 0, 0, 0, 1, 0, 0, 0, 1};
    const double w[3] = {1, 1, 1};
    PivotWork pivots(3);
    std::string text;
    ReportWriter report(&text);
    const PointTest test = pointTest3D(m, 3, w, 1e-5, 10, 0.001, pivots, report);
    EXPECT_FALSE(test.controlled());
    EXPECT_EQ(test.testPrior, 0.0);
}

TEST(PointTestCriticalValues, ComputedOnlyWhereTheBMethodAppliesElse425) {
    auto kritwert = [](int n2) {
        const KritwertResult r = KRITWERT(0.001, 0.8, 1, 500, 3, n2, 1.0);
        EXPECT_EQ(r.status, 0) << n2;
        return r.c2;
    };
    struct Case {
        int f;
        double prior;      // NaN: KRITWERT(3, f)
        double posterior;  // NaN: KRITWERT(3, f - 3)
    };
    const double computed = std::nan("");
    const Case cases[] = {
        {-2, 4.25, 4.25},          {0, 4.25, 4.25},         {2, 4.25, 4.25},
        {3, 4.25, 4.25},           {4, computed, 4.25},     {5, computed, 4.25},
        {6, computed, 4.25},       {7, computed, computed}, {40, computed, computed},
        {600, computed, computed},
    };
    for (const Case& c : cases) {
        const PointTestCriticalValues values = pointTestCriticalValues(c.f);
        const double prior = std::isnan(c.prior) ? kritwert(c.f) : c.prior;
        const double posterior = std::isnan(c.posterior) ? kritwert(c.f - 3) : c.posterior;
        EXPECT_EQ(values.prior, prior) << c.f;
        EXPECT_EQ(values.posterior, posterior) << c.f;
        if (std::isnan(c.prior)) {
            EXPECT_NE(values.prior, 4.25) << c.f;
        }
    }
}

TEST(SessionSigma, ThresholdsDifferForAbsoluteAndRelativeSessions) {
    struct Case {
        double omegaShare, redundancyShare;
        int f;
        bool relative;
        double expected;
    };
    const double s0 = 0.001;
    const Case cases[] = {
        {4e-6, 4.0, 10, false, 0.001},   {9e-6, 1.0, 10, true, 0.003},
        {2e-20, 5e-15, 10, false, 2e-3},  // 5e-15 > 1e-18: the session's own value
        {2e-20, 5e-15, 10, true, s0},     // 5e-15 <= 1e-12: sigma0
        {2e-30, 1e-18, 10, false, s0},    // the bound itself does not count
        {8e-6, -2.0, 10, false, 0.002},   // |omega / r|
        {-8e-6, 2.0, 10, true, 0.002},   {4e-6, 4.0, 0, false, s0},  // no redundancy in the network
        {0.0, 0.0, 10, true, s0},  // relative session of one point
    };
    for (const Case& c : cases)
        EXPECT_NEAR(sessionSigma(c.omegaShare, c.redundancyShare, c.f, s0, c.relative), c.expected,
                    1e-15)
            << c.redundancyShare << (c.relative ? " relative" : " absolute");
}

}  // namespace
}  // namespace nexal
