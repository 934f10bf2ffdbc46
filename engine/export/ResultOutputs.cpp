/*
 * Writes the result files of a run, each one named by a path in OutputPaths, from one output
 * network built once, and returns the warnings for the caller to print. The first
 * writeResultOutputs builds a RunOutputNetwork from the run's inputs and hands it to the second,
 * which prepares only the pair lists that the named outputs use and then writes the outputs in a
 * fixed order. An OutputFileError from one output is collected so that the others still get
 * written, and all such errors are thrown together at the end. Cancellation is checked before the
 * network is built and again before each output.
 */
#include "export/ResultOutputs.h"

#include "export/CsvWriter.h"
#include "export/GeoJsonWriter.h"
#include "export/GeoPackageWriter.h"
#include "export/GeographicPosition.h"
#include "export/NetworkPlot.h"
#include "export/OutputFile.h"
#include "export/OutputNetworkFromRun.h"
#include "export/ResultsFile.h"
#include "export/SinexWriter.h"

#include <cmath>
#include <functional>
#include <optional>

namespace nexal {

// Lists the option and path of each output in the order plot, geojson, csv, sinex, results, gpkg,
// leaving out empty paths. Both writeResultOutputs overloads take an empty list to mean there is
// nothing to do.
std::vector<std::pair<const char*, std::string>> OutputPaths::named() const {
    std::vector<std::pair<const char*, std::string>> list;
    for (const auto& [option, path] : {std::pair<const char*, const std::string*>{"--plot", &plot},
                                       {"--geojson", &geojson},
                                       {"--csv", &csv},
                                       {"--sinex", &sinex},
                                       {"--results", &results},
                                       {"--gpkg", &gpkg}})
        if (!path->empty()) list.emplace_back(option, *path);
    return list;
}

void checkOutputPaths(const OutputPaths& paths) {
    // Only the plot's path is checked: plotFormatFor is called and its result thrown away, so
    // whatever it rejects surfaces here.
    if (!paths.plot.empty()) plotFormatFor(paths.plot);
}

// Points named in the area-of-use warning before "and N more".
constexpr std::size_t kNamedOutsidePoints = 5;

// Tests every point's geographic position against the CRS's area of use and names at most
// kNamedOutsidePoints of those that fall outside. With 8 points outside, the warning names the
// first 5 and ends with " and 3 more". A ballpark step adds a second line. With neither case, the
// result is empty.
std::string crsWarnings(const OutputNetwork& network, const crs::CrsTransform& transform) {
    const std::string option = "--crs " + transform.request().crs;
    std::string warnings;
    std::vector<std::string> outside;
    for (const OutputPoint& point : network.points) {
        const GeographicPosition p = geographicPosition(point.xyz, point.name);
        if (!transform.inAreaOfUse(p.longitude, p.latitude)) outside.push_back(point.name);
    }
    if (!outside.empty()) {
        warnings += "warning: " + option + ": " + std::to_string(outside.size()) +
                    " point(s) lie outside the area of use of " + transform.crsName() + " (" +
                    transform.areaOfUse() + "):";
        for (std::size_t i = 0; i < outside.size() && i < kNamedOutsidePoints; ++i)
            warnings += " " + outside[i];
        if (outside.size() > kNamedOutsidePoints)
            warnings += " and " + std::to_string(outside.size() - kNamedOutsidePoints) + " more";
    }
    if (transform.operation().ballpark) {
        if (!warnings.empty()) warnings += '\n';
        warnings += "warning: " + option + ": PROJ knows no transformation for a part of the way from " +
                    transform.frameName() + " and uses a ballpark step (" +
                    transform.operation().name + "; accuracy unknown)";
    }
    return warnings;
}

std::string writeResultOutputs(const OutputPaths& paths, const NetworkInput& input,
                               const AdjustmentResult& adjustment, const AnalysisResult& analysis,
                               const CofactorMatrix& qxx, const RunControl& control,
                               crs::CrsTransform* transform, const crs::CrsRequest& coordinates) {
    // Returns before the cancellation check and before building the network, so a run that names
    // no output does no export work and gets no warnings.
    if (paths.named().empty()) return {};
    control.checkCancelled();
    const RunOutputNetwork run(input, adjustment, analysis, qxx, transform);
    return writeResultOutputs(paths, run, qxx, control, transform, coordinates);
}

std::string writeResultOutputs(const OutputPaths& paths, const RunOutputNetwork& run,
                               const CofactorMatrix& qxx, const RunControl& control,
                               crs::CrsTransform* transform, const crs::CrsRequest& coordinates) {
    if (paths.named().empty()) return {};
    control.checkCancelled();
    const OutputNetwork& network = run.network();
    // The plot and the results file draw or store every pair.
    std::optional<OutputNetwork> withPairs;
    // The network with every pair is built only for the plot and the results file, and `selected`
    // only for GeoJSON and GeoPackage. This is sound only because `attempt` skips an empty path,
    // so no lambda dereferences an optional that was left empty.
    if (!paths.plot.empty() || !paths.results.empty()) withPairs = run.withPairs();
    std::optional<SelectedPairs> selected;
    if (!paths.geojson.empty() || !paths.gpkg.empty()) selected.emplace(run.pairs(), paths.pairs);
    std::string warnings;
    if (transform != nullptr) {
        if (control.progress != nullptr)
            control.progress->phase(("crs: " + crs::describe(*transform)).c_str());
        // The CRS warnings are computed before any file is written, and the progress phase is
        // reported only when a progress sink is set.
        warnings = crsWarnings(network, *transform);
    }
    std::string failures;
    // A failing output does not keep the others from being written.
    auto attempt = [&](const std::string& path, const std::function<void()>& writeIt) {
        if (path.empty()) return;
        // Only OutputFileError is caught. A cancellation raised here or inside a writer leaves the
        // loop, so the outputs after it are not written.
        control.checkCancelled();
        try {
            writeIt();
        } catch (const OutputFileError& failure) {
            // The messages of all failing outputs are joined with "; " into one error.
            failures += (failures.empty() ? "" : "; ") + std::string(failure.what());
        }
    };
    auto write = [&](const std::string& path, const OutputRenderer& render) {
        // The stream outputs go through writeOutputFile, which gets the run's outputFaults. The
        // GeoPackage does not: its writer takes the path itself.
        attempt(path, [&] { writeOutputFile(path, render, control.outputFaults); });
    };
    write(paths.plot, [&](std::ostream& out) {
        writeNetworkPlot(*withPairs, PlotOptions{}, plotFormatFor(paths.plot), out,
                         paths.pluginFolder);
    });
    write(paths.geojson, [&](std::ostream& out) {
        writeGeoJson(network, *selected, out, control);
    });
    write(paths.csv, [&](std::ostream& out) { writeCsv(network, out); });
    write(paths.sinex, [&](std::ostream& out) {
        SinexOptions options;
        // Full is used when it is asked for, or under Auto when the solver kept every row of qxx
        // and the network has at most kFullSinexPointLimit points. Under Auto, a network with more
        // points than that gets point blocks only.
        const bool full =
            paths.sinexCovariance == SinexCovariance::Full ||
            (paths.sinexCovariance == SinexCovariance::Auto && qxx.hasAllRows() &&
             network.points.size() <= static_cast<std::size_t>(kFullSinexPointLimit));
        // Reachable only when Full is forced without the full matrix. The throw is caught by
        // `attempt`, so the other outputs are still written.
        if (full && !qxx.hasAllRows())
            throw OutputFileError(
                "the solver keeps no full cofactor matrix for the full SINEX covariance");
        options.covariance = full ? CovarianceExtent::Full : CovarianceExtent::PointBlocks;
        // A NaN epoch leaves the option at its default, and the warning after the outputs reports
        // this.
        if (!std::isnan(coordinates.epoch)) options.solutionEpoch = sinexEpoch(coordinates.epoch);
        // The frame comes from the transform when there is one, otherwise from the coordinates
        // request.
        options.frame = transform != nullptr ? transform->frameName() : coordinates.frame;
        writeSinex(network, cofactorBlocks(qxx), options, out);
    });
    write(paths.results, [&](std::ostream& out) { writeResultsFile(*withPairs, out); });
    attempt(paths.gpkg,
            [&] { writeGeoPackage(paths.gpkg, network, *selected, control, paths.pluginFolder); });
    // The combined failure is thrown before the notes are added, so a run with any failed output
    // returns none of its warnings.
    if (!failures.empty()) throw OutputFileError(failures);
    if (selected) {
        // The note about dropped pairs comes only when GeoJSON or GeoPackage was asked for,
        // because `selected` exists only then.
        const std::string note = droppedPairsNote(*selected);
        if (!note.empty()) warnings += std::string(warnings.empty() ? "" : "\n") + note;
    }
    if (!paths.sinex.empty() && std::isnan(coordinates.epoch))
        warnings += std::string(warnings.empty() ? "" : "\n") + "--sinex " + paths.sinex +
                    ": no epoch known (give --epoch YEAR); the file's epochs are 00:000:00000";
    return warnings;
}

} // namespace nexal
