/*
 * Builds a NetworkResults in two ways. readNetworkResults wires ResultsCollector's static
 * callbacks into a NEXALResultsSink, and the library entry pushes the network, points, pairs,
 * sessions and their analyses into it. parseNetworkResults reads the same point and pair numbers
 * from GeoJSON features and links pairs to points by name; it fills no sessions. Both end with
 * placeInLocalFrame, which fills each point's enu around the points' average. A missing or null
 * number becomes NaN throughout.
 */
#include "NetworkResults.h"

#include "EngineRun.h"
#include "ReportText.h"

#include <QFile>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cmath>
#include <limits>
#include <numbers>

namespace nexalwin {

namespace {

// The mark of a missing value. A NaN also spreads through sums, which is how placeInLocalFrame
// detects a network without geographic positions.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// JSON null (no value) as NaN.
double number(const QJsonObject& object, const char* key) {
    // Qt keeps every JSON number as a double, so integers pass too; null, absent or string values
    // give NaN.
    const QJsonValue value = object.value(QLatin1String(key));
    return value.isDouble() ? value.toDouble() : kNaN;
}

// A property named with the suffix of its variance factor ("_prior", "_post").
double suffixed(const QJsonObject& p, const char* name, const char* suffix) {
    // For example, name "sigma_N" with suffix "_post" reads the key "sigma_N_post".
    const QJsonValue value = p.value(QLatin1String(name) + QLatin1String(suffix));
    return value.isDouble() ? value.toDouble() : kNaN;
}

std::array<double, 3> sigmas(const QJsonObject& p, const char* suffix) {
    return {suffixed(p, "sigma_N", suffix), suffixed(p, "sigma_E", suffix),
            suffixed(p, "sigma_H", suffix)};
}

ResultEllipse ellipse(const QJsonObject& p, const char* suffix) {
    return {suffixed(p, "ellipse_a", suffix), suffixed(p, "ellipse_b", suffix),
            suffixed(p, "ellipse_azimuth", suffix)};
}

// A name as the report shows it: where the file keeps its code-page bytes
// (the "_bytes" twin, one character U+0000-U+00FF a byte), decoded with the
// report's table (ReportText.h), else the UTF-8 name.
QString nameOf(const QJsonObject& p, const char* key) {
    // Each character's code is taken as one byte (its low eight bits) and mapped through
    // reportCharacter. Without a string twin, the plain key is read, and an absent key gives "".
    const QJsonValue bytes = p.value(QLatin1String(key) + QLatin1String("_bytes"));
    if (!bytes.isString()) return p.value(QLatin1String(key)).toString();
    QString name;
    for (const QChar c : bytes.toString()) name += reportCharacter(static_cast<unsigned char>(c.unicode()));
    return name;
}

// The picture's east and north: the local frame at the mean position; a
// network in a local Cartesian system (no geographic position) as given,
// around its centre.
void placeInLocalFrame(NetworkResults& results) {
    // Returns early so the averages below never divide by zero.
    if (results.points.isEmpty()) return;
    std::array<double, 3> centre{};
    double lat = 0, lon = 0;
    for (const ResultPoint& point : results.points) {
        // Dividing each term by the count builds the mean directly: X values 10 and 20 add 5 + 10
        // = 15.
        for (int i = 0; i < 3; ++i) centre[i] += point.xyz[i] / results.points.size();
        lat += point.latitude / results.points.size();
        lon += point.longitude / results.points.size();
    }
    // One point without latitude or longitude makes the mean NaN, so the whole network falls back
    // to plain X, Y, Z offsets from the centre rather than east, north and up.
    const bool geographic = std::isfinite(lat) && std::isfinite(lon);
    for (ResultPoint& point : results.points)
        point.enu = geographic ? localEnu(point.xyz, centre, lat, lon)
                               : std::array<double, 3>{point.xyz[0] - centre[0], point.xyz[1] - centre[1],
                                                       point.xyz[2] - centre[2]};
}

// The sink of NEXALReadResults: each item into `results`.
struct ResultsCollector {
    NetworkResults results;
    // Set before the read starts, because counted and cancel dereference it.
    const ReadControl* control = nullptr;
    qlonglong done = 0;
    qlonglong total = 0;

