/*
 * Runs readNetworkResults on its own thread from start(), passing on cancel requests and progress
 * through ReadControl, then stores the network and outcome before emitting finished; the
 * destructor waits for that thread.
 */
#include "ResultsLoad.h"

namespace nexalwin {

ResultsLoad::ResultsLoad(ReadResultsEntry read, QString path) : read_(read), path_(std::move(path)) {}

ResultsLoad::~ResultsLoad() {
    if (thread_.joinable()) thread_.join();
}

void ResultsLoad::start() {
    thread_ = std::thread([this] { work(); });
}

void ResultsLoad::work() {
    Q_EMIT progressed(phaseName(), -1, -1);
    ReadControl control;
    control.cancelled = [this] { return cancelRequested(); };
    control.progressed = [this](qlonglong done, qlonglong total) { Q_EMIT progressed(phaseName(), done, total); };
    QString error;
    // The status stays an input failure unless the reader sets another.
    int status = NEXAL_INPUT_FAILURE;
    results_ = readNetworkResults(read_, path_, &error, control, &status);
    outcome_ = {status, error};
    Q_EMIT finished();
}

} // namespace nexalwin
