// Speed of reading the session files of a network, in process: run in the
// folder of NET.EIN (a network of nexal-netgen). Three rounds over all
// session files, each timed in wall and CPU time (CLOCK_PROCESS_CPUTIME_ID),
// with the bytes of the files:
//
//   bytes   the files read into memory whole (the disk or the page cache);
//   parse   the free-format reader alone: every value of each covariance
//           file and every point line of each coordinate file, as the
//           session reader reads them, nothing else;
//   phase   the session-data phase of a run (readSessionData): reading,
//           name matching, the echo to the report (here /dev/null) and the
//           inversion of each session's matrix, on --threads N threads
//           (default 1; the CPU time is then that of all of them).
//
// MB/s per core = bytes / CPU seconds. Not Google Benchmark: one round over
// a large network takes minutes and is run once (see bench/README.md).
//
//   nexal-read-timing [--threads N] [bytes|parse|phase ...]   (default: all three)
#include "import/ControlFileReader.h"
#include "import/SessionDataReader.h"
#include "model/RunControl.h"
#include "run/ControlPrescan.h"
#include "run/RunStorage.h"
#include "textio/Elapsed.h"
#include "textio/FreeFormatReader.h"
#include "textio/ParallelIndices.h"
#include "textio/PathField.h"
#include "textio/ReportWriter.h"

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <exception>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

double loadAverage() {
    double load = 0.0;
    if (std::FILE* f = std::fopen("/proc/loadavg", "r")) {
        if (std::fscanf(f, "%lf", &load) != 1) load = 0.0;
        std::fclose(f);
    }
    return load;
}

struct SessionFiles {
    std::string coordinates, covariance;
    int points = 0;
};

// Reads every value the session reader reads, through the same reader calls.
void parseSession(const SessionFiles& files, std::vector<double>& values) {
    nexal::FreeFormatReader covariance(files.covariance);
    double scale = 0.0;
    covariance.readValues({nexal::numberItem(scale, "the covariance scale")});
    const int order = 3 * files.points;
    values.resize(static_cast<std::size_t>(order));
    for (int k = 0; k < order; ++k)
        covariance.readNumbers(values, "a row of the covariance matrix");
    nexal::FreeFormatReader coordinates(files.coordinates);
    double x = 0, y = 0, z = 0;
    for (int j = 0; j < files.points; ++j) {
        const std::string line = coordinates.readLine(80, "a session point line");
        nexal::FreeFormatReader::readFromText(
            std::string_view(line).substr(nexal::kNameLength),
            {nexal::numberItem(x, "X"), nexal::numberItem(y, "Y"), nexal::numberItem(z, "Z")},
            nexal::TextOrigin{coordinates.fileName(), coordinates.lineNumber(),
                              nexal::kNameLength + 1});
    }
}

std::size_t readWhole(const std::string& path, std::vector<char>& buffer) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) throw std::runtime_error("cannot open " + path);
    std::size_t total = 0;
    for (std::size_t got; (got = std::fread(buffer.data(), 1, buffer.size(), file)) > 0;)
        total += got;
    std::fclose(file);
    return total;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> rounds(argv + 1, argv + argc);
    int threads = 1;
    if (rounds.size() >= 2 && rounds.front() == "--threads") {
        threads = std::atoi(rounds[1].c_str());
        rounds.erase(rounds.begin(), rounds.begin() + 2);
    }
    if (rounds.empty()) rounds = {"bytes", "parse", "phase"};
    try {
        nexal::FreeFormatReader control("NET.EIN");
        const nexal::ControlPrescan scan =
            nexal::prescanControlFile(control, nexal::SolverKind::Sparse);
        nexal::NetworkInput input;
        input.controlFilePath = "NET.EIN";
        const auto solver = nexal::sizeRun(input, nexal::SolverKind::Sparse, scan.pointCount,
                                           scan.sessionPointCounts);
        std::FILE* devNull = std::fopen("/dev/null", "wb");
        if (devNull == nullptr) throw std::runtime_error("cannot open /dev/null");
        nexal::ReportWriter report(devNull, "/dev/null");
        nexal::readControlFile(input, control, report);

        std::vector<SessionFiles> sessions;
        std::uintmax_t bytes = 0;
        for (const nexal::SessionData& session : input.sessions) {
            SessionFiles files{nexal::trimmedPath(session.coordinateFilePath),
                               nexal::trimmedPath(session.covarianceFilePath), session.pointCount};
            bytes += std::filesystem::file_size(files.coordinates) +
                     std::filesystem::file_size(files.covariance);
            sessions.push_back(std::move(files));
        }
        const double megabytes = static_cast<double>(bytes) / 1e6;
        std::printf("NP=%d NS=%zu session files %.1f MB\n", scan.pointCount, sessions.size(),
                    megabytes);

        std::vector<char> buffer(1 << 20);
        std::vector<double> values;
        for (const std::string& round : rounds) {
            const double load = loadAverage();
            const double cpu = nexal::processCpuSeconds();
            const auto wall = std::chrono::steady_clock::now();
            if (round == "bytes") {
                for (const SessionFiles& files : sessions) {
                    readWhole(files.covariance, buffer);
                    readWhole(files.coordinates, buffer);
                }
            } else if (round == "parse") {
                for (const SessionFiles& files : sessions) parseSession(files, values);
            } else if (round == "phase") {
                nexal::RunControl runControl;
                runControl.threads = nexal::workerThreadCount(threads);
                nexal::readSessionData(input, report, runControl);
            } else {
                std::fprintf(stderr, "nexal-read-timing: unknown round %s\n", round.c_str());
                return 2;
            }
            const double seconds = nexal::secondsSince(wall);
            const double used = nexal::processCpuSeconds() - cpu;
            std::printf("%-5s %8.3f s wall %8.3f s CPU  %7.1f MB/s per core  (load %.2f)\n",
                        round.c_str(), seconds, used, megabytes / used, load);
        }
    } catch (const std::exception& failure) {
        std::fprintf(stderr, "nexal-read-timing: %s\n", failure.what());
        return 1;
    }
    return 0;
}
