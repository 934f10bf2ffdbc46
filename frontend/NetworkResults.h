// The adjusted network as the library hands it over from a run's results
// file (NEXALReadResults in nexal.h) or as its GeoJSON output describes it
// (export/GeoJsonWriter.h gives the properties): the numbers the results
// window shows and draws.
#pragma once

#include <QByteArray>
#include <QString>
#include <QVector>

#include "run/nexal.h"

#include <array>
#include <functional>
#include <optional>

namespace nexalwin {

// Absolute or relative confidence ellipse (1 sigma), azimuth in degrees from
// north.
struct ResultEllipse {
    double semiMajor = 0;
    double semiMinor = 0;
    double azimuth = 0;
};

// A point on the map grid of a run with a CRS: easting, northing and the
// CRS's height (m) with their sigmas (m, 1 sigma) with sigma0 and with s0.
struct ResultGridPosition {
    double easting = 0;
    double northing = 0;
    double height = 0;
    std::array<double, 3> sigmaPrior{}; // sigma easting, northing, height
    std::array<double, 3> sigmaPost{};
};

// Values the file gives as null (no test possible) are NaN.
struct ResultPoint {
    QString name; // code-page bytes of the control file decoded as in the report
    std::array<double, 3> xyz{};      // adjusted X, Y, Z (m)
    double longitude = 0;             // degrees, WGS 84
    double latitude = 0;              // degrees
    double height = 0;                // ellipsoidal height (m)
    std::array<double, 3> enu{};      // east, north, up from the network's centre (m)
    bool datumPoint = false;
    int sessions = 0;                 // count of the sessions observing the point
    QVector<int> sessionNumbers;      // their numbers (1-based), where the file lists them
    std::array<double, 3> sigmaPrior{}; // sigma N, E, H with sigma0 (m)
    std::array<double, 3> sigmaPost{};  // with s0
    ResultEllipse ellipsePrior;
    ResultEllipse ellipsePost;
    double worstTestPrior = 0;
    double worstTestPost = 0;
    bool rejected = false;
    std::optional<ResultGridPosition> grid; // with a CRS only
};

// The gross error of a rejected group and its largest effect on the network.
struct ResultGrossError {
    std::array<double, 3> xyz{}; // GFX, GFY, GFZ (m)
    double length = 0;           // m
    double maxDp = 0;            // MAX-DP (m)
    int maxDpPoint = -1;         // its point (index into NetworkResults::points), -1: none
};

// An observation group as the report lists it: a point of an absolute
// session, or the baseline from the reference point `from` to `point`.
struct ResultGroup {
    int point = -1; // indices into NetworkResults::points
    int from = -1;  // -1 in an absolute session
    bool controlled = false;
    bool rejected = false;
    double testPrior = 0; // NaN when not controlled
    double testPost = 0;
    std::optional<ResultGrossError> grossError;
};

struct ResultSession {
    bool relative = false;
    QVector<int> points;       // session order, a relative session's reference point last
    double accuracyFactor = 0; // the control file's; NaN where the file holds none
    double sigma = 0;          // own a-posteriori sigma (m); NaN: none
    double ownAccuracyFactor = 0; // sigma / sigma0 as the report prints it; NaN: none
    QVector<ResultGroup> groups;  // empty where the file holds no analysis
};

struct ResultPair {
    int from = -1; // indices into NetworkResults::points
    int to = -1;
    bool baseline = false; // else a pair of an absolute session
    double distance = 0;
    double testPrior = 0;
    double testPost = 0;
    bool rejected = false;
};

struct NetworkResults {
    QVector<ResultPoint> points;
    QVector<ResultPair> pairs;
    QVector<ResultSession> sessions; // from a results file only
    double s0 = 0;
    double testValue = 0;
    double criticalValue = 0;
    bool modelConfirmed = false;
    double omega = 0;                // from a results file only
    int redundancy = 0;
    double sigma0 = 0;
    // The map grid of the points' grid positions: the CRS as named to the
    // run and as PROJ names it, and PROJ's operation; empty without.
    QString crs;
    QString crsName;
    QString operation;
};

// The network of a GeoJSON text; nothing (and the reason in `error`) when the
// text is not such a file.
std::optional<NetworkResults> parseNetworkResults(const QByteArray& geojson, QString* error = nullptr);

// The first bytes of a results file (export/ResultsFile.h).
bool isResultsFile(const QByteArray& head);

// The network of the results file at `path`, read through the library's
// NEXALReadResults entry `read`; nothing (and the library's message, naming
// the file, in `error`) when the file is damaged or foreign.
using ReadResultsEntry = int (*)(const char* resultsPath, const NEXALResultsSink* sink, char* message,
                                 int capacity);
// What the reading asks and tells while it goes on (from the thread it runs
// on): whether to stop, and the items (points, pairs, sessions) handed over
// out of all.
struct ReadControl {
    std::function<bool()> cancelled;
    std::function<void(qlonglong done, qlonglong total)> progressed;
};
// `status` (when given) receives the entry's NEXAL_COMPLETED, NEXAL_STOPPED
// (cancelled: nothing returned) or NEXAL_INPUT_FAILURE.
std::optional<NetworkResults> readNetworkResults(ReadResultsEntry read, const QString& path,
                                                 QString* error = nullptr, const ReadControl& control = {},
                                                 int* status = nullptr);

// East, north, up of the Earth-centred `xyz` in the local horizon frame at
// latitude `lat0`, longitude `lon0` (degrees) around `origin`.
std::array<double, 3> localEnu(const std::array<double, 3>& xyz, const std::array<double, 3>& origin,
                               double lat0, double lon0);

} // namespace nexalwin
