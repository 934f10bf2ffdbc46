// Relative and absolute accuracies against a computation written out here
// in long double from the independent adjustment's cofactor matrix: the
// difference cofactor, the N/E/H rotation at a latitude from Bowring's
// closed form, the ellipse from the roots of the characteristic polynomial
// and an eigenvector, the distance sigma from the gradient.
#include "analysis/RelativeAccuracy.h"

#include "IndependentAdjustment.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>

namespace nexal {
namespace {

using LD = long double;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kPi = std::numbers::pi;

// Geodetic latitude by Bowring's formula with one refinement step (WGS 84:
// a = 6378137, f = 1 / 298.257223563); well below 1e-11 rad for heights of
// a few km, far inside what a 1e-9 check of sigmas needs.
struct Frame {
    LD f[3][3];  // rows north, east, up
};
Frame frameOf(const LD* x) {
    const LD a = 6378137.0L, fl = 1.0L / 298.257223563L;
    const LD b = a * (1 - fl), e2 = fl * (2 - fl), ep2 = e2 / (1 - e2);
    const LD p = std::hypot(x[0], x[1]);
    const LD lon = std::atan2(x[1], x[0]);
    LD beta = std::atan2(x[2] * a, p * b);
    LD lat = 0;
    for (int i = 0; i < 3; ++i) {
        lat = std::atan2(x[2] + ep2 * b * std::pow(std::sin(beta), 3),
                         p - e2 * a * std::pow(std::cos(beta), 3));
        beta = std::atan((1 - fl) * std::tan(lat));
    }
    const LD sb = std::sin(lat), cb = std::cos(lat), sl = std::sin(lon), cl = std::cos(lon);
    return {{{-sb * cl, -sb * sl, cb}, {-sl, cl, 0}, {cb * cl, cb * sl, sb}}};
}

struct Expected {
    LD sigmaXyz[3], sigmaNeh[3], a, b, azimuth, sigmaDistance;
};

Expected expectedOf(const LD* q /*3x3 row-major, unit variance*/, const LD* frameAt,
                    const LD* d /*difference or null*/, bool rotate, LD sigma) {
    Expected e{};
    LD c[3][3];
    const Frame fr = frameOf(frameAt);
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            c[i][j] = 0;
            for (int r = 0; r < 3; ++r)
                for (int s = 0; s < 3; ++s)
                    c[i][j] += (rotate ? fr.f[i][r] : LD(r == i)) * q[3 * r + s] *
                               (rotate ? fr.f[j][s] : LD(s == j));
        }
    for (int i = 0; i < 3; ++i) {
        e.sigmaXyz[i] = sigma * std::sqrt(q[4 * i]);
        e.sigmaNeh[i] = sigma * std::sqrt(c[i][i]);
    }
    // lambda^2 - tr lambda + det = 0; eigenvector (l1 - qEE, qNE) in (N, E).
    const LD tr = c[0][0] + c[1][1], det = c[0][0] * c[1][1] - c[0][1] * c[1][0];
    const LD root = std::sqrt(std::max<LD>(tr * tr / 4 - det, 0));
    const LD l1 = tr / 2 + root, l2 = tr / 2 - root;
    e.a = sigma * std::sqrt(l1);
    e.b = sigma * std::sqrt(std::max<LD>(l2, 0));
    LD north = l1 - c[1][1], east = c[0][1];
    if (std::fabs(north) + std::fabs(east) < 1e-30L) {
        north = c[0][1];
        east = l1 - c[0][0];
    }
    e.azimuth = std::atan2(east, north);
    if (e.azimuth < 0) e.azimuth += std::numbers::pi_v<LD>;
    if (e.azimuth >= std::numbers::pi_v<LD>) e.azimuth -= std::numbers::pi_v<LD>;
    if (d != nullptr) {
        const LD len = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
        LD v = 0;
        for (int r = 0; r < 3; ++r)
            for (int s = 0; s < 3; ++s) v += d[r] / len * q[3 * r + s] * d[s] / len;
        e.sigmaDistance = sigma * std::sqrt(v);
    }
    return e;
}

void expectRelative(double actual, LD expected, const std::string& what) {
    const double tolerance = 1e-9 * static_cast<double>(std::fabs(expected));
    EXPECT_NEAR(actual, static_cast<double>(expected), tolerance) << what;
}

void expectAccuracy(const ScaledAccuracy& actual, const Expected& e, const std::string& what) {
    for (int i = 0; i < 3; ++i) {
        expectRelative(actual.sigmaXyz[i], e.sigmaXyz[i], what + " sigma XYZ " + std::to_string(i));
    }
    expectRelative(actual.sigmaNeh.north, e.sigmaNeh[0], what + " sigma N");
    expectRelative(actual.sigmaNeh.east, e.sigmaNeh[1], what + " sigma E");
    expectRelative(actual.sigmaNeh.height, e.sigmaNeh[2], what + " sigma H");
    expectRelative(actual.ellipse.semiMajor, e.a, what + " semi-major");
    expectRelative(actual.ellipse.semiMinor, e.b, what + " semi-minor");
    // The azimuth is defined to the extent the ellipse is not a circle: an
    // angle error da moves the axis end by a da; the check asks that of
    // 1e-9 of a.
    if (e.a - e.b > 1e-6L * e.a) {
        LD diff = std::fabs(LD(actual.ellipse.orientation) - e.azimuth);
        diff = std::min(diff, std::numbers::pi_v<LD> - diff);
        EXPECT_LT(static_cast<double>(diff * (e.a - e.b) / e.a), 1e-9) << what << " azimuth";
    }
}

// Every point and every pair of points of the fixture sets (a geocentric
// connected set, two free sets and one in a local Cartesian system), a priori
// with sigma0 = 0.001 and a posteriori with s0, to 1e-9 relative.
TEST(RelativeAccuracy, AgreesWithIndependentComputationOnFixtureSets) {
    for (const char* set : {"connected", "free_mixed", "free_datum", "local"}) {
        const test::IndependentResult truth =
            test::adjustIndependently(std::filesystem::path(NEXAL_TEST_DATA) / set);
        const int np = truth.pointCount;
        const int n = 3 * np;
        const CofactorBlock block = [&](int k, int l, double* out) {
            for (int c = 0; c < 3; ++c)
                for (int r = 0; r < 3; ++r)
                    out[r + 3 * c] = static_cast<double>(
                        truth.qxx[static_cast<std::size_t>(3 * k + r + n * (3 * l + c))]);
        };
        const auto position = [&](int k) {
            return std::array<double, 3>{static_cast<double>(truth.adjusted[3 * k]),
                                         static_cast<double>(truth.adjusted[3 * k + 1]),
                                         static_cast<double>(truth.adjusted[3 * k + 2])};
        };
        const auto q = [&](int i, int j) { return truth.qxx[static_cast<std::size_t>(i + n * j)]; };
        const double sigma0 = 0.001;
        const double s0 = static_cast<double>(truth.sigmaPosterior);
        const bool rotate = std::string(set) != "local";
        for (int k = 0; k < np; ++k) {
            LD qk[9];
            for (int r = 0; r < 3; ++r)
                for (int c = 0; c < 3; ++c) qk[3 * r + c] = q(3 * k + r, 3 * k + c);
            const AbsoluteAccuracy point = absoluteAccuracy(position(k), k, block, sigma0, s0);
            const std::string what = std::string(set) + " point " + std::to_string(k);
            expectAccuracy(point.prior,
                           expectedOf(qk, &truth.adjusted[3 * k], nullptr, rotate, sigma0),
                           what + " prior");
            expectAccuracy(point.posterior,
                           expectedOf(qk, &truth.adjusted[3 * k], nullptr, rotate, s0),
                           what + " post");
            for (int l = 0; l < np; ++l) {
                if (l == k) continue;
                LD qd[9], d[3];
                for (int r = 0; r < 3; ++r) {
                    d[r] = truth.adjusted[3 * l + r] - truth.adjusted[3 * k + r];
                    for (int c = 0; c < 3; ++c)
                        qd[3 * r + c] = q(3 * k + r, 3 * k + c) - q(3 * k + r, 3 * l + c) -
                                        q(3 * l + r, 3 * k + c) + q(3 * l + r, 3 * l + c);
                }
                const PairAccuracy pair =
                    pairAccuracy(position(k), position(l), k, l, block, sigma0, s0);
                const std::string pw =
                    std::string(set) + " pair " + std::to_string(k) + "-" + std::to_string(l);
                EXPECT_EQ(pair.from, k);
                EXPECT_EQ(pair.to, l);
                expectRelative(pair.distance, std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]),
                               pw);
                const Expected prior = expectedOf(qd, &truth.adjusted[3 * k], d, rotate, sigma0);
                const Expected post = expectedOf(qd, &truth.adjusted[3 * k], d, rotate, s0);
                expectAccuracy(pair.prior, prior, pw + " prior");
                expectAccuracy(pair.posterior, post, pw + " post");
                expectRelative(pair.sigmaDistancePrior, prior.sigmaDistance, pw + " sigma d prior");
                expectRelative(pair.sigmaDistancePosterior, post.sigmaDistance,
                               pw + " sigma d post");
            }
        }
    }
}

