#include "export/GeoJsonReader.h"

#include "textio/RunFailure.h"

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <limits>
#include <nlohmann/json.hpp>
#include <numbers>

namespace nexal {

namespace {

using json = nlohmann::json;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// The value as the message shows it: its JSON text, shortened.
std::string shown(const json& value) {
    std::string text = value.dump(-1, ' ', false, json::error_handler_t::replace);
    return text.size() > 40 ? text.substr(0, 37) + "..." : text;
}

// One JSON object of the file (a feature's properties, the "nexal" member)
// with the place it stands for the messages.
class Properties {
public:
    Properties(const json& object, std::string file, std::string where)
        : object_(object), file_(std::move(file)), where_(std::move(where)) {}

    [[noreturn]] void fail(const std::string& what) const {
        throw InputFailure(file_ + ": " + where_ + ": " + what);
    }

    const json& at(const char* key) const {
        const auto found = object_.find(key);
        if (found == object_.end()) fail(std::string("property \"") + key + "\" is missing");
        return *found;
    }
    [[noreturn]] void wrongType(const char* key, const char* expected) const {
        fail(std::string("property \"") + key + "\" is not " + expected + ": " + shown(at(key)));
    }

    // A number; null (no value) is NaN.
    double number(const char* key) const {
        const json& value = at(key);
        if (value.is_null()) return kNaN;
        if (!value.is_number()) wrongType(key, "a number");
        return value.get<double>();
    }
    // A number that must be there (an adjusted coordinate).
    double coordinate(const char* key) const {
        const double value = number(key);
        if (!std::isfinite(value)) wrongType(key, "a finite number");
        return value;
    }
    int integer(const char* key) const {
        const json& value = at(key);
        if (!value.is_number_integer()) wrongType(key, "an integer");
        const auto n = value.get<long long>();
        if (n < std::numeric_limits<int>::min() || n > std::numeric_limits<int>::max())
            wrongType(key, "an integer in range");
        return static_cast<int>(n);
    }
    bool flag(const char* key) const {
        const json& value = at(key);
        if (!value.is_boolean()) wrongType(key, "true or false");
        return value.get<bool>();
    }
    // A text; its "_bytes" twin, when there, gives the bytes (each character
    // U+0000 to U+00FF one byte).
    std::string text(const char* key) const {
        const std::string twin = std::string(key) + "_bytes";
        const bool hasTwin = object_.contains(twin);
        const json& value = hasTwin ? object_.at(twin) : at(key);
        if (!value.is_string()) wrongType(hasTwin ? twin.c_str() : key, "a text");
        const std::string& utf8 = value.get_ref<const std::string&>();
        if (!hasTwin) return utf8;
        std::string bytes;
        for (std::size_t i = 0; i < utf8.size(); ++i) {
            const auto lead = static_cast<unsigned char>(utf8[i]);
            if (lead < 0x80) {
                bytes += utf8[i];
            } else if ((lead == 0xC2 || lead == 0xC3) && i + 1 < utf8.size()) {
                bytes += static_cast<char>(((lead & 0x03) << 6) |
                                           (static_cast<unsigned char>(utf8[++i]) & 0x3F));
            } else {
                wrongType(twin.c_str(), "a text of characters U+0000 to U+00FF");
            }
        }
        return bytes;
    }

    // sigma_{X,Y,Z,N,E,H}, ellipse_{a,b,azimuth} with the suffix.
    ScaledAccuracy accuracy(const std::string& suffix) const {
        auto get = [&](const std::string& name) { return number((name + suffix).c_str()); };
        ScaledAccuracy a;
        a.sigmaXyz = {get("sigma_X"), get("sigma_Y"), get("sigma_Z")};
        a.sigmaNeh = {get("sigma_N"), get("sigma_E"), get("sigma_H")};
        a.ellipse = {get("ellipse_a"), get("ellipse_b"), orientationRadians(get("ellipse_azimuth"))};
        return a;
    }

