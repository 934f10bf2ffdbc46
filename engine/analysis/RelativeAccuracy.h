// Relative and absolute accuracies of adjusted network points, from the
// cofactor matrix Qxx of the coordinates (no new adjustment).
//
// Conventions:
//  - Qxx is the cofactor matrix of X1, Y1, Z1, X2, ... (m^2 per unit
//    variance); the a-priori covariance is sigma0^2 Qxx, the a-posteriori
//    covariance s0^2 Qxx. It is read block by block through a callable
//    block(k, l, out) that fills out[9] with the 3 x 3 block of points k and
//    l (0-based), column-major: out[r + 3 c] = Q(3k + r, 3l + c).
//  - Local frame: north, east, height at the ellipsoidal latitude and
//    longitude of the first point of a pair (analysis/LocalFrame.h); outside
//    the distance band X counts as north, Y as east, Z as height.
//  - Every sigma here is 1 sigma (about 39 % for a 2-D ellipse). The 95 %
//    horizontal ellipse is the 1-sigma ellipse scaled by
//    k = sqrt(chi^2_2(0.95)) = sqrt(-2 ln 0.05) = 2.4477 (kEllipse95).
//  - Ellipse orientation: azimuth of the semi-major axis, clockwise from
//    north towards east, in radians in [0, pi).
//
// Nothing here throws; NaN input gives NaN output.
#pragma once

#include <array>
#include <functional>
#include <numbers>
#include <utility>
#include <vector>

namespace nexal {

// 95 % scale of a 2-D standard ellipse: sqrt(chi^2_2(0.95)) = sqrt(-2 ln 0.05).
inline constexpr double kEllipse95 = 2.4477468306808161;

using CofactorBlock = std::function<void(int k, int l, double* block)>;

struct ErrorEllipse {
    double semiMajor = 0.0;    // m
    double semiMinor = 0.0;    // m
    double orientation = 0.0;  // azimuth of the semi-major axis (rad, [0, pi))
};

struct LocalSigmas {
    double north = 0.0;   // m
    double east = 0.0;    // m
    double height = 0.0;  // m
};

// One accuracy statement, once with sigma0 (a priori) and once with s0
// (a posteriori); the two differ by the factor s0 / sigma0 only.
struct ScaledAccuracy {
    std::array<double, 3> sigmaXyz{};  // sigma X, Y, Z (m)
    LocalSigmas sigmaNeh;
    ErrorEllipse ellipse;              // horizontal, 1 sigma
};

struct AbsoluteAccuracy {
    ScaledAccuracy prior;
    ScaledAccuracy posterior;
};

struct PairAccuracy {
    int from = 0;             // first point (its local frame is used)
    int to = 0;
    double distance = 0.0;    // slope distance |x_to - x_from| (m)
    ScaledAccuracy prior;     // of the difference x_to - x_from
    ScaledAccuracy posterior;
    double sigmaDistancePrior = 0.0;
    double sigmaDistancePosterior = 0.0;
};

// Horizontal ellipse of the symmetric 2 x 2 covariance [[qNN, qNE], [qNE, qEE]]
// (Ghilani & Wolf, Adjustment Computations, ch. "Error ellipse"):
//   a^2, b^2 = (qNN + qEE) / 2 +- sqrt(((qNN - qEE) / 2)^2 + qNE^2),
//   tan 2t = 2 qNE / (qNN - qEE)  with t the azimuth of a from north.
ErrorEllipse horizontalEllipse(double qNN, double qEE, double qNE);

// An ellipse's orientation as the outputs give it: degrees from north,
// [0, 180) (the CSV and GeoJSON writers, the Python module).
inline double orientationDegrees(double radians) {
    return radians * 180.0 / std::numbers::pi;
}

// Its inverse for a file that holds the degrees (the GeoJSON, the results
// file from version 3): the orientation (rad) that orientationDegrees turns
// into exactly `degrees`, so that every output printing the degrees prints
// them again; NaN for NaN.
double orientationRadians(double degrees);

// Accuracy of point k (a point's position is Earth-centred X, Y, Z in m).
AbsoluteAccuracy absoluteAccuracy(const std::array<double, 3>& position, int k,
                            const CofactorBlock& block, double sigma0, double s0);

// Accuracy of the difference x_l - x_k: its cofactor Q_kk - Q_kl - Q_lk + Q_ll,
// rotated to the local frame of k; the distance sigma from the gradient
// g = (x_l - x_k) / |x_l - x_k| of the length: sigma_d^2 = g^T C g (the
// gradient is frame-free, so C is taken in X, Y, Z). A zero distance gives
// a NaN sigma of the distance.
PairAccuracy pairAccuracy(const std::array<double, 3>& positionK,
                          const std::array<double, 3>& positionL, int k, int l,
                          const CofactorBlock& block, double sigma0, double s0);

// The same from the blocks Q_kk, Q_kl, Q_ll given (column-major 3 x 3), for
// a caller that keeps the diagonal blocks instead of reading them per pair.
PairAccuracy pairAccuracy(const std::array<double, 3>& positionK,
                          const std::array<double, 3>& positionL, int k, int l, const double* qkk,
                          const double* qkl, const double* qll, double sigma0, double s0);

// The pairs of points observed together in a session, each unordered pair
// once, in the order of first appearance and in the direction first seen:
// for a relative session the baselines from its reference point (the last of
// `points`) to every other point in session order, for an absolute session
// every pair (i, j) with i before j in session order.
struct SessionPoints {
    bool relative = false;
    std::vector<int> points;  // 0-based network point indices, session order
};
std::vector<std::pair<int, int>> sessionPairs(const std::vector<SessionPoints>& sessions);

// The same pairs, with for each whether some relative session holds it (a
// baseline, whichever session saw it first). Cost: one hash look-up per
// pair of a session; memory: the list and, while it is made, an index of
// about 40 bytes a pair.
struct SessionPairList {
    std::vector<std::pair<int, int>> pairs;
    std::vector<unsigned char> baseline;  // 1: a baseline, per pair
};
SessionPairList sessionPairList(const std::vector<SessionPoints>& sessions);

} // namespace nexal
