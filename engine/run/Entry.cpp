// The exported C entries of a run. Nothing thrown inside the engine crosses
// them.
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

using nexal::finishEntry;
using nexal::legacyOutcome;

namespace {

// Passes the run's progress on to a C callback.
class CallbackProgress final : public nexal::ProgressObserver {
public:
    CallbackProgress(NEXALProgressCallback callback, void* user) : callback_(callback), user_(user) {}
    void phase(const char* name) override {
        current_ = name;
        callback_(user_, current_.c_str(), -1, -1);
    }
    void step(long done, long total) override { callback_(user_, current_.c_str(), done, total); }

private:
    NEXALProgressCallback callback_;
    void* user_;
    std::string current_;
};

// The caller's cancel callback, remembering whether it asked to end: a run
// it stopped is NEXAL_CANCELLED, not a stop condition of the computation.
struct CancelQuestion {
    NEXALCancelCallback callback = nullptr;
    void* user = nullptr;
    bool asked = false;

    static int ask(void* self) {
        auto* question = static_cast<CancelQuestion*>(self);
        if (question->callback(question->user) == 0) return 0;
        question->asked = true;
        return 1;
    }
};

NEXALStatus statusOf(const nexal::RunOutcome& outcome, bool cancelAsked) {
    switch (outcome.result) {
    case nexal::RunResult::Completed: return NEXAL_COMPLETED;
    case nexal::RunResult::Stopped: return cancelAsked ? NEXAL_CANCELLED : NEXAL_STOPPED;
    case nexal::RunResult::InputFailed: return NEXAL_INPUT_FAILURE;
    }
    return NEXAL_INPUT_FAILURE;
}

// The run entries before 2.3 add what the environment switches on (never
// switching off what the caller set); the entries of 2.3 read none.
void addEnvironmentSwitches(nexal::RunOptions& options) {
    const nexal::EnvironmentSwitches switches = nexal::readEnvironmentSwitches();
    options.phaseTimes = options.phaseTimes || switches.phaseTimes;
    options.referenceKernels = options.referenceKernels || switches.referenceKernels;
    if (options.outputFaultPlan.empty()) options.outputFaultPlan = switches.outputFaultPlan;
}

// A run of the argument text alone (NEXALOutcome, NEXALOutcomeProgress).
NEXALStatus runText(const char* text, int length, NEXALProgressCallback callback, void* user) {
    nexal::RunOptions options;
    addEnvironmentSwitches(options);
    CallbackProgress progress(callback, user);
    if (callback != nullptr) options.progress = &progress;
    const nexal::RunOutcome outcome = nexal::runComputation(text, length, options);
    return finishEntry(statusOf(outcome, false), outcome.message);
}

} // namespace

extern "C" void NEXAL(const char* text, int length) {
    nexal::RunOptions options;
    addEnvironmentSwitches(options);
    const nexal::RunOutcome outcome = nexal::runComputation(text, length, options);
    if (outcome.result != nexal::RunResult::Completed && !outcome.message.empty()) {
        std::fwrite(outcome.message.data(), 1, outcome.message.size(), stdout);
        std::fputc('\n', stdout);
        std::fflush(stdout);
    }
    finishEntry(statusOf(outcome, false), outcome.message);
}

extern "C" int NEXALOutcome(const char* text, int length, char* message, int capacity) {
    return legacyOutcome(runText(text, length, nullptr, nullptr), message, capacity);
}

extern "C" int NEXALOutcomeProgress(const char* text, int length, char* message, int capacity,
                                    NEXALProgressCallback callback, void* user) {
    return legacyOutcome(runText(text, length, callback, user), message, capacity);
}

