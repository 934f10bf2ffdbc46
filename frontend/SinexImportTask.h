// The SINEX import through the library's NEXALImportSinexProgress on a
// thread of its own, for the progress window (ProgressDialog.h): each file
// is a step ("Importing SINEX files: k of n"), Cancel stops the import
// before the next file (the library then leaves nothing behind). A library
// with only NEXALImportSinex imports without progress and cannot be stopped.
#pragma once

#include "EngineRun.h"

#include <QByteArray>
#include <QList>

#include <thread>

namespace nexalwin {

class SinexImportTask : public BackgroundTask {
    Q_OBJECT

public:
    // The phase name the progress window shows.
    static QString phaseName() { return QStringLiteral("Importing SINEX files"); }

    // `progressEntry` NEXALImportSinexProgress, else `plainEntry`
    // NEXALImportSinex (one of them not null); `words` the nexal-sinex
    // command line without the program name.
    SinexImportTask(void* progressEntry, void* plainEntry, QList<QByteArray> words);
    // Waits for an import still going.
    ~SinexImportTask() override;
    SinexImportTask(const SinexImportTask&) = delete;
    SinexImportTask& operator=(const SinexImportTask&) = delete;

    bool cancellable() const override { return progressEntry_ != nullptr; }
    void start() override;

private:
    void work();

    void* progressEntry_;
    void* plainEntry_;
    QList<QByteArray> words_;
    std::thread thread_;
};

} // namespace nexalwin
