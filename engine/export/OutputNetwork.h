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

#include <limits>
#include <string>
#include <vector>

namespace nexal {

enum class DatumKind { Connected, Free };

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
};

struct OutputPair {
    PairAccuracy accuracy;           // from, to, relative accuracies
    bool baseline = false;           // a baseline of a relative session (else a pair
                                     // of an absolute session)
    double testPrior = std::numeric_limits<double>::quiet_NaN();      // TPRIO of the baseline
    double testPosterior = std::numeric_limits<double>::quiet_NaN();  // TPOST
    bool rejected = false;
};

struct OutputSession {
    SessionPoints points;            // type and point list (reference point last)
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
    std::vector<OutputPair> pairs;
    std::vector<OutputSession> sessions;
};

// Fills accuracy (per point) and pairs (all session pairs with their
// relative accuracies, baseline flags set; tests NaN, nothing rejected)
// from the cofactor blocks, reading each block it needs once; the adapter of
// a run sets the test values after.
void computeAccuracies(OutputNetwork& network, const CofactorBlock& block);

} // namespace nexal
