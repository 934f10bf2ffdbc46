#include "export/ExchangeFiles.h"

#include "textio/AtomicFile.h"
#include "textio/PathField.h"
#include "textio/ReportWriter.h"
#include "textio/RunFailure.h"

#include <algorithm>
#include <exception>
#include <string>
#include <thread>
#include <filesystem>
#include <system_error>
#include <span>
#include <vector>

namespace nexal {

std::string exchangeFileName(const std::string& controlFilePathField, const char* suffix) {
    return trimmedPath(controlFilePathField) + suffix;
}

namespace {

// Formats rows first..last (1-based) of Qxx into `text`, each a free-format
// record.
void formatRows(const CofactorMatrix& qxx, int first, int last, std::string& text) {
    text.clear();
    ReportWriter rows(&text);
    std::vector<double> buffer;
    for (int i = first; i <= last; ++i) rows.writeFree(qxx.row(i, buffer));
}

// NEXAL.KOV: s0, then the 3 NP rows. Formatting the 9 NP^2 values in
// shortest round-trip form is most of the time this file takes (44 % of a
// dense run of 2,000 points on one core), so the rows are formatted in
// blocks on two threads, the calling one and one helper per pair of blocks,
// and written in order: the file is the same byte for byte. The helper only
// reads Qxx (CofactorMatrix::row with a buffer of its own) and writes its
// own string; it is the only thread the engine starts. Cancellation is
// checked, and progress reported, after every pair of blocks.
void writeCofactorRows(AtomicFile& kovFile, double sigmaPosterior, const CofactorMatrix& qxx,
                       const RunControl& control) {
    {
        ReportWriter kov(kovFile);
        kov.writeFree(sigmaPosterior);
        kov.flush();
    }
    const int coordinates = qxx.order();
    // 9 NP^2 values: long enough on a large network to show its progress
    // and to be cancelled in the middle.
    control.phase("writing the cofactor matrix");
    const int progressStep = std::max(1, coordinates / 100);
    // About 2^18 values (some 5 MB of text) per block.
    const int blockRows = std::max(1, std::min(progressStep, (1 << 18) / std::max(1, coordinates)));
    std::string first;
    std::string second;
    for (int begin = 1; begin <= coordinates;) {
        const int middle = std::min(coordinates, begin + blockRows - 1);
        const int end = std::min(coordinates, middle + blockRows);
        std::exception_ptr helperFault;
        std::thread helper;
        if (end > middle)
            helper = std::thread([&] {
                try {
                    formatRows(qxx, middle + 1, end, second);
                } catch (...) {
                    helperFault = std::current_exception();
                }
            });
        try {
            formatRows(qxx, begin, middle, first);
        } catch (...) {
            if (helper.joinable()) helper.join();
            throw;
        }
        if (helper.joinable()) helper.join();
        if (helperFault) std::rethrow_exception(helperFault);
        kovFile.write(first);
        if (end > middle) kovFile.write(second);
        for (int i = begin; i <= end; ++i)
            if (i % progressStep == 0 || i == coordinates) control.step(i, coordinates);
        control.checkCancelled();
        begin = end + 1;
    }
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
