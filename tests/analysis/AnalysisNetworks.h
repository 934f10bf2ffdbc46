// Test networks for the observation analysis, held in memory.
//
// A NetworkLayout lists points (approximate coordinates, datum flag) and
// sessions (type, network points, observed coordinates, weight matrix P of
// the session's observations). AdjustedRun fills a RunContext with it and
// performs the network adjustment the analysis expects to find: normal
// equations from the sessions, datum border for a free network, inversion
// (the cofactor matrix left in place of the normal matrix), solution,
// Omega = |l^T P l - n^T x|, f and the adjusted coordinates.
//
// randomNetwork builds reproducible networks of correlated GPS sessions
// around a point in central Europe.
#pragma once

#include "adjust/MatrixKernels.h"
#include "adjust/SessionDesign.h"
#include "run/RunContext.h"
#include "textio/ReportWriter.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <memory>
#include <numeric>
#include <random>
#include <string>
#include <vector>

namespace nexal::test {

struct LayoutPoint {
    std::string name;  // padded to 11 characters
    double x = 0, y = 0, z = 0;
    int datumFlag = kDatumValue;
};

struct LayoutSession {
    int type = 1;                  // 1 absolute, 2 relative
    std::vector<int> points;       // 1-based network points; the last is the reference (relative)
    std::vector<double> observed;  // 3n
    std::vector<double> weight;    // m x m column-major, m = 3n or 3n - 3
};

struct NetworkLayout {
    std::vector<LayoutPoint> points;
    std::vector<LayoutSession> sessions;
};

inline std::string name11(const std::string& name) {
    std::string padded = name.substr(0, 11);
    padded.resize(11, ' ');
    return padded;
}

inline int observationCount(const LayoutSession& session) {
    const int n = static_cast<int>(session.points.size());
    return session.type == 1 ? 3 * n : (n >= 2 ? 3 * n - 3 : 0);
}

// A RunContext with the network adjusted; the report holds nothing yet.
struct AdjustedRun {
    std::string reportText;
    std::string consoleText;
    ReportWriter report{&reportText};
    ReportWriter console{&consoleText};
    RunContext run{report, console};

    explicit AdjustedRun(const NetworkLayout& layout) {
        const int np = static_cast<int>(layout.points.size());
        std::vector<int> sizes;
        for (const LayoutSession& s : layout.sessions)
            sizes.push_back(static_cast<int>(s.points.size()));
        sizeRunContext(run, np, sizes);
        run.NetworkPointCount = np;
        run.SessionCount = static_cast<int>(layout.sessions.size());
        for (int k = 0; k < np; ++k) {
            NetworkPoint& point = run.points[static_cast<std::size_t>(k)];
            point.name = name11(layout.points[static_cast<std::size_t>(k)].name);
            point.x = layout.points[static_cast<std::size_t>(k)].x;
            point.y = layout.points[static_cast<std::size_t>(k)].y;
            point.z = layout.points[static_cast<std::size_t>(k)].z;
            point.datumFlag = layout.points[static_cast<std::size_t>(k)].datumFlag;
        }
        run.ObservationCount = 0;
        bool connected = false;
        for (std::size_t s = 0; s < layout.sessions.size(); ++s) {
            const LayoutSession& from = layout.sessions[s];
            SessionRecord& to = run.sessions[s];
            to.sessionType = from.type;
            to.pointCount = static_cast<int>(from.points.size());
            for (std::size_t p = 0; p < from.points.size(); ++p) {
                to.pointIndex[p] = from.points[p];
                to.pointNames[p] = run.points[static_cast<std::size_t>(from.points[p] - 1)].name;
                for (std::size_t c = 0; c < 3; ++c)
                    to.observed[3 * p + c] = from.observed[3 * p + c];
            }
            const int m = observationCount(from);
            for (int j = 1; j <= m; ++j)
                for (int i = 1; i <= m; ++i)
                    to.matrix(i, j) = from.weight[static_cast<std::size_t>((i - 1) + (j - 1) * m)];
            run.ObservationCount += m;
            connected = connected || from.type == 1;
        }
        adjust(connected);
    }

