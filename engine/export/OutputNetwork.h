// Everything the result outputs (network plot, GeoJSON, CSV, SINEX) need of
// a finished run, as plain values. The writers read nothing else of the
// engine except the cofactor blocks (analysis/RelativeAccuracy.h), which
// the SINEX writer takes through the same callable.
//
// Units: coordinates Earth-centred X, Y, Z in metres (WGS 84 frame); sigmas
// in metres, 1 sigma; ellipses as in analysis/RelativeAccuracy.h. Points
// are 0-based indices into `points` in control-file order. Test values are
// the 3-D test statistics TPRIO / TPOST of the report; NaN where no test was
// possible (a point seen by one session only).
#pragma once

#include "analysis/RelativeAccuracy.h"
#include "crs/CrsTransform.h"

#include <array>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace nexal {

enum class DatumKind { Connected, Free };

// An accuracy on the user's map grid (crs/CrsTransform.h): the 3 x 3
// covariance in X, Y, Z carried to easting, northing and the CRS's height
// by the Jacobian J of the whole operation, C' = J C J^T; the ellipse is
// that of the easting-northing block, its azimuth a grid bearing (clockwise
// from grid north, radians in [0, pi)). 1 sigma, metres.
struct GridAccuracy {
    static constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
    double sigmaEasting = kNaN;
    double sigmaNorthing = kNaN;
    double sigmaHeight = kNaN;
    ErrorEllipse ellipse{kNaN, kNaN, kNaN};
};

struct GridAccuracies {
    GridAccuracy prior;      // with sigma0
    GridAccuracy posterior;  // with s0
};

struct OutputGridPoint {
    crs::GridPoint position;
    GridAccuracies accuracy;
};

// The CRS of the grid columns, for the outputs' metadata.
struct OutputCrs {
    std::string crs;          // as the user named it (--crs)
    std::string crsName;      // as PROJ names it
    std::string frame;        // the source frame, as PROJ names it
    double epoch = std::numeric_limits<double>::quiet_NaN();  // decimal year, NaN: none
    std::string operation;    // PROJ's name of the operation
    double operationAccuracy = std::numeric_limits<double>::quiet_NaN();  // m, NaN: unknown
};

struct OutputPoint {
    std::string name;                // without the trailing blanks of its 11 columns
    std::array<double, 3> xyz{};     // adjusted X, Y, Z (m)
    bool datumPoint = false;         // datum flag 0 of the control file
    int sessionCount = 0;            // sessions that observed the point
    AbsoluteAccuracy accuracy;          // absolute, a priori and a posteriori
    double worstTestPrior = std::numeric_limits<double>::quiet_NaN();      // largest TPRIO
    double worstTestPosterior = std::numeric_limits<double>::quiet_NaN();  // largest TPOST
    bool rejected = false;           // some 3-D test of the point rejected it
    bool maxDp = false;              // named by a MAX-DP of a rejected observation
    std::optional<OutputGridPoint> grid;  // with a CRS only
};

struct OutputPair {
    PairAccuracy accuracy;           // from, to, relative accuracies
    bool baseline = false;           // a baseline of a relative session (else a pair
                                     // of an absolute session)
    double testPrior = std::numeric_limits<double>::quiet_NaN();      // TPRIO of the baseline
    double testPosterior = std::numeric_limits<double>::quiet_NaN();  // TPOST
    bool rejected = false;
    std::optional<GridAccuracies> grid;  // of the difference, with a CRS only
};

// The gross error of a rejected group and its effect on the network, as
// the report's block under the group gives them.
struct OutputGrossError {
    std::array<double, 3> xyz{};     // GFX, GFY, GFZ (m)
    std::array<double, 3> neh{};     // the same in N, E, H at the group's position
    double maxDisplacement = 0.0;    // MAX-DP (m)
    int maxDisplacementPoint = -1;   // its point, 0-based
};

// One observation group of a session as tested in the analysis: a point of
// an absolute session, or a baseline of a relative one from the session's
// reference point `from` to `point`.
struct OutputGroup {
    int point = -1;                  // 0-based network point
    int from = -1;                   // 0-based reference point; -1 in an absolute session
    bool controlled = false;         // tested at all
    bool rejected = false;
    double testPrior = std::numeric_limits<double>::quiet_NaN();      // TPRIO
    double testPosterior = std::numeric_limits<double>::quiet_NaN();  // TPOST
    std::optional<OutputGrossError> grossError;  // when rejected
};

struct OutputSession {
    SessionPoints points;            // type and point list (reference point last)
    // The analysis of the session as the report has it; NaN and no groups
    // where the network was read from a file that does not hold them.
    double accuracyFactor = std::numeric_limits<double>::quiet_NaN();  // control file's
    double sigma = std::numeric_limits<double>::quiet_NaN();           // own a-posteriori sigma (m)
    double ownAccuracyFactor = std::numeric_limits<double>::quiet_NaN();  // sigma / sigma0
    std::vector<OutputGroup> groups; // session order
};

struct OutputNetwork {
    std::string controlFile;         // as named to the run
    DatumKind datum = DatumKind::Connected;
    double sigma0 = 0.001;           // a-priori sigma of unit weight
    double s0 = 0.0;                 // a-posteriori sigma of unit weight
    int redundancy = 0;              // f
    double omega = 0.0;              // weighted square sum of residuals
    double testValue = 0.0;          // T = (s0 / sigma0)^2
    double criticalValue = 0.0;      // of the global test
    bool modelConfirmed = true;      // the global test's verdict (true with f = 0)
    std::vector<OutputPoint> points;
    std::vector<OutputPair> pairs;   // every pair, in sessionPairs order, where held: a
                                     // network read back, or made by computeAccuracies;
                                     // a run's outputs compute them (export/OutputPairs.h)
    std::vector<OutputSession> sessions;
    std::optional<OutputCrs> crs;    // the map grid of the grid columns, when asked for
};

// Fills accuracy (per point) and pairs (all session pairs with their
// relative accuracies, baseline flags set; tests NaN, nothing rejected)
// from the cofactor blocks, reading each block it needs once; the adapter of
// a run sets the test values after. With a transform, every point also gets
// its grid position and grid accuracy and every pair the grid accuracy of its
// difference, propagated with both points' Jacobians:
//   C'(x_l - x_k) = J_l Q_ll J_l' - J_l Q_lk J_k' - J_k Q_kl J_l' + J_k Q_kk J_k'
// (times sigma0^2 or s0^2), and network.crs is set.
// (The pairs through ComputedPairs, export/OutputPairs.h.)
void computeAccuracies(OutputNetwork& network, const CofactorBlock& block,
                       const crs::CrsTransform* transform = nullptr);

// The points' part of computeAccuracies (accuracies, grid values, the CRS);
// returns the diagonal block Q_kk of every point, column-major.
std::vector<std::array<double, 9>> computePointAccuracies(
    OutputNetwork& network, const CofactorBlock& block,
    const crs::CrsTransform* transform = nullptr);

// The pair from -> to with its relative accuracies from the blocks Q_kk,
// Q_kl, Q_ll (column-major) and, when the points carry grid positions, the
// grid accuracy of its difference; not a baseline, not tested.
OutputPair outputPair(const OutputNetwork& network, int from, int to, const double* qkk,
                      const double* qkl, const double* qll);

} // namespace nexal
