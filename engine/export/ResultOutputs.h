// The result outputs of a completed run (network plot, GeoJSON, CSV, SINEX,
// results file):
// which files, and writing them.
//
// The run's OutputNetwork (export/OutputNetworkFromRun.h) is built once and
// shared; each requested output is rendered and written through
// writeOutputFile (complete or absent, the run's injected faults apply), in
// the order plot, GeoJSON, CSV, SINEX, results file, GeoPackage, with a
// cancellation check before each. The GeoJSON and the GeoPackage compute
// their pairs as they write them (export/OutputPairs.h, on the run's worker
// threads), so their memory does not grow with their size; the plot and the
// results file, which need every pair, get the network with its pairs.
//
// SINEX covariance (SinexCovariance):
//  - Full: the whole lower triangle of s0^2 Qxx; needs a solver that keeps
//    every row of Qxx (CofactorMatrix::hasAllRows), else the output fails.
//  - PointBlocks: only the 3 x 3 block of each point.
//  - Auto: Full when the solver keeps every row and the network has at most
//    kFullSinexPointLimit points, else PointBlocks. The full triangle grows
//    with NP^2: about 80 ns a value, 0.37 s for 1,000 points (4.5 million
//    values, 120 MB) against 3.3 s for 3,000 (bench/README.md), so up to
//    1,000 points the four outputs together stay well inside 2 s.
#pragma once

#include "analysis/SessionAnalysis.h"
#include "crs/CrsTransform.h"
#include "export/OutputNetwork.h"
#include "export/OutputNetworkFromRun.h"
#include "export/OutputPairs.h"
#include "model/Network.h"
#include "model/RunControl.h"
#include "solve/CofactorMatrix.h"
#include "solve/NetworkAdjustment.h"

#include <string>
#include <vector>

namespace nexal {

enum class SinexCovariance { Auto, Full, PointBlocks };

inline constexpr int kFullSinexPointLimit = 1000;

// Further outputs of a completed run; an empty path: not written.
struct OutputPaths {
    std::string plot;     // network plot, SVG/PNG/PDF by the extension
    std::string geojson;  // GeoJSON (RFC 7946)
    std::string csv;      // CSV point table
    std::string sinex;    // SINEX 2.02
    SinexCovariance sinexCovariance = SinexCovariance::Auto;
    std::string results;  // the results file (export/ResultsFile.h), for the results window
    std::string gpkg;     // GeoPackage (export/GeoPackageWriter.h)
    // The pairs of points observed together that the GeoJSON and the
    // GeoPackage carry (--output-pairs; export/OutputPairs.h).
    PairSelection pairs = PairSelection::Default;
    // Where the plugins of the plot and the GeoPackage are loaded from
    // (export/OutputPlugin.h); empty: beside the engine, as always but in
    // tests of a missing plugin.
    std::string pluginFolder;

    // The named outputs as (option, path), in writing order.
    std::vector<std::pair<const char*, std::string>> named() const;
};

// Checks what can be checked before the run: the plot's extension. Throws
// OutputFileError naming the file.
void checkOutputPaths(const OutputPaths& paths);

// Writes every named output. A failing output does not keep the others
// from being written; afterwards an OutputFileError carries the messages of
// all that failed (each names its file and the reason). A cancellation
// between outputs throws RunStop as RunControl::checkCancelled does.
// With a CRS transform (--crs) the outputs carry the grid columns; the
// operation PROJ chose is announced as the phase "crs: ..." and the
// warnings (points outside the CRS's area of use, an operation with a
// ballpark step) are returned, one a line, for standard error.
// `coordinates` (--frame, --epoch) gives the SINEX file its epoch and frame;
// a SINEX file written without an epoch adds a line saying so, and pairs
// the default --output-pairs left out a note (droppedPairsNote).
std::string writeResultOutputs(const OutputPaths& paths, const NetworkInput& input,
                               const AdjustmentResult& adjustment, const AnalysisResult& analysis,
                               const CofactorMatrix& qxx, const RunControl& control,
                               crs::CrsTransform* transform = nullptr,
                               const crs::CrsRequest& coordinates = {});

// The same from the run's network built already (with `transform`, which
// chose its grid operation), so that the outputs and a caller of the run
// (RunResults::outputNetwork) share one.
std::string writeResultOutputs(const OutputPaths& paths, const RunOutputNetwork& run,
                               const CofactorMatrix& qxx, const RunControl& control,
                               crs::CrsTransform* transform = nullptr,
                               const crs::CrsRequest& coordinates = {});

// The warnings about a network on a map grid: points outside the CRS's area
// of use (the first few named), an operation with a ballpark step. Each line
// names the option and its value; "" when there is nothing to say.
std::string crsWarnings(const OutputNetwork& network, const crs::CrsTransform& transform);

} // namespace nexal
