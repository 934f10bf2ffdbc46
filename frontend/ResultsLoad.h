// The reading of a results file through the library's NEXALReadResults on
// a thread of its own, for the progress window (ProgressDialog.h): the
// items handed over are its progress, Cancel stops it between items.
#pragma once

#include "EngineRun.h"
#include "NetworkResults.h"

#include <optional>
#include <thread>

namespace nexalwin {

class ResultsLoad : public BackgroundTask {
    Q_OBJECT

public:
    // The phase name the progress window shows.
    static QString phaseName() { return QStringLiteral("Reading the results"); }

    ResultsLoad(ReadResultsEntry read, QString path);
    // Waits for a reading still going.
    ~ResultsLoad() override;
    ResultsLoad(const ResultsLoad&) = delete;
    ResultsLoad& operator=(const ResultsLoad&) = delete;

    bool cancellable() const override { return true; }
    void start() override;
    // The network once `finished` was emitted with NEXAL_COMPLETED; the
    // outcome's message names the file otherwise ("cancelled" when stopped).
    std::optional<NetworkResults> takeResults() { return std::move(results_); }

private:
    void work();

    ReadResultsEntry read_;
    QString path_;
    std::optional<NetworkResults> results_;
    std::thread thread_;
};

} // namespace nexalwin
