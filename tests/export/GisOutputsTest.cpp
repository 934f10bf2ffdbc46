// The GIS outputs of a run at any size: the GeoJSON written feature by
// feature from pairs computed as they are written gives the former writer's
// text on the example network, its numbers within the BLAS kernels'
// tolerance (with and without the grid columns, with a point name in
// code-page bytes), and the same bytes on one to four threads; --output-pairs
// keeps all, the rejected or no pairs,
// and the default keeps only the rejected ones above kDefaultPairLimit,
// saying so; the GeoPackage read back through GDAL holds the GeoJSON's
// features, attributes and positions, with spatial indexes; a GeoPackage
// that cannot be written ends the run with exit code 2 and leaves nothing;
// writeOutputFile streams a large file and leaves no part of it on failure;
// a cancellation while the GeoJSON or the GeoPackage is written leaves
// neither.
#include "ExportFixture.h"
#include "ReportComparison.h"
#include "TestSupport.h"
#include "export/GeoJsonWriter.h"
#include "export/GeoPackageWriter.h"
#include "export/OutputFile.h"
#include "export/OutputPairs.h"
#include "textio/RunFailure.h"

#include <gdal.h>
#include <ogr_api.h>
#include <ogr_srs_api.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace nexal {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;
using test::readFile;
using test::runCli;
using test::TempDir;

const fs::path kGolden = fs::path(NEXAL_TEST_DATA) / "outputs";

// The example network in `folder`; with `codePageName` the point P0007 is
// named by code-page bytes with a quote in them (not UTF-8, escaped in JSON),
// in the control file and in the session files alike.
void copyExample(const fs::path& folder, bool codePageName) {
    test::copyFolder(test::exampleNetwork(), folder);
    if (!codePageName) return;
    for (const auto& entry : fs::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        if (name != "NET.EIN" && entry.path().extension() != ".KOO") continue;
        std::string bytes = readFile(entry.path());
        for (std::size_t at; (at = bytes.find("P0007")) != std::string::npos;)
            bytes.replace(at, 5, "M\x9AH\"7");
        test::writeFile(entry.path(), bytes);
    }
}

json pairFeatures(const json& geojson) {
    json pairs = json::array();
    for (const json& feature : geojson["features"])
        if (feature["geometry"]["type"] == "LineString") pairs.push_back(feature);
    return pairs;
}

// The stored files hold the former writer's bytes; their numbers carry the
// last bits of the machine that wrote them, so they are matched within the
// kernels' tolerance, and the claim of equal bytes on any number of threads
// is checked between this machine's runs.
TEST(GisOutputs, GeoJsonHasTheFormerWritersTextAndTheSameBytesOnAnyNumberOfThreads) {
    struct Case {
        std::string options;
        std::string golden;
        bool codePageName = false;
    };
    const Case cases[] = {
        {"--threads 1", "example.geojson"},
        {"--threads 4", "example.geojson"},
        {"--threads 4 --output-pairs all", "example.geojson"},
        {"--threads 1 --crs EPSG:25832+5773", "example-crs.geojson"},
        {"--threads 3 --crs EPSG:25832+5773", "example-crs.geojson"},
        {"--threads 2", "codepage.geojson", true},
    };
    std::map<std::string, std::string> firstRun;  // golden name -> this machine's bytes
    for (const Case& c : cases) {
        SCOPED_TRACE(c.options + " " + c.golden);
        TempDir dir;
        copyExample(dir.path(), c.codePageName);
        const test::CliRun run = runCli(dir.path(), c.options + " --geojson N.geojson NET.EIN N.AUS");
        ASSERT_EQ(run.exitCode, 0) << run.err;
        const std::string written = readFile(dir / "N.geojson");
        EXPECT_EQ(test::differenceBeyondTolerance(readFile(kGolden / c.golden), written,
                                                  test::kKernelTolerance),
                  "");
        const auto [first, inserted] = firstRun.emplace(c.golden, written);
        if (!inserted) {
            EXPECT_TRUE(written == first->second) << "not the bytes of the first run";
        }
    }
    // The grid members come on top of the former writer's bytes.
    EXPECT_TRUE(test::withoutGridMembers(readFile(kGolden / "example-crs.geojson")) ==
                readFile(kGolden / "example.geojson"));
    EXPECT_TRUE(test::withoutGridMembers(firstRun["example-crs.geojson"]) ==
                firstRun["example.geojson"]);
}

