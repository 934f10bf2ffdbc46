#include "export/GeoJsonWriter.h"

#include "export/GeographicPosition.h"
#include "export/Utf8Text.h"

#include <algorithm>
#include <array>
#include <stdexcept>
#include <cmath>
#include <string>
#include <string_view>
#include <vector>
#include <nlohmann/json.hpp>

namespace nexal {

namespace {

using json = nlohmann::ordered_json;

// JSON has no NaN: a missing value is null.
json number(double value) {
    return std::isfinite(value) ? json(value) : json(nullptr);
}

void putAccuracy(json& properties, const ScaledAccuracy& accuracy, const std::string& suffix) {
    properties["sigma_X" + suffix] = number(accuracy.sigmaXyz[0]);
    properties["sigma_Y" + suffix] = number(accuracy.sigmaXyz[1]);
    properties["sigma_Z" + suffix] = number(accuracy.sigmaXyz[2]);
    properties["sigma_N" + suffix] = number(accuracy.sigmaNeh.north);
    properties["sigma_E" + suffix] = number(accuracy.sigmaNeh.east);
    properties["sigma_H" + suffix] = number(accuracy.sigmaNeh.height);
    properties["ellipse_a" + suffix] = number(accuracy.ellipse.semiMajor);
    properties["ellipse_b" + suffix] = number(accuracy.ellipse.semiMinor);
    properties["ellipse_azimuth" + suffix] =
        number(orientationDegrees(accuracy.ellipse.orientation));
}

// The members of the map grid, the last ones of a feature's properties,
// written as text behind the rest instead of through the json tree: there
// they cost more than all other members of a pair's feature together (a
// linear search of the keys per member, the serializer's byte-wise
// escaping of each key), and a pair carries twelve. A number is written as
// the serializer writes a double (its own to_chars, Grisu2; null where not
// finite), so the bytes are those the tree would give.
class GridMembers {
public:
    void put(std::string_view key, std::string_view suffix, double value) {
        // Room for the nineteen members of a point at once; nothing is
        // reserved for a feature without them.
        if (text_.empty()) text_.reserve(kPointGridBytes);
        // One member, ,"key":number, made in place and appended once (a
        // number takes at most 25 characters).
        if (key.size() + suffix.size() > kLongestKey)
            throw std::length_error("GeoJSON grid member name too long: " + std::string(key));
        std::array<char, kMemberBytes> member;
        char* end = member.data();
        *end++ = ',';
        *end++ = '"';
        end = std::copy(key.begin(), key.end(), end);
        end = std::copy(suffix.begin(), suffix.end(), end);
        *end++ = '"';
        *end++ = ':';
        if (std::isfinite(value)) {
            end = nlohmann::detail::to_chars(end, member.data() + member.size(), value);
        } else {
            constexpr std::string_view null = "null";
            end = std::copy(null.begin(), null.end(), end);
        }
        text_.append(member.data(), static_cast<std::size_t>(end - member.data()));
    }
    const std::string& text() const { return text_; }

private:
    static constexpr std::size_t kPointGridBytes = 1024;
    static constexpr std::size_t kLongestKey = 40;
    static constexpr std::size_t kMemberBytes = kLongestKey + 6 + 32;
    std::string text_;
};

void putGridAccuracy(GridMembers& members, const GridAccuracy& accuracy, std::string_view suffix) {
    members.put("sigma_easting", suffix, accuracy.sigmaEasting);
    members.put("sigma_northing", suffix, accuracy.sigmaNorthing);
    members.put("sigma_height_crs", suffix, accuracy.sigmaHeight);
    members.put("ellipse_a_grid", suffix, accuracy.ellipse.semiMajor);
    members.put("ellipse_b_grid", suffix, accuracy.ellipse.semiMinor);
    members.put("ellipse_azimuth_grid", suffix, accuracy.ellipse.orientation * 180.0 / std::numbers::pi);
}

void putGridPoint(GridMembers& members, const OutputGridPoint& grid) {
    const crs::GridPoint& p = grid.position;
    members.put("easting", "", p.easting);
    members.put("northing", "", p.northing);
    members.put("height_crs", "", p.height);
    members.put("latitude_crs", "", p.latitude);
    members.put("longitude_crs", "", p.longitude);
    members.put("grid_convergence", "", p.convergence);
    members.put("point_scale_factor", "", p.scale);
    putGridAccuracy(members, grid.accuracy.prior, "_prior");
    putGridAccuracy(members, grid.accuracy.posterior, "_post");
}

json crsMember(const OutputCrs& crs) {
    return {{"crs", crs.crs},
            {"crs_name", crs.crsName},
            {"frame", crs.frame},
            {"epoch", number(crs.epoch)},
            {"operation", crs.operation},
            {"operation_accuracy", number(crs.operationAccuracy)}};
}

json position(const OutputPoint& point) {
    const GeographicPosition p = geographicPosition(point.xyz, point.name);
    return json::array({p.longitude, p.latitude, p.height});
}

// A text that is not UTF-8 (a point name or a path in code-page bytes, as
// the control file gave them) is shown with U+FFFD under `key`; `key`_bytes
// keeps its bytes, each as the character of the same number (U+0000 to
// U+00FF).
void putText(json& object, const std::string& key, const std::string& text) {
    object[key] = text;
    if (!isUtf8(text)) {
        std::string bytes;
        for (const char c : text) {
            const auto byte = static_cast<unsigned char>(c);
            if (byte < 0x80) {
                bytes += c;
            } else {
                bytes += static_cast<char>(0xC0 | (byte >> 6));
                bytes += static_cast<char>(0x80 | (byte & 0x3F));
            }
        }
        object[key + "_bytes"] = bytes;
    }
}

// The sessions in control-file order, each its type and its points in
// session order as 1-based point numbers (the order of the Point features).
json sessionList(const OutputNetwork& network) {
    json list = json::array();
    for (const OutputSession& session : network.sessions) {
        json points = json::array();
        for (const int k : session.points.points) points.push_back(k + 1);
        list.push_back({{"type", session.points.relative ? "relative" : "absolute"},
                        {"points", std::move(points)}});
    }
    return list;
}

json feature(json geometry, json properties) {
    return {{"type", "Feature"}, {"geometry", std::move(geometry)},
            {"properties", std::move(properties)}};
}

} // namespace

void writeGeoJson(const OutputNetwork& network, std::ostream& out) {
    // The collection {"type", "nexal", "features"} is written member by
    // member and every feature is dumped as it is built, so that the tree of
    // tens of thousands of features is never held at once; the bytes are
    // those of the whole collection dumped compactly. Invalid UTF-8 in a
    // point name (the control file is read byte by byte) is replaced by
    // U+FFFD rather than failing the whole file.
    auto dump = [&out](const json& value) {
        out << value.dump(-1, ' ', false, json::error_handler_t::replace);
    };
    // A feature with the grid members behind its other properties: the
    // dumped feature ends with the two braces of its properties and of
    // itself (properties is its last member).
    auto dumpWithGrid = [&out](const json& feature, const GridMembers& grid) {
        const std::string text = feature.dump(-1, ' ', false, json::error_handler_t::replace);
        out.write(text.data(), static_cast<std::streamsize>(text.size() - 2));
        out << grid.text() << "}}";
    };
    json summary = json::object();
    putText(summary, "control_file", network.controlFile);
    summary.update(json{{"datum", network.datum == DatumKind::Free ? "free" : "connected"},
                        {"sigma0", network.sigma0},
                        {"s0", number(network.s0)},
                        {"redundancy", network.redundancy},
                        {"omega", number(network.omega)},
                        {"test_value", number(network.testValue)},
                        {"critical_value", number(network.criticalValue)},
                        {"model_confirmed", network.modelConfirmed},
                        {"sessions", sessionList(network)}});
    if (network.crs) summary["crs"] = crsMember(*network.crs);
    out << R"({"type":"FeatureCollection","nexal":)";
    dump(summary);
    out << R"(,"features":[)";
    bool first = true;
    auto put = [&](const json& feature, const GridMembers& grid) {
        if (!first) out << ',';
        first = false;
        if (grid.text().empty())
            dump(feature);
        else
            dumpWithGrid(feature, grid);
    };
    std::vector<json> sessionNumbers(network.points.size(), json::array());
    for (std::size_t s = 0; s < network.sessions.size(); ++s)
        for (const int k : network.sessions[s].points.points)
            sessionNumbers[static_cast<std::size_t>(k)].push_back(s + 1);
    std::vector<json> positions;
    positions.reserve(network.points.size());
    for (std::size_t k = 0; k < network.points.size(); ++k) {
        const OutputPoint& point = network.points[k];
        positions.push_back(position(point));
        json properties = {{"kind", "point"}};
        putText(properties, "name", point.name);
        properties["X"] = point.xyz[0];
        properties["Y"] = point.xyz[1];
        properties["Z"] = point.xyz[2];
        properties["datum_point"] = point.datumPoint;
        properties["sessions"] = point.sessionCount;
        properties["session_numbers"] = std::move(sessionNumbers[k]);
        putAccuracy(properties, point.accuracy.prior, "_prior");
        putAccuracy(properties, point.accuracy.posterior, "_post");
        properties["worst_test_prior"] = number(point.worstTestPrior);
        properties["worst_test_post"] = number(point.worstTestPosterior);
        properties["rejected"] = point.rejected;
        properties["max_dp"] = point.maxDp;
        GridMembers grid;
        if (network.crs) putGridPoint(grid, point.grid.value_or(OutputGridPoint{}));
        put(feature({{"type", "Point"}, {"coordinates", positions.back()}}, std::move(properties)),
            grid);
    }
    for (const OutputPair& pair : network.pairs) {
        const PairAccuracy& a = pair.accuracy;
        json properties = {{"kind", pair.baseline ? "baseline" : "session_pair"}};
        putText(properties, "from", network.points[a.from].name);
        putText(properties, "to", network.points[a.to].name);
        properties["distance"] = a.distance;
        putAccuracy(properties, a.prior, "_prior");
        putAccuracy(properties, a.posterior, "_post");
        properties["sigma_distance_prior"] = number(a.sigmaDistancePrior);
        properties["sigma_distance_post"] = number(a.sigmaDistancePosterior);
        properties["test_prior"] = number(pair.testPrior);
        properties["test_post"] = number(pair.testPosterior);
        properties["rejected"] = pair.rejected;
        GridMembers grid;
        if (network.crs) {
            const GridAccuracies accuracies = pair.grid.value_or(GridAccuracies{});
            putGridAccuracy(grid, accuracies.prior, "_prior");
            putGridAccuracy(grid, accuracies.posterior, "_post");
        }
        put(feature({{"type", "LineString"},
                     {"coordinates", json::array({positions[a.from], positions[a.to]})}},
                    std::move(properties)),
            grid);
    }
    out << "]}\n";
}

} // namespace nexal
