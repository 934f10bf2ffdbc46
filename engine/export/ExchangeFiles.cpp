#include "export/ExchangeFiles.h"

#include "textio/PathField.h"
#include "textio/ReportWriter.h"
#include "textio/RunFailure.h"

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

void writeExchangeFiles(const NetworkInput& input, const AdjustmentResult& adjustment,
                        const CofactorMatrix& qxx, const RunControl& control) {
    static const RecordFormat coordinateLine("(A11,3F15.4)");
    const int np = input.NetworkPointCount;
    writeFile(exchangeFileName(input.controlFilePath, "NEXAL.TRV"), [&](ReportWriter& trv) {
        for (int i = 0; i < np; ++i) {
            const auto& x = adjustment.adjusted[static_cast<std::size_t>(i)];
            trv.write(coordinateLine,
                      {input.points[static_cast<std::size_t>(i)].name, x[0], x[1], x[2]});
        }
    });
    const std::string kovName = exchangeFileName(input.controlFilePath, "NEXAL.KOV");
    if (!qxx.hasAllRows())
        throw InputFailure(kovName + ": the solver keeps no full cofactor matrix to write");
    writeFile(kovName, [&](ReportWriter& kov) {
        kov.writeFree(adjustment.sigmaPosterior);
        const int coordinates = 3 * np;
        // 9 NP^2 values: long enough on a large network to show its progress.
        control.phase("writing the cofactor matrix");
        const int progressStep = std::max(1, coordinates / 100);
        std::vector<double> buffer;
        for (int i = 1; i <= coordinates; ++i) {
            kov.writeFree(qxx.row(i, buffer));
            if (i % progressStep == 0 || i == coordinates) control.step(i, coordinates);
        }
    });
}

} // namespace nexal