TEST(GisOutputs, OutputPairsKeepsAllRejectedOrNone) {
    // The reference is this machine's run with every pair, itself checked
    // against the stored file above.
    TempDir reference;
    test::copyFolder(test::exampleNetwork(), reference.path());
    ASSERT_EQ(runCli(reference.path(), "--geojson N.geojson NET.EIN N.AUS").exitCode, 0);
    const json all = json::parse(readFile(reference / "N.geojson"));
    json rejected = json::array();
    for (const json& pair : pairFeatures(all))
        if (pair["properties"]["rejected"] == true) rejected.push_back(pair);
    ASSERT_EQ(rejected.size(), 3u);  // the baselines of the planted gross error's group and two
    struct Case {
        std::string choice;
        json pairs;
    };
    const Case cases[] = {{"all", pairFeatures(all)}, {"rejected", rejected}, {"none", json::array()}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.choice);
        TempDir dir;
        test::copyFolder(test::exampleNetwork(), dir.path());
        const test::CliRun run =
            runCli(dir.path(), "--output-pairs " + c.choice + " --geojson N.geojson NET.EIN N.AUS");
        ASSERT_EQ(run.exitCode, 0) << run.err;
        EXPECT_EQ(run.err.find("pairs"), std::string::npos) << run.err;
        const json written = json::parse(readFile(dir / "N.geojson"));
        EXPECT_EQ(pairFeatures(written), c.pairs);
        EXPECT_EQ(written["features"].size() - pairFeatures(written).size(), 30u);
        EXPECT_EQ(written["nexal"], all["nexal"]);
    }
    TempDir dir;
    test::copyFolder(test::exampleNetwork(), dir.path());
    const test::CliRun run = runCli(dir.path(), "--output-pairs some NET.EIN N.AUS");
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_NE(run.err.find("--output-pairs"), std::string::npos) << run.err;
    EXPECT_FALSE(fs::exists(dir / "N.AUS"));
}

// Pairs numbered 0..count-1, every 1000th a rejected baseline; at() is
// never needed to choose.
class CountedPairs final : public OutputPairs {
public:
    explicit CountedPairs(std::size_t count) : count_(count) {}
    std::size_t size() const override { return count_; }
    OutputPair at(std::size_t i) const override {
        OutputPair pair;
        pair.accuracy.from = static_cast<int>(i);
        pair.rejected = rejected(i);
        return pair;
    }
    bool rejected(std::size_t i) const override { return i % 1000 == 0; }

private:
    std::size_t count_;
};

TEST(GisOutputs, TheDefaultKeepsAllPairsUpToTheLimitAndOnlyTheRejectedAbove) {
    struct Case {
        std::size_t pairs;
        PairSelection selection;
        std::size_t kept;
        std::size_t dropped;
    };
    const std::size_t limit = kDefaultPairLimit;
    const std::size_t rejectedAbove = (limit + 1 + 999) / 1000;
    const Case cases[] = {
        {limit, PairSelection::Default, limit, 0},
        {limit + 1, PairSelection::Default, rejectedAbove, limit + 1 - rejectedAbove},
        {limit + 1, PairSelection::All, limit + 1, 0},
        {limit + 1, PairSelection::Rejected, rejectedAbove, 0},
        {limit + 1, PairSelection::None, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.pairs) + " " + pairSelectionName(c.selection));
        const CountedPairs all(c.pairs);
        const SelectedPairs selected(all, c.selection);
        EXPECT_EQ(selected.size(), c.kept);
        EXPECT_EQ(selected.droppedByDefault(), c.dropped);
        if (c.kept > 1 && c.kept < c.pairs) {
            EXPECT_EQ(selected.at(1).accuracy.from, 1000);
        }
        const std::string note = droppedPairsNote(selected);
        EXPECT_EQ(note.empty(), c.dropped == 0) << note;
        if (c.dropped > 0) {
            EXPECT_NE(note.find(std::to_string(c.dropped) + " left out"), std::string::npos) << note;
            EXPECT_NE(note.find("--output-pairs all"), std::string::npos) << note;
        }
    }
}

