// The exported C entries. Nothing thrown inside the engine crosses them.
#include "run/nexal.h"

#include "run/EntryMessage.h"
#include "run/EnvironmentSwitches.h"
#include "run/RunDriver.h"
#include "run/RunRequest.h"
#include "textio/ParallelIndices.h"

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <string>

using nexal::copyEntryMessage;

namespace {

int outcomeCode(nexal::RunResult result) {
    switch (result) {
    case nexal::RunResult::Completed: return NEXAL_COMPLETED;
    case nexal::RunResult::Stopped: return NEXAL_STOPPED;
    case nexal::RunResult::InputFailed: return NEXAL_INPUT_FAILURE;
    }
    return NEXAL_INPUT_FAILURE;
}

// Passes the run's progress on to a C callback.
class CallbackProgress final : public nexal::ProgressObserver {
public:
    CallbackProgress(NexalProgressCallback callback, void* user) : callback_(callback), user_(user) {}
    void phase(const char* name) override {
        current_ = name;
        callback_(user_, current_.c_str(), -1, -1);
    }
    void step(long done, long total) override { callback_(user_, current_.c_str(), done, total); }

private:
    NexalProgressCallback callback_;
    void* user_;
    std::string current_;
};

} // namespace

extern "C" void NEXAL(const char* text, int length) {
    nexal::RunOptions options;
    nexal::readEnvironmentSwitches(options);
    const nexal::RunOutcome outcome = nexal::runComputation(text, length, options);
    if (outcome.result != nexal::RunResult::Completed && !outcome.message.empty()) {
        std::fwrite(outcome.message.data(), 1, outcome.message.size(), stdout);
        std::fputc('\n', stdout);
        std::fflush(stdout);
    }
}

extern "C" int NEXALOutcome(const char* text, int length, char* message, int capacity) {
    nexal::RunOptions options;
    nexal::readEnvironmentSwitches(options);
    const nexal::RunOutcome outcome = nexal::runComputation(text, length, options);
    copyEntryMessage(outcome.message, message, capacity);
    return outcomeCode(outcome.result);
}

extern "C" int NEXALOutcomeProgress(const char* text, int length, char* message, int capacity,
                                    NexalProgressCallback callback, void* user) {
    nexal::RunOptions options;
    nexal::readEnvironmentSwitches(options);
    CallbackProgress progress(callback, user);
    if (callback != nullptr) options.progress = &progress;
    const nexal::RunOutcome outcome = nexal::runComputation(text, length, options);
    copyEntryMessage(outcome.message, message, capacity);
    return outcomeCode(outcome.result);
}

namespace {

// The part of a request the caller's version of the struct holds; the rest
// counts as zero (NexalRunRequest.structSize).
NexalRunRequest knownPart(const NexalRunRequest& request) {
    NexalRunRequest known{};
    const std::size_t size = std::min<std::size_t>(request.structSize, sizeof(NexalRunRequest));
    std::memcpy(&known, &request, size);
    return known;
}

std::string pathOrEmpty(const char* path) {
    return path != nullptr ? std::string(path) : std::string();
}

} // namespace

extern "C" int NEXALRun(const NexalRunRequest* request, char* message, int capacity) {
    return nexal::runRequest(request, message, capacity, {});
}

