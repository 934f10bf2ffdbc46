// The results window's loading of a run's network, timed: the results file
// read through the library's NEXALReadResults into the window's
// NetworkResults (or, for a comparison, a GeoJSON file parsed as the window
// parsed it before), as frontend/ResultsWindow.cpp does it.
//
//   nexalwin-results-open LIBRARY FILE
//
// prints the points and pairs read, the wall time and the peak resident
// memory of the process (getrusage), before and after. Figures in
// bench/README.md.
#include "NetworkResults.h"
#include "textio/Elapsed.h"

#include <QCoreApplication>
#include <QFile>

#include <chrono>
#include <cstdio>
#include <dlfcn.h>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc != 3) {
        std::fputs("usage: nexalwin-results-open LIBRARY FILE\n", stderr);
        return 2;
    }
    void* library = dlopen(argv[1], RTLD_NOW);
    const auto read =
        library != nullptr ? reinterpret_cast<nexalwin::ReadResultsEntry>(dlsym(library, "NEXALReadResults"))
                           : nullptr;
    if (read == nullptr) {
        std::fprintf(stderr, "nexalwin-results-open: %s has no NEXALReadResults\n", argv[1]);
        return 2;
    }
    const QString path = QString::fromLocal8Bit(argv[2]);
    const double before = nexal::peakResidentMegabytes();
    const auto start = std::chrono::steady_clock::now();
    QString error;
    std::optional<nexalwin::NetworkResults> results;
    QFile file(path);
    if (file.open(QIODevice::ReadOnly) && !nexalwin::isResultsFile(file.peek(8)))
        results = nexalwin::parseNetworkResults(file.readAll(), &error);
    else
        results = nexalwin::readNetworkResults(read, path, &error);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (!results) {
        std::fprintf(stderr, "nexalwin-results-open: %s\n", qPrintable(error));
        return 1;
    }
    std::printf("%lld points, %lld pairs: %.3f s wall, peak resident %.0f MB (%.0f MB before)\n",
                static_cast<long long>(results->points.size()), static_cast<long long>(results->pairs.size()),
                seconds, nexal::peakResidentMegabytes(), before);
    return 0;
}