    // sigma_{easting,northing,height_crs}, ellipse_{a,b,azimuth}_grid with the suffix.
    GridAccuracy gridAccuracy(const std::string& suffix) const {
        auto get = [&](const std::string& name) { return number((name + suffix).c_str()); };
        GridAccuracy a;
        a.sigmaEasting = get("sigma_easting");
        a.sigmaNorthing = get("sigma_northing");
        a.sigmaHeight = get("sigma_height_crs");
        a.ellipse = {get("ellipse_a_grid"), get("ellipse_b_grid"),
                     orientationRadians(get("ellipse_azimuth_grid"))};
        return a;
    }
    GridAccuracies gridAccuracies() const {
        return {gridAccuracy("_prior"), gridAccuracy("_post")};
    }
    OutputGridPoint gridPoint() const {
        OutputGridPoint grid;
        grid.position.easting = number("easting");
        grid.position.northing = number("northing");
        grid.position.height = number("height_crs");
        grid.position.latitude = number("latitude_crs");
        grid.position.longitude = number("longitude_crs");
        grid.position.convergence = number("grid_convergence");
        grid.position.scale = number("point_scale_factor");
        grid.accuracy = gridAccuracies();
        return grid;
    }
    std::string textValue(const char* key) const {
        const json& value = at(key);
        if (!value.is_string()) wrongType(key, "a text");
        return value.get<std::string>();
    }

private:
    const json& object_;
    std::string file_;
    std::string where_;
};

json parse(std::istream& in, const std::string& fileName) {
    try {
        return json::parse(in);
    } catch (const json::exception& e) {
        // "[json.exception.parse_error.101] parse error at line 3, column 5: ...",
        // "[json.exception.out_of_range.406] number overflow parsing '1e400'"
        std::string text = e.what();
        if (const std::size_t end = text.find("] "); end != std::string::npos)
            text.erase(0, end + 2);
        throw InputFailure(fileName + ": not JSON: " + text);
    }
}

// The 0-based index of the 1-based point number `value`, or -1 when it is
// not the number of one of the `np` points.
int pointIndex(const json& value, std::size_t np) {
    if (value.is_number_unsigned()) {
        const auto n = value.get<std::uint64_t>();
        return n >= 1 && n <= np ? static_cast<int>(n - 1) : -1;
    }
    return -1;  // negative, fractional or not a number
}

// The sessions of the "nexal" member, their points among the `np` read.
std::vector<OutputSession> sessions(const Properties& summary, std::size_t np) {
    const json& list = summary.at("sessions");
    if (!list.is_array()) summary.wrongType("sessions", "a list");
    std::vector<OutputSession> result;
    for (std::size_t s = 0; s < list.size(); ++s) {
        const std::string session = "session " + std::to_string(s + 1);
        if (!list[s].is_object()) summary.fail(session + " is not an object: " + shown(list[s]));
        OutputSession out;
        const json& type = list[s].contains("type") ? list[s].at("type") : json();
        if (type != "relative" && type != "absolute")
            summary.fail(session +
                         ": \"type\" is not \"relative\" or \"absolute\": " + shown(type));
        out.points.relative = type == "relative";
        const json& points = list[s].contains("points") ? list[s].at("points") : json();
        if (!points.is_array())
            summary.fail(session + ": \"points\" is not a list: " + shown(points));
        std::vector<bool> seen(np, false);
        for (const json& number : points) {
            const int k = pointIndex(number, np);
            if (k < 0)
                summary.fail(session + ": " + shown(number) + " is not a point number from 1 to " +
                             std::to_string(np));
            if (seen[static_cast<std::size_t>(k)])
                summary.fail(session + ": point " + shown(number) + " twice");
            seen[static_cast<std::size_t>(k)] = true;
            out.points.points.push_back(k);
        }
        result.push_back(std::move(out));
    }
    return result;
}

}  // namespace

OutputNetwork readGeoJson(std::istream& in, const std::string& fileName) {
    const json document = parse(in, fileName);
    if (!document.is_object() || document.value("type", json()) != "FeatureCollection")
        throw InputFailure(fileName + ": not a GeoJSON FeatureCollection");
    if (!document.contains("nexal") || !document.at("nexal").is_object())
        throw InputFailure(fileName + ": no member \"nexal\": not the network file of a run");
    const Properties summary(document.at("nexal"), fileName, "member \"nexal\"");

    OutputNetwork network;
    network.controlFile = summary.text("control_file");
    const json& datum = summary.at("datum");
    if (datum != "free" && datum != "connected")
        summary.wrongType("datum", "\"free\" or \"connected\"");
    network.datum = datum == "free" ? DatumKind::Free : DatumKind::Connected;
    network.sigma0 = summary.number("sigma0");
    network.s0 = summary.number("s0");
    network.redundancy = summary.integer("redundancy");
    network.omega = summary.number("omega");
    network.testValue = summary.number("test_value");
    network.criticalValue = summary.number("critical_value");
    network.modelConfirmed = summary.flag("model_confirmed");
    if (document.at("nexal").contains("crs")) {
        const json& member = document.at("nexal").at("crs");
        if (!member.is_object()) summary.wrongType("crs", "an object");
        const Properties c(member, fileName, "member \"nexal\".\"crs\"");
        network.crs = OutputCrs{c.textValue("crs"), c.textValue("crs_name"), c.textValue("frame"),
                                c.number("epoch"), c.textValue("operation"),
                                c.number("operation_accuracy")};
    }

    const json& features = document.contains("features") ? document.at("features") : json();
    if (!features.is_array()) throw InputFailure(fileName + ": \"features\" is not a list");
    std::size_t f = 0;
    auto properties = [&](std::size_t index) -> const json& {
        const json& feature = features[index];
        if (!feature.is_object() || !feature.contains("properties") ||
            !feature.at("properties").is_object())
            throw InputFailure(fileName + ": feature " + std::to_string(index + 1) +
                               ": not a Feature with properties");
        return feature.at("properties");
    };
    for (; f < features.size() && properties(f).value("kind", json()) == "point"; ++f) {
        const json& object = properties(f);
        const std::string where = "feature " + std::to_string(f + 1);
        OutputPoint point;
        point.name = Properties(object, fileName, where).text("name");
        const Properties p(object, fileName, where + " (point '" + point.name + "')");
        point.xyz = {p.coordinate("X"), p.coordinate("Y"), p.coordinate("Z")};
        point.datumPoint = p.flag("datum_point");
        point.sessionCount = p.integer("sessions");
        point.accuracy.prior = p.accuracy("_prior");
        point.accuracy.posterior = p.accuracy("_post");
        point.worstTestPrior = p.number("worst_test_prior");
        point.worstTestPosterior = p.number("worst_test_post");
        point.rejected = p.flag("rejected");
        point.maxDp = p.flag("max_dp");
        if (network.crs) point.grid = p.gridPoint();
        network.points.push_back(std::move(point));
    }

    network.sessions = sessions(summary, network.points.size());
    std::vector<SessionPoints> sessionPoints;
    for (const OutputSession& session : network.sessions) sessionPoints.push_back(session.points);
    const std::vector<std::pair<int, int>> pairs = sessionPairs(sessionPoints);

    for (; f < features.size(); ++f) {
        const std::size_t i = f - network.points.size();
        const std::string where = "feature " + std::to_string(f + 1);
        const Properties p(properties(f), fileName, where);
        const json& kind = p.at("kind");
        if (kind != "baseline" && kind != "session_pair")
            p.wrongType("kind", "\"baseline\" or \"session_pair\" after the points");
        if (i >= pairs.size())
            p.fail("a pair beyond the " + std::to_string(pairs.size()) + " of the sessions");
        const auto [from, to] = pairs[i];
        const std::string& fromName = network.points[static_cast<std::size_t>(from)].name;
        const std::string& toName = network.points[static_cast<std::size_t>(to)].name;
        if (p.text("from") != fromName || p.text("to") != toName)
            p.fail("pair " + shown(p.at("from")) + "-" + shown(p.at("to")) +
                   " is not the sessions' pair '" + fromName + "'-'" + toName + "'");
        OutputPair pair;
        pair.baseline = kind == "baseline";
        pair.accuracy.from = from;
        pair.accuracy.to = to;
        pair.accuracy.distance = p.number("distance");
        pair.accuracy.prior = p.accuracy("_prior");
        pair.accuracy.posterior = p.accuracy("_post");
        pair.accuracy.sigmaDistancePrior = p.number("sigma_distance_prior");
        pair.accuracy.sigmaDistancePosterior = p.number("sigma_distance_post");
        pair.testPrior = p.number("test_prior");
        pair.testPosterior = p.number("test_post");
        pair.rejected = p.flag("rejected");
        if (network.crs) pair.grid = p.gridAccuracies();
        network.pairs.push_back(pair);
    }
    if (network.pairs.size() != pairs.size())
        throw InputFailure(fileName + ": " + std::to_string(network.pairs.size()) +
                           " pair features, the sessions have " + std::to_string(pairs.size()));
    return network;
}

OutputNetwork readGeoJsonFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw InputFailure(path.string() + ": cannot be opened: " + std::strerror(errno));
    return readGeoJson(in, path.string());
}

}  // namespace nexal