// The GeoPackage's layer as GeoJSON features: geometry coordinates and the
// fields as properties (null fields left out, the session numbers' JSON text
// parsed, Boolean fields as true/false).
json layerAsFeatures(GDALDatasetH dataset, const char* name) {
    OGRLayerH layer = GDALDatasetGetLayerByName(dataset, name);
    EXPECT_NE(layer, nullptr) << name;
    json features = json::array();
    if (layer == nullptr) return features;
    OGRFeatureDefnH definition = OGR_L_GetLayerDefn(layer);
    OGR_L_ResetReading(layer);
    while (OGRFeatureH feature = OGR_L_GetNextFeature(layer)) {
        json properties = json::object();
        for (int i = 0; i < OGR_FD_GetFieldCount(definition); ++i) {
            if (!OGR_F_IsFieldSetAndNotNull(feature, i)) continue;
            OGRFieldDefnH field = OGR_FD_GetFieldDefn(definition, i);
            const std::string key = OGR_Fld_GetNameRef(field);
            switch (OGR_Fld_GetType(field)) {
            case OFTReal: properties[key] = OGR_F_GetFieldAsDouble(feature, i); break;
            case OFTInteger:
            case OFTInteger64:
                if (OGR_Fld_GetSubType(field) == OFSTBoolean)
                    properties[key] = OGR_F_GetFieldAsInteger(feature, i) != 0;
                else
                    properties[key] = OGR_F_GetFieldAsInteger64(feature, i);
                break;
            default:
                properties[key] = OGR_Fld_GetSubType(field) == OFSTJSON
                                      ? json::parse(OGR_F_GetFieldAsString(feature, i))
                                      : json(OGR_F_GetFieldAsString(feature, i));
            }
        }
        json coordinates = json::array();
        OGRGeometryH geometry = OGR_F_GetGeometryRef(feature);
        for (int p = 0; p < OGR_G_GetPointCount(geometry); ++p)
            coordinates.push_back(json::array(
                {OGR_G_GetX(geometry, p), OGR_G_GetY(geometry, p), OGR_G_GetZ(geometry, p)}));
        features.push_back({{"coordinates", OGR_G_GetPointCount(geometry) == 1
                                                ? coordinates[0]
                                                : coordinates},
                            {"properties", properties}});
        OGR_F_Destroy(feature);
    }
    return features;
}

// The GeoJSON's features of one geometry type, nulls left out.
json geoJsonFeatures(const json& geojson, const std::string& type) {
    json features = json::array();
    for (const json& feature : geojson["features"]) {
        if (feature["geometry"]["type"] != type) continue;
        json properties = json::object();
        for (const auto& [key, value] : feature["properties"].items())
            if (!value.is_null()) properties[key] = value;
        features.push_back(
            {{"coordinates", feature["geometry"]["coordinates"]}, {"properties", properties}});
    }
    return features;
}

TEST(GisOutputs, GeoPackageHoldsTheGeoJsonsFeaturesWithSpatialIndexes) {
    GDALAllRegister();
    struct Case {
        std::string options;
        bool codePageName;
    };
    for (const Case& c : {Case{"", false}, Case{"--crs EPSG:25832+5773 ", false}, Case{"", true}}) {
        SCOPED_TRACE(c.options + (c.codePageName ? "code-page name" : ""));
        TempDir dir;
        copyExample(dir.path(), c.codePageName);
        const test::CliRun run =
            runCli(dir.path(), c.options + "--gpkg N.gpkg --geojson N.geojson NET.EIN N.AUS");
        ASSERT_EQ(run.exitCode, 0) << run.err;
        const json geojson = json::parse(readFile(dir / "N.geojson"));
        GDALDatasetH dataset = GDALOpenEx((dir / "N.gpkg").c_str(), GDAL_OF_VECTOR | GDAL_OF_READONLY,
                                          nullptr, nullptr, nullptr);
        ASSERT_NE(dataset, nullptr);
        EXPECT_EQ(layerAsFeatures(dataset, "points"), geoJsonFeatures(geojson, "Point"));
        EXPECT_EQ(layerAsFeatures(dataset, "pairs"), geoJsonFeatures(geojson, "LineString"));
        for (const char* table : {"points", "pairs"}) {
            const std::string sql = std::string("SELECT HasSpatialIndex('") + table + "', 'geom')";
            OGRLayerH result = GDALDatasetExecuteSQL(dataset, sql.c_str(), nullptr, nullptr);
            ASSERT_NE(result, nullptr) << table;
            OGRFeatureH row = OGR_L_GetNextFeature(result);
            ASSERT_NE(row, nullptr);
            EXPECT_EQ(OGR_F_GetFieldAsInteger(row, 0), 1) << table;
            OGR_F_Destroy(row);
            GDALDatasetReleaseResultSet(dataset, result);
            OGRSpatialReferenceH srs = OGR_L_GetSpatialRef(GDALDatasetGetLayerByName(dataset, table));
            ASSERT_NE(srs, nullptr);
            EXPECT_STREQ(OSRGetAuthorityCode(srs, nullptr), "4979");
        }
        GDALClose(dataset);
    }
}