    // The normal equations, inversion and solution of a single linear step.
    void adjust(bool connected) {
        const int np = run.NetworkPointCount;
        const int u = 3 * np;
        std::fill(run.NormalMatrix.begin(), run.NormalMatrix.end(), 0.0);
        std::fill(run.NormalRhs.begin(), run.NormalRhs.end(), 0.0);
        double lpl = 0.0;
        for (int s = 0; s < run.SessionCount; ++s) {
            const SessionRecord& session = run.sessions[static_cast<std::size_t>(s)];
            const SessionDesign design = sessionDesign(session);
            const int m = design.observationCount;
            std::vector<double> reduced(kSessionCoordinateCapacity, 0.0);
            const int n = session.pointCount;
            for (int p = 1; p <= design.groupCount; ++p)
                for (int c = 0; c < 3; ++c) {
                    const std::size_t i = static_cast<std::size_t>(3 * (p - 1) + c);
                    const double approx =
                        coordinate(design.point[static_cast<std::size_t>(p - 1)], c);
                    if (session.sessionType == 1) {
                        reduced[i] = session.observed[i] - approx;
                    } else {
                        const std::size_t r = static_cast<std::size_t>(3 * (n - 1) + c);
                        reduced[i] = (session.observed[i] - session.observed[r]) -
                                     (approx - coordinate(design.reference, c));
                    }
                }
            if (m == 0) continue;
            accumulateSession(design, session.sessionMatrix.data(), session.matrixLd,
                              reduced.data(), run.NormalMatrix.data(), run.unknownCapacity,
                              run.NormalRhs.data());
            double q = 0.0;
            XTAX(m, session.sessionMatrix.data(), reduced.data(), q, session.matrixLd);
            lpl += q;
        }
        int order = u;
        if (!connected) {
            for (int k = 1; k <= np; ++k) {
                if (run.points[static_cast<std::size_t>(k - 1)].datumFlag != kDatumValue) continue;
                for (int c = 1; c <= 3; ++c) {
                    run.normal(3 * k - 3 + c, u + c) = 1.0;
                    run.normal(u + c, 3 * k - 3 + c) = 1.0;
                }
            }
            order = u + 3;
        }
        PivotWork pivots(order);
        MINV(run.NormalMatrix.data(), run.unknownCapacity, order, pivots, run.report);
        AX(run.NormalMatrix.data(), run.NormalRhs.data(), run.Solution.data(), run.unknownCapacity,
           u);
        double projected = 0.0;
        for (int i = 0; i < u; ++i)
            projected += run.NormalRhs[static_cast<std::size_t>(i)] *
                         run.Solution[static_cast<std::size_t>(i)];
        run.ResidualSquareSum = std::fabs(lpl - projected);
        run.Redundancy = run.ObservationCount - u + (connected ? 0 : 3);
        for (int k = 1; k <= np; ++k) {
            NetworkPoint& point = run.points[static_cast<std::size_t>(k - 1)];
            point.x += run.Solution[static_cast<std::size_t>(3 * k - 3)];
            point.y += run.Solution[static_cast<std::size_t>(3 * k - 2)];
            point.z += run.Solution[static_cast<std::size_t>(3 * k - 1)];
        }
        reportText.clear();
    }

    double coordinate(int k, int c) const {
        const NetworkPoint& point = run.points[static_cast<std::size_t>(k - 1)];
        return c == 0 ? point.x : (c == 1 ? point.y : point.z);
    }

