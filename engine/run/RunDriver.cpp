#include "run/RunDriver.h"

#include "analysis/FinalCoordinates.h"
#include "analysis/SessionAnalysis.h"
#include "export/ExchangeFiles.h"
#include "export/ResultOutputs.h"
#include "import/ControlFileReader.h"
#include "import/sinex/FrameFile.h"
#include "import/SessionDataReader.h"
#include "report/AnalysisWriter.h"
#include "report/FinalCoordinatesWriter.h"
#include "report/GlobalTestWriter.h"
#include "report/ObservationEquationsWriter.h"
#include "run/ArgumentText.h"
#include "run/ControlPrescan.h"
#include "run/RunStorage.h"
#include "run/SolverChoice.h"
#include "run/SolverFallback.h"
#include "run/VarianceRun.h"
#include "solve/NetworkAdjustment.h"
#include "solve/ObservationEquations.h"
#include "textio/AtomicFile.h"
#include "textio/Elapsed.h"
#include "textio/FreeFormatReader.h"
#include "textio/OutputFaults.h"
#include "textio/ParallelIndices.h"
#include "textio/ReportWriter.h"
#include "textio/RunFailure.h"

#include <cerrno>
#include <cmath>
#include <stdexcept>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <limits>
#include <memory>
#include <new>
#include <optional>
#include <span>
#include <sys/stat.h>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

