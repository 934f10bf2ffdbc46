// The network read back from the writer's GeoJSON: equal to the one written,
// value for value (orientations to the ulps the degrees allow), so that the
// GeoJSON, the CSV and the SVG plot written again are the same bytes, also
// for code-page bytes in names and paths; files that are not a run's
// network are refused with the file, the feature and the value.
#include "export/GeoJsonReader.h"

#include "ExportFixture.h"
#include "TestSupport.h"
#include "export/CsvWriter.h"
#include "export/GeoJsonWriter.h"
#include "export/NetworkPlot.h"
#include "export/OutputFile.h"
#include "textio/RunFailure.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <functional>
#include <sstream>

namespace nexal {
namespace {

using nlohmann::json;

// Renders the network into a string through the same renderer path the file writer uses.
std::string geoJsonOf(const OutputNetwork& network) {
    return renderOutput([&](std::ostream& out) { writeGeoJson(network, out); });
}

// The name given here is the prefix every error message is expected to start with in the refusal
// test.
OutputNetwork readText(const std::string& text) {
    std::istringstream in(text);
    return readGeoJson(in, "NETZ.geojson");
}

// NaN equals NaN here: a missing value must stay missing.
void expectSame(double read, double written, const std::string& what) {
    // Any value other than NaN must come back bit-exact in value, so the writer must print
    // round-trip digits.
    if (std::isnan(written))
        EXPECT_TRUE(std::isnan(read)) << what;
    else
        EXPECT_EQ(read, written) << what;
}

// Every field must match exactly except the orientation. An absolute tolerance of 8 epsilon, about
// 1.8e-15, is roughly four ulps near 3 rad, where one ulp is about 4.4e-16.
void expectSameAccuracy(const ScaledAccuracy& read, const ScaledAccuracy& written,
                        const std::string& what) {
    for (int i = 0; i < 3; ++i)
        expectSame(read.sigmaXyz[i], written.sigmaXyz[i], what + " sigmaXyz");
    expectSame(read.sigmaNeh.north, written.sigmaNeh.north, what + " sigma N");
    expectSame(read.sigmaNeh.east, written.sigmaNeh.east, what + " sigma E");
    expectSame(read.sigmaNeh.height, written.sigmaNeh.height, what + " sigma H");
    expectSame(read.ellipse.semiMajor, written.ellipse.semiMajor, what + " a");
    expectSame(read.ellipse.semiMinor, written.ellipse.semiMinor, what + " b");
    // Radians come back through printed degrees: within a few ulps.
    EXPECT_NEAR(read.ellipse.orientation, written.ellipse.orientation,
                8 * std::numeric_limits<double>::epsilon())
        << what << " orientation";
}

TEST(GeoJsonReader, ReadsBackTheWrittenNetworkAndWritesTheSameBytes) {
    test::ExportFixture fixture = test::exportFixture();
    OutputNetwork& written = fixture.network;
    // These bytes are not valid UTF-8. They must come back byte for byte and cause a "name_bytes"
    // member, as checked near the end.
    written.points[2].name = "M\x9aHLE \xc4";         // code page 437 and Latin-1 bytes: not UTF-8
    // Valid UTF-8 with quotes: escaped, but without a "name_bytes" member.
    written.points[4].name = "P5 \"Dach\" \xc3\xa4";  // valid UTF-8, quoted
    // The control file path carries a non-UTF-8 byte as well and must also read back unchanged.
    written.controlFile = "/daten/M\x94SSINGEN/NETZ.EIN";
    // Orientations that do not survive degrees * pi / 180 unchanged.
    written.points[0].accuracy.posterior.ellipse.orientation = 0.1 + 0.2;
    // The largest double below 3: near the ellipse orientation range, where the degree conversion
    // loses most.
    written.points[1].accuracy.prior.ellipse.orientation = std::nextafter(3.0, 0.0);
    // A NaN s0 must read back as NaN, not as zero or as a refusal.
    written.s0 = std::numeric_limits<double>::quiet_NaN();  // f = 0: no s0

    const std::string geojson = geoJsonOf(written);
    const OutputNetwork read = readText(geojson);

    EXPECT_EQ(read.controlFile, written.controlFile);
    EXPECT_EQ(read.datum, written.datum);
    expectSame(read.sigma0, written.sigma0, "sigma0");
    expectSame(read.s0, written.s0, "s0");
    EXPECT_EQ(read.redundancy, written.redundancy);
    expectSame(read.omega, written.omega, "omega");
    expectSame(read.testValue, written.testValue, "T");
    expectSame(read.criticalValue, written.criticalValue, "critical value");
    EXPECT_EQ(read.modelConfirmed, written.modelConfirmed);
    // Sessions keep their order, their relative flag and their point indices in order.
    ASSERT_EQ(read.sessions.size(), written.sessions.size());
    for (std::size_t s = 0; s < read.sessions.size(); ++s) {
        EXPECT_EQ(read.sessions[s].points.relative, written.sessions[s].points.relative);
        EXPECT_EQ(read.sessions[s].points.points, written.sessions[s].points.points);
    }
    // Points are matched by position, so the reader must keep the feature order.
    ASSERT_EQ(read.points.size(), written.points.size());
    for (std::size_t k = 0; k < read.points.size(); ++k) {
        const OutputPoint& r = read.points[k];
        const OutputPoint& w = written.points[k];
        const std::string what = "point " + std::to_string(k + 1);
        EXPECT_EQ(r.name, w.name) << what;
        // All three coordinates must be bit-equal, compared as whole arrays.
        EXPECT_EQ(r.xyz, w.xyz) << what;
        EXPECT_EQ(r.datumPoint, w.datumPoint) << what;
        EXPECT_EQ(r.sessionCount, w.sessionCount) << what;
        expectSameAccuracy(r.accuracy.prior, w.accuracy.prior, what + " prior");
        expectSameAccuracy(r.accuracy.posterior, w.accuracy.posterior, what + " post");
        expectSame(r.worstTestPrior, w.worstTestPrior, what + " TPRIO");
        expectSame(r.worstTestPosterior, w.worstTestPosterior, what + " TPOST");
        EXPECT_EQ(r.rejected, w.rejected) << what;
        EXPECT_EQ(r.maxDp, w.maxDp) << what;
    }
    // Pairs follow the points in the feature list and must also keep their order and end indices.
    ASSERT_EQ(read.pairs.size(), written.pairs.size());
    for (std::size_t i = 0; i < read.pairs.size(); ++i) {
        const OutputPair& r = read.pairs[i];
        const OutputPair& w = written.pairs[i];
        const std::string what = "pair " + std::to_string(i + 1);
        EXPECT_EQ(r.accuracy.from, w.accuracy.from) << what;
        EXPECT_EQ(r.accuracy.to, w.accuracy.to) << what;
        EXPECT_EQ(r.baseline, w.baseline) << what;
        expectSame(r.accuracy.distance, w.accuracy.distance, what + " distance");
        expectSameAccuracy(r.accuracy.prior, w.accuracy.prior, what + " prior");
        expectSameAccuracy(r.accuracy.posterior, w.accuracy.posterior, what + " post");
        expectSame(r.accuracy.sigmaDistancePrior, w.accuracy.sigmaDistancePrior, what);
        expectSame(r.accuracy.sigmaDistancePosterior, w.accuracy.sigmaDistancePosterior, what);
        expectSame(r.testPrior, w.testPrior, what + " TPRIO");
        expectSame(r.testPosterior, w.testPosterior, what + " TPOST");
        EXPECT_EQ(r.rejected, w.rejected) << what;
    }

    // The outputs written again are those of the network as written.
    EXPECT_EQ(geoJsonOf(read), geojson);
    // Writing the read network as CSV must give the same bytes as the original, so every value the
    // CSV uses must have survived.
    EXPECT_EQ(renderOutput([&](std::ostream& out) { writeCsv(read, out); }),
              renderOutput([&](std::ostream& out) { writeCsv(written, out); }));
    // Plots with default options; the SVG bytes depend on the coordinates, names and flags read
    // back.
    auto svg = [](const OutputNetwork& network) {
        return renderOutput([&](std::ostream& out) {
            writeNetworkPlot(network, PlotOptions{}, PlotFormat::Svg, out);
        });
    };
    EXPECT_EQ(svg(read), svg(written));

    // What a GIS sees: the bytes under "_bytes", the sessions of each point.
    const json doc = json::parse(geojson);
    // Feature 2 is the renamed third point. Session 0 lists points {0,2,3,4} and session 1 lists
    // {1,3,0}, so index 2 is only in session number 1, while index 3 is in both, giving [1,2].
    const json& moehle = doc.at("features").at(2).at("properties");
    // Each byte of the name appears as the character with the same number, so a GIS can recover
    // the exact bytes.
    EXPECT_EQ(moehle.at("name_bytes"), "M\u009aHLE \u00c4");
    EXPECT_EQ(moehle.at("session_numbers"), json::array({1}));
    // P5's name is valid UTF-8, so its feature has no "name_bytes".
    EXPECT_FALSE(doc.at("features").at(4).at("properties").contains("name_bytes"));
    EXPECT_EQ(doc.at("features").at(3).at("properties").at("session_numbers"), json::array({1, 2}));
}

TEST(GeoJsonReader, RefusesWhatIsNotARunsNetworkNamingFileFeatureAndValue) {
    // The unchanged fixture's document. Each row below alters a fresh copy of it.
    const json good = json::parse(geoJsonOf(test::exportFixture().network));
    // Features and points are counted from 1 in the messages, so features[1] is "feature 2 (point
    // 'P2')". With five points, features[5] is the first pair, "feature 6", which is the fixture's
    // pair P5-P1. Each message is a substring, so a row checks only the part it names. The point
    // number far below 1 is the smallest long long, written as a difference because the literal
    // 9223372036854775808 does not fit.
    const struct {
        const char* what;
        std::function<void(json&)> change;
        const char* message;
    } rows[] = {
        {"a feature collection of another program", [](json& d) { d.erase("nexal"); },
         "NETZ.geojson: no member \"nexal\""},
        {"an older library's file", [](json& d) { d["nexal"].erase("sessions"); },
         "NETZ.geojson: member \"nexal\": property \"sessions\" is missing"},
        {"a coordinate as text", [](json& d) { d["features"][1]["properties"]["X"] = "4.2e6"; },
         "NETZ.geojson: feature 2 (point 'P2'): property \"X\" is not a number: \"4.2e6\""},
        {"a flag missing", [](json& d) { d["features"][3]["properties"].erase("rejected"); },
         "feature 4 (point 'P4'): property \"rejected\" is missing"},
        {"a session beyond the points", [](json& d) { d["nexal"]["sessions"][1]["points"][0] = 9; },
         "member \"nexal\": session 2: 9 is not a point number from 1 to 5"},
        {"a point number below 1, far below",
         [](json& d) { d["nexal"]["sessions"][0]["points"][1] = -9223372036854775807LL - 1; },
         "session 1: -9223372036854775808 is not a point number from 1 to 5"},
        {"a point twice in a session", [](json& d) { d["nexal"]["sessions"][1]["points"][1] = 2; },
         "session 2: point 2 twice"},
        {"a coordinate missing its value",
         [](json& d) { d["features"][0]["properties"]["Z"] = nullptr; },
         "feature 1 (point 'P1'): property \"Z\" is not a finite number: null"},
        {"a pair that is not the sessions'",
         [](json& d) { d["features"][5]["properties"]["to"] = "P4"; },
         "feature 6: pair \"P5\"-\"P4\" is not the sessions' pair 'P5'-'P1'"},
        {"a pair missing", [](json& d) { d["features"].erase(d["features"].size() - 1); },
         "pair features, the sessions have"},
        {"a point after the pairs", [](json& d) { d["features"].push_back(d["features"][0]); },
         "property \"kind\" is not \"baseline\" or \"session_pair\" after the points: \"point\""},
    };
    // ADD_FAILURE, unlike FAIL, does not return, so the remaining rows still run. An exception
    // other than InputFailure leaves the test and fails it.
    for (const auto& row : rows) {
        // Copied per row so the changes do not add up.
        json doc = good;
        row.change(doc);
        try {
            readText(doc.dump());
            ADD_FAILURE() << row.what << ": no error";
        } catch (const InputFailure& e) {
            EXPECT_NE(std::string(e.what()).find(row.message), std::string::npos)
                << row.what << ": " << e.what();
        }
    }
    // Texts that fail before any structural check: a trailing comma, a top-level array, and a
    // number beyond the double range.
    for (const auto& [text, message] :
         {std::pair<const char*, const char*>{"{\"type\":\n\"FeatureCollection\",}",
                                              "NETZ.geojson: not JSON: parse error at line 2"},
          {"[1, 2]", "NETZ.geojson: not a GeoJSON FeatureCollection"},
          {"{\"type\": 1e400}", "NETZ.geojson: not JSON: number overflow parsing '1e400'"}}) {
        try {
            readText(text);
            ADD_FAILURE() << text << ": no error";
        } catch (const InputFailure& e) {
            EXPECT_NE(std::string(e.what()).find(message), std::string::npos) << e.what();
        }
    }
    // The file is never created in the fresh directory, so opening it fails and the message must
    // carry the system's reason.
    test::TempDir dir;
    try {
        readGeoJsonFile(dir / "FEHLT.geojson");
        ADD_FAILURE() << "missing file: no error";
    } catch (const InputFailure& e) {
        EXPECT_NE(std::string(e.what()).find("FEHLT.geojson: cannot be opened: No such file"),
                  std::string::npos)
            << e.what();
    }
}

}  // namespace
}  // namespace nexal
