// Relative and absolute accuracies from the cofactor matrix.
//
// References:
//  [GW]  Ghilani, Wolf, Adjustment Computations, 4th ed. (2006), ch. 19:
//        the standard error ellipse from the 2 x 2 covariance of a point,
//        semi-axes from its eigenvalues, orientation from tan 2t.
//  [Ni]  Niemeier, Ausgleichungsrechnung, 2nd ed. (2008), 9.2: relative
//        confidence ellipses from the covariance of coordinate differences.
//  [Ko]  Koch, Parameter Estimation and Hypothesis Testing in Linear Models
//        (1999), 2.2.5: variance propagation, var(g^T x) = g^T C g.
#include "analysis/RelativeAccuracy.h"

#include "geodesy/LocalFrame.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <cstdint>
#include <limits>
#include <unordered_map>

namespace nexal {

namespace {

// Scales the cofactor block qXyz (3 x 3, column-major) by sigma^2 and states
// its sigmas in X-Y-Z, in N-E-H at `frame`, and its horizontal ellipse.
ScaledAccuracy scaledAccuracy(const std::array<double, 3>& frame, const double* qXyz,
                              double sigma) {
    const double variance = sigma * sigma;
    double qNeh[9];
    localCovariance(frame[0], frame[1], frame[2], qXyz, qNeh);
    ScaledAccuracy out;
    for (int i = 0; i < 3; ++i) {
        out.sigmaXyz[i] = std::sqrt(variance * qXyz[4 * i]);
    }
    out.sigmaNeh = {std::sqrt(variance * qNeh[0]), std::sqrt(variance * qNeh[4]),
                    std::sqrt(variance * qNeh[8])};
    out.ellipse = horizontalEllipse(variance * qNeh[0], variance * qNeh[4], variance * qNeh[1]);
    return out;
}

} // namespace

ErrorEllipse horizontalEllipse(double qNN, double qEE, double qNE) {
    const double mean = 0.5 * (qNN + qEE);
    const double half = 0.5 * (qNN - qEE);
    const double radius = std::hypot(half, qNE);  // [GW] eigenvalues mean +- radius
    ErrorEllipse ellipse;
    ellipse.semiMajor = std::sqrt(mean + radius);
    // Rounding can make the smaller eigenvalue of a degenerate (line) ellipse
    // a tiny negative number; it is zero.
    ellipse.semiMinor = std::sqrt(std::max(mean - radius, 0.0));
    // [GW] tan 2t = 2 qNE / (qNN - qEE); atan2 puts t into the quadrant of
    // the larger eigenvalue's eigenvector. A circle (radius 0) gets t = 0.
    double t = 0.5 * std::atan2(2.0 * qNE, qNN - qEE);
    if (t < 0.0) {
        t += std::numbers::pi;
    }
    ellipse.orientation = t;  // NaN input stays NaN through sqrt, max and atan2
    return ellipse;
}

AbsoluteAccuracy absoluteAccuracy(const std::array<double, 3>& position, int k,
                            const CofactorBlock& block, double sigma0, double s0) {
    double q[9];
    block(k, k, q);
    return {scaledAccuracy(position, q, sigma0), scaledAccuracy(position, q, s0)};
}

PairAccuracy pairAccuracy(const std::array<double, 3>& positionK,
                          const std::array<double, 3>& positionL, int k, int l,
                          const CofactorBlock& block, double sigma0, double s0) {
    double qkk[9], qkl[9], qll[9];
    block(k, k, qkk);
    block(k, l, qkl);
    block(l, l, qll);
    return pairAccuracy(positionK, positionL, k, l, qkk, qkl, qll, sigma0, s0);
}

PairAccuracy pairAccuracy(const std::array<double, 3>& positionK,
                          const std::array<double, 3>& positionL, int k, int l, const double* qkk,
                          const double* qkl, const double* qll, double sigma0, double s0) {
    // [Ni] Q_d = Q_kk - Q_kl - Q_lk + Q_ll, with Q_lk = Q_kl^T.
    double qd[9];
    for (int c = 0; c < 3; ++c) {
        for (int r = 0; r < 3; ++r) {
            qd[r + 3 * c] = qkk[r + 3 * c] - qkl[r + 3 * c] - qkl[c + 3 * r] + qll[r + 3 * c];
        }
    }
    PairAccuracy pair;
    pair.from = k;
    pair.to = l;
    pair.prior = scaledAccuracy(positionK, qd, sigma0);
    pair.posterior = scaledAccuracy(positionK, qd, s0);

    const double d[3] = {positionL[0] - positionK[0], positionL[1] - positionK[1],
                         positionL[2] - positionK[2]};
    pair.distance = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
    // [Ko] sigma_d^2 = g^T Q_d g sigma^2 with g = d / |d|.
    double gqg = 0.0;
    for (int c = 0; c < 3; ++c) {
        for (int r = 0; r < 3; ++r) {
            gqg += d[r] * qd[r + 3 * c] * d[c];
        }
    }
    gqg /= pair.distance * pair.distance;  // 0 / 0 = NaN for coincident points
    pair.sigmaDistancePrior = sigma0 * std::sqrt(gqg);
    pair.sigmaDistancePosterior = s0 * std::sqrt(gqg);
    return pair;
}

SessionPairList sessionPairList(const std::vector<SessionPoints>& sessions) {
    SessionPairList list;
    // Unordered pair (smaller index in the high half) -> its place in the list.
    std::unordered_map<std::uint64_t, std::size_t> seen;
    std::size_t bound = 0;
    for (const SessionPoints& session : sessions) {
        const std::size_t n = session.points.size();
        bound += session.relative ? n : n * (n - (n > 0 ? 1 : 0)) / 2;
    }
    seen.reserve(bound);
    const auto add = [&](int from, int to, bool relative) {
        if (from == to) return;
        const std::uint64_t key =
            (static_cast<std::uint64_t>(static_cast<std::uint32_t>(std::min(from, to))) << 32) |
            static_cast<std::uint32_t>(std::max(from, to));
        const auto [place, added] = seen.try_emplace(key, list.pairs.size());
        if (added) {
            list.pairs.emplace_back(from, to);
            list.baseline.push_back(relative ? 1 : 0);
        } else if (relative) {
            list.baseline[place->second] = 1;
        }
    };
    for (const SessionPoints& session : sessions) {
        const std::vector<int>& p = session.points;
        if (session.relative) {
            if (p.empty()) {
                continue;
            }
            for (std::size_t i = 0; i + 1 < p.size(); ++i) {
                add(p.back(), p[i], true);
            }
        } else {
            for (std::size_t i = 0; i < p.size(); ++i) {
                for (std::size_t j = i + 1; j < p.size(); ++j) {
                    add(p[i], p[j], false);
                }
            }
        }
    }
    return list;
}

std::vector<std::pair<int, int>> sessionPairs(const std::vector<SessionPoints>& sessions) {
    return sessionPairList(sessions).pairs;
}

// orientationDegrees is monotone in r and the degrees carry more than the
// radians' spacing, so stepping from degrees * pi / 180 by single ulps
// towards the value reaches the first double that gives it; an orientation
// that gave it lies within the few ulps the two roundings are apart.
double orientationRadians(double degrees) {
    if (!std::isfinite(degrees)) return std::numeric_limits<double>::quiet_NaN();
    double r = degrees * std::numbers::pi / 180.0;
    for (int step = 0; step < 64 && orientationDegrees(r) > degrees; ++step)
        r = std::nextafter(r, -std::numeric_limits<double>::infinity());
    for (int step = 0; step < 64 && orientationDegrees(r) < degrees; ++step)
        r = std::nextafter(r, std::numeric_limits<double>::infinity());
    return r;
}

} // namespace nexal