TEST(RelativeAccuracy, HorizontalEllipseCases) {
    struct Row {
        const char* name;
        double qNN, qEE, qNE;
        double a, b, azimuth;
    };
    const Row rows[] = {
        {"circle: azimuth 0", 4.0, 4.0, 0.0, 2.0, 2.0, 0.0},
        {"long in north", 9.0, 4.0, 0.0, 3.0, 2.0, 0.0},
        {"long in east", 4.0, 9.0, 0.0, 3.0, 2.0, kPi / 2},
        {"north-east diagonal", 5.0, 5.0, 4.0, 3.0, 1.0, kPi / 4},
        {"north-west diagonal: azimuth 135 deg", 5.0, 5.0, -4.0, 3.0, 1.0, 3 * kPi / 4},
        {"a line (singular)", 1.0, 1.0, 1.0, std::sqrt(2.0), 0.0, kPi / 4},
        {"NaN stays NaN", kNaN, 1.0, 0.0, kNaN, kNaN, kNaN},
    };
    for (const Row& row : rows) {
        const ErrorEllipse e = horizontalEllipse(row.qNN, row.qEE, row.qNE);
        if (std::isnan(row.a)) {
            EXPECT_TRUE(std::isnan(e.semiMajor) && std::isnan(e.semiMinor) &&
                        std::isnan(e.orientation))
                << row.name;
            continue;
        }
        EXPECT_NEAR(e.semiMajor, row.a, 1e-15 * 4) << row.name;
        EXPECT_NEAR(e.semiMinor, row.b, 1e-7) << row.name;
        EXPECT_NEAR(e.orientation, row.azimuth, 1e-15 * 4) << row.name;
    }
}

