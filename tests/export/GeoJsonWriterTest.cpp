// GeoJSON read back with nlohmann-json and checked against RFC 7946:
// FeatureCollection of Features, positions [lon, lat, h] in range and in
// that order (against the geographic coordinates the fixture was built
// from), LineStrings of two positions that are the positions of their end
// points, missing values null, names escaped.
#include "export/GeoJsonWriter.h"

#include "ExportFixture.h"
#include "TestSupport.h"
#include "export/OutputFile.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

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

// The grid members, written as text behind the tree's members: the file is
// the compact dump of its own tree (numbers in the serializer's digits), a
// missing grid value is null, and a point or pair without a grid gets the
// members all null.
TEST(GeoJsonWriter, GridMembersAreTheTreesBytes) {
    test::ExportFixture fixture = test::exportFixture();
    OutputNetwork& net = fixture.network;
    net.crs = OutputCrs{"EPSG:25832", "ETRS89 / UTM zone 32N", "ETRS89", 2020.5, "op", 0.01};
    OutputGridPoint grid;
    grid.position.easting = 512345.678901234;
    grid.position.northing = 5432109.87654321;
    grid.position.height = 1e-7;  // an exponent in the serializer's form
    grid.position.scale = 0.9996;
    grid.accuracy.prior.sigmaEasting = 0.0012345678901234567;
    grid.accuracy.prior.ellipse.orientation = std::numbers::pi / 3;
    net.points[0].grid = grid;  // the rest of point 0's grid values NaN
    ASSERT_GT(net.points.size(), 1u);
    net.points[1].grid.reset();
    ASSERT_FALSE(net.pairs.empty());
    net.pairs[0].grid.reset();

    const std::string text = renderOutput([&](std::ostream& out) { writeGeoJson(net, out); });
    EXPECT_EQ(nlohmann::ordered_json::parse(text).dump() + "\n", text);
    const json doc = json::parse(text);
    const json& p0 = doc.at("features").at(0).at("properties");
    EXPECT_EQ(p0.at("easting").get<double>(), grid.position.easting);
    EXPECT_EQ(p0.at("height_crs").get<double>(), 1e-7);
    EXPECT_EQ(p0.at("sigma_easting_prior").get<double>(), grid.accuracy.prior.sigmaEasting);
    EXPECT_DOUBLE_EQ(p0.at("ellipse_azimuth_grid_prior").get<double>(), 60.0);
    EXPECT_TRUE(p0.at("grid_convergence").is_null());
    EXPECT_TRUE(doc.at("features").at(1).at("properties").at("northing").is_null());
    const json& pair = doc.at("features").at(net.points.size()).at("properties");
    EXPECT_TRUE(pair.at("sigma_easting_post").is_null());
    EXPECT_TRUE(pair.at("ellipse_azimuth_grid_prior").is_null());
    EXPECT_FALSE(pair.contains("easting"));
}

} // namespace
} // namespace nexal
