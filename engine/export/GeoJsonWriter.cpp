#include "export/GeoJsonWriter.h"

#include "export/GeographicPosition.h"

#include <cmath>
#include <numbers>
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
    properties["sigma_N" + suffix] = number(accuracy.sigmaNeh.north);
    properties["sigma_E" + suffix] = number(accuracy.sigmaNeh.east);
    properties["sigma_H" + suffix] = number(accuracy.sigmaNeh.height);
    properties["ellipse_a" + suffix] = number(accuracy.ellipse.semiMajor);
    properties["ellipse_b" + suffix] = number(accuracy.ellipse.semiMinor);
    properties["ellipse_azimuth" + suffix] =
        number(accuracy.ellipse.orientation * 180.0 / std::numbers::pi);
}

json position(const OutputPoint& point) {
    const GeographicPosition p = geographicPosition(point.xyz, point.name);
    return json::array({p.longitude, p.latitude, p.height});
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
    const json summary = {{"control_file", network.controlFile},
                          {"datum", network.datum == DatumKind::Free ? "free" : "connected"},
                          {"sigma0", network.sigma0},
                          {"s0", number(network.s0)},
                          {"redundancy", network.redundancy},
                          {"omega", number(network.omega)},
                          {"test_value", number(network.testValue)},
                          {"critical_value", number(network.criticalValue)},
                          {"model_confirmed", network.modelConfirmed}};
    out << R"({"type":"FeatureCollection","nexal":)";
    dump(summary);
    out << R"(,"features":[)";
    bool first = true;
    auto put = [&](const json& feature) {
        if (!first) out << ',';
        first = false;
        dump(feature);
    };
    std::vector<json> positions;
    positions.reserve(network.points.size());
    for (const OutputPoint& point : network.points) {
        positions.push_back(position(point));
        json properties = {{"kind", "point"},
                           {"name", point.name},
                           {"X", point.xyz[0]},
                           {"Y", point.xyz[1]},
                           {"Z", point.xyz[2]},
                           {"datum_point", point.datumPoint},
                           {"sessions", point.sessionCount}};
        putAccuracy(properties, point.accuracy.prior, "_prior");
        putAccuracy(properties, point.accuracy.posterior, "_post");
        properties["worst_test_prior"] = number(point.worstTestPrior);
        properties["worst_test_post"] = number(point.worstTestPosterior);
        properties["rejected"] = point.rejected;
        properties["max_dp"] = point.maxDp;
        put(feature({{"type", "Point"}, {"coordinates", positions.back()}}, std::move(properties)));
    }
    for (const OutputPair& pair : network.pairs) {
        const PairAccuracy& a = pair.accuracy;
        json properties = {{"kind", pair.baseline ? "baseline" : "session_pair"},
                           {"from", network.points[a.from].name},
                           {"to", network.points[a.to].name},
                           {"distance", a.distance}};
        putAccuracy(properties, a.prior, "_prior");
        putAccuracy(properties, a.posterior, "_post");
        properties["sigma_distance_prior"] = number(a.sigmaDistancePrior);
        properties["sigma_distance_post"] = number(a.sigmaDistancePosterior);
        properties["test_prior"] = number(pair.testPrior);
        properties["test_post"] = number(pair.testPosterior);
        properties["rejected"] = pair.rejected;
        put(feature({{"type", "LineString"},
                     {"coordinates", json::array({positions[a.from], positions[a.to]})}},
                    std::move(properties)));
    }
    out << "]}\n";
}

} // namespace nexal
