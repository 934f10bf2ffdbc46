#include "output/ExchangeFiles.h"

#include "run/ArgumentText.h"
#include "run/RunFailure.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <span>
#include <vector>

namespace nexal {

namespace {

struct FileCloser {
    void operator()(std::FILE* file) const {
        if (file != nullptr) std::fclose(file);
    }
};

// Opens `name` for writing, runs `body` with a writer on it, and closes it;
// every failure is an InputFailure naming the file.
template <typename Body>
void writeFile(const std::string& name, Body&& body) {
    std::unique_ptr<std::FILE, FileCloser> file(std::fopen(name.c_str(), "wb"));
    if (!file)
        throw InputFailure(name + ": the exchange file cannot be opened for writing (" +
                           std::strerror(errno) + ")");
    {
        ReportWriter writer(file.get(), name);
        body(writer);
        writer.flush();
    }
    if (std::fclose(file.release()) != 0)
        throw InputFailure(name + ": the exchange file cannot be written (" + std::strerror(errno) +
                           ")");
}

} // namespace

std::string exchangeFileName(const std::string& controlFilePathField, const char* suffix) {
    return trimmedPath(controlFilePathField) + suffix;
}

void writeExchangeFiles(const RunContext& run) {
    static const RecordFormat coordinateLine("(A11,3F15.4)");
    const int np = run.NetworkPointCount;
    writeFile(exchangeFileName(run.controlFilePath, "NEXAL.TRV"), [&](ReportWriter& trv) {
        for (int i = 0; i < np; ++i) {
            const NetworkPoint& point = run.points[static_cast<std::size_t>(i)];
            trv.write(coordinateLine, {point.name, point.x, point.y, point.z});
        }
    });
    writeFile(exchangeFileName(run.controlFilePath, "NEXAL.KOV"), [&](ReportWriter& kov) {
        kov.writeFree(run.SigmaPosterior);
        const int coordinates = 3 * np;
        const auto rows = static_cast<std::size_t>(coordinates);
        const auto ld = static_cast<std::size_t>(run.unknownCapacity);
        // 9 NP^2 values: long enough on a large network to show its progress.
        if (run.progress != nullptr) run.progress->phase("writing the cofactor matrix");
        const int progressStep = std::max(1, coordinates / 100);
        std::vector<double> row(run.cofactorSymmetric ? 0 : rows);
        for (int i = 1; i <= coordinates; ++i) {
            if (run.cofactorSymmetric) {
                // Row i is column i: no gather across the columns.
                kov.writeFree(std::span<const double>(
                    run.NormalMatrix.data() + static_cast<std::size_t>(i - 1) * ld, rows));
            } else {
                for (int j = 1; j <= coordinates; ++j) row[static_cast<std::size_t>(j - 1)] = run.normal(i, j);
                kov.writeFree(row);
            }
            if (run.progress != nullptr && (i % progressStep == 0 || i == coordinates))
                run.progress->step(i, coordinates);
        }
    });
}

} // namespace nexal
