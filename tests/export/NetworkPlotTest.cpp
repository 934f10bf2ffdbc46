// The network plot rendered and looked at: PNG from Cairo's image surface
// and the SVG rendered by rsvg-convert, read back as pixels; the rejected
// baseline's midpoint is red, an accepted one's is not, the rejected point
// is red, the MAX-DP point ringed in orange; the image has the page size
// and is not empty. On a CRS's grid the points sit at their eastings and
// northings and the axes name the CRS. Label placement keeps labels apart.
#include "export/NetworkPlot.h"

#include "ExportFixture.h"
#include "TestSupport.h"
#include "export/LabelPlacement.h"
#include "export/OutputFile.h"

#include "PlotImage.h"

#include <cairo.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>

namespace nexal {
namespace {

using test::Image;
using test::isRed;
using test::readPng;

// Midpoint (page) of the first pair that is a baseline and (not) rejected.
std::array<int, 2> baselineMidpoint(const OutputNetwork& net, const PlotOptions& options,
                                    bool rejected) {
    const PlotFrame frame = plotFrame(net, options);
    for (const OutputPair& pair : net.pairs) {
        if (pair.baseline && pair.rejected == rejected) {
            const auto a = frame.page(net.points[pair.accuracy.from]);
            const auto b = frame.page(net.points[pair.accuracy.to]);
            return {static_cast<int>(std::lround((a[0] + b[0]) / 2)),
                    static_cast<int>(std::lround((a[1] + b[1]) / 2))};
        }
    }
    ADD_FAILURE() << "no such baseline";
    return {0, 0};
}

void expectPlot(const Image& image, const OutputNetwork& net, const PlotOptions& options,
                const std::string& what) {
    ASSERT_EQ(image.width(), options.width) << what;
    ASSERT_EQ(image.height(), options.height) << what;
    const auto red = baselineMidpoint(net, options, true);
    EXPECT_TRUE(isRed(image.rgb(red[0], red[1]))) << what << " at " << red[0] << "," << red[1];
    const auto grey = baselineMidpoint(net, options, false);
    EXPECT_FALSE(isRed(image.rgb(grey[0], grey[1]))) << what;
    // The rejected point P2 is filled red; the MAX-DP point P4 has an
    // orange ring (radius 9) around it.
    const PlotFrame frame = plotFrame(net, options);
    const auto p2 = frame.page(net.points[1]);
    EXPECT_TRUE(isRed(image.rgb(static_cast<int>(p2[0]), static_cast<int>(p2[1])))) << what;
    const auto p4 = frame.page(net.points[3]);
    const auto ring = image.rgb(static_cast<int>(p4[0]), static_cast<int>(std::lround(p4[1] + 9)));
    EXPECT_TRUE(ring[0] > 200 && ring[1] > 100 && ring[1] < 180 && ring[2] < 60)
        << what << ": " << ring[0] << " " << ring[1] << " " << ring[2];
    int drawn = 0;
    for (int y = 0; y < image.height(); y += 3)
        for (int x = 0; x < image.width(); x += 3) drawn += image.rgb(x, y)[0] < 128;
    EXPECT_GT(drawn, 500) << what << ": image nearly empty";
}

TEST(NetworkPlot, PngShowsRejectedBaselineInRed) {
    const test::ExportFixture fixture = test::exportFixture();
    for (const bool relative : {false, true}) {
        PlotOptions options;
        options.width = 900;
        options.height = 700;
        options.relativeEllipses = relative;
        const std::string png = renderOutput([&](std::ostream& out) {
            writeNetworkPlot(fixture.network, options, PlotFormat::Png, out);
        });
        ASSERT_EQ(png.substr(1, 3), "PNG");
        expectPlot(readPng(png), fixture.network, options, relative ? "PNG with relative" : "PNG");
    }
}

TEST(NetworkPlot, SvgRendersToTheSamePicture) {
    if (std::system("command -v rsvg-convert > /dev/null") != 0) {
        GTEST_SKIP() << "rsvg-convert (librsvg2-bin) not installed";
    }
    test::TempDir dir;
    const test::ExportFixture fixture = test::exportFixture();
    const PlotOptions options;
    writeOutputFile(dir / "netz.svg", [&](std::ostream& out) {
        writeNetworkPlot(fixture.network, options, PlotFormat::Svg, out);
    });
    std::string command = "rsvg-convert -b white -o '";
    command += (dir / "netz.png").string();
    command += "' '";
    command += (dir / "netz.svg").string();
    command += "'";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    expectPlot(readPng(test::readFile(dir / "netz.png")), fixture.network, options, "SVG");
}

TEST(NetworkPlot, PdfAndFormatFromExtension) {
    const test::ExportFixture fixture = test::exportFixture();
    const std::string pdf = renderOutput([&](std::ostream& out) {
        writeNetworkPlot(fixture.network, PlotOptions{}, PlotFormat::Pdf, out);
    });
    EXPECT_EQ(pdf.substr(0, 5), "%PDF-");

    const struct {
        const char* path;
        int format;  // -1: refused
    } rows[] = {{"a/NET.svg", 0}, {"NET.PNG", 1}, {"x.Pdf", 2}, {"NET.jpg", -1}, {"NET", -1}};
    for (const auto& row : rows) {
        if (row.format < 0) {
            EXPECT_THROW(plotFormatFor(row.path), OutputFileError) << row.path;
        } else {
            EXPECT_EQ(static_cast<int>(plotFormatFor(row.path)), row.format) << row.path;
        }
    }
}

// The fixture network with grid positions: the local plane mirrored east to
// west and moved to UTM-like numbers (so that a point drawn at its local
// position would be found in the wrong place), `across` the scale of the
// network, the grid ellipses the local ones.
OutputNetwork onGrid(double across) {
    OutputNetwork net = test::exportFixture().network;
    net.crs = OutputCrs{"EPSG:32632", "WGS 84 / UTM zone 32N", "", std::nan(""), "", std::nan("")};
    const PlotFrame local = plotFrame(net, PlotOptions{});
    for (OutputPoint& point : net.points) {
        const auto en = local.eastNorth(point.xyz);
        OutputGridPoint grid;
        grid.position.easting = 500000.0 - across * en[0];
        grid.position.northing = 4760000.0 + across * en[1];
        grid.position.convergence = 0.5;
        grid.accuracy.posterior.ellipse = point.accuracy.posterior.ellipse;
        grid.accuracy.posterior.sigmaHeight = point.accuracy.posterior.sigmaNeh.height;
        point.grid = grid;
    }
    return net;
}

TEST(NetworkPlot, OnTheGridPointsSitAtTheirEastingsAndNorthings) {
    const OutputNetwork net = onGrid(1.0);
    PlotOptions options;
    options.width = 900;
    options.height = 700;
    const PlotFrame frame = plotFrame(net, options);
    ASSERT_TRUE(frame.grid);
    // P4 lies east of P1 on the local plane, west of it on the mirrored grid.
    EXPECT_GT(frame.eastNorth(net.points[3].xyz)[0], frame.eastNorth(net.points[0].xyz)[0]);
    EXPECT_LT(frame.page(net.points[3])[0], frame.page(net.points[0])[0]);
    const std::string png = renderOutput(
        [&](std::ostream& out) { writeNetworkPlot(net, options, PlotFormat::Png, out); });
    expectPlot(readPng(png), net, options, "PNG on the grid");

    // One point without a finite grid position: the local plane.
    OutputNetwork partial = net;
    partial.points[2].grid->position.northing = std::nan("");
    EXPECT_FALSE(plotFrame(partial, options).grid);
}

// The axes' titles and ticks: local km from the centre; on the grid the
// eastings and northings in km, or in m where the ticks are closer than a
// km, the CRS named.
TEST(NetworkPlot, AxesNameTheGridAndItsUnit) {
    const std::string gridName = "WGS 84 / UTM zone 32N (EPSG:32632)";
    const struct {
        const char* what;
        OutputNetwork net;
        double stepKm;
        std::string east, north, tick7;
    } rows[] = {
        {"local", test::exportFixture().network, 2.0, "Ost [km]", "Nord [km]", "14"},
        {"grid, 20 km", onGrid(1.0), 2.0, "Ostwert [km] \xe2\x80\x93 " + gridName, "Nordwert [km]",
         "14"},
        {"grid, 200 m", onGrid(0.01), 0.02, "Ostwert [m] \xe2\x80\x93 " + gridName, "Nordwert [m]",
         "140"},
        {"grid, 2 m", onGrid(0.0001), 0.0002, "Ostwert [m] \xe2\x80\x93 " + gridName,
         "Nordwert [m]", "1.4"},
    };
    for (const auto& row : rows) {
        const PlotAxes axes = plotAxes(row.net, plotFrame(row.net, PlotOptions{}));
        EXPECT_DOUBLE_EQ(axes.stepKm, row.stepKm) << row.what;
        EXPECT_EQ(axes.eastTitle, row.east) << row.what;
        EXPECT_EQ(axes.northTitle, row.north) << row.what;
        EXPECT_EQ(axes.tick(7), row.tick7) << row.what;
    }
    // A CRS that PROJ names as the user did is named once.
    OutputNetwork same = onGrid(1.0);
    same.crs->crsName = same.crs->crs;
    EXPECT_EQ(plotAxes(same, plotFrame(same, PlotOptions{})).eastTitle,
              "Ostwert [km] \xe2\x80\x93 EPSG:32632");
}

// No point, a single point without accuracies, and NaN sigmas (s0 of a
// network without redundancy) still draw.
TEST(NetworkPlot, DegenerateNetworksDraw) {
    OutputNetwork empty;
    OutputNetwork one;
    one.controlFile = "EINS.EIN";
    OutputPoint point;
    point.name.assign(1, 'A');
    point.xyz = test::wgs84Position(50.0, 10.0, 0.0);
    one.points.push_back(point);
    test::ExportFixture noRedundancy = test::exportFixture();
    noRedundancy.network.s0 = std::nan("");
    computeAccuracies(noRedundancy.network, noRedundancy.block());
    // Ellipses far beyond the page (a point barely determined, or a damaged
    // results file with a minor axis longer than the major one) are drawn
    // cut to a bounded size: Cairo would otherwise flatten each arc into an
    // unbounded number of segments.
    test::ExportFixture enormous = test::exportFixture();
    computeAccuracies(enormous.network, enormous.block());
    for (OutputPoint& p : enormous.network.points) {
        p.accuracy.posterior.ellipse.semiMajor = 1e300;
        p.accuracy.posterior.ellipse.semiMinor = 1e305;
    }
    for (const OutputNetwork* net : {&empty, &one, &noRedundancy.network}) {
        const std::string png = renderOutput(
            [&](std::ostream& out) { writeNetworkPlot(*net, PlotOptions{}, PlotFormat::Png, out); });
        EXPECT_EQ(readPng(png).width(), 1200);
    }
    PlotOptions trueScale;
    trueScale.exaggeration = 1.0;
    const std::string png = renderOutput([&](std::ostream& out) {
        writeNetworkPlot(enormous.network, trueScale, PlotFormat::Png, out);
    });
    EXPECT_EQ(readPng(png).width(), 1200);
}

// A 4 x 4 grid of points 30 apart east-west and 20 north-south, labels
// 30 x 10: right of a point a label would cover its neighbour, so the labels
// move; no two of them overlap and none covers a symbol.
TEST(LabelPlacement, LabelsOfACrowdedGridDoNotOverlap) {
    LabelPlacement placement({0, 0, 400, 400});
    std::vector<Box> symbols, labels;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) {
            const double x = 150 + 30 * i, y = 150 + 20 * j;
            symbols.push_back({x - 3, y - 3, x + 3, y + 3});
            placement.block(symbols.back());
        }
    for (const Box& s : symbols) {
        labels.push_back(
            placement.place((s.left + s.right) / 2, (s.top + s.bottom) / 2, 30, 10, 4));
    }
    for (std::size_t i = 0; i < labels.size(); ++i) {
        for (std::size_t j = 0; j < i; ++j)
            EXPECT_EQ(overlapArea(labels[i], labels[j]), 0.0) << i << " " << j;
        for (const Box& s : symbols) EXPECT_EQ(overlapArea(labels[i], s), 0.0) << i;
    }
}

// placeClear takes a place that overlaps nothing or none: a label on a
// symbol in the middle of a block of symbols is left out.
TEST(LabelPlacement, PlaceClearLeavesOutWhatHasNoRoom) {
    LabelPlacement placement({0, 0, 200, 200});
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            placement.block({60.0 + 30 * i, 60.0 + 30 * j, 80.0 + 30 * i, 80.0 + 30 * j});
    EXPECT_FALSE(placement.placeClear(100, 100, 25, 8, 2).has_value());
    const std::optional<Box> outside = placement.placeClear(20, 20, 25, 8, 2);
    ASSERT_TRUE(outside.has_value());
    EXPECT_EQ(outside->left, 22.0);  // right of its anchor, the first choice
    // A second label at the same anchor: every other place overlaps the
    // first label or leaves the bounds.
    EXPECT_FALSE(placement.placeClear(20, 20, 25, 8, 2).has_value());
    // A label that fits beside a symbol of the block, above the block.
    const std::optional<Box> above = placement.placeClear(70, 40, 25, 8, 2);
    ASSERT_TRUE(above.has_value());
    EXPECT_EQ(above->left, 72.0);
}

} // namespace
} // namespace nexal
