// A small hand-made result network for the writer tests: five points near
// 43 N 9 E (about 20 km across), one relative session (reference P5) and
// one absolute session, a positive-definite cofactor matrix with
// correlations between the points; the baseline P5 -> P1 rejected, point
// P2 rejected, P4 named by a MAX-DP.
#pragma once

#include "export/OutputNetwork.h"

#include <cmath>
#include <limits>
#include <vector>

namespace nexal::test {

struct ExportFixture {
    OutputNetwork network;
    std::vector<double> q;  // 3NP x 3NP, column-major
    CofactorBlock block() const {
        const int n = static_cast<int>(3 * network.points.size());
        const std::vector<double>* matrix = &q;
        return [matrix, n](int k, int l, double* out) {
            for (int c = 0; c < 3; ++c)
                for (int r = 0; r < 3; ++r)
                    out[r + 3 * c] =
                        (*matrix)[static_cast<std::size_t>(3 * k + r + n * (3 * l + c))];
        };
    }
};

// Q = A A^T + I / 2 for a fixed A with entries in [-0.5, 0.5]: symmetric,
// positive definite, of order 1 (sigmas of about 1 mm with sigma0 = 0.001).
inline std::vector<double> testCofactors(int n) {
    std::vector<double> a(static_cast<std::size_t>(n * n));
    unsigned state = 12345u;
    for (double& v : a) {
        state = state * 1103515245u + 12345u;
        v = static_cast<double>((state >> 8) % 1000) / 1000.0 - 0.5;
    }
    std::vector<double> q(static_cast<std::size_t>(n * n), 0.0);
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) {
            double s = i == j ? 0.5 : 0.0;
            for (int k = 0; k < n; ++k) s += a[i + n * k] * a[j + n * k] / n;
            q[static_cast<std::size_t>(i + n * j)] = s;
        }
    return q;
}

inline std::array<double, 3> wgs84Position(double latDeg, double lonDeg, double h) {
    const double a = 6378137.0, e2 = 0.00669437999014;
    const double b = latDeg * M_PI / 180.0, l = lonDeg * M_PI / 180.0;
    const double n = a / std::sqrt(1.0 - e2 * std::sin(b) * std::sin(b));
    return {(n + h) * std::cos(b) * std::cos(l), (n + h) * std::cos(b) * std::sin(l),
            (n * (1.0 - e2) + h) * std::sin(b)};
}

inline ExportFixture exportFixture() {
    ExportFixture f;
    OutputNetwork& net = f.network;
    net.controlFile = "NETZ.EIN";
    net.datum = DatumKind::Connected;
    net.s0 = 0.0014;
    net.redundancy = 9;
    net.omega = 9 * 0.0014 * 0.0014;
    net.testValue = 1.96;
    net.criticalValue = 1.8;
    net.modelConfirmed = false;
    const struct {
        const char* name;
        double lat, lon, h;
        bool datum;
        int sessions;
    } rows[] = {{"P1", 43.00, 9.00, 120.0, true, 2},   {"P2", 43.08, 9.05, 250.5, true, 2},
                {"P3", 42.95, 9.12, 80.0, false, 1},   {"P4", 43.05, 9.20, 310.0, false, 2},
                {"P5", 43.02, 9.10, 95.0, true, 2}};
    for (const auto& row : rows) {
        OutputPoint p;
        p.name = row.name;
        p.xyz = wgs84Position(row.lat, row.lon, row.h);
        p.datumPoint = row.datum;
        p.sessionCount = row.sessions;
        net.points.push_back(p);
    }
    net.sessions.resize(2);
    net.sessions[0].points = SessionPoints{true, {0, 2, 3, 4}};
    net.sessions[1].points = SessionPoints{false, {1, 3, 0}};
    f.q = testCofactors(15);
    computeAccuracies(net, f.block());
    for (OutputPoint& p : net.points) {
        p.worstTestPrior = 1.2;
        p.worstTestPosterior = 0.9;
    }
    net.points[2].worstTestPrior = std::numeric_limits<double>::quiet_NaN();  // not controlled
    net.points[2].worstTestPosterior = std::numeric_limits<double>::quiet_NaN();
    net.points[1].rejected = true;
    net.points[1].worstTestPrior = 14.25;
    net.points[1].worstTestPosterior = 9.5;
    net.points[3].maxDp = true;
    for (OutputPair& pair : net.pairs) {
        pair.testPrior = 0.8;
        pair.testPosterior = 0.7;
        if (pair.accuracy.from == 4 && pair.accuracy.to == 0) {
            pair.rejected = true;
            pair.testPrior = 12.5;
            pair.testPosterior = 8.25;
        }
    }
    // The analysis behind those tests, as the report would list it: the
    // baseline P5 -> P1 and P2 of the absolute session rejected, with their
    // gross errors; P3's baseline not controlled.
    constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
    auto group = [](int point, int from, bool controlled, double prior, double posterior) {
        OutputGroup g;
        g.point = point;
        g.from = from;
        g.controlled = controlled;
        g.testPrior = prior;
        g.testPosterior = posterior;
        return g;
    };
    OutputSession& relative = net.sessions[0];
    relative.accuracyFactor = 1.0;
    relative.sigma = 0.0012;
    relative.ownAccuracyFactor = 1.2;
    relative.groups = {group(0, 4, true, 12.5, 8.25), group(2, 4, false, kNaN, kNaN),
                       group(3, 4, true, 0.8, 0.7)};
    relative.groups[0].rejected = true;
    relative.groups[0].grossError = OutputGrossError{{0.031, -0.012, 0.020}, {0.018, 0.022, 0.015},
                                                     0.0094, 0};
    OutputSession& absolute = net.sessions[1];
    absolute.accuracyFactor = 2.0;
    absolute.sigma = 0.0061;
    absolute.ownAccuracyFactor = 6.1;
    absolute.groups = {group(1, -1, true, 14.25, 9.5), group(3, -1, true, 1.2, 0.9),
                       group(0, -1, true, 1.2, 0.9)};
    absolute.groups[0].rejected = true;
    absolute.groups[0].grossError = OutputGrossError{{-0.045, 0.008, 0.052}, {0.050, -0.030, 0.024},
                                                     0.0215, 3};
    return f;
}

} // namespace nexal::test
