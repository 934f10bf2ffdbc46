// The results file read back: the same network bit for bit (every output
// written from it is the same bytes), and damaged or foreign files refused
// with the file, the offset and the value, never a crash.
#include "export/ResultsFile.h"

#include "ExportFixture.h"
#include "export/CsvWriter.h"
#include "export/GeoJsonWriter.h"
#include "export/NetworkPlot.h"
#include "export/OutputFile.h"
#include "textio/RunFailure.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <numbers>
#include <cstdint>
#include <tuple>

namespace nexal {
namespace {

std::string resultsOf(const OutputNetwork& network) {
    return renderOutput([&](std::ostream& out) { writeResultsFile(network, out); });
}

// The outputs a network is written to, which together show every value.
std::string outputsOf(const OutputNetwork& network) {
    return renderOutput([&](std::ostream& out) { writeGeoJson(network, out); }) +
           renderOutput([&](std::ostream& out) { writeCsv(network, out); }) +
           renderOutput([&](std::ostream& out) {
               writeNetworkPlot(network, PlotOptions{}, PlotFormat::Svg, out);
           });
}

OutputNetwork writtenNetwork() {
    OutputNetwork network = test::exportFixture().network;
    network.points[2].name = "M\x9aHLE \xc4";  // code-page bytes stay bytes
    network.controlFile = "/daten/M\x94SSINGEN/NETZ.EIN";
    network.points[0].accuracy.posterior.ellipse.orientation = 0.1 + 0.2;
    network.s0 = std::numeric_limits<double>::quiet_NaN();  // f = 0: no s0
    network.datum = DatumKind::Free;
    network.modelConfirmed = false;
    // A map grid on one point and one pair: the rest stay without.
    network.crs = OutputCrs{"EPSG:25832+5773", "ETRS89 / UTM zone 32N + EGM96 height", "ITRF2014",
                            2024.5, "Conversion from ITRF2014 to ETRS89 + UTM zone 32N", 0.02};
    OutputGridPoint grid;
    grid.position = {512345.6789, 4761234.5678, 118.25, 43.0, 9.0, 0.0123, 0.99962,
                     {1, 2, 3, 4, 5, 6, 7, 8, 9}};
    grid.accuracy.prior = {0.0011, 0.0012, 0.0023, {0.0013, 0.0010, 0.7}};
    grid.accuracy.posterior = {0.0015, 0.0016, 0.0031, {0.0017, 0.0014, 0.7}};
    for (OutputPoint& point : network.points) point.grid = OutputGridPoint{};
    network.points[1].grid = grid;
    for (OutputPair& pair : network.pairs) pair.grid = GridAccuracies{};
    network.pairs[2].grid = grid.accuracy;
    return network;
}

TEST(ResultsFile, ReadsBackTheWrittenNetworkBitForBit) {
    const OutputNetwork written = writtenNetwork();
    const std::string bytes = resultsOf(written);
    ASSERT_TRUE(looksLikeResultsFile(bytes));
    const OutputNetwork read = readResultsFile(bytes, "NETZ.nxr");

    EXPECT_EQ(outputsOf(read), outputsOf(written));
    // What the outputs print rounded: exact here.
    EXPECT_EQ(read.points[0].accuracy.posterior.ellipse.orientation, 0.1 + 0.2);
    EXPECT_TRUE(std::isnan(read.s0));
    EXPECT_EQ(read.points[2].name, written.points[2].name);
    EXPECT_EQ(read.datum, DatumKind::Free);
    EXPECT_FALSE(read.modelConfirmed);
    for (std::size_t k = 0; k < written.points.size(); ++k) {
        EXPECT_EQ(read.points[k].rejected, written.points[k].rejected) << k;
        EXPECT_EQ(read.points[k].maxDp, written.points[k].maxDp) << k;
    }
    // The sessions' analysis, which no other output shows.
    ASSERT_EQ(read.sessions.size(), written.sessions.size());
    for (std::size_t s = 0; s < written.sessions.size(); ++s) {
        const OutputSession& a = read.sessions[s];
        const OutputSession& b = written.sessions[s];
        EXPECT_EQ(a.accuracyFactor, b.accuracyFactor);
        EXPECT_EQ(a.sigma, b.sigma);
        EXPECT_EQ(a.ownAccuracyFactor, b.ownAccuracyFactor);
        ASSERT_EQ(a.groups.size(), b.groups.size());
        for (std::size_t g = 0; g < b.groups.size(); ++g) {
            const OutputGroup& x = a.groups[g];
            const OutputGroup& y = b.groups[g];
            EXPECT_EQ(std::tie(x.point, x.from, x.controlled, x.rejected),
                      std::tie(y.point, y.from, y.controlled, y.rejected));
            EXPECT_EQ(std::bit_cast<std::uint64_t>(x.testPosterior),
                      std::bit_cast<std::uint64_t>(y.testPosterior));
            ASSERT_EQ(x.grossError.has_value(), y.grossError.has_value());
            if (y.grossError) {
                EXPECT_EQ(x.grossError->xyz, y.grossError->xyz);
                EXPECT_EQ(x.grossError->neh, y.grossError->neh);
                EXPECT_EQ(x.grossError->maxDisplacement, y.grossError->maxDisplacement);
                EXPECT_EQ(x.grossError->maxDisplacementPoint, y.grossError->maxDisplacementPoint);
            }
        }
    }
    ASSERT_TRUE(read.crs.has_value());
    EXPECT_EQ(read.crs->operation, written.crs->operation);
    EXPECT_EQ(read.points[1].grid->position.jacobian, written.points[1].grid->position.jacobian);
    // Written again: the same bytes.
    EXPECT_EQ(resultsOf(read), bytes);
}

// From version 3 the file holds an ellipse's azimuth in degrees, the unit
// of the C entries and the outputs: the double stored is the one the CSV and
// the GeoJSON print, and it reads back as radians that print as it again,
// the same orientation or one a few ulps from it (the degrees of two
// neighbouring doubles can be one). The rows: an exact value, the seam at
// 0 and pi, and values whose radians do not come back bit for bit.
TEST(ResultsFile, StoresEllipseAzimuthsInDegrees) {
    const double rows[] = {0.1 + 0.2, 0.0, std::nextafter(std::numbers::pi, 0.0), 1.2345678901234567,
                           2.718281828459045, 0.5235987755982988, 1e-300};
    for (const double radians : rows) {
        OutputNetwork network = writtenNetwork();
        network.points[0].accuracy.prior.ellipse.orientation = radians;
        const std::string bytes = resultsOf(network);
        const double degrees = orientationDegrees(radians);
        std::string stored;  // the double's bytes as the file writes it, little-endian
        for (int i = 0; i < 8; ++i)
            stored += static_cast<char>((std::bit_cast<std::uint64_t>(degrees) >> (8 * i)) & 0xff);
        EXPECT_NE(bytes.find(stored), std::string::npos) << radians;
        const double read =
            readResultsFile(bytes, "NETZ.nxr").points[0].accuracy.prior.ellipse.orientation;
        EXPECT_EQ(orientationDegrees(read), degrees) << radians;
        EXPECT_LE(std::abs(read - radians), 4 * (std::nextafter(radians, 4.0) - radians)) << radians;
    }
}

// A file of version 1 (tests/data/results_v1, SOURCES there) still reads:
// the CSV written from it is the one its run wrote; it holds no analysis.
TEST(ResultsFile, ReadsVersion1) {
    const std::string dir = std::string(NEXAL_TEST_DATA) + "/results_v1/";
    const OutputNetwork read = readResultsFile(std::filesystem::path(dir + "NET.nxr"));
    std::ifstream csv(dir + "NET.csv", std::ios::binary);
    const std::string expected((std::istreambuf_iterator<char>(csv)), std::istreambuf_iterator<char>());
    EXPECT_EQ(renderOutput([&](std::ostream& out) { writeCsv(read, out); }), expected);
    EXPECT_FALSE(read.crs.has_value());
    ASSERT_FALSE(read.sessions.empty());
    for (const OutputSession& session : read.sessions) {
        EXPECT_TRUE(session.groups.empty());
        EXPECT_TRUE(std::isnan(session.ownAccuracyFactor));
    }
}

TEST(ResultsFile, EveryTruncationIsRefusedNamingTheFile) {
    const std::string bytes = resultsOf(writtenNetwork());
    for (std::size_t n = 0; n < bytes.size(); ++n) {
        try {
            readResultsFile(std::string_view(bytes).substr(0, n), "NETZ.nxr");
            ADD_FAILURE() << "accepted the first " << n << " bytes";
        } catch (const InputFailure& e) {
            EXPECT_TRUE(std::string_view(e.what()).starts_with("NETZ.nxr: ")) << e.what();
        }
    }
}

void putU32(std::string& bytes, std::size_t at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<char>((value >> (8 * i)) & 0xffu);
}

// The items handed over one by one, gathered into a network again.
class GatheredItems : public ResultsFileItems {
public:
    bool header(const OutputNetwork& header, std::size_t, std::size_t, std::size_t) override {
        network = header;
        ++calls;
        return true;
    }
    bool point(std::size_t, const OutputPoint& p) override { network.points.push_back(p); ++calls; return true; }
    bool pair(std::size_t, const OutputPair& p) override { network.pairs.push_back(p); ++calls; return true; }
    bool session(std::size_t, const OutputSession& s) override {
        network.sessions.push_back(s);
        ++calls;
        return true;
    }
    OutputNetwork network;
    int calls = 0;
};

// Item by item the file gives the same network (written again: the same
// bytes), and an item's false ends the reading there.
TEST(ResultsFile, ItemByItemGivesTheSameNetwork) {
    const std::string good = resultsOf(writtenNetwork());
    GatheredItems items;
    EXPECT_TRUE(readResultsFileItems(good, "NETZ.nxr", items));
    EXPECT_EQ(resultsOf(items.network), good);

    struct StopAtFirstPair : GatheredItems {
        bool pair(std::size_t, const OutputPair&) override { return false; }
    } stopping;
    EXPECT_FALSE(readResultsFileItems(good, "NETZ.nxr", stopping));
    EXPECT_TRUE(stopping.network.pairs.empty());
    EXPECT_TRUE(stopping.network.sessions.empty());
}

TEST(ResultsFile, RefusesDamagedFilesWithOffsetItemAndValue) {
    const OutputNetwork network = writtenNetwork();
    const std::string good = resultsOf(network);
    // Header fields at fixed offsets; the first point after the control file.
    const std::size_t pointCountAt = 64;
    std::size_t firstPoint = 80 + network.controlFile.size() + 4;  // after the grid flag
    for (const std::string& text : {network.crs->crs, network.crs->crsName, network.crs->frame,
                                    network.crs->operation})
        firstPoint += 4 + text.size();
    firstPoint += 2 * 8;
    const std::size_t firstPointFlags = firstPoint + 4 + network.points[0].name.size() + 24;
    const std::size_t gridPointBytes = 4 + 16 * 8 + 2 * 6 * 8;
    // The first pair follows the points; its "from" is its first field.
    std::size_t firstPair = firstPoint;
    for (const OutputPoint& p : network.points)
        firstPair += 4 + p.name.size() + 24 + 8 + 144 + 16 + gridPointBytes;
    // The last session's first group holds a gross error; two groups
    // without one follow it to the end of the file.
    const std::size_t lastMaxDpPoint = good.size() - 2 * (4 + 4 + 4 + 2 * 8) - 4;

    struct Case {
        const char* what;
        std::function<void(std::string&)> damage;
        const char* message;
    };
    const Case cases[] = {
        {"another magic", [](std::string& b) { b[0] = 'X'; },
         "NETZ.nxr: byte 8: not a results file"},
        {"a later version", [](std::string& b) { putU32(b, 8, 4); },
         "NETZ.nxr: byte 12: version 4, this library reads versions 1 to 3"},
        {"a group's MAX-DP point outside the points", [&](std::string& b) { putU32(b, lastMaxDpPoint, 9); },
         "session 2: MAX-DP point 9 is not a point of the file"},
        {"a grid position without a map grid",
         [&](std::string& b) {
             OutputNetwork plain = network;
             plain.crs.reset();
             b = resultsOf(plain);
         },
         "point 1: a grid position in a file without a map grid"},
        {"a count the file cannot hold", [&](std::string& b) { putU32(b, pointCountAt, 0xffffffffu); },
         "4294967295 points"},
        {"a flag that is no flag", [&](std::string& b) { b[firstPointFlags + 1] = 2; },
         "point 1: point flags: byte 2 is not a flag"},
        {"a pair end outside the points", [&](std::string& b) { putU32(b, firstPair, 5); },
         "pair 1: from 5 is not a point of the file"},
        {"bytes after the end", [](std::string& b) { b += '\0'; },
         "1 bytes after the last session"},
        {"pairs that are not the sessions'", [&](std::string& b) { putU32(b, firstPair, 1); },
         "pairs are not the"},
    };
    for (const Case& c : cases) {
        std::string bytes = good;
        c.damage(bytes);
        try {
            readResultsFile(bytes, "NETZ.nxr");
            ADD_FAILURE() << c.what << ": accepted";
        } catch (const InputFailure& e) {
            EXPECT_NE(std::string_view(e.what()).find(c.message), std::string_view::npos)
                << c.what << ": " << e.what();
        }
        // Item by item: the same refusal before the first item.
        GatheredItems items;
        try {
            readResultsFileItems(bytes, "NETZ.nxr", items);
            ADD_FAILURE() << c.what << ": accepted item by item";
        } catch (const InputFailure& e) {
            EXPECT_NE(std::string_view(e.what()).find(c.message), std::string_view::npos)
                << c.what << ": " << e.what();
        }
        EXPECT_EQ(items.calls, 0) << c.what;
    }
}

}  // namespace
}  // namespace nexal