namespace {

// The part of a request the caller's version of the struct holds; the rest
// counts as zero (NEXALRunRequest.structSize).
NEXALRunRequest knownPart(const NEXALRunRequest& request) {
    NEXALRunRequest known{};
    const std::size_t size = std::min<std::size_t>(request.structSize, sizeof(NEXALRunRequest));
    std::memcpy(&known, &request, size);
    return known;
}

std::string pathOrEmpty(const char* path) {
    return path != nullptr ? std::string(path) : std::string();
}

// A field outside its values: NEXAL_BAD_ARGUMENT with a message naming the
// entry, the field and the value.
struct BadArgument {
    std::string message;
};

[[noreturn]] void refuse(const char* entry, const std::string& what) {
    throw BadArgument{std::string(entry) + ": " + what};
}

// The variance component estimation as RunOptions::varianceComponents
// holds it: a grouping's word or the group file's path. The text of the
// entries before 2.3 is taken as it is; a group file named like a grouping
// goes as ./NAME, the same file.
std::string varianceComponents(const NEXALRunRequest& known, const char* entry) {
    const std::string text = pathOrEmpty(known.varianceComponents);
    const std::string groupFile = pathOrEmpty(known.varianceGroupFile);
    if (!text.empty() && (known.varianceGrouping != NEXAL_VARIANCE_NONE || !groupFile.empty()))
        refuse(entry, "variance components given both as varianceComponents and as "
                      "varianceGrouping");
    if (!groupFile.empty() && known.varianceGrouping != NEXAL_VARIANCE_GROUP_FILE)
        refuse(entry, "varianceGroupFile without NEXAL_VARIANCE_GROUP_FILE");
    switch (known.varianceGrouping) {
    case NEXAL_VARIANCE_NONE: return text;
    case NEXAL_VARIANCE_ALL: return "all";
    case NEXAL_VARIANCE_TYPE: return "type";
    case NEXAL_VARIANCE_SESSION: return "session";
    case NEXAL_VARIANCE_GROUP_FILE:
        if (groupFile.empty()) refuse(entry, "NEXAL_VARIANCE_GROUP_FILE without varianceGroupFile");
        if (groupFile == "all" || groupFile == "type" || groupFile == "session")
            return "./" + groupFile;
        return groupFile;
    }
    refuse(entry, "unknown variance grouping " + std::to_string(known.varianceGrouping));
}

// The options of a request; throws BadArgument.
nexal::RunOptions requestOptions(const NEXALRunRequest& known, const char* entry) {
    nexal::RunOptions options;
    switch (known.solver) {
    case NEXAL_SOLVER_AUTO: options.solver.reset(); break;
    case NEXAL_SOLVER_DENSE: options.solver = nexal::SolverKind::Dense; break;
    case NEXAL_SOLVER_SPARSE: options.solver = nexal::SolverKind::Sparse; break;
    default: refuse(entry, "unknown solver " + std::to_string(known.solver));
    }
    switch (known.cofactorFile) {
    case NEXAL_COFACTOR_AUTO: options.cofactorFile = nexal::CofactorFile::Auto; break;
    case NEXAL_COFACTOR_FULL: options.cofactorFile = nexal::CofactorFile::Full; break;
    case NEXAL_COFACTOR_NONE: options.cofactorFile = nexal::CofactorFile::None; break;
    default: refuse(entry, "unknown cofactor-file choice " + std::to_string(known.cofactorFile));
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
    default: refuse(entry, "unknown output-pairs choice " + std::to_string(known.outputPairs));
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
        refuse(entry, "unknown SINEX covariance choice " + std::to_string(known.sinexCovariance));
    }
    if (known.maxSessionPoints != 0) options.maxSessionPoints = known.maxSessionPoints;
    options.centring = {known.centringHorizontal, known.centringVertical};
    options.centringFile = pathOrEmpty(known.centringFile);
    options.varianceComponents = varianceComponents(known, entry);
    options.varianceReport = pathOrEmpty(known.varianceReportPath);
    options.writeControl = pathOrEmpty(known.writeControlPath);
    if (known.threads < 0 || known.threads > nexal::kMaxWorkerThreads)
        refuse(entry, "thread count " + std::to_string(known.threads) + " outside 0.." +
                          std::to_string(nexal::kMaxWorkerThreads));
    options.threads = known.threads;
    options.crs.frame = pathOrEmpty(known.frame);
    if (known.epoch != 0.0) options.crs.epoch = known.epoch;
    options.crs.crs = pathOrEmpty(known.crs);
    options.crs.crsFrame = pathOrEmpty(known.crsFrame);
    options.phaseTimes = known.phaseTimes != 0;
    options.referenceKernels = known.referenceKernels != 0;
    options.outputFaultPlan = pathOrEmpty(known.outputFaultPlan);
    return options;
}

// The run of a request, for NEXALCompute (`legacy` false) and NEXALRun
// (`legacy`: the environment's switches added, as before 2.3).
NEXALStatus computeRequest(const NEXALRunRequest* request, const char* entry, bool legacy,
                           const nexal::SolverBackendMaker& sparseBackend) {
    if (request == nullptr || request->structSize < offsetof(NEXALRunRequest, solver))
        return finishEntry(NEXAL_BAD_ARGUMENT,
                           std::string(entry) +
                               ": no request, or a request without its argument text");
    const NEXALRunRequest known = knownPart(*request);
    nexal::RunOptions options;
    try {
        options = requestOptions(known, entry);
    } catch (const BadArgument& bad) {
        return finishEntry(NEXAL_BAD_ARGUMENT, bad.message);
    }
    if (legacy) addEnvironmentSwitches(options);
    CallbackProgress progress(known.progress, known.progressUser);
    if (known.progress != nullptr) options.progress = &progress;
    CancelQuestion cancel{known.cancel, known.cancelUser};
    if (known.cancel != nullptr) {
        options.cancelQuery = &CancelQuestion::ask;
        options.cancelUser = &cancel;
    }
    options.sparseBackend = sparseBackend;
    const nexal::RunOutcome outcome = nexal::runComputation(known.text, known.length, options);
    // A completed run gives its note (an output left out by choice) instead;
    // a stopped one its message and, on a second line, its note.
    std::string text =
        outcome.result == nexal::RunResult::Completed ? outcome.note : outcome.message;
    if (outcome.result == nexal::RunResult::Stopped && !outcome.note.empty())
        text += "\n" + outcome.note;
    return finishEntry(statusOf(outcome, cancel.asked), std::move(text));
}

} // namespace

extern "C" NEXALStatus NEXALCompute(const NEXALRunRequest* request) {
    return computeRequest(request, "NEXALCompute", false, {});
}

extern "C" int NEXALRun(const NEXALRunRequest* request, char* message, int capacity) {
    return legacyOutcome(computeRequest(request, "NEXALRun", true, {}), message, capacity);
}

NEXALStatus nexal::computeRequest(const NEXALRunRequest* request,
                                  const SolverBackendMaker& sparseBackend) {
    return ::computeRequest(request, "NEXALCompute", false, sparseBackend);
}
