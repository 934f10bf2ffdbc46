// The network plot: one Cairo drawing, written as SVG, PNG or PDF. Cairo is
// reached through its plugin (export/PlotPlugin.h), loaded at the first plot.
//
// Map: points in a local east/north projection around the network centre
// (the mean of the adjusted X, Y, Z): each point's vector from the centre in
// the north-east-height frame at the centre (geodesy/LocalFrame.h), its
// east and north components drawn to one scale, axes in km from the centre.
// (A tangent plane: over 100 km the drop of the Earth, 0.8 km, changes the
// horizontal positions by well under a line width.) With a CRS (--crs) the
// map is the CRS's grid instead: easting and northing as PROJ gives them,
// axes in km (m where the ticks are closer than a km) titled with the CRS's
// name, grid ellipses and the CRS's height sigmas, the north arrow turned to
// true north by the mean meridian convergence.
//
// Contents: datum points as filled triangles, other points as open circles;
// relative sessions as their baselines, points of absolute sessions with a
// square around them; the 95 % absolute horizontal ellipse of every point
// (1-sigma ellipse times kEllipse95 = 2.4477) and its 95 % height bar
// (+-1.96 sigma_H) beside it, both with one exaggeration factor and its
// scale bar (export/EllipseScale.h: the factor chosen for the map's span);
// optionally the 95 % relative ellipses at baseline midpoints; rejected
// points and baselines in red with their test value; the point of the
// largest gross-error effect (MAX-DP) in orange; north arrow, legend, title
// with the control file, s0 and the global-test verdict. The sigmas drawn
// are the a-posteriori ones (with s0). Texts are German, as the report.
//
// Labels: each label tries 8 positions around its anchor (right, left,
// above, below, the four diagonals) and takes the first that overlaps no
// point symbol, no label placed before and stays on the map; failing that,
// the one with the least overlapping area.
#pragma once

#include "export/OutputNetwork.h"

#include <array>
#include <filesystem>
#include <ostream>
#include <string>

typedef struct _cairo cairo_t;
struct NexalPlotPlugin;  // export/PlotPlugin.h

namespace nexal {

enum class PlotFormat { Svg, Png, Pdf };

// From the file extension (.svg, .png, .pdf; any case). Throws
// OutputFileError naming the file for any other extension.
PlotFormat plotFormatFor(const std::filesystem::path& path);

struct PlotOptions {
    int width = 1200;               // page size (SVG/PDF: points, PNG: pixels)
    int height = 900;
    bool relativeEllipses = false;  // 95 % relative ellipses at baseline midpoints
    double exaggeration = 0.0;      // ellipse and height-bar scale; 0: chosen so the
                                    // largest ellipse is about 4 % of the map
};

// Page position (x right, y down) of a network position, and the scales.
// The map is the local plane around the centre, or, when the network carries
// the grid positions of a CRS for every point (OutputNetwork::crs), the CRS's
// easting and northing: then the ellipses and height bars drawn are the grid
// ones and the axes name the CRS.
struct PlotFrame {
    bool grid = false;                // on the CRS's grid (else the local plane)
    double trueNorthBearing = 0.0;    // grid bearing of true north (rad), on the grid
    std::array<double, 3> centre{};   // X, Y, Z of the projection centre (m)
    double pagePerMetre = 1.0;        // map scale
    double exaggeration = 1.0;        // of ellipses and height bars
    double mapLeft = 0.0, mapTop = 0.0, mapRight = 0.0, mapBottom = 0.0;  // map area
    double originX = 0.0, originY = 0.0;  // page position of the centre

    // The local plane (m from the centre).
    std::array<double, 2> eastNorth(const std::array<double, 3>& xyz) const;  // m
    std::array<double, 2> page(const std::array<double, 3>& xyz) const;

    // The map's own position (m): local east/north or grid easting/northing.
    std::array<double, 2> mapPosition(const OutputPoint& point) const;
    std::array<double, 2> page(const OutputPoint& point) const;
    // The a-posteriori ellipse (1 sigma) and height sigma drawn: the grid's
    // on the grid (a pair without grid accuracies keeps its local ellipse).
    const ErrorEllipse& ellipse(const OutputPoint& point) const;
    const ErrorEllipse& ellipse(const OutputPair& pair) const;
    double sigmaHeight(const OutputPoint& point) const;

    // Whether a plot of `network` is drawn on the grid: a CRS and finite
    // easting and northing for every point.
    static bool onGrid(const OutputNetwork& network);
};

PlotFrame plotFrame(const OutputNetwork& network, const PlotOptions& options);

// The axes of a plot: about six ticks along the map's longer side, a round
// step; tick i (counted from the page position of the map's origin, east and
// north positive) is labelled i * step. On the local plane in km from the
// centre (one decimal below a km step); on the grid the eastings and
// northings themselves, in km, or in m (with the decimals the step needs)
// where the step is below a km; titles in German, on the grid naming the CRS
// as PROJ names it and as the user gave it.
struct PlotAxes {
    double stepKm = 1.0;
    bool metres = false;  // ticks in m (else km)
    int decimals = 0;
    std::string eastTitle;
    std::string northTitle;

    std::string tick(long i) const;
};

PlotAxes plotAxes(const OutputNetwork& network, const PlotFrame& frame);

// Cairo's functions through the plot plugin of `pluginFolder` (empty: the
// default folder, export/OutputPlugin.h), loaded at the first call: for
// every drawing of the engine (the network plot, the combination's velocity
// map). Throws OutputFileError naming the plugin's file when it cannot be
// loaded or is of another version.
const NexalPlotPlugin& plotPlugin(const std::string& pluginFolder);

// Draws the whole plot on `cr` (a page of options.width x options.height),
// through the plugin of the default folder, whose Cairo is the caller's.
void drawNetworkPlot(cairo_t* cr, const OutputNetwork& network, const PlotOptions& options);

// Draws onto a surface of the format and writes its bytes to `out`. Throws
// OutputFileError with Cairo's reason if the surface fails, and, before
// anything is written, when Cairo's plugin libnexal-plot.so cannot be loaded
// from `pluginFolder` (empty: the default, export/OutputPlugin.h), naming the
// plugin's file and the loader's reason. The same network and options give
// the same SVG and PNG bytes in every call (the PDF differs only in its
// creation date).
void writeNetworkPlot(const OutputNetwork& network, const PlotOptions& options, PlotFormat format,
                      std::ostream& out, const std::string& pluginFolder = {});

} // namespace nexal