    // The report written so far (flushed).
    const std::string& text() {
        report.flush();
        return reportText;
    }
};

// Weight matrix sigma0^2 C^-1 of a random correlated covariance C of m
// observations: per-point 3 x 3 blocks with correlated axes plus a common
// mode over the whole session (as GPS baseline processing delivers them).
inline std::vector<double> randomWeight(std::mt19937_64& rng, int m, double sigma0) {
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    std::vector<double> c(static_cast<std::size_t>(m) * static_cast<std::size_t>(m), 0.0);
    auto C = [&](int i, int j) -> double& { return c[static_cast<std::size_t>(i + j * m)]; };
    const double rho[3][3] = {{1, 0.3, -0.2}, {0.3, 1, 0.25}, {-0.2, 0.25, 1}};
    const double common[3][3] = {{0.3, 0.1, 0.15}, {0.1, 0.25, 0.05}, {0.15, 0.05, 0.4}};
    const double sigma = 0.002 + 0.003 * unit(rng);
    for (int p = 0; p < m / 3; ++p) {
        double s[3];
        for (int a = 0; a < 3; ++a) s[a] = sigma * (0.7 + 0.6 * unit(rng)) * (a == 2 ? 1.5 : 1.0);
        for (int a = 0; a < 3; ++a)
            for (int b = 0; b < 3; ++b) C(3 * p + a, 3 * p + b) += rho[a][b] * s[a] * s[b];
    }
    for (int p = 0; p < m / 3; ++p)
        for (int q = 0; q < m / 3; ++q)
            for (int a = 0; a < 3; ++a)
                for (int b = 0; b < 3; ++b)
                    C(3 * p + a, 3 * q + b) += 0.3 * common[a][b] * sigma * sigma;
    std::string sink;
    ReportWriter quiet(&sink);
    PivotWork pivots(m);
    MINV(c.data(), m, m, pivots, quiet);
    for (double& x : c) x *= sigma0 * sigma0;
    // symmetric to the last bit, as a weight matrix from the session reader is
    for (int j = 0; j < m; ++j)
        for (int i = j + 1; i < m; ++i) C(j, i) = C(i, j);
    return c;
}

// np points within about 20 km; sessions of 3 to 8 points cover every point,
// further sessions tie the network together. A point marked `once` is
// observed in a single session only (not controlled). connected: at least
// one absolute session; otherwise relative sessions only (free network,
// every point a datum point except a few). Observations carry random errors
// of a few millimetres.
inline NetworkLayout randomNetwork(unsigned seed, int np, bool connected) {
    std::mt19937_64 rng(seed);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    std::normal_distribution<double> gauss(0.0, 1.0);
    NetworkLayout layout;
    std::vector<double> truth(static_cast<std::size_t>(3 * np));
    const double origin[3] = {4157222.5, 664789.3, 4774952.1};
    for (int k = 0; k < np; ++k) {
        LayoutPoint point;
        point.name = "N";
        point.name += std::to_string(100 + k);
        for (int c = 0; c < 3; ++c) {
            truth[static_cast<std::size_t>(3 * k + c)] = origin[c] + 20000.0 * (unit(rng) - 0.5);
        }
        point.x = truth[static_cast<std::size_t>(3 * k)] + 0.05 * gauss(rng);
        point.y = truth[static_cast<std::size_t>(3 * k + 1)] + 0.05 * gauss(rng);
        point.z = truth[static_cast<std::size_t>(3 * k + 2)] + 0.05 * gauss(rng);
        point.datumFlag = (!connected && k % 7 == 3) ? kNonDatumValue : kDatumValue;
        layout.points.push_back(point);
    }
    // The last point is observed once; all others at least twice.
    std::vector<int> order(static_cast<std::size_t>(np - 1));
    std::iota(order.begin(), order.end(), 1);
    std::vector<std::vector<int>> memberships;
    for (int round = 0; round < 2; ++round) {
        std::shuffle(order.begin(), order.end(), rng);
        std::size_t next = 0;
        while (next < order.size()) {
            const int size = 3 + static_cast<int>(unit(rng) * 6.0);
            std::vector<int> members;
            for (int i = 0; i < size && next < order.size(); ++i) members.push_back(order[next++]);
            while (members.size() < 3)
                members.push_back(order[static_cast<std::size_t>(rng() % order.size())]);
            std::sort(members.begin(), members.end());
            members.erase(std::unique(members.begin(), members.end()), members.end());
            if (members.size() < 2) members.push_back(members[0] == 1 ? 2 : 1);
            std::shuffle(members.begin(), members.end(), rng);
            memberships.push_back(members);
        }
    }
    // as the first point: a baseline end point in a relative session
    memberships.front().insert(memberships.front().begin(), np);
    for (std::size_t s = 0; s < memberships.size(); ++s) {
        LayoutSession session;
        session.points = memberships[s];
        session.type = connected ? (s % 3 == 0 ? 1 : 2) : 2;
        if (connected && s == 0 && np > 0) session.type = 1;
        const int n = static_cast<int>(session.points.size());
        for (int p = 0; p < n; ++p)
            for (int c = 0; c < 3; ++c)
                session.observed.push_back(
                    truth[static_cast<std::size_t>(
                        3 * (session.points[static_cast<std::size_t>(p)] - 1) + c)] +
                    0.003 * gauss(rng));
        session.weight = randomWeight(rng, observationCount(session), 0.001);
        layout.sessions.push_back(session);
    }
    return layout;
}

}  // namespace nexal::test
