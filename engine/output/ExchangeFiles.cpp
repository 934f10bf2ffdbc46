#include "output/ExchangeFiles.h"

#include "run/ArgumentText.h"
#include "run/RunFailure.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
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
        std::vector<double> row(static_cast<std::size_t>(coordinates));
        for (int i = 1; i <= coordinates; ++i) {
            for (int j = 1; j <= coordinates; ++j) row[static_cast<std::size_t>(j - 1)] = run.normal(i, j);
            kov.writeFree(row);
        }
    });
}

} // namespace nexal
