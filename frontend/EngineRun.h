// One run of the computation library on a thread of its own.
//
// The entries are looked up by the caller (MainDialog, through Platform): a
// library with NEXALVersion (2.3 on) is run through NEXALCompute and
// NEXALMessage; an older one through NEXALRun when it has it (progress,
// cancellation and the results file), else NEXALOutcome, else the plain
// NEXAL of older builds. The run
// starts with start(); its progress arrives as the signal `progressed`, its
// end as `finished` (both emitted on the run's thread: connected to objects of
// the window's thread they are queued). requestCancel() may be called from
// any thread; the library polls it between phases, between sessions and while
// the exchange files are written, and ends the run like a stop with the
// message "cancelled".
#pragma once

#include "RunSettings.h"

#include <QByteArray>
#include <QObject>
#include <QString>

#include <atomic>
#include <thread>

namespace nexalwin {

struct EngineEntries {
    void* compute = nullptr; // NEXALCompute, with
    void* message = nullptr; // NEXALMessage
    void* run = nullptr;     // NEXALRun
    void* outcome = nullptr; // NEXALOutcome
    void* plain = nullptr;   // NEXAL

    // The run takes a request (options, progress, cancel, results file).
    bool takesRequest() const { return compute != nullptr || run != nullptr; }
};

struct RunOutcome {
    int status = 0;  // a NEXALStatus (NEXALRun and older: never CANCELLED, BAD_ARGUMENT)
    QString message; // stop message or input-failure text
};

// The library's messages are single-byte texts: the fixed stop messages with
// the report's German letters (code page 437: "ERHÖHEN" has 0x99), names in
// the Western European code page, a failure text possibly with a path in the
// file system's UTF-8. Valid UTF-8 is taken as such, anything else is decoded
// as the report is (ReportText.h).
QString decodeEngineText(const QByteArray& bytes);

// Work of the library on a thread of its own behind the progress window
// (ProgressDialog.h): a run, or the reading of a results file.
class BackgroundTask : public QObject {
    Q_OBJECT

public:
    // True when the work can be asked to stop.
    virtual bool cancellable() const = 0;
    virtual void start() = 0;
    void requestCancel() { cancelRequested_.store(true); }
    bool cancelRequested() const { return cancelRequested_.load(); }
    // Valid once `finished` was emitted.
    const RunOutcome& outcome() const { return outcome_; }

Q_SIGNALS:
    // `phase` as the library names it; `done` and `total` are -1 when a
    // phase starts, else the work done inside it out of the total.
    void progressed(const QString& phase, qlonglong done, qlonglong total);
    void finished();

protected:
    std::atomic<bool> cancelRequested_{false};
    RunOutcome outcome_;
};

class EngineRun : public BackgroundTask {
    Q_OBJECT

public:
    // `argumentText` "CONTROL,REPORT," as for the library; `resultsPath` the
    // results file the library writes the adjusted network to (empty: none; used only
    // through a request).
    // `varianceMode` and `variancePath`: the grouping of a variance component
    // estimation and the file of its table (empty: none; a request only).
    // `settings`: frame, epoch, CRS, CRS frame and session capacity (a request
    // only; epoch and capacity as runSettingsProblem accepts them).
    EngineRun(EngineEntries entries, QByteArray argumentText, QByteArray resultsPath = {},
              QByteArray varianceMode = {}, QByteArray variancePath = {},
              const RunSettings& settings = {});
    // Waits for a run still going.
    ~EngineRun() override;
    EngineRun(const EngineRun&) = delete;
    EngineRun& operator=(const EngineRun&) = delete;

    // True when the library can be asked to stop (NEXALCompute or NEXALRun).
    bool cancellable() const override { return entries_.takesRequest(); }

    void start() override;

private:
    void work();

    EngineEntries entries_;
    QByteArray argumentText_;
    QByteArray resultsPath_;
    QByteArray varianceMode_;
    QByteArray variancePath_;
    QByteArray frame_;
    double epoch_ = 0.0; // none
    QByteArray crs_;
    QByteArray crsFrame_;
    int maxSessionPoints_ = 0; // the library's default
    std::thread thread_;
};

} // namespace nexalwin
