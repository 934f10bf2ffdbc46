#include "export/GeoJsonWriter.h"

#include "export/GeographicPosition.h"
#include "export/Utf8Text.h"

#include "export/OutputProperties.h"
#include "textio/BlocksInOrder.h"
#include "textio/ShortestDouble.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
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

json crsMember(const OutputCrs& crs) {
    return {{"crs", crs.crs},
            {"crs_name", crs.crsName},
            {"frame", crs.frame},
            {"epoch", number(crs.epoch)},
            {"operation", crs.operation},
            {"operation_accuracy", number(crs.operationAccuracy)}};
}

// A text that is not UTF-8 (a point name or a path in code-page bytes, as
// the control file gave them) is shown with U+FFFD under `key`; `key`_bytes
// keeps its bytes, each as the character of the same number (U+0000 to
// U+00FF).
void putText(json& object, const std::string& key, const std::string& text) {
    object[key] = text;
    if (!isUtf8(text)) object[key + "_bytes"] = bytesAsCharacters(text);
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

// JSON text appended to a string, byte for byte as nlohmann::json's compact
// dump writes the same values (the GeoJSON was written through its tree
// before; readers and tests compare bytes): numbers by its Grisu2 form
// (nlohmann::detail::to_chars, what its serializer calls; NaN and the
// infinities as null), strings escaped by its serializer, with invalid UTF-8
// replaced by U+FFFD.
struct JsonText {
    std::string& text;

    void number(double value) {
        if (!std::isfinite(value)) {
            text += "null";
            return;
        }
        char buffer[64];
        text.append(buffer, nlohmann::detail::to_chars(buffer, buffer + sizeof buffer, value));
    }
    // The shortest round-trip form (textio/ShortestDouble.h), which
    // nlohmann::json's parser reads back to the same double: what the map
    // grid's members are written in. A negative zero, which that form
    // writes as the integer "-0" and a JSON reader takes for 0, is "-0.0".
    void shortest(double value) {
        if (!std::isfinite(value)) {
            text += "null";
        } else if (value == 0.0 && std::signbit(value)) {
            text += "-0.0";
        } else {
            char buffer[kMaxShortestLength];
            text.append(buffer, writeShortest(buffer, value));
        }
    }
    void integer(long long value) {
        char buffer[24];
        text.append(buffer, std::to_chars(buffer, buffer + sizeof buffer, value).ptr);
    }
    // Whether `value` is written as it is (printable ASCII, no quote or
    // backslash), the common case that needs no escaping.
    static bool plain(std::string_view value) {
        return std::all_of(value.begin(), value.end(), [](char c) {
            const auto byte = static_cast<unsigned char>(c);
            return byte >= 0x20 && byte < 0x80 && c != '"' && c != '\\';
        });
    }
    void string(std::string_view value) {
        if (plain(value)) {
            text += '"';
            text += value;
            text += '"';
        } else {
            text += json(std::string(value)).dump(-1, ' ', false, json::error_handler_t::replace);
        }
    }
    void position(const std::array<double, 3>& p) {
        text += '[';
        number(p[0]);
        text += ',';
        number(p[1]);
        text += ',';
        number(p[2]);
        text += ']';
    }
};

// The property sink of export/OutputProperties.h writing a JSON object's
// members.
struct JsonProperties {
    JsonText json;
    bool first = true;

    // `,"key":` (the first without the comma) in one append: every number
    // has its key, and three small appends cost twice as much.
    void key(std::string_view key) {
        char buffer[64];
        if (key.size() > sizeof buffer - 4) {
            json.text += first ? "\"" : ",\"";
            json.text += key;
            json.text += "\":";
        } else {
            char* p = buffer;
            if (!first) *p++ = ',';
            *p++ = '"';
            std::memcpy(p, key.data(), key.size());
            p += key.size();
            *p++ = '"';
            *p++ = ':';
            json.text.append(buffer, p);
        }
        first = false;
    }
    void text(std::string_view name, std::string_view value) {
        key(name);
        json.string(value);
        if (!JsonText::plain(value) && !isUtf8(value)) {
            key(std::string(name) + "_bytes");
            json.string(bytesAsCharacters(value));
        }
    }
    void number(std::string_view name, double value) {
        key(name);
        json.number(value);
    }
    void gridNumber(std::string_view name, double value) {
        key(name);
        json.shortest(value);
    }
    void integer(std::string_view name, long long value) {
        key(name);
        json.integer(value);
    }
    void boolean(std::string_view name, bool value) {
        key(name);
        json.text += value ? "true" : "false";
    }
    void integers(std::string_view name, const int* values, std::size_t count) {
        key(name);
        json.text += '[';
        for (std::size_t i = 0; i < count; ++i) {
            if (i > 0) json.text += ',';
            json.integer(values[i]);
        }
        json.text += ']';
    }
};

// Features formatted in blocks of this many on the worker threads
// (textio/BlocksInOrder.h): a block of pairs is about 1 MB of text.
constexpr std::size_t kFeaturesPerBlock = 1024;

} // namespace