namespace nexal {

namespace {

struct FileCloser {
    void operator()(std::FILE* file) const {
        if (file != nullptr) std::fclose(file);
    }
};
using FileHandle = std::unique_ptr<std::FILE, FileCloser>;

bool sameFile(const std::string& a, const std::string& b) {
    struct stat first {};
    struct stat second {};
    if (stat(a.c_str(), &first) != 0 || stat(b.c_str(), &second) != 0) return false;
    return first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

// True when the two paths name one file: the same inode when both exist,
// otherwise the same absolute path once ".", ".." and the symbolic links of
// its existing part are resolved (the exchange files need not exist yet).
bool samePlace(const std::string& a, const std::string& b) {
    if (sameFile(a, b)) return true;
    // Made absolute first: of a relative path whose first part does not
    // exist, weakly_canonical keeps the relative form.
    auto place = [](const std::string& path, std::filesystem::path& result) {
        std::error_code error;
        const std::filesystem::path absolute = std::filesystem::absolute(path, error);
        if (error) return false;
        result = std::filesystem::weakly_canonical(absolute, error);
        return !error;
    };
    std::filesystem::path placeA;
    std::filesystem::path placeB;
    return place(a, placeA) && place(b, placeB) && placeA == placeB;
}

class PhaseClock {
public:
    PhaseClock(bool enabled, const RunControl& control) : enabled_(enabled), control_(control) {}
    // Checks for cancellation, names the phase to the progress observer,
    // runs it and, when enabled, writes to standard error its wall time,
    // then the CPU time of all the process's threads with the memory held
    // at its end and the most held so far.
    template <typename Phase>
    void run(const char* name, Phase&& phase) const {
        control_.checkCancelled();
        control_.phase(name);
        const auto start = std::chrono::steady_clock::now();
        const double cpuStart = enabled_ ? processCpuSeconds() : 0.0;
        phase();
        if (enabled_) {
            std::fprintf(stderr, "nexal phase %-24s %10.3f s\n", name, secondsSince(start));
            std::fprintf(stderr, "nexal cpu   %-24s %10.3f s   resident %.0f MB, peak %.0f MB\n",
                         name, processCpuSeconds() - cpuStart, residentMegabytes(),
                         peakResidentMegabytes());
        }
    }
    bool enabled() const { return enabled_; }

private:
    bool enabled_;
    const RunControl& control_;
};

// Runs `compute`; whether it finishes or not, `write` then writes what it
// finished (a phase cut short by a stop leaves its finished part in the
// report, as the writing-while-computing form did).
template <typename Compute, typename Write>
void computeThenWrite(Compute&& compute, Write&& write) {
    try {
        compute();
    } catch (...) {
        write();
        throw;
    }
    write();
}

// The two exchange files of the control file given in the argument text's
// field (NEXAL.TRV and NEXAL.KOV beside it).
std::vector<std::string> exchangeFilePaths(const std::string& controlField) {
    return {exchangeFileName(controlField, "NEXAL.TRV"),
            exchangeFileName(controlField, "NEXAL.KOV")};
}

// The places a run reads or writes, with their names for the messages.
struct RunFiles {
    std::string control;                     // trimmed control-file path
    std::string report;                      // trimmed report-file path
    std::string controlField;                // as given: the exchange files' stem
    std::vector<std::string> exchangeFiles;  // NEXAL.TRV, NEXAL.KOV
    std::vector<std::string> sessionFiles;   // named by the control file
};

// The report is refused where writing it would destroy a file the run reads
// or writes: the control file, an exchange file (written last, it would
// replace the finished report) or a session file (opening the report empties
// it before it is read). Checked before the report is opened.
void checkReportPlace(const RunFiles& files) {
    if (files.report.empty()) throw InputFailure("no report file given in the argument text");
    if (sameFile(files.control, files.report))
        throw InputFailure(files.report + ": the report file would replace the control file");
    for (const std::string& exchange : files.exchangeFiles)
        if (samePlace(files.report, exchange))
            throw InputFailure(files.report +
                               ": the report file would be replaced by the exchange file " +
                               exchange);
    for (const std::string& input : files.sessionFiles)
        if (samePlace(files.report, input))
            throw InputFailure(files.report + ": the report file would replace the session file " +
                               input + " that " + files.control + " names");
}

// The further outputs are written after the report and the exchange files:
// one in the place of any file the run reads or writes would destroy it, and
// two outputs in one place would leave only the last. Refused before the
// report is opened, as is a plot of an unknown format.
void checkResultOutputPaths(const OutputPaths& outputs, const RunFiles& files,
                            const std::vector<std::pair<const char*, std::string>>& furtherOutputs) {
    auto named = outputs.named();
    named.insert(named.end(), furtherOutputs.begin(), furtherOutputs.end());
    std::vector<std::pair<std::string, std::string>> taken = {{files.control, "the control file"},
                                                              {files.report, "the report file"}};
    for (const std::string& exchange : files.exchangeFiles)
        taken.emplace_back(exchange, "the exchange file " + exchange);
    for (const std::string& input : files.sessionFiles)
        taken.emplace_back(input, "the session file " + input);
    for (std::size_t i = 0; i < named.size(); ++i) {
        const auto& [option, path] = named[i];
        for (const auto& [place, what] : taken)
            if (samePlace(path, place))
                throw InputFailure(path + ": the " + option + " output would replace " + what);
        for (std::size_t j = 0; j < i; ++j)
            if (samePlace(path, named[j].second))
                throw InputFailure(path + ": the " + option + " and " + named[j].first +
                                   " outputs name the same file");
    }
    checkOutputPaths(outputs);
}

FileHandle openReport(const std::string& reportPath) {
    FileHandle reportFile(std::fopen(reportPath.c_str(), "wb"));
    if (!reportFile)
        throw InputFailure(reportPath + ": the report file cannot be opened for writing (" +
                           std::strerror(errno) + ")");
    return reportFile;
}

// What the phases see of the caller's options: progress, kernels,
// cancellation, threads, the form of the gross-error effects and the
// output-fault hook (`faults` outlives the run).
RunControl runControlFor(const RunOptions& options, OutputFaults& faults) {
    RunControl runControl;
    runControl.progress = options.progress;
    runControl.referenceKernels = options.referenceKernels;
    runControl.cancel = options.cancel;
    runControl.cancelQuery = options.cancelQuery;
    runControl.cancelUser = options.cancelUser;
    runControl.threads = workerThreadCount(options.threads);
    runControl.grossErrorBlocks = options.grossErrorBlocks;
    runControl.grossErrorBlockColumns = options.grossErrorBlockColumns;
    // The test hook of the output files; a malformed plan is refused, so
    // that a test never runs without its fault.
    try {
        faults = options.outputFaultPlan.empty() ? OutputFaults()
                                                 : OutputFaults::parse(options.outputFaultPlan);
    } catch (const std::invalid_argument& malformed) {
        throw InputFailure(malformed.what());
    }
    runControl.outputFaults = &faults;
    return runControl;
}

// The map grid of the outputs (--crs), made and checked before the report
// is opened, with the frame and epoch of the coordinates: --frame and
// --epoch, else the input set's side file (the SINEX importer's). The side
// file matters only to --crs and --sinex: it is read for them only, and
// without --crs the frame and epoch are not checked. The operation is
// chosen for the extent of the control file's approximate coordinates
// where they are all given, and so normally once per run
// (crs/CrsTransform.h, chooseFor).
struct CoordinateFrame {
    crs::CrsRequest frameAndEpoch;
    std::optional<crs::CrsTransform> transform;
};

CoordinateFrame coordinateFrame(const RunOptions& options, const RunFiles& files,
                                const FreeFormatReader& control) {
    CoordinateFrame frame;
    frame.frameAndEpoch = options.crs;
    const std::optional<FrameFile> side =
        options.crs.active() || !options.outputs.sinex.empty() ? readFrameFile(files.control)
                                                                : std::nullopt;
    if (side) {
        if (frame.frameAndEpoch.frame.empty()) frame.frameAndEpoch.frame = side->frame;
        if (std::isnan(frame.frameAndEpoch.epoch)) frame.frameAndEpoch.epoch = side->epoch;
    }
    if (frame.frameAndEpoch.active()) {
        try {
            frame.transform.emplace(frame.frameAndEpoch, approximateExtent(control));
        } catch (const InputFailure& failure) {
            if (!side) throw;
            throw InputFailure(std::string(failure.what()) + " (frame and epoch from " +
                               frameFileName(files.control) + ")");
        }
    } else {
        crs::checkFrameAndEpoch(options.crs);
    }
    return frame;
}

// One run from the opened report on: the steps in report order, each a
// member function, and the results they hand on. A new step (another pass
// over the sessions, a further output) is a member called from `execute`.
class RunSteps {
public:
    // `weighting`: the centring errors and the variance groups; `estimate`:
    // the variance components estimated before (null: none).
    RunSteps(const RunOptions& options, const RunControl& runControl, const PhaseClock& clock,
             ReportWriter& report, const std::string& controlField,
             const WeightingSetup& weighting, const VarianceEstimate* estimate,
             CoordinateFrame& frame)
        : options_(options), runControl_(runControl), clock_(clock), report_(report),
          weighting_(weighting), estimate_(estimate), frame_(frame) {
        input_.controlFilePath = controlField;
        input_.sessionPointCapacity = options.maxSessionPoints;
    }

    // All steps; a stop or failure ends the run with the report flushed.
    // Returns the note of a completed run (empty, or why NEXAL.KOV is not
    // written, and the warnings of the further outputs, a line each).
    std::string execute(FreeFormatReader& control) {
        chooseAndSizeSolver(control);
        std::string note;
        try {
            readInput(control);
            formObservations();
            adjust();
            analyse();
            note = writeCoordinatesAndExchangeFiles();
            const std::string warnings = writeFurtherOutputs();
            if (!warnings.empty()) note += (note.empty() ? "" : "\n") + warnings;
            writeVarianceFiles(control, note);
        } catch (...) {
            // Whatever ended the run, the report keeps what was written before.
            try {
                report_.flush();
            } catch (...) {
            }
            throw;
        }
        report_.flush();
        if (options_.inspect)
            options_.inspect(RunResults{input_, observations_, adjustment_, analysis_, coordinates_,
                                        solver_->cofactor(), solver_->solution(),
                                        [this]() -> const RunOutputNetwork& {
                                            return outputNetwork();
                                        },
                                        estimate_});
        if (options_.keepCofactor) {
            const std::shared_ptr<const SolverBackend> owner(std::move(solver_));
            options_.keepCofactor(std::shared_ptr<const CofactorMatrix>(owner, &owner->cofactor()));
        }
        return note;
    }

private:
    // Pre-scan of the control file, the solver's choice and the tables'
    // sizes; nothing is written to the report.
    void chooseAndSizeSolver(FreeFormatReader& control) {
        clock_.run("pre-scan", [&] {
            // Before the size is known: the back end an unbounded network would get.
            scan_ = prescanControlFile(
                control, chooseSolver(options_.solver, std::numeric_limits<int>::max(),
                                      options_.cofactorFile, runControl_.referenceKernels));
            solverKind_ = chooseSolver(options_.solver, scan_.pointCount, options_.cofactorFile,
                                       runControl_.referenceKernels);
        });
        announceSolver(solverChoiceText(options_.solver, solverKind_, scan_.pointCount),
                       options_.progress, clock_.enabled());
        clock_.run("sizing", [&] {
            solver_ = sizeRun(input_, solverKind_, scan_.pointCount, scan_.sessionPointCounts,
                              options_.sparseBackend);
        });
    }

    // The control file and the session data, echoed as read.
    void readInput(FreeFormatReader& control) {
        // With estimated variance components, each session's accuracy factor
        // is the scaled one, as the control file written with them holds it.
        const std::span<const double> factors =
            estimate_ != nullptr ? std::span<const double>(estimate_->accuracyFactors)
                                 : std::span<const double>();
        clock_.run("control file", [&] { readControlFile(input_, control, report_, factors); });
        clock_.run("session data", [&] {
            readSessionData(input_, report_, runControl_, {&weighting_.centring});
        });
    }

    void formObservations() {
        clock_.run("observation equations", [&] {
            computeThenWrite(
                [&] { formObservationEquations(input_, *solver_, runControl_, observations_); },
                [&] { writeObservationEquations(report_, input_, observations_); });
        });
        // The report so far reaches its file before the solver, the longest
        // step and, in nexal-mpi, one that other processes share: a run
        // ended there by a signal (a failed MPI process makes mpirun end
        // every process) keeps it.
        report_.flush();
    }

    // The network adjustment and the global test (with the fallback from a
    // failed sparse solve to the dense one).
    void adjust() {
        clock_.run("network adjustment", [&] {
            adjustment_ = adjustWithFallback(input_, observations_, solver_,
                                             scan_.sessionPointCounts, runControl_);
            writeGlobalTest(report_, adjustment_);
        });
        if (clock_.enabled() && !solver_->statistics().empty())
            std::fprintf(stderr, "nexal %s solver: %s\n", solverKindName(solver_->kind()),
                         solver_->statistics().c_str());
    }

    void analyse() {
        clock_.run("observation analysis", [&] {
            computeThenWrite(
                [&] {
                    analyseSessions(input_, adjustment_, solver_->cofactor(), runControl_,
                                    analysis_);
                },
                [&] { writeAnalysis(report_, input_, analysis_); });
        });
    }

    // The last section of the report, then NEXAL.TRV and NEXAL.KOV; returns
    // the note when NEXAL.KOV is left out.
    std::string writeCoordinatesAndExchangeFiles() {
        std::string note;
        clock_.run("final coordinates", [&] {
            coordinates_ =
                finalCoordinates(input_, adjustment_, solver_->cofactor(), solver_->solution());
            writeFinalCoordinates(report_, input_, coordinates_);
            report_.flush();
            const bool withCofactor =
                options_.cofactorFile != CofactorFile::None && solver_->cofactor().hasAllRows();
            writeExchangeFiles(input_, adjustment_, solver_->cofactor(), runControl_, withCofactor);
            if (!withCofactor) note = cofactorFileNote(options_.cofactorFile, solver_->kind());
        });
        return note;
    }

    // Plot, GeoJSON, CSV and SINEX, when asked for (with the grid columns of
    // --crs); returns their warnings.
    std::string writeFurtherOutputs() {
        std::string warnings;
        if (options_.outputs.named().empty()) return warnings;
        clock_.run("result outputs", [&] {
            runControl_.checkCancelled();
            warnings = writeResultOutputs(options_.outputs, outputNetwork(), solver_->cofactor(),
                                          runControl_, mapGrid(), frame_.frameAndEpoch);
        });
        return warnings;
    }

    crs::CrsTransform* mapGrid() const { return frame_.transform ? &*frame_.transform : nullptr; }

    // The network of the result outputs, built once: for the outputs and
    // for the run's caller (RunResults::outputNetwork).
    const RunOutputNetwork& outputNetwork() {
        if (!outputNetwork_)
            outputNetwork_.emplace(input_, adjustment_, analysis_, solver_->cofactor(), mapGrid());
        return *outputNetwork_;
    }

    // The table of the variance components and the control file with the
    // estimated factors, last; their notes are added to the run's.
    void writeVarianceFiles(const FreeFormatReader& control, std::string& note) {
        if (weighting_.variance.grouping == VarianceGrouping::None) return;
        // The estimation gave way to this run only where this run stops.
        if (estimate_ == nullptr) throw std::logic_error("the variance components were not estimated");
        writeVarianceOutputs(options_, *estimate_, control, weighting_.outline,
                             runControl_.outputFaults);
        const std::string lines = varianceNote(*estimate_);
        if (!lines.empty()) note += (note.empty() ? "" : "\n") + lines;
    }

    const RunOptions& options_;
    const RunControl& runControl_;
    const PhaseClock& clock_;
    ReportWriter& report_;
    const WeightingSetup& weighting_;
    const VarianceEstimate* estimate_;
    CoordinateFrame& frame_;

    ControlPrescan scan_;
    SolverKind solverKind_ = SolverKind::Dense;
    NetworkInput input_;
    std::unique_ptr<SolverBackend> solver_;
    ObservationEquationsResult observations_;
    AdjustmentResult adjustment_;
    AnalysisResult analysis_;
    FinalCoordinatesResult coordinates_;
    std::optional<RunOutputNetwork> outputNetwork_;
};

void runPhases(const ArgumentPaths& paths, const RunOptions& options, std::string& note) {
    RunFiles files;
    files.control = trimmedPath(paths.controlFilePath);
    files.report = trimmedPath(paths.reportFilePath);
    files.controlField = paths.controlFilePath;
    if (files.control.empty()) throw InputFailure("no control file given in the argument text");
    if (options.maxSessionPoints < 1 || options.maxSessionPoints > kSessionPointLimit)
        throw InputFailure("the maximum number of points per session is " +
                           std::to_string(options.maxSessionPoints) + "; it must lie in 1.." +
                           std::to_string(kSessionPointLimit));
    OutputFaults outputFaults;
    const RunControl runControl = runControlFor(options, outputFaults);
    const PhaseClock clock(options.phaseTimes, runControl);

    // The control file is read whole before the report is opened; a missing
    // control file counts as an empty one and fails in the pre-scan, after
    // the report has been created empty.
    FreeFormatReader control(files.control, FreeFormatReader::Missing::AsEmpty);
    files.exchangeFiles = exchangeFilePaths(files.controlField);
    files.sessionFiles = namedSessionFiles(control);
    checkReportPlace(files);
    checkResultOutputPaths(options.outputs, files, varianceOutputs(options));
    CoordinateFrame frame = coordinateFrame(options, files, control);
    // Centring and variance components: checked, then estimated, before the
    // report is opened (run/VarianceRun.h).
    const WeightingSetup weighting = prepareWeighting(options, control);
    std::optional<VarianceEstimate> estimate;
    if (weighting.variance.grouping != VarianceGrouping::None)
        clock.run("variance components", [&] {
            estimate = runVarianceEstimation(weighting, control, files.controlField, options,
                                             runControl, clock.enabled());
        });

    FileHandle reportFile = openReport(files.report);
    ReportWriter report(reportFile.get(), files.report);
    note = RunSteps(options, runControl, clock, report, files.controlField, weighting,
                    estimate ? &*estimate : nullptr, frame)
               .execute(control);
    if (std::fflush(reportFile.get()) != 0)
        throw InputFailure(files.report + ": the report file cannot be written (" +
                           std::strerror(errno) + ")");
}

} // namespace

RunOutcome runComputation(const char* argumentText, int length, const RunOptions& options) {
    RunOutcome outcome;
    try {
        runPhases(splitArgumentText(argumentText, length), options, outcome.note);
    } catch (const RunStop& stop) {
        // Messages of the kernels for the standard output stream come before
        // the stop message.
        if (!stop.consoleText().empty())
            std::fwrite(stop.consoleText().data(), 1, stop.consoleText().size(), stdout);
        outcome = {RunResult::Stopped, stop.what(), stop.hint()};
    } catch (const InputFailure& failure) {
        outcome = {RunResult::InputFailed, failure.what(), {}};
    } catch (const OutputFileError& failure) {
        outcome = {RunResult::InputFailed, failure.what(), {}};
    } catch (const std::bad_alloc&) {
        outcome = {RunResult::Stopped, "STORAGE CANNOT BE OBTAINED", {}};
    } catch (const std::exception& fault) {
        outcome = {RunResult::Stopped, std::string("INTERNAL ERROR: ") + fault.what(), {}};
    }
    std::fflush(stdout);
    return outcome;
}

} // namespace nexal
