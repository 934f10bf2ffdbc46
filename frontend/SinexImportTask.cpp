/*
 * Runs the library's SINEX import on its own thread with the given command words, using the entry
 * that reports progress when there is one and the plain entry otherwise, then stores the status
 * and trimmed message and emits finished.
 */
#include "SinexImportTask.h"

#include "run/nexal.h"

#include <vector>

namespace nexalwin {

SinexImportTask::SinexImportTask(void* progressEntry, void* plainEntry, QList<QByteArray> words)
    : progressEntry_(progressEntry), plainEntry_(plainEntry), words_(std::move(words)) {}

SinexImportTask::~SinexImportTask() {
    if (thread_.joinable()) thread_.join();
}

void SinexImportTask::start() {
    thread_ = std::thread([this] { work(); });
}

void SinexImportTask::work() {
    Q_EMIT progressed(phaseName(), -1, -1);
    std::vector<const char*> argv;
    // argv points into words_, which lives as long as the task.
    for (const QByteArray& word : words_) argv.push_back(word.constData());
    QByteArray message(1 << 16, '\0');
    int status = NEXAL_INPUT_FAILURE;
    if (progressEntry_ != nullptr) {
        // A lambda with no captures converts to a plain function pointer, and the task travels as
        // the user pointer. It returns 1 once a cancel was requested and 0 otherwise.
        auto onFile = [](void* user, int file, int count, const char*) -> int {
            auto* self = static_cast<SinexImportTask*>(user);
            if (self->cancelRequested()) return 1;
            Q_EMIT self->progressed(phaseName(), file, count);
            return 0;
        };
        status = reinterpret_cast<decltype(&NEXALImportSinexProgress)>(progressEntry_)(
            static_cast<int>(argv.size()), argv.data(), onFile, this, message.data(),
            static_cast<int>(message.size()));
    } else {
        status = reinterpret_cast<decltype(&NEXALImportSinex)>(plainEntry_)(
            static_cast<int>(argv.size()), argv.data(), message.data(), static_cast<int>(message.size()));
    }
    // Cuts the 64 KiB buffer at its first NUL, so only the message text is decoded.
    message.truncate(static_cast<qsizetype>(qstrlen(message.constData())));
    outcome_ = {status, decodeEngineText(message).trimmed()};
    Q_EMIT finished();
}

} // namespace nexalwin