    // `user` is the &collector that readNetworkResults puts into the sink.
    static ResultsCollector& of(void* user) { return *static_cast<ResultsCollector*>(user); }
    // One more item handed over; the progress told every few thousand.
    void counted() {
        constexpr qlonglong kProgressStep = 4096;
        // Reports on every 4096th item: 10,000 items give calls at 4096 and 8192, and
        // readNetworkResults adds the final one.
        if (++done % kProgressStep == 0 && control->progressed) control->progressed(done, total);
    }
    // Returns 1 to ask the library to stop; an empty `cancelled` never stops the read.
    static int cancel(void* user) {
        const ReadControl& control = *of(user).control;
        return control.cancelled && control.cancelled() ? 1 : 0;
    }
    // Sizes points and pairs so the later point and pair callbacks can write by index, which makes
    // this call a prerequisite for them. total counts exactly the kinds of items that counted()
    // tallies.
    static void network(void* user, int points, int pairs, int sessions, double s0, double testValue,
                        double criticalValue, int modelConfirmed) {
        NetworkResults& r = of(user).results;
        r.points.resize(points);
        r.pairs.resize(pairs);
        r.s0 = s0;
        r.testValue = testValue;
        r.criticalValue = criticalValue;
        r.modelConfirmed = modelConfirmed != 0;
        // Widening before the sum keeps large counts from overflowing int.
        of(user).total = qlonglong(points) + pairs + sessions;
    }
    // `index` is not checked; it relies on the size set by network(). The name starts empty and is
    // decoded byte by byte.
    static void point(void* user, int index, const NEXALResultPoint* p) {
        ResultPoint& point = of(user).results.points[index];
        for (int i = 0; i < p->nameLength; ++i)
            point.name += reportCharacter(static_cast<unsigned char>(p->name[i]));
        point.xyz = {p->xyz[0], p->xyz[1], p->xyz[2]};
        // The library's geographic order is longitude, latitude, height.
        point.longitude = p->geographic[0];
        point.latitude = p->geographic[1];
        point.height = p->geographic[2];
        point.datumPoint = p->datumPoint != 0;
        point.sessions = p->sessionCount;
        point.sigmaPrior = {p->sigmaPrior[0], p->sigmaPrior[1], p->sigmaPrior[2]};
        point.sigmaPost = {p->sigmaPost[0], p->sigmaPost[1], p->sigmaPost[2]};
        point.ellipsePrior = {p->ellipsePrior[0], p->ellipsePrior[1], p->ellipsePrior[2]};
        point.ellipsePost = {p->ellipsePost[0], p->ellipsePost[1], p->ellipsePost[2]};
        point.worstTestPrior = p->worstTestPrior;
        point.worstTestPost = p->worstTestPost;
        point.rejected = p->rejected != 0;
        of(user).counted();
    }
    static void pair(void* user, int index, const NEXALResultPair* p) {
        // Aggregate order follows ResultPair: from, to, baseline, distance, testPrior, testPost,
        // rejected.
        of(user).results.pairs[index] = {p->from,     p->to,       p->baseline != 0, p->distance,
                                         p->testPrior, p->testPost, p->rejected != 0};
        of(user).counted();
    }
    static void session(void* user, int index, int relative, const int* points, int count) {
        NetworkResults& r = of(user).results;
        ResultSession session;
        session.relative = relative != 0;
        // Stays NaN unless sessionResult later supplies the analysis.
        session.accuracyFactor = session.sigma = session.ownAccuracyFactor = kNaN;
        for (int i = 0; i < count; ++i) {
            // Session numbers are 1-based, so library index 0 is recorded as session 1.
            r.points[points[i]].sessionNumbers.append(index + 1);
            session.points.append(points[i]);
        }
        // Appending makes sessions[index] valid for sessionResult and group only if sessions
        // arrive in index order.
        r.sessions.append(session); // handed over in index order
        of(user).counted();
    }
    static void globalTest(void* user, double omega, int redundancy, double sigma0) {
        NetworkResults& r = of(user).results;
        r.omega = omega;
        r.redundancy = redundancy;
        r.sigma0 = sigma0;
    }
    static void crs(void* user, const char* crs, const char* crsName, const char* operation) {
        NetworkResults& r = of(user).results;
        r.crs = decodeEngineText(crs);
        r.crsName = decodeEngineText(crsName);
        r.operation = decodeEngineText(operation);
    }
    // Points that never receive this call keep grid empty. Grid points are not counted toward
    // progress.
    static void gridPoint(void* user, int index, const NEXALResultGridPoint* p) {
        of(user).results.points[index].grid = ResultGridPosition{
            p->easting, p->northing, p->height, {p->sigmaPrior[0], p->sigmaPrior[1], p->sigmaPrior[2]},
            {p->sigmaPost[0], p->sigmaPost[1], p->sigmaPost[2]}};
    }
    static void sessionResult(void* user, int index, const NEXALResultSession* s) {
        ResultSession& session = of(user).results.sessions[index];
        session.accuracyFactor = s->accuracyFactor;
        session.sigma = s->sigma;
        session.ownAccuracyFactor = s->ownAccuracyFactor;
        // Only reserves space; group() appends the entries.
        session.groups.reserve(s->groupCount);
    }
    // The group's own index is ignored, so groups keep their arrival order.
    static void group(void* user, int session, int, const NEXALResultGroup* g) {
        ResultGroup group{g->point, g->from, g->controlled != 0, g->rejected != 0, g->testPrior,
                          g->testPost, std::nullopt};
        // A zero flag leaves grossError empty.
        if (g->grossError != 0)
            group.grossError = ResultGrossError{{g->grossErrorXyz[0], g->grossErrorXyz[1], g->grossErrorXyz[2]},
                                                g->grossErrorLength, g->maxDp, g->maxDpPoint};
        of(user).results.sessions[session].groups.append(group);
    }
};

} // namespace

// The results file is recognised by its 8-byte leading tag alone.
bool isResultsFile(const QByteArray& head) { return head.startsWith("NEXALRES"); }

std::optional<NetworkResults> readNetworkResults(ReadResultsEntry read, const QString& path, QString* error,
                                                 const ReadControl& control, int* status) {
    ResultsCollector collector;
    collector.control = &control;
    // Zero-initialised, so any callback not set below is null; structSize tells the library how
    // large this sink is.
    NEXALResultsSink sink{};
    sink.cancel = &ResultsCollector::cancel;
    sink.structSize = sizeof sink;
    sink.user = &collector;
    sink.network = &ResultsCollector::network;
    sink.point = &ResultsCollector::point;
    sink.pair = &ResultsCollector::pair;
    sink.session = &ResultsCollector::session;
    sink.globalTest = &ResultsCollector::globalTest;
    sink.crs = &ResultsCollector::crs;
    sink.gridPoint = &ResultsCollector::gridPoint;
    sink.sessionResult = &ResultsCollector::sessionResult;
    sink.group = &ResultsCollector::group;
    // Zero-filled, so the message text ends at the first NUL. The truncate below cuts the buffer
    // there before decoding.
    QByteArray message(4096, '\0');
    const int outcome = read(QFile::encodeName(path).constData(), &sink, message.data(),
                             static_cast<int>(message.size()));
    // Set on failure too, so callers can tell a cancelled read from a damaged file.
    if (status != nullptr) *status = outcome;
    if (outcome != NEXAL_COMPLETED) {
        message.truncate(static_cast<qsizetype>(qstrlen(message.constData())));
        if (error != nullptr) *error = decodeEngineText(message);
        return std::nullopt;
    }
    // Reports the final count, which the 4096 step would otherwise miss.
    if (control.progressed) control.progressed(collector.done, collector.total);
    // Runs only after every point is in, since the centre needs all of them.
    placeInLocalFrame(collector.results);
    return std::move(collector.results);
}

std::array<double, 3> localEnu(const std::array<double, 3>& xyz, const std::array<double, 3>& origin,
                               double lat0, double lon0) {
    // Rotation of the Earth-centred frame into the local horizon frame
    // (east, north, up) at geodetic latitude phi, longitude lambda.
    const double phi = lat0 * std::numbers::pi / 180.0;
    // At latitude 0 and longitude 0 this gives east = dy, north = dz and up = dx.
    const double lambda = lon0 * std::numbers::pi / 180.0;
    const double dx = xyz[0] - origin[0], dy = xyz[1] - origin[1], dz = xyz[2] - origin[2];
    const double sp = std::sin(phi), cp = std::cos(phi), sl = std::sin(lambda), cl = std::cos(lambda);
    return {-sl * dx + cl * dy,
            -sp * cl * dx - sp * sl * dy + cp * dz,
            cp * cl * dx + cp * sl * dy + sp * dz};
}

// Uses two passes because a pair may name a point whose feature comes later in the array.
std::optional<NetworkResults> parseNetworkResults(const QByteArray& geojson, QString* error) {
    auto fail = [error](const QString& why) -> std::optional<NetworkResults> {
        if (error != nullptr) *error = why;
        return std::nullopt;
    };
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(geojson, &parseError);
    // Qt returns a null document when parsing fails; the error reports the byte offset and Qt's
    // reason.
    if (document.isNull())
        return fail(QStringLiteral("offset %1: %2").arg(parseError.offset).arg(parseError.errorString()));
    const QJsonObject collection = document.object();
    // A top-level array gives an empty object, whose empty "type" fails here.
    if (collection.value(QLatin1String("type")).toString() != QLatin1String("FeatureCollection"))
        return fail(QStringLiteral("not a GeoJSON FeatureCollection"));

    NetworkResults results;
    // Without the "nexal" object, the summary numbers are NaN and modelConfirmed is false.
    const QJsonObject summary = collection.value(QLatin1String("nexal")).toObject();
    results.s0 = number(summary, "s0");
    results.testValue = number(summary, "test_value");
    results.criticalValue = number(summary, "critical_value");
    results.modelConfirmed = summary.value(QLatin1String("model_confirmed")).toBool();

    // A repeated name overwrites its entry, so pairs link to the last point of that name, while
    // both points stay in the list.
    QHash<QString, int> indexOf;
    const QJsonArray features = collection.value(QLatin1String("features")).toArray();
    for (const QJsonValue& feature : features) {
        const QJsonObject p = feature.toObject().value(QLatin1String("properties")).toObject();
        if (p.value(QLatin1String("kind")).toString() != QLatin1String("point")) continue;
        const QJsonArray position =
            feature.toObject().value(QLatin1String("geometry")).toObject().value(QLatin1String("coordinates")).toArray();
        ResultPoint point;
        point.name = nameOf(p, "name");
        point.xyz = {number(p, "X"), number(p, "Y"), number(p, "Z")};
        // A missing geometry or a short array gives NaN here, which sends placeInLocalFrame to its
        // X, Y, Z fallback.
        point.longitude = position.at(0).toDouble(kNaN);
        point.latitude = position.at(1).toDouble(kNaN);
        point.height = position.at(2).toDouble(kNaN);
        point.datumPoint = p.value(QLatin1String("datum_point")).toBool();
        point.sessions = p.value(QLatin1String("sessions")).toInt();
        for (const QJsonValue& number : p.value(QLatin1String("session_numbers")).toArray())
            point.sessionNumbers.append(number.toInt());
        point.sigmaPrior = sigmas(p, "_prior");
        point.sigmaPost = sigmas(p, "_post");
        point.ellipsePrior = ellipse(p, "_prior");
        point.ellipsePost = ellipse(p, "_post");
        point.worstTestPrior = number(p, "worst_test_prior");
        point.worstTestPost = number(p, "worst_test_post");
        point.rejected = p.value(QLatin1String("rejected")).toBool();
        indexOf.insert(point.name, static_cast<int>(results.points.size()));
        results.points.append(point);
    }
    for (const QJsonValue& feature : features) {
        const QJsonObject p = feature.toObject().value(QLatin1String("properties")).toObject();
        const QString kind = p.value(QLatin1String("kind")).toString();
        if (kind != QLatin1String("baseline") && kind != QLatin1String("session_pair")) continue;
        ResultPair pair;
        // Looks up the decoded name, as the point pass stored it; only the error message uses the
        // raw "from" and "to" text.
        pair.from = indexOf.value(nameOf(p, "from"), -1);
        pair.to = indexOf.value(nameOf(p, "to"), -1);
        // A single unknown endpoint discards the whole network.
        if (pair.from < 0 || pair.to < 0)
            return fail(QStringLiteral("pair %1-%2 names a point the file does not hold")
                            .arg(p.value(QLatin1String("from")).toString(),
                                 p.value(QLatin1String("to")).toString()));
        pair.baseline = kind == QLatin1String("baseline");
        pair.distance = number(p, "distance");
        pair.testPrior = number(p, "test_prior");
        pair.testPost = number(p, "test_post");
        pair.rejected = p.value(QLatin1String("rejected")).toBool();
        results.pairs.append(pair);
    }

    // omega, redundancy, sigma0 and the CRS fields stay at their defaults on this path.
    placeInLocalFrame(results);
    return results;
}

} // namespace nexalwin
