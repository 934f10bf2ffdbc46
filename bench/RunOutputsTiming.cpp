// Time of the four result outputs of a real run, in process: runs the
// network in the current folder (NET.EIN), and when the run is complete
// writes plot (PNG), GeoJSON, CSV and SINEX (covariance by the default rule)
// REPEAT times through writeResultOutputs, as the driver does, printing the
// wall and the CPU time of each round (CLOCK_PROCESS_CPUTIME_ID; the engine
// is single-threaded here). Not Google Benchmark: the run's results live
// only during the inspect call, and one run of 3,000 points takes a minute.
//
// With "gis" the outputs are the GIS ones instead, every pair kept
// (--output-pairs all): GeoJSON, CSV and GeoPackage, on THREADS worker
// threads (default 2); with "gis-default" the same with the default pairs.
//
//   nexal-outputs-timing [REPEAT [gis|gis-default [THREADS]]]
#include "export/ResultOutputs.h"
#include "model/RunControl.h"
#include "run/RunDriver.h"
#include "textio/Elapsed.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

int main(int argc, char** argv) {
    const int repeat = argc > 1 ? std::atoi(argv[1]) : 3;
    const std::string mode = argc > 2 ? argv[2] : "";
    const bool gis = mode == "gis" || mode == "gis-default";
    nexal::OutputPaths paths{"NET.png", "NET.geojson", "NET.csv", "NET.SNX"};
    std::vector<nexal::OutputPaths> single = {{"NET.png", "", "", ""},
                                              {"", "NET.geojson", "", ""},
                                              {"", "", "NET.csv", ""},
                                              {"", "", "", "NET.SNX"}};
    if (gis) {
        paths = {};
        paths.geojson = "NET.geojson";
        paths.csv = "NET.csv";
        paths.gpkg = "NET.gpkg";
        single.assign(3, nexal::OutputPaths{});
        single[0].geojson = "NET.geojson";
        single[1].csv = "NET.csv";
        single[2].gpkg = "NET.gpkg";
        for (nexal::OutputPaths* p : {&paths, &single[0], &single[2]})
            p->pairs = mode == "gis" ? nexal::PairSelection::All : nexal::PairSelection::Default;
    }
    nexal::RunOptions options;
    options.inspect = [&](const nexal::RunResults& results) {
        nexal::RunControl control;
        control.threads = gis && argc > 3 ? std::atoi(argv[3]) : gis ? 2 : 1;
        for (int r = 1; r <= repeat; ++r) {
            double load = 0.0;
            if (std::FILE* f = std::fopen("/proc/loadavg", "r")) {
                if (std::fscanf(f, "%lf", &load) != 1) load = 0.0;
                std::fclose(f);
            }
            const double cpu = nexal::processCpuSeconds();
            const auto wall = std::chrono::steady_clock::now();
            nexal::writeResultOutputs(paths, results.input, results.adjustment, results.analysis,
                                      results.cofactor, control);
            const std::chrono::duration<double> seconds = std::chrono::steady_clock::now() - wall;
            std::printf("NP=%zu round %d: the outputs %.3f s wall, %.3f s CPU (load %.2f)\n",
                        results.input.points.size(), r, seconds.count(),
                        nexal::processCpuSeconds() - cpu, load);
        }
        // Each output alone (the adapter and the accuracies included in each).
        for (const nexal::OutputPaths& one : single) {
            const double cpu = nexal::processCpuSeconds();
            const auto wall = std::chrono::steady_clock::now();
            nexal::writeResultOutputs(one, results.input, results.adjustment, results.analysis,
                                      results.cofactor, control);
            const std::chrono::duration<double> seconds = std::chrono::steady_clock::now() - wall;
            std::printf("  %-12s alone %.3f s wall, %.3f s CPU\n", one.named().front().second.c_str(),
                        seconds.count(), nexal::processCpuSeconds() - cpu);
        }
    };
    const std::string text = "NET.EIN,NET.AUS,";
    const nexal::RunOutcome outcome =
        nexal::runComputation(text.c_str(), static_cast<int>(text.size()), options);
    if (outcome.result != nexal::RunResult::Completed) {
        std::fprintf(stderr, "nexal-outputs-timing: the run did not complete: %s\n",
                     outcome.message.c_str());
        return 1;
    }
    return 0;
}
