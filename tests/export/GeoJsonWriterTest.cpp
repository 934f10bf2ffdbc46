// GeoJSON read back with nlohmann-json and checked against RFC 7946:
// FeatureCollection of Features, positions [lon, lat, h] in range and in
// that order (against the geographic coordinates the fixture was built
// from), LineStrings of two positions that are the positions of their end
// points, missing values null, names escaped.
#include "export/GeoJsonWriter.h"

#include "ExportFixture.h"
#include "TestSupport.h"
#include "export/GeoJsonReader.h"
#include "export/OutputFile.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <bit>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <sstream>

namespace nexal {
namespace {

using nlohmann::json;

json render(const OutputNetwork& network) {
    return json::parse(renderOutput([&](std::ostream& out) { writeGeoJson(network, out); }));
}

TEST(GeoJsonWriter, FeatureCollectionFollowsRfc7946) {
    test::ExportFixture fixture = test::exportFixture();
    fixture.network.points[0].name = "P1 \"Dach\"\\ \xc3\xa4";  // quote, backslash, UTF-8
    const OutputNetwork& net = fixture.network;
    const json doc = render(net);

    ASSERT_EQ(doc.at("type"), "FeatureCollection");
    const json& features = doc.at("features");
    ASSERT_TRUE(features.is_array());
    ASSERT_EQ(features.size(), net.points.size() + net.pairs.size());
    const double geographic[5][3] = {{43.00, 9.00, 120.0}, {43.08, 9.05, 250.5},
                                     {42.95, 9.12, 80.0},  {43.05, 9.20, 310.0},
                                     {43.02, 9.10, 95.0}};
    for (std::size_t k = 0; k < net.points.size(); ++k) {
        const json& f = features.at(k);
        EXPECT_EQ(f.at("type"), "Feature");
        EXPECT_EQ(f.at("geometry").at("type"), "Point");
        const json& c = f.at("geometry").at("coordinates");
        ASSERT_TRUE(c.is_array());
        ASSERT_EQ(c.size(), 3u);
        for (const json& v : c) EXPECT_TRUE(v.is_number_float());
        // Longitude first, then latitude (RFC 7946 3.1.1), then height.
        EXPECT_NEAR(c[0].get<double>(), geographic[k][1], 1e-9) << k;
        EXPECT_NEAR(c[1].get<double>(), geographic[k][0], 1e-9) << k;
        EXPECT_NEAR(c[2].get<double>(), geographic[k][2], 1e-4) << k;
        const json& p = f.at("properties");
        EXPECT_EQ(p.at("name"), net.points[k].name);
        EXPECT_EQ(p.at("X").get<double>(), net.points[k].xyz[0]);
        EXPECT_EQ(p.at("datum_point").get<bool>(), net.points[k].datumPoint);
        EXPECT_EQ(p.at("sessions").get<int>(), net.points[k].sessionCount);
        EXPECT_EQ(p.at("sigma_H_post").get<double>(),
                  net.points[k].accuracy.posterior.sigmaNeh.height);
        EXPECT_EQ(p.at("ellipse_a_prior").get<double>(),
                  net.points[k].accuracy.prior.ellipse.semiMajor);
        EXPECT_NEAR(p.at("ellipse_azimuth_post").get<double>(),
                    net.points[k].accuracy.posterior.ellipse.orientation * 180 / std::numbers::pi,
                    1e-12);
        EXPECT_EQ(p.at("rejected").get<bool>(), net.points[k].rejected);
        EXPECT_EQ(p.at("max_dp").get<bool>(), net.points[k].maxDp);
    }
    EXPECT_TRUE(features[2].at("properties").at("worst_test_prior").is_null());  // no test: null
    EXPECT_EQ(features[1].at("properties").at("worst_test_prior").get<double>(), 14.25);

    for (std::size_t i = 0; i < net.pairs.size(); ++i) {
        const json& f = features.at(net.points.size() + i);
        const OutputPair& pair = net.pairs[i];
        EXPECT_EQ(f.at("geometry").at("type"), "LineString");
        const json& c = f.at("geometry").at("coordinates");
        ASSERT_EQ(c.size(), 2u);  // open: two different positions, nothing closed
        EXPECT_EQ(c[0], features.at(pair.accuracy.from).at("geometry").at("coordinates"));
        EXPECT_EQ(c[1], features.at(pair.accuracy.to).at("geometry").at("coordinates"));
        EXPECT_NE(c[0], c[1]);
        const json& p = f.at("properties");
        EXPECT_EQ(p.at("kind"), pair.baseline ? "baseline" : "session_pair");
        EXPECT_EQ(p.at("from"), net.points[pair.accuracy.from].name);
        EXPECT_EQ(p.at("sigma_distance_post").get<double>(), pair.accuracy.sigmaDistancePosterior);
        EXPECT_EQ(p.at("test_prior").get<double>(), pair.testPrior);
        EXPECT_EQ(p.at("rejected").get<bool>(), pair.rejected);
    }
    const json& run = doc.at("nexal");
    EXPECT_EQ(run.at("s0").get<double>(), 0.0014);
    EXPECT_EQ(run.at("redundancy").get<int>(), 9);
    EXPECT_FALSE(run.at("model_confirmed").get<bool>());
}

TEST(GeoJsonWriter, RefusesNetworkInLocalCartesianSystem) {
    test::ExportFixture fixture = test::exportFixture();
    fixture.network.points[3].xyz = {1000.0, 2000.0, 30.0};
    fixture.network.points[3].name = "LOKAL";
    try {
        render(fixture.network);
        FAIL() << "no error";
    } catch (const OutputFileError& e) {
        EXPECT_NE(std::string(e.what()).find("'LOKAL'"), std::string::npos) << e.what();
    }
}

// The file utility: bytes land only from a complete rendering, and errors
// name the file and the system's reason (or the renderer's).
TEST(OutputFile, WritesRenderingAndNamesFileAndReasonOnFailure) {
    test::TempDir dir;
    const test::ExportFixture fixture = test::exportFixture();
    writeOutputFile(dir / "NETZ.geojson",
                    [&](std::ostream& out) { writeGeoJson(fixture.network, out); });
    EXPECT_EQ(json::parse(test::readFile(dir / "NETZ.geojson")), render(fixture.network));

    const struct {
        std::filesystem::path path;
        OutputRenderer render;
        const char* reason;
    } rows[] = {
        {dir / "missing" / "NETZ.geojson", [](std::ostream& out) { out << "{}"; },
         "No such file or directory"},
        {dir.path(), [](std::ostream& out) { out << "{}"; }, "Is a directory"},
        {dir / "unfit.geojson", [](std::ostream&) { throw OutputFileError("point 'X' unfit"); },
         "point 'X' unfit"},
    };
    for (const auto& row : rows) {
        try {
            writeOutputFile(row.path, row.render);
            FAIL() << row.path;
        } catch (const OutputFileError& e) {
            const std::string text = e.what();
            EXPECT_NE(text.find(row.path.string()), std::string::npos) << text;
            EXPECT_NE(text.find(row.reason), std::string::npos) << text;
        }
    }
    EXPECT_FALSE(std::filesystem::exists(dir / "unfit.geojson"));
}

// The grid members are written in the shortest round-trip form: valid JSON
// that reads back to the very doubles written (the awkward ones too: a
// negative zero, an integral value, a subnormal one, 17 significant
// digits), a missing grid value is null, and a point or pair without a grid
// gets the members all null. The other members keep the serializer's text:
// a network without a CRS is unchanged by it.
TEST(GeoJsonWriter, GridMembersReadBackToTheDoublesWritten) {
    test::ExportFixture fixture = test::exportFixture();
    OutputNetwork& net = fixture.network;
    const std::string withoutCrs =
        renderOutput([&](std::ostream& out) { writeGeoJson(net, out); });
    net.crs = OutputCrs{"EPSG:25832", "ETRS89 / UTM zone 32N", "ETRS89", 2020.5, "op", 0.01};
    OutputGridPoint grid;
    grid.position.easting = 512345.678901234;
    grid.position.northing = 5432109.0;     // integral: no ".0" in this form
    grid.position.height = -0.0;            // "-0" would read back as +0
    grid.position.latitude = 0.1 + 0.2;     // 17 significant digits
    grid.position.longitude = 1e-7;         // an exponent
    grid.position.scale = 0.9996;
    grid.accuracy.prior.sigmaEasting = 0.0012345678901234567;
    grid.accuracy.prior.sigmaHeight = 4.9406564584124654e-324;  // subnormal
    grid.accuracy.prior.ellipse = {1.5e300, 1e22, std::numbers::pi / 3};
    net.points[0].grid = grid;  // its convergence and the rest NaN
    ASSERT_GT(net.points.size(), 2u);
    net.points[1].grid.reset();
    net.points[2].grid = grid;
    ASSERT_GT(net.pairs.size(), 1u);
    net.pairs[0].grid.reset();
    net.pairs[1].grid = grid.accuracy;

    const std::string text = renderOutput([&](std::ostream& out) { writeGeoJson(net, out); });
    EXPECT_NE(text.find(R"("northing":5432109,"height_crs":-0.0,"latitude_crs":0.30000000000000004,)"
                        R"("longitude_crs":1e-07,"grid_convergence":null,)"),
              std::string::npos);
    const json doc = json::parse(text);
    const json& p0 = doc.at("features").at(0).at("properties");
    EXPECT_TRUE(p0.at("grid_convergence").is_null());
    EXPECT_TRUE(doc.at("features").at(1).at("properties").at("northing").is_null());
    const json& pair = doc.at("features").at(net.points.size()).at("properties");
    EXPECT_TRUE(pair.at("sigma_easting_post").is_null());
    EXPECT_FALSE(pair.contains("easting"));

    std::istringstream in(text);
    const OutputNetwork back = readGeoJson(in, "grid.geojson");
    auto same = [](double a, double b) {
        return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b) ||
               (std::isnan(a) && std::isnan(b));
    };
    auto sameAccuracy = [&](const GridAccuracy& a, const GridAccuracy& b) {
        return same(a.sigmaEasting, b.sigmaEasting) && same(a.sigmaNorthing, b.sigmaNorthing) &&
               same(a.sigmaHeight, b.sigmaHeight) &&
               same(a.ellipse.semiMajor, b.ellipse.semiMajor) &&
               same(a.ellipse.semiMinor, b.ellipse.semiMinor) &&
               same(orientationDegrees(a.ellipse.orientation),
                    orientationDegrees(b.ellipse.orientation));
    };
    for (std::size_t k = 0; k < net.points.size(); ++k) {
        SCOPED_TRACE("point " + std::to_string(k));
        const OutputGridPoint written = net.points[k].grid.value_or(OutputGridPoint{});
        ASSERT_TRUE(back.points[k].grid.has_value());
        const OutputGridPoint& read = *back.points[k].grid;
        const crs::GridPoint& w = written.position;
        const crs::GridPoint& r = read.position;
        for (const auto& [a, b] : {std::pair{w.easting, r.easting}, {w.northing, r.northing},
                                   {w.height, r.height}, {w.latitude, r.latitude},
                                   {w.longitude, r.longitude}, {w.convergence, r.convergence},
                                   {w.scale, r.scale}})
            EXPECT_TRUE(same(a, b)) << a << " read back as " << b;
        EXPECT_TRUE(sameAccuracy(written.accuracy.prior, read.accuracy.prior));
        EXPECT_TRUE(sameAccuracy(written.accuracy.posterior, read.accuracy.posterior));
    }
    for (std::size_t i = 0; i < net.pairs.size(); ++i) {
        const GridAccuracies written = net.pairs[i].grid.value_or(GridAccuracies{});
        ASSERT_TRUE(back.pairs[i].grid.has_value());
        EXPECT_TRUE(sameAccuracy(written.prior, back.pairs[i].grid->prior)) << "pair " << i;
        EXPECT_TRUE(sameAccuracy(written.posterior, back.pairs[i].grid->posterior)) << "pair " << i;
    }

    // Without the grid members and the "crs" member, the text is byte for
    // byte that of the network without a CRS.
    EXPECT_EQ(test::withoutGridMembers(text), withoutCrs);
}

} // namespace
} // namespace nexal