TEST(RelativeAccuracy, SessionPairsTakeBaselinesOfRelativeAndAllPairsOfAbsoluteSessions) {
    const std::vector<SessionPoints> sessions = {
        {true, {0, 1, 2}},      // baselines from the reference point 2
        {false, {3, 1, 0}},     // all pairs, session order
        {true, {2, 0}},         // 0-2 seen before (as 2 -> 0): not again
        {true, {}},             // nothing
    };
    const std::vector<std::pair<int, int>> expected = {{2, 0}, {2, 1}, {3, 1}, {3, 0}, {1, 0}};
    EXPECT_EQ(sessionPairs(sessions), expected);
}

TEST(RelativeAccuracy, CoincidentPointsGiveNaNDistanceSigma) {
    const CofactorBlock block = [](int k, int l, double* out) {
        for (int i = 0; i < 9; ++i) out[i] = (i % 4 == 0) ? (k == l ? 2.0 : 0.5) : 0.0;
    };
    const std::array<double, 3> p{4163556.0, 666477.0, 4770021.0};
    const PairAccuracy pair = pairAccuracy(p, p, 0, 1, block, 0.001, 0.002);
    EXPECT_EQ(pair.distance, 0.0);
    EXPECT_TRUE(std::isnan(pair.sigmaDistancePrior));
    // (2 - 0.5 - 0.5 + 2) = 3 per axis
    EXPECT_NEAR(pair.posterior.sigmaXyz[0], 0.002 * std::sqrt(3.0), 1e-15);
}

} // namespace
} // namespace nexal
