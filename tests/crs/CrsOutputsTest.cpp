// The grid columns of real runs of the command-line program: on the example
// network (examples/stuttgart, ETRS89 / UTM 32N with EGM96 heights) and on a
// real SINEX day in ITRF2020 (tests/data/crs/str1_2025_connected, Australia,
// GDA2020 / MGA zone 55). The report and the existing columns do not move,
// the GeoJSON reads back to the same CSV, and a refused option or a missing
// grid touches no file.
#include "TestSupport.h"
#include "export/CsvWriter.h"
#include "export/GeoJsonReader.h"
#include "export/ResultsFile.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace nexal {
namespace {

namespace fs = std::filesystem;
using test::CliRun;
using test::readFile;
using test::runCli;
using test::TempDir;

const fs::path kRealSet = fs::path(NEXAL_TEST_DATA) / "crs" / "str1_2025_connected";

constexpr int kExistingColumns = 31;  // the CSV's columns before the grid ones

std::vector<std::string> split(const std::string& text, char separator) {
    std::vector<std::string> parts;
    std::stringstream in(text);
    for (std::string part; std::getline(in, part, separator);) parts.push_back(part);
    return parts;
}

TEST(CrsOutputs, ExampleNetworkGetsGridColumnsAndKeepsEverythingElse) {
    TempDir dir;
    test::copyFolder(test::exampleNetwork(), dir.path());
    ASSERT_EQ(runCli(dir.path(), "--csv a.csv --geojson a.geojson NET.EIN A.AUS").exitCode, 0);
    const std::string trv = readFile(dir.path() / "NET.EINNEXAL.TRV");
    const CliRun run = runCli(dir.path(), "--crs EPSG:25832+5773 --csv b.csv --geojson b.geojson "
                                          "--results b.nxr NET.EIN B.AUS");
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(readFile(dir.path() / "A.AUS"), readFile(dir.path() / "B.AUS"));
    EXPECT_EQ(readFile(dir.path() / "NET.EINNEXAL.TRV"), trv);

    // CSV: every line is the old line followed by the grid columns.
    const std::vector<std::string> before = split(readFile(dir.path() / "a.csv"), '\n');
    const std::vector<std::string> after = split(readFile(dir.path() / "b.csv"), '\n');
    ASSERT_EQ(before.size(), after.size());
    for (std::size_t i = 0; i < before.size(); ++i) {
        const std::string old = before[i].substr(0, before[i].size() - 1);  // without CR
        EXPECT_EQ(after[i].substr(0, old.size() + 1), old + ",") << "line " << i + 1;
    }
    const std::vector<std::string> header = split(after[0].substr(0, after[0].size() - 1), ',');
    ASSERT_EQ(header.size(), kExistingColumns + 19u);
    EXPECT_EQ(header[kExistingColumns], "easting");
    EXPECT_EQ(header.back(), "ellipse_azimuth_grid_post");

    // GeoJSON: the old properties unchanged, the grid ones added, the CRS
    // and the operation named.
    const auto a = nlohmann::json::parse(readFile(dir.path() / "a.geojson"));
    const auto b = nlohmann::json::parse(readFile(dir.path() / "b.geojson"));
    EXPECT_EQ(b["nexal"]["crs"]["crs"], "EPSG:25832+5773");
    EXPECT_EQ(b["nexal"]["crs"]["crs_name"], "ETRS89 / UTM zone 32N + EGM96 height");
    EXPECT_NE(b["nexal"]["crs"]["operation"].get<std::string>().find("EGM96"), std::string::npos);
    // The grid members come on top: without them the file is byte for byte
    // the one written without --crs.
    EXPECT_TRUE(test::withoutGridMembers(readFile(dir.path() / "b.geojson")) ==
                readFile(dir.path() / "a.geojson"));
    ASSERT_EQ(a["features"].size(), b["features"].size());
    for (std::size_t f = 0; f < a["features"].size(); ++f) {
        const auto& old = a["features"][f];
        const auto& now = b["features"][f];
        EXPECT_EQ(old["geometry"], now["geometry"]);
        for (const auto& [key, value] : old["properties"].items())
            EXPECT_EQ(now["properties"][key], value) << key;
        EXPECT_TRUE(now["properties"].contains("sigma_easting_post"));
    }
    const auto& p1 = b["features"][0]["properties"];
    // Orthometric height: the ellipsoidal one minus EGM96's ~48 m near Stuttgart.
    const double h = b["features"][0]["geometry"]["coordinates"][2].get<double>();
    EXPECT_NEAR(h - p1["height_crs"].get<double>(), 48.7, 1.0);
    // Grid sigmas: the local ones reduced from the point's height to the
    // ellipsoid (R / (R + h), R ~ 6.38e6 m here) times the scale; the
    // rotation by the convergence keeps the root sum of squares.
    const double local = std::hypot(p1["sigma_N_post"].get<double>(), p1["sigma_E_post"].get<double>());
    const double grid = std::hypot(p1["sigma_easting_post"].get<double>(),
                                   p1["sigma_northing_post"].get<double>());
    const double radius = 6.38e6;
    EXPECT_NEAR(grid, local * radius / (radius + h) * p1["point_scale_factor"].get<double>(),
                2e-6 * grid);

    // The GeoJSON holds the grid columns: the CSV written from it again is
    // the run's.
    std::ifstream in(dir.path() / "b.geojson");
    std::ostringstream csv;
    writeCsv(readGeoJson(in, "b.geojson"), csv);
    EXPECT_EQ(csv.str(), readFile(dir.path() / "b.csv"));
    // So does the results file, with the CRS and the operation named.
    const OutputNetwork results = readResultsFile(dir.path() / "b.nxr");
    std::ostringstream fromResults;
    writeCsv(results, fromResults);
    EXPECT_EQ(fromResults.str(), readFile(dir.path() / "b.csv"));
    ASSERT_TRUE(results.crs.has_value());
    EXPECT_EQ(results.crs->operation, b["nexal"]["crs"]["operation"].get<std::string>());
}

TEST(CrsOutputs, RealSinexDayInItrf2020OnMgaZone55) {
    TempDir dir;
    test::copyFolder(kRealSet, dir.path());
    const CliRun run = runCli(dir.path(), "--frame ITRF2020 --epoch 2025.91 --crs EPSG:7855 "
                                          "--csv NET.csv --sinex NET.SNX NET.EIN NET.AUS");
    ASSERT_EQ(run.exitCode, 0) << run.err;
    // The SINEX file carries the day's epoch (2025.91 = day 333, 03:36) and the frame.
    const std::string sinex = readFile(dir.path() / "NET.SNX");
    EXPECT_NE(sinex.find(" 25:333:12960 25:333:12960 P "), std::string::npos);
    EXPECT_NE(sinex.find("GPS session solutions in ITRF2020"), std::string::npos);
    EXPECT_EQ(run.err.find("no epoch known"), std::string::npos);
    // ALIC, CEDU, MOBS ... lie outside zone 55: a warning, not a stop.
    EXPECT_NE(run.err.find("warning: --crs EPSG:7855:"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("outside the area of use"), std::string::npos) << run.err;
    const std::vector<std::string> lines = split(readFile(dir.path() / "NET.csv"), '\n');
    ASSERT_EQ(lines.size(), 16u);
    for (std::size_t i = 1; i < lines.size(); ++i) {
        const std::vector<std::string> fields = split(lines[i], ',');
        ASSERT_EQ(fields.size(), kExistingColumns + 19u) << lines[i];
        if (fields[0] != "STR1") continue;
        // STR1 (Mount Stromlo): about 682 km E, 6091 km N in zone 55.
        EXPECT_NEAR(std::stod(fields[kExistingColumns]), 682000.0, 2000.0);
        EXPECT_NEAR(std::stod(fields[kExistingColumns + 1]), 6091000.0, 2000.0);
        EXPECT_GT(std::stod(fields[kExistingColumns + 14]), 0.0);  // sigma_easting_post
    }
    // Without an epoch the SINEX file keeps 00:000:00000 and the run says so.
    const CliRun withoutEpoch = runCli(dir.path(), "--sinex NET.SNX NET.EIN NET.AUS");
    ASSERT_EQ(withoutEpoch.exitCode, 0) << withoutEpoch.err;
    EXPECT_NE(withoutEpoch.err.find("--sinex NET.SNX: no epoch known"), std::string::npos)
        << withoutEpoch.err;
}

// On the example network as it is (P0006 takes its coordinates from the
// sessions, so the operation is checked for the CRS's area of use) and with
// approximate coordinates for every point (checked for their extent).
TEST(CrsOutputs, RefusedOptionsAndMissingGridTouchNoFile) {
    for (const bool allApproximate : {false, true}) {
        SCOPED_TRACE(allApproximate ? "every point with approximate coordinates" : "P0006 without");
        TempDir dir;
        test::copyFolder(test::exampleNetwork(), dir.path());
        if (allApproximate) {
            std::string control = readFile(dir.path() / "NET.EIN");
            const std::string missing =
                "P0006                0.0000          0.0000          0.0000  0";
            const std::size_t at = control.find(missing);
            ASSERT_NE(at, std::string::npos);
            control.replace(at, missing.size(),
                            "P0006          4174891.8040     683074.7544    4757879.3282  0");
            test::writeFile(dir.path() / "NET.EIN", control);
        }
        ASSERT_EQ(runCli(dir.path(), "NET.EIN NET.AUS").exitCode, 0);
        const std::string report = readFile(dir.path() / "NET.AUS");
        const std::string trv = readFile(dir.path() / "NET.EINNEXAL.TRV");

        // A PROJ data folder with the database but without the geoid grid.
        const fs::path projData = dir.path() / "projdata";
        fs::create_directory(projData);
        fs::create_symlink("/usr/share/proj/proj.db", projData / "proj.db");

        struct Row {
            std::string args;
            std::string env;
            std::string message;
        };
        for (const Row& row : std::vector<Row>{
                 {"--crs EPSG:99999", "", "--crs EPSG:99999: PROJ knows no CRS"},
                 {"--frame ITRF2014 --crs EPSG:25832", "", "--frame ITRF2014: ITRF2014 is a dynamic"},
                 {"--frame NOFRAME", "", "--frame NOFRAME: PROJ knows no frame"},
                 {"--crs EPSG:25832+5773", "PROJ_DATA='" + projData.string() + "'", "egm96_15"},
             }) {
            const CliRun run = runCli(dir.path(), row.args + " --csv X.csv NET.EIN NET.AUS", row.env);
            EXPECT_EQ(run.exitCode, 2) << row.args;
            EXPECT_NE(run.err.find(row.message), std::string::npos) << row.args << ": " << run.err;
            EXPECT_EQ(readFile(dir.path() / "NET.AUS"), report) << row.args;
            EXPECT_EQ(readFile(dir.path() / "NET.EINNEXAL.TRV"), trv) << row.args;
            EXPECT_FALSE(fs::exists(dir.path() / "X.csv")) << row.args;
        }
        // Accepted, the same CRS gives the same operation either way.
        const CliRun run =
            runCli(dir.path(), "--crs EPSG:25832+5773 --geojson G.geojson NET.EIN G.AUS");
        ASSERT_EQ(run.exitCode, 0) << run.err;
        EXPECT_EQ(nlohmann::json::parse(readFile(dir.path() / "G.geojson"))["nexal"]["crs"]["operation"],
                  "Conversion from ETRS89 (geocentric) to ETRS89 (geog3D) + ETRS89 to WGS 84 (1) + "
                  "WGS 84 to EGM96 height (1) + Inverse of ETRS89 to WGS 84 (1) + UTM zone 32N");
    }
}

// The input set's side file (as the SINEX importer writes it) gives the
// frame and the epoch where the options do not; an option overrides it; a
// malformed one is refused before anything is written.
TEST(CrsOutputs, SideFileGivesFrameAndEpoch) {
    TempDir dir;
    test::copyFolder(test::exampleNetwork(), dir.path());
    std::ofstream(dir.path() / "NET.EIN.frame.json") << R"({"frame":"ITRF2014","epoch":2021.5})";
    ASSERT_EQ(runCli(dir.path(), "--crs EPSG:25832 --geojson a.geojson NET.EIN A.AUS").exitCode, 0);
    const auto a = nlohmann::json::parse(readFile(dir.path() / "a.geojson"));
    EXPECT_EQ(a["nexal"]["crs"]["frame"], "ITRF2014");
    EXPECT_EQ(a["nexal"]["crs"]["epoch"], 2021.5);
    ASSERT_EQ(runCli(dir.path(), "--crs EPSG:25832 --frame ETRF2000 --geojson b.geojson "
                                 "NET.EIN B.AUS")
                  .exitCode,
              0);
    const auto b = nlohmann::json::parse(readFile(dir.path() / "b.geojson"));
    EXPECT_EQ(b["nexal"]["crs"]["frame"], "ETRF2000");
    EXPECT_EQ(b["nexal"]["crs"]["epoch"], 2021.5);

    std::ofstream(dir.path() / "NET.EIN.frame.json") << R"({"frame":"ITRF2014","epoch":"x"})";
    const CliRun bad = runCli(dir.path(), "--crs EPSG:25832 NET.EIN C.AUS");
    EXPECT_EQ(bad.exitCode, 2);
    EXPECT_NE(bad.err.find("NET.EIN.frame.json: \"epoch\" is not a decimal year"),
              std::string::npos)
        << bad.err;
    EXPECT_FALSE(fs::exists(dir.path() / "C.AUS"));
}

} // namespace
} // namespace nexal