int nexal::runRequest(const NexalRunRequest* request, char* message, int capacity,
                      const SolverBackendMaker& sparseBackend) {
    if (request == nullptr || request->structSize < offsetof(NexalRunRequest, solver)) {
        copyEntryMessage("NEXALRun: no request, or a request without its argument text", message,
                         capacity);
        return NEXAL_INPUT_FAILURE;
    }
    const NexalRunRequest known = knownPart(*request);
    nexal::RunOptions options;
    nexal::readEnvironmentSwitches(options);
    CallbackProgress progress(known.progress, known.progressUser);
    if (known.progress != nullptr) options.progress = &progress;
    options.cancelQuery = known.cancel;
    options.sparseBackend = sparseBackend;
    switch (known.solver) {
    case NEXAL_SOLVER_AUTO: options.solver.reset(); break;
    case NEXAL_SOLVER_DENSE: options.solver = nexal::SolverKind::Dense; break;
    case NEXAL_SOLVER_SPARSE: options.solver = nexal::SolverKind::Sparse; break;
    default:
        copyEntryMessage("NEXALRun: unknown solver " + std::to_string(known.solver), message,
                         capacity);
        return NEXAL_INPUT_FAILURE;
    }
    options.cancelUser = known.cancelUser;
    switch (known.cofactorFile) {
    case NEXAL_COFACTOR_AUTO: options.cofactorFile = nexal::CofactorFile::Auto; break;
    case NEXAL_COFACTOR_FULL: options.cofactorFile = nexal::CofactorFile::Full; break;
    case NEXAL_COFACTOR_NONE: options.cofactorFile = nexal::CofactorFile::None; break;
    default:
        copyEntryMessage(
            "NEXALRun: unknown cofactor-file choice " + std::to_string(known.cofactorFile), message,
            capacity);
        return NEXAL_INPUT_FAILURE;
    }
    options.outputs.plot = pathOrEmpty(known.plotPath);
    options.outputs.geojson = pathOrEmpty(known.geojsonPath);
    options.outputs.csv = pathOrEmpty(known.csvPath);
    options.outputs.sinex = pathOrEmpty(known.sinexPath);
    options.outputs.results = pathOrEmpty(known.resultsPath);
    options.outputs.gpkg = pathOrEmpty(known.gpkgPath);
    switch (known.outputPairs) {
    case NEXAL_OUTPUT_PAIRS_DEFAULT: options.outputs.pairs = nexal::PairSelection::Default; break;
    case NEXAL_OUTPUT_PAIRS_ALL: options.outputs.pairs = nexal::PairSelection::All; break;
    case NEXAL_OUTPUT_PAIRS_REJECTED: options.outputs.pairs = nexal::PairSelection::Rejected; break;
    case NEXAL_OUTPUT_PAIRS_NONE: options.outputs.pairs = nexal::PairSelection::None; break;
    default:
        copyEntryMessage("NEXALRun: unknown output-pairs choice " +
                             std::to_string(known.outputPairs),
                         message, capacity);
        return NEXAL_INPUT_FAILURE;
    }
    switch (known.sinexCovariance) {
    case NEXAL_SINEX_COVARIANCE_AUTO:
        options.outputs.sinexCovariance = nexal::SinexCovariance::Auto;
        break;
    case NEXAL_SINEX_COVARIANCE_FULL:
        options.outputs.sinexCovariance = nexal::SinexCovariance::Full;
        break;
    case NEXAL_SINEX_COVARIANCE_BLOCKS:
        options.outputs.sinexCovariance = nexal::SinexCovariance::PointBlocks;
        break;
    default:
        copyEntryMessage(
            "NEXALRun: unknown SINEX covariance choice " + std::to_string(known.sinexCovariance),
            message, capacity);
        return NEXAL_INPUT_FAILURE;
    }
    if (known.maxSessionPoints != 0) options.maxSessionPoints = known.maxSessionPoints;
    options.centring = {known.centringHorizontal, known.centringVertical};
    options.centringFile = pathOrEmpty(known.centringFile);
    options.varianceComponents = pathOrEmpty(known.varianceComponents);
    options.varianceReport = pathOrEmpty(known.varianceReportPath);
    options.writeControl = pathOrEmpty(known.writeControlPath);
    if (known.threads < 0 || known.threads > nexal::kMaxWorkerThreads) {
        copyEntryMessage("NEXALRun: thread count " + std::to_string(known.threads) +
                             " outside 0.." + std::to_string(nexal::kMaxWorkerThreads),
                         message, capacity);
        return NEXAL_INPUT_FAILURE;
    }
    options.threads = known.threads;
    options.crs.frame = pathOrEmpty(known.frame);
    if (known.epoch != 0.0) options.crs.epoch = known.epoch;
    options.crs.crs = pathOrEmpty(known.crs);
    options.crs.crsFrame = pathOrEmpty(known.crsFrame);
    const nexal::RunOutcome outcome = nexal::runComputation(known.text, known.length, options);
    // A completed run gives its note (an output left out by choice) instead;
    // a stopped one its message and, on a second line, its note.
    std::string text =
        outcome.result == nexal::RunResult::Completed ? outcome.note : outcome.message;
    if (outcome.result == nexal::RunResult::Stopped && !outcome.note.empty())
        text += "\n" + outcome.note;
    copyEntryMessage(text, message, capacity);
    return outcomeCode(outcome.result);
}
