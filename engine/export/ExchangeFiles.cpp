#include "export/ExchangeFiles.h"

#include "textio/AtomicFile.h"
#include "textio/PathField.h"
#include "textio/ReportWriter.h"
#include "textio/RunFailure.h"

#include <algorithm>
#include <string>
#include <filesystem>
#include <system_error>
#include <span>
#include <vector>

namespace nexal {

std::string exchangeFileName(const std::string& controlFilePathField, const char* suffix) {
    return trimmedPath(controlFilePathField) + suffix;
}

namespace {

// NEXAL.KOV: s0, then the 3 NP rows, each a free-format record.
void writeCofactorRows(AtomicFile& kovFile, double sigmaPosterior, const CofactorMatrix& qxx,
                       const RunControl& control) {
    ReportWriter kov(kovFile);
    kov.writeFree(sigmaPosterior);
    const int coordinates = qxx.order();
    // 9 NP^2 values: long enough on a large network to show its progress
    // and to be cancelled in the middle.
    control.phase("writing the cofactor matrix");
    const int progressStep = std::max(1, coordinates / 100);
    std::vector<double> buffer;
    for (int i = 1; i <= coordinates; ++i) {
        kov.writeFree(qxx.row(i, buffer));
        if (i % progressStep == 0 || i == coordinates) {
            control.step(i, coordinates);
            control.checkCancelled();
        }
    }
    kov.flush();
}

} // namespace

void writeExchangeFiles(const NetworkInput& input, const AdjustmentResult& adjustment,
                        const CofactorMatrix& qxx, const RunControl& control,
                        bool withCofactor) {
    static const RecordFormat coordinateLine("(A11,3F15.4)");
    const int np = input.NetworkPointCount;
    const std::string trvName = exchangeFileName(input.controlFilePath, "NEXAL.TRV");
    const std::string kovName = exchangeFileName(input.controlFilePath, "NEXAL.KOV");
    if (withCofactor && !qxx.hasAllRows())
        throw InputFailure(kovName + ": the solver keeps no full cofactor matrix to write");
    // Both files are written under temporary names and renamed into place
    // only when both are complete (textio/AtomicFile.h): a failed, cancelled
    // or killed run leaves the previous pair, or none, never a file cut off
    // nor a new coordinate file beside the old cofactor file.
    AtomicFile trvFile(trvName, control.outputFaults, "the exchange file");
    {
        ReportWriter trv(trvFile);
        for (int i = 0; i < np; ++i) {
            const auto& x = adjustment.adjusted[static_cast<std::size_t>(i)];
            trv.write(coordinateLine,
                      {input.points[static_cast<std::size_t>(i)].name, x[0], x[1], x[2]});
        }
        trv.flush();
    }
    if (!withCofactor) {
        trvFile.commit();
        // Only a file (or a link) is a cofactor file of an earlier run.
        std::error_code error;
        const auto status = std::filesystem::symlink_status(kovName, error);
        if (!error && (std::filesystem::is_regular_file(status) ||
                       std::filesystem::is_symlink(status)))
            std::filesystem::remove(kovName, error);
        else
            error.clear();
        if (error)
            throw InputFailure(kovName + ": the cofactor file of an earlier run cannot be removed (" +
                               error.message() + ")");
        return;
    }
    AtomicFile kovFile(kovName, control.outputFaults, "the exchange file");
    writeCofactorRows(kovFile, adjustment.sigmaPosterior, qxx, control);
    trvFile.commit();
    kovFile.commit();
}

} // namespace nexal
