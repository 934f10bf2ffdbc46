#include "EngineRun.h"

#include "ReportText.h"
#include "run/EnvironmentSwitches.h"
#include "run/nexal.h"

#include <QStringDecoder>

namespace nexalwin {

namespace {

using ComputeEntry = NEXALStatus (*)(const NEXALRunRequest* request);
using MessageEntry = size_t (*)(char* buffer, size_t capacity);
using RunEntry = int (*)(const NEXALRunRequest* request, char* message, int capacity);
using OutcomeEntry = int (*)(const char* text, int length, char* message, int capacity);
using PlainEntry = void (*)(const char* text, int length);

// The library's callbacks: plain functions with the run as their user datum.
void reportProgress(void* user, const char* phase, long done, long total) {
    auto* run = static_cast<EngineRun*>(user);
    Q_EMIT run->progressed(QString::fromLatin1(phase), done, total);
}

int pollCancel(void* user) {
    return static_cast<const EngineRun*>(user)->cancelRequested() ? 1 : 0;
}

} // namespace

QString decodeEngineText(const QByteArray& bytes) {
    QStringDecoder utf8(QStringDecoder::Utf8);
    QString text = utf8(bytes);
    if (utf8.hasError()) text = decodeReport(bytes);
    return text;
}

EngineRun::EngineRun(EngineEntries entries, QByteArray argumentText, QByteArray resultsPath,
                     QByteArray varianceMode, QByteArray variancePath, const RunSettings& settings)
    : entries_(entries), argumentText_(std::move(argumentText)),
      resultsPath_(std::move(resultsPath)), varianceMode_(std::move(varianceMode)),
      variancePath_(std::move(variancePath)), frame_(settings.frame.toUtf8()),
      epoch_(epochValue(settings.epoch).value_or(0.0)), crs_(settings.crs.toUtf8()),
      crsFrame_(settings.crsFrame.toUtf8()),
      maxSessionPoints_(sessionCapacityValue(settings.maxSessionPoints).value_or(0)) {}

EngineRun::~EngineRun() {
    if (thread_.joinable()) thread_.join();
}

void EngineRun::start() {
    thread_ = std::thread([this] { work(); });
}

void EngineRun::work() {
    const int length = static_cast<int>(argumentText_.size());
    QByteArray message(1024, '\0');
    const int capacity = static_cast<int>(message.size());
    int status = NEXAL_COMPLETED;
    if (entries_.takesRequest()) {
        // The diagnostics the environment switches on travel in the request
        // (a library before 2.3 reads the environment itself).
        const nexal::EnvironmentSwitches switches = nexal::readEnvironmentSwitches();
        NEXALRunRequest request{};
        request.structSize = sizeof request;
        request.text = argumentText_.constData();
        request.length = length;
        request.progress = &reportProgress;
        request.progressUser = this;
        request.cancel = &pollCancel;
        request.cancelUser = this;
        request.solver = NEXAL_SOLVER_AUTO;
        request.cofactorFile = NEXAL_COFACTOR_AUTO;
        request.resultsPath = resultsPath_.isEmpty() ? nullptr : resultsPath_.constData();
        request.frame = frame_.constData();
        request.epoch = epoch_;
        request.crs = crs_.constData();
        request.crsFrame = crsFrame_.constData();
        request.maxSessionPoints = maxSessionPoints_;
        request.phaseTimes = switches.phaseTimes ? 1 : 0;
        request.referenceKernels = switches.referenceKernels ? 1 : 0;
        request.outputFaultPlan = switches.outputFaultPlan.c_str();
        if (!varianceMode_.isEmpty()) {
            request.varianceComponents = varianceMode_.constData();
            request.varianceReportPath = variancePath_.isEmpty() ? nullptr : variancePath_.constData();
        }
        if (entries_.compute != nullptr) {
            status = reinterpret_cast<ComputeEntry>(entries_.compute)(&request);
            const auto whole = reinterpret_cast<MessageEntry>(entries_.message);
            message = QByteArray(static_cast<qsizetype>(whole(nullptr, 0)) + 1, '\0');
            whole(message.data(), static_cast<size_t>(message.size()));
        } else {
            status = reinterpret_cast<RunEntry>(entries_.run)(&request, message.data(), capacity);
        }
    } else if (entries_.outcome != nullptr) {
        status = reinterpret_cast<OutcomeEntry>(entries_.outcome)(argumentText_.constData(), length,
                                                                  message.data(), capacity);
    } else {
        reinterpret_cast<PlainEntry>(entries_.plain)(argumentText_.constData(), length);
        message[0] = '\0';
    }
    message.truncate(static_cast<qsizetype>(qstrlen(message.constData())));
    outcome_ = {status, decodeEngineText(message)};
    Q_EMIT finished();
}

} // namespace nexalwin