TEST(GisOutputs, GeoPackageThatCannotBeWrittenEndsWithExitCodeTwoAndLeavesNothing) {
    struct Case {
        std::string options;
        bool refusedBeforeTheRun;
    };
    const Case cases[] = {
        {"--gpkg missing/N.gpkg", false},
        {"--gpkg NET.EIN", true},
        {"--gpkg N.gpkg --geojson ./N.gpkg", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.options);
        TempDir dir;
        test::copyFolder(test::exampleNetwork(), dir.path());
        const std::string control = readFile(dir / "NET.EIN");
        const test::CliRun run = runCli(dir.path(), c.options + " NET.EIN N.AUS");
        EXPECT_EQ(run.exitCode, 2) << run.err;
        EXPECT_NE(run.err.find(c.options.substr(7, c.options.find(' ', 7) - 7)),
                  std::string::npos)
            << run.err;
        EXPECT_EQ(fs::exists(dir / "N.AUS"), !c.refusedBeforeTheRun);
        EXPECT_FALSE(fs::exists(dir / "N.gpkg"));
        EXPECT_EQ(readFile(dir / "NET.EIN"), control);
        for (const auto& entry : fs::directory_iterator(dir.path()))
            EXPECT_EQ(entry.path().filename().string().find(".nexal-tmp-"), std::string::npos)
                << entry.path();
    }
}

TEST(GisOutputs, WriteOutputFileStreamsLargeFilesAndLeavesNoPartOfAFailedOne) {
    TempDir dir;
    // 5.5 MB in lines: several chunks, the rest of a streamed block at the end.
    auto render = [](std::ostream& out) {
        for (int i = 0; i < 500000; ++i) out << "line " << i << " of a large output\n";
    };
    const std::string expected = renderOutput(render);
    ASSERT_GT(expected.size(), std::size_t{5} << 20);
    writeOutputFile(dir / "large.txt", render);
    EXPECT_TRUE(readFile(dir / "large.txt") == expected);

    for (const int failingWrite : {1, 2, 6}) {
        SCOPED_TRACE(failingWrite);
        OutputFaults faults(OutputFaults::Operation::Write, failingWrite, ENOSPC);
        try {
            writeOutputFile(dir / "failed.txt", render, &faults);
            ADD_FAILURE() << "no failure";
        } catch (const OutputFileError& failure) {
            EXPECT_NE(std::string(failure.what()).find("failed.txt"), std::string::npos)
                << failure.what();
            EXPECT_NE(std::string(failure.what()).find("No space left"), std::string::npos)
                << failure.what();
        }
        EXPECT_FALSE(fs::exists(dir / "failed.txt"));
    }
    for (const auto& entry : fs::directory_iterator(dir.path()))
        EXPECT_EQ(entry.path().filename().string().find(".nexal-tmp-"), std::string::npos)
            << entry.path();
}

TEST(GisOutputs, CancellingWhileTheyAreWrittenLeavesNoGeoJsonOrGeoPackage) {
    TempDir dir;
    const test::ExportFixture fixture = test::exportFixture();
    const StoredPairs pairs(fixture.network);
    const std::atomic<bool> cancelled{true};
    RunControl control;
    control.cancel = &cancelled;
    control.threads = 2;
    EXPECT_THROW(writeOutputFile(dir / "N.geojson",
                                 [&](std::ostream& out) {
                                     writeGeoJson(fixture.network, pairs, out, control);
                                 }),
                 RunStop);
    EXPECT_THROW(writeGeoPackage((dir / "N.gpkg").string(), fixture.network, pairs, control),
                 RunStop);
    EXPECT_TRUE(fs::is_empty(dir.path()));
}

} // namespace
} // namespace nexal