void writeGeoJson(const OutputNetwork& network, std::ostream& out) {
    writeGeoJson(network, StoredPairs(network), out, RunControl{});
}

void writeGeoJson(const OutputNetwork& network, const OutputPairs& pairs, std::ostream& out,
                  const RunControl& control) {
    // The collection {"type", "nexal", "features"} is written member by
    // member and every feature as it is formatted, so that neither a tree
    // nor the text of the whole file is ever held: memory is that of the
    // blocks in flight. The bytes are those of the whole collection dumped
    // compactly by nlohmann::json.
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
    out << summary.dump(-1, ' ', false, json::error_handler_t::replace);
    summary = json();
    out << R"(,"features":[)";

    // Session numbers per point (1-based), as offsets into one list.
    const std::size_t np = network.points.size();
    std::vector<std::size_t> firstSession(np + 1, 0);
    for (const OutputSession& session : network.sessions)
        for (const int k : session.points.points) ++firstSession[static_cast<std::size_t>(k) + 1];
    for (std::size_t k = 0; k < np; ++k) firstSession[k + 1] += firstSession[k];
    std::vector<int> sessionNumbers(firstSession[np]);
    {
        std::vector<std::size_t> next(firstSession.begin(), firstSession.end() - 1);
        for (std::size_t s = 0; s < network.sessions.size(); ++s)
            for (const int k : network.sessions[s].points.points)
                sessionNumbers[next[static_cast<std::size_t>(k)]++] = static_cast<int>(s + 1);
    }
    std::vector<std::array<double, 3>> positions(np);
    for (std::size_t k = 0; k < np; ++k) {
        const GeographicPosition p = geographicPosition(network.points[k].xyz, network.points[k].name);
        positions[k] = {p.longitude, p.latitude, p.height};
    }

    bool first = true;
    auto features = [&](std::size_t count, const auto& formatOne) {
        const int blocks = static_cast<int>((count + kFeaturesPerBlock - 1) / kFeaturesPerBlock);
        formatBlocksInOrder(
            blocks, control.threads,
            [&](int block, std::string& text) {
                const std::size_t begin = static_cast<std::size_t>(block) * kFeaturesPerBlock;
                const std::size_t end = std::min(count, begin + kFeaturesPerBlock);
                for (std::size_t i = begin; i < end; ++i) {
                    if (i > begin) text += ',';
                    formatOne(i, text);
                }
            },
            [&](int, std::string_view text) {
                control.checkCancelled();
                if (!first) out << ',';
                first = false;
                out << text;
            });
    };
    features(np, [&](std::size_t k, std::string& text) {
        text += R"({"type":"Feature","geometry":{"type":"Point","coordinates":)";
        JsonText{text}.position(positions[k]);
        text += R"(},"properties":{)";
        JsonProperties properties{JsonText{text}};
        pointProperties(network, network.points[k], sessionNumbers.data() + firstSession[k],
                        firstSession[k + 1] - firstSession[k], properties);
        text += "}}";
    });
    features(pairs.size(), [&](std::size_t i, std::string& text) {
        const OutputPair pair = pairs.at(i);
        text += R"({"type":"Feature","geometry":{"type":"LineString","coordinates":[)";
        JsonText json{text};
        json.position(positions[static_cast<std::size_t>(pair.accuracy.from)]);
        text += ',';
        json.position(positions[static_cast<std::size_t>(pair.accuracy.to)]);
        text += R"(]},"properties":{)";
        JsonProperties properties{JsonText{text}};
        pairProperties(network, pair, properties);
        text += "}}";
    });
    out << "]}\n";
}

} // namespace nexal
