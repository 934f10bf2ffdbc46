// The extension module nexal._nexal: one run of the engine through
// RunOptions. Its results are copied out of RunResults in full precision
// while the run still holds them (points, sessions and groups, the global
// test) and handed to Python as numpy arrays and plain values; Qxx is not
// copied: the run hands its solver back end over (RunOptions::keepCofactor)
// and blocks are read from it when asked. The package nexal
// (nexal/__init__.py) builds the public API on it.
//
// Threads and signals: the run releases the GIL. The progress callable is
// called with the GIL taken again; so is the engine's cancel question, which
// runs the Python signal handlers (PyErr_CheckSignals), so that Ctrl-C
// raises KeyboardInterrupt there. An exception out of either (the
// KeyboardInterrupt, or one the progress callable raises) cancels the run
// through the engine's cancellation: the report keeps what was written, no
// output is left half written, and the exception is raised again once the
// run has ended.
#include "export/OutputNetworkFromRun.h"
#include "export/PointColumns.h"
#include "export/Utf8Text.h"
#include "model/SessionDesign.h"
#include "run/EnvironmentSwitches.h"
#include "run/RunDriver.h"
#include "run/RunPaths.h"
#include "run/WholeMessage.h"
#include "run/nexal.h"
#include "textio/AtomicFile.h"

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <algorithm>
#include <cmath>
#include <span>
#include <array>
#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace py = pybind11;

namespace {

// A name of the control file without the blanks that pad it to 11
// characters, as UTF-8 (bytes of a code page become U+FFFD).
std::string pointName(const std::string& field) {
    const std::size_t end = field.find_last_not_of(' ');
    return nexal::utf8WithReplacement(
        end == std::string::npos ? std::string_view() : std::string_view(field).substr(0, end + 1));
}

// The columns of Result.points beyond the point table's
// (export/PointColumns.h): the changes by the adjustment, which the run has
// and the files do not (they hold no approximate coordinates).
struct RunColumn {
    const char* field;
    const char* meaning;
};
constexpr RunColumn kChangeColumns[] = {
    {"dx", "change of X by the adjustment: adjusted - approximate (m)"},
    {"dy", "change of Y (m)"},
    {"dz", "change of Z (m)"},
    {"dn", "the change north, in the local frame of the point (m)"},
    {"de", "the change east (m)"},
    {"dh", "the change in height (m)"}};

// The rows of Result.points, in control-file order, column by column: one
// vector per column of the point table (none for the name) and the changes.
struct PointColumns {
    std::vector<std::string> names;
    std::vector<std::vector<double>> table;  // pointColumns() order
    std::array<std::vector<double>, std::size(kChangeColumns)> changes;
};

struct GroupRecord {
    std::vector<std::string> points;  // the point, or the baseline's reference and end point
    std::array<double, 3> residuals{}, residualsLocal{};
    double testPrior = 0, testPosterior = 0;
    bool controlled = false, rejected = false;
    std::optional<nexal::GrossErrorRecord> grossError;
    std::string maxDpPoint;
};

struct SessionRecord {
    int number = 0;
    bool relative = false;
    std::vector<std::string> points;
    double omegaShare = 0, redundancyShare = 0, sigma = 0, factor = 0;
    std::vector<GroupRecord> groups;
};

// Qxx after the run: the solver back end the run handed over
// (RunOptions::keepCofactor), read block by block when asked. The dense
// solver gives every block; of the sparse one those inside its pattern are
// offered (every diagonal block, every pair of points observed in one
// session), no other: reading one outside would cost a solve per element.
class CofactorStore {
public:
    void keep(std::shared_ptr<const nexal::CofactorMatrix> q) { q_ = std::move(q); }

    // The pattern of a sparse solver, from the sessions of the run.
    void keepPattern(const nexal::NetworkInput& input) {
        const int points = static_cast<int>(input.points.size());
        for (const nexal::SessionData& session : input.sessions)
            for (int a = 0; a < session.pointCount; ++a)
                for (int b = a + 1; b < session.pointCount; ++b) {
                    const int k = session.pointIndex[static_cast<std::size_t>(a)] - 1;
                    const int l = session.pointIndex[static_cast<std::size_t>(b)] - 1;
                    if (k >= 0 && l >= 0 && k < points && l < points && k != l)
                        pairs_.push_back(key(std::min(k, l), std::max(k, l)));
                }
        std::sort(pairs_.begin(), pairs_.end());
        pairs_.erase(std::unique(pairs_.begin(), pairs_.end()), pairs_.end());
    }

    // Block (k, l) of 0-based points, row-major; false when not offered.
    bool block(int k, int l, std::array<double, 9>& out) const {
        if (!q_ || k < 0 || l < 0 || 3 * k >= q_->order() || 3 * l >= q_->order()) return false;
        if (!full() && k != l &&
            !std::binary_search(pairs_.begin(), pairs_.end(), key(std::min(k, l), std::max(k, l))))
            return false;
        std::array<double, 9> q{};  // column-major
        q_->block(k + 1, l + 1, q.data());
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c)
                out[static_cast<std::size_t>(3 * r + c)] = q[static_cast<std::size_t>(r + 3 * c)];
        return true;
    }

    bool full() const { return q_ && q_->hasAllRows(); }

private:
    static std::uint64_t key(int k, int l) {
        return (static_cast<std::uint64_t>(k) << 32) | static_cast<std::uint32_t>(l);
    }

    std::shared_ptr<const nexal::CofactorMatrix> q_;
    std::vector<std::uint64_t> pairs_;  // (k, l) with k < l, ascending
};

// What a completed run leaves for Python.
struct RunCapture {
    PointColumns points;
    std::optional<nexal::OutputCrs> crs;                // the map grid, when given
    std::optional<nexal::VarianceEstimate> variance;  // when estimated
    std::map<std::string, double> globalTest;
    bool accepted = true;
    int redundancy = 0;
    std::map<std::string, double> pointTestCritical;
    std::string solver;
    bool connected = true;
    std::vector<SessionRecord> sessions;
    CofactorStore cofactor;

    void take(const nexal::RunResults& results);

private:
    void takePoints(const nexal::RunResults& results);
};

// The point table as the CSV has it, to the bit: the same network read
// through the same column list; and the changes from the final coordinates.
void RunCapture::takePoints(const nexal::RunResults& results) {
    // The network the run's outputs were written from. One the map grid
    // cannot take (a network in a local Cartesian system has no longitude
    // and latitude for PROJ), on which the outputs would have failed and so
    // none were asked for, is taken without the grid.
    std::optional<nexal::RunOutputNetwork> withoutGrid;
    const nexal::RunOutputNetwork* run = nullptr;
    try {
        run = &results.outputNetwork();
    } catch (const nexal::OutputFileError&) {
        run = &withoutGrid.emplace(results.input, results.adjustment, results.analysis,
                                   results.cofactor);
    }
    const nexal::OutputNetwork& network = run->network();
    if (network.crs) crs = network.crs;
    const std::size_t np = network.points.size();
    const std::span<const nexal::PointColumn> columns = nexal::pointColumns();
    points.table.assign(columns.size(), std::vector<double>(np));
    for (std::size_t k = 0; k < np; ++k) {
        const nexal::OutputPoint& point = network.points[k];
        points.names.push_back(nexal::utf8WithReplacement(point.name));
        const nexal::PointColumnValues values = nexal::pointColumnValues(point);
        for (std::size_t c = 0; c < columns.size(); ++c)
            if (columns[c].value != nullptr) points.table[c][k] = columns[c].value(values);
    }

    // Final coordinates: a free network lists datum and non-datum points in
    // tables of their own; here every point sits at its control-file place.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    for (std::vector<double>& change : points.changes) change.assign(np, nan);
    for (const auto* table :
         {&results.finalCoordinates.points, &results.finalCoordinates.nonDatumPoints})
        for (const nexal::PointAccuracy& point : *table) {
            if (point.point < 1 || static_cast<std::size_t>(point.point) > np) continue;
            const std::size_t k = static_cast<std::size_t>(point.point - 1);
            for (std::size_t i = 0; i < 3; ++i) {
                points.changes[i][k] = point.change[i];
                points.changes[3 + i][k] = point.changeLocal[i];
            }
        }
}

void RunCapture::take(const nexal::RunResults& results) {
    const nexal::NetworkInput& input = results.input;
    const nexal::AdjustmentResult& adjustment = results.adjustment;
    const std::size_t np = input.points.size();

    globalTest = {{"omega", adjustment.residualSquareSum},
                  {"sigma0", adjustment.sigmaPrior},
                  {"s0", adjustment.sigmaPosterior},
                  {"test_value", adjustment.globalTestValue},
                  {"critical_value", adjustment.globalCriticalValue}};
    accepted = !adjustment.globalTestRejected();
    pointTestCritical = {{"prior", results.analysis.critical.prior},
                         {"post", results.analysis.critical.posterior}};
    redundancy = adjustment.redundancy;
    solver = nexal::solverKindName(adjustment.solver);
    connected = adjustment.connected;

    takePoints(results);
    if (results.varianceEstimate != nullptr) variance = *results.varianceEstimate;

    auto nameOf = [&](int point) {  // 1-based
        return point >= 1 && static_cast<std::size_t>(point) <= np
                   ? pointName(input.points[static_cast<std::size_t>(point - 1)].name)
                   : std::string();
    };
    for (const nexal::SessionAnalysisResult& analysed : results.analysis.sessions) {
        const nexal::SessionData& session =
            input.sessions[static_cast<std::size_t>(analysed.session - 1)];
        const nexal::SessionDesign design = nexal::sessionDesign(session);
        SessionRecord record;
        record.number = analysed.session;
        record.relative = analysed.relative;
        for (int j = 0; j < session.pointCount; ++j)
            record.points.push_back(pointName(session.pointNames[static_cast<std::size_t>(j)]));
        record.omegaShare = analysed.shares.omegaShare;
        record.redundancyShare = analysed.shares.redundancyShare;
        record.sigma = analysed.sigma;
        record.factor = session.accuracyFactor;
        for (std::size_t g = 0; g < analysed.groups.size(); ++g) {
            const nexal::GroupAnalysis& group = analysed.groups[g];
            GroupRecord out;
            if (analysed.relative) out.points.push_back(nameOf(design.reference));
            out.points.push_back(nameOf(design.point[g]));
            out.residuals = group.residuals;
            out.residualsLocal = group.residualsLocal;
            out.testPrior = group.test.testPrior;
            out.testPosterior = group.test.testPosterior;
            out.controlled = group.controlled;
            out.rejected = group.rejected;
            out.grossError = group.grossError;
            if (group.grossError) out.maxDpPoint = nameOf(group.grossError->effect.point);
            record.groups.push_back(std::move(out));
        }
        sessions.push_back(std::move(record));
    }
    if (!results.cofactor.hasAllRows()) cofactor.keepPattern(input);
}

py::array_t<double> vector3(const std::array<double, 3>& v) {
    py::array_t<double> out(3);
    std::copy(v.begin(), v.end(), out.mutable_data());
    return out;
}

py::dict groupDict(const GroupRecord& group) {
    py::dict out;
    out["points"] = group.points;
    out["residuals"] = vector3(group.residuals);
    out["residuals_local"] = vector3(group.residualsLocal);
    out["t_prior"] = group.testPrior;
    out["t_post"] = group.testPosterior;
    out["controlled"] = group.controlled;
    out["rejected"] = group.rejected;
    if (group.grossError) {
        const nexal::GrossErrorRecord& gross = *group.grossError;
        out["gross_error"] = vector3(gross.grossError);
        out["gross_error_local"] = vector3(gross.grossErrorLocal);
        out["max_dp"] = gross.effect.maxDisplacement;
        out["max_dp_point"] = group.maxDpPoint;
        out["max_dp_components"] = vector3(gross.effect.components);
        out["max_dp_local"] = vector3(gross.effectLocal);
    } else {
        for (const char* key : {"gross_error", "gross_error_local", "max_dp", "max_dp_point",
                                "max_dp_components", "max_dp_local"})
            out[key] = py::none();
    }
    return out;
}

py::dict sessionDict(const SessionRecord& session) {
    py::dict out;
    out["number"] = session.number;
    out["type"] = session.relative ? "relative" : "absolute";
    out["points"] = session.points;
    out["omega_share"] = session.omegaShare;
    out["redundancy_share"] = session.redundancyShare;
    out["sigma"] = session.sigma;
    out["factor"] = session.factor;
    py::list groups;
    for (const GroupRecord& group : session.groups) groups.append(groupDict(group));
    out["groups"] = groups;
    return out;
}

// The first Python exception raised inside an engine call (by a progress
// callable or a signal handler), kept until the call has returned and the
// GIL is held again, then raised.
class KeptPythonError {
public:
    void keep(py::error_already_set error) {
        if (!error_) error_.emplace(std::move(error));
    }
    void raise() {
        if (error_) {
            py::error_already_set error = std::move(*error_);
            error_.reset();
            throw error;
        }
    }

private:
    std::optional<py::error_already_set> error_;
};

// The Python side of a run: progress calls, the cancel question and the
// first exception raised by either.
class PythonRunControl final : public nexal::ProgressObserver {
public:
    explicit PythonRunControl(py::object progress) : progress_(std::move(progress)) {}

    void phase(const char* name) override {
        current_ = name;
        call(-1, -1);
    }
    void step(long done, long total) override { call(done, total); }

    // The engine's cancel question: Ctrl-C (the pending signal handlers)
    // or an earlier exception of the progress callable.
    static int askCancel(void* user) {
        auto* self = static_cast<PythonRunControl*>(user);
        if (self->cancelled_.load()) return 1;
        py::gil_scoped_acquire gil;
        if (PyErr_CheckSignals() != 0) self->keep(py::error_already_set());
        return self->cancelled_.load() ? 1 : 0;
    }

    // Raises the exception that cancelled the run, if any (GIL held).
    void raiseKept() { error_.raise(); }

private:
    // done = total = -1: the phase begins (the callable sees None, None).
    void call(long done, long total) {
        if (progress_.is_none() || cancelled_.load()) return;
        py::gil_scoped_acquire gil;
        try {
            if (done < 0)
                progress_(current_, py::none(), py::none());
            else
                progress_(current_, done, total);
        } catch (py::error_already_set& error) {
            keep(std::move(error));
        }
    }
    void keep(py::error_already_set error) {
        error_.keep(std::move(error));
        cancelled_.store(true);
    }

    py::object progress_;
    std::string current_;
    std::atomic<bool> cancelled_{false};
    KeptPythonError error_;
};

std::optional<nexal::SolverKind> solverKind(const std::string& solver) {
    if (solver == "auto") return std::nullopt;
    if (solver == "dense") return nexal::SolverKind::Dense;
    if (solver == "sparse") return nexal::SolverKind::Sparse;
    throw py::value_error("solver must be 'auto', 'dense' or 'sparse', not '" + solver + "'");
}

nexal::CofactorFile cofactorFile(const std::string& cofactor) {
    if (cofactor == "auto") return nexal::CofactorFile::Auto;
    if (cofactor == "full") return nexal::CofactorFile::Full;
    if (cofactor == "none") return nexal::CofactorFile::None;
    throw py::value_error("cofactor must be 'auto', 'full' or 'none', not '" + cofactor + "'");
}

nexal::SinexCovariance sinexCovariance(const std::string& covariance) {
    if (covariance == "auto") return nexal::SinexCovariance::Auto;
    if (covariance == "full") return nexal::SinexCovariance::Full;
    if (covariance == "blocks") return nexal::SinexCovariance::PointBlocks;
    throw py::value_error("sinex_covariance must be 'auto', 'full' or 'blocks', not '" +
                          covariance + "'");
}

const char* outcomeName(nexal::RunResult result) {
    switch (result) {
        case nexal::RunResult::Completed: return "completed";
        case nexal::RunResult::Stopped: return "stopped";
        case nexal::RunResult::InputFailed: return "input failure";
    }
    return "input failure";
}

// One run. Returns (outcome, message, capture): outcome "completed" (the
// message is the run's note, capture the results), "stopped" or "input
// failure" (the message as the command line prints it, capture None).
// Messages are the engine's bytes (paths as given, the German texts of the
// stop messages in code page 437); the package decodes them.
// `files` names the further files of a run: the outputs (plot, geojson,
// csv, sinex, results, gpkg), centring_file, variance_report and write_control.
py::tuple run(const std::string& control, const std::string& report, const std::string& solver,
              const std::string& cofactor, const std::map<std::string, std::string>& files,
              const std::string& sinex_covariance, std::pair<double, double> centring,
              const std::string& variance_components, int threads, py::object progress,
              bool phase_times, bool reference_kernels, const std::string& output_fault,
              const std::string& frame, double epoch, const std::string& crs,
              const std::string& crs_frame, int max_session_points,
              const std::string& output_pairs) {
    for (const auto& [path, what] : {std::pair{&control, "control-file"}, {&report, "report-file"}})
        if (std::string problem = nexal::runPathProblem(*path, what); !problem.empty())
            return py::make_tuple("input failure", py::bytes(problem), py::none());
    if (std::string missing = nexal::missingControlFile(control); !missing.empty())
        return py::make_tuple("input failure", py::bytes(missing), py::none());

    nexal::RunOptions options;
    options.solver = solverKind(solver);
    options.cofactorFile = cofactorFile(cofactor);
    // The module is an entry point: the environment's switches join the
    // arguments here (an argument that is set stays set).
    const nexal::EnvironmentSwitches switches = nexal::readEnvironmentSwitches();
    options.phaseTimes = phase_times || switches.phaseTimes;
    options.referenceKernels = reference_kernels || switches.referenceKernels;
    const std::map<std::string, std::string*> named = {
        {"plot", &options.outputs.plot},
        {"geojson", &options.outputs.geojson},
        {"csv", &options.outputs.csv},
        {"sinex", &options.outputs.sinex},
        {"results", &options.outputs.results},
        {"gpkg", &options.outputs.gpkg},
        {"centring_file", &options.centringFile},
        {"variance_report", &options.varianceReport},
        {"write_control", &options.writeControl}};
    for (const auto& [kind, path] : files) {
        const auto found = named.find(kind);
        if (found == named.end()) throw py::value_error("unknown file '" + kind + "'");
        *found->second = path;
    }
    options.centring = {centring.first, centring.second};
    options.varianceComponents = variance_components;
    options.threads = threads;
    options.outputFaultPlan = output_fault.empty() ? switches.outputFaultPlan : output_fault;
    options.outputs.sinexCovariance = sinexCovariance(sinex_covariance);
    options.crs.frame = frame;
    options.crs.epoch = epoch;  // NaN: none
    options.crs.crs = crs;
    options.crs.crsFrame = crs_frame;
    if (max_session_points > 0) options.maxSessionPoints = max_session_points;
    try {
        options.outputs.pairs = nexal::parsePairSelection(output_pairs);
    } catch (const std::invalid_argument&) {
        throw py::value_error("output_pairs must be 'all', 'rejected', 'none' or None, not '" +
                              output_pairs + "'");
    }

    PythonRunControl control_(std::move(progress));
    options.progress = &control_;
    options.cancelQuery = &PythonRunControl::askCancel;
    options.cancelUser = &control_;
    auto capture = std::make_unique<RunCapture>();
    options.inspect = [&](const nexal::RunResults& results) { capture->take(results); };
    options.keepCofactor = [&](std::shared_ptr<const nexal::CofactorMatrix> q) {
        capture->cofactor.keep(std::move(q));
    };

    // A run started from the progress callable of a run would wait for
    // itself below.
    thread_local bool insideRun = false;
    if (insideRun)
        throw std::runtime_error(
            "nexal.run cannot be called from inside a run's progress callable");
    insideRun = true;
    struct Leave {
        bool& flag;
        ~Leave() { flag = false; }
    } leave{insideRun};

    const std::string text = nexal::runArgumentText(control, report);
    nexal::RunOutcome outcome;
    {
        py::gil_scoped_release release;
        // One run at a time in the process, as for the C entries: a run
        // from a second thread waits here (without the GIL) for the first.
        static std::mutex oneRun;
        const std::lock_guard<std::mutex> lock(oneRun);
        outcome = nexal::runComputation(text.data(), static_cast<int>(text.size()), options);
    }
    control_.raiseKept();
    if (outcome.result != nexal::RunResult::Completed)
        return py::make_tuple(outcomeName(outcome.result), py::bytes(outcome.message), py::none());
    return py::make_tuple(outcomeName(outcome.result), py::bytes(outcome.note),
                          py::cast(std::move(capture), py::return_value_policy::take_ownership));
}

py::array_t<double> doubles(const std::vector<double>& values) {
    py::array_t<double> out(static_cast<py::ssize_t>(values.size()));
    std::copy(values.begin(), values.end(), out.mutable_data());
    return out;
}

// Result.points column by column, keyed by field; the package makes the
// structured array with the numpy types of pointFields.
py::dict pointColumns(const RunCapture& capture) {
    py::dict out;
    out["name"] = capture.points.names;
    const std::span<const nexal::PointColumn> columns = nexal::pointColumns();
    for (std::size_t c = 0; c < columns.size(); ++c)
        if (columns[c].type != nexal::ColumnType::Text)
            out[py::str(std::string(columns[c].field))] = doubles(capture.points.table[c]);
    for (std::size_t c = 0; c < std::size(kChangeColumns); ++c)
        out[kChangeColumns[c].field] = doubles(capture.points.changes[c]);
    return out;
}

// The fields of Result.points as (field, numpy type, meaning with unit,
// source): the point table's columns in their order ("point",
// "geographic" or "grid", and the name of the column in the files), then
// the run's own ("run", None).
py::list pointFields() {
    py::list out;
    for (const nexal::PointColumn& column : nexal::pointColumns()) {
        const char* type = column.type == nexal::ColumnType::Text      ? "U11"
                           : column.type == nexal::ColumnType::Integer ? "i4"
                           : column.type == nexal::ColumnType::Flag    ? "?"
                                                                       : "f8";
        std::string meaning(column.meaning);
        if (!column.unit.empty()) meaning += " (" + std::string(column.unit) + ")";
        const char* part = column.part == nexal::ColumnPart::Grid         ? "grid"
                           : column.part == nexal::ColumnPart::Geographic ? "geographic"
                                                                          : "point";
        out.append(py::make_tuple(std::string(column.field), type, meaning, part,
                                  std::string(column.name)));
    }
    for (const RunColumn& column : kChangeColumns)
        out.append(py::make_tuple(column.field, "f8", column.meaning, "run", py::none()));
    return out;
}

py::object crsDict(const RunCapture& capture) {
    if (!capture.crs) return py::none();
    const nexal::OutputCrs& crs = *capture.crs;
    py::dict out;
    out["crs"] = crs.crs;
    out["crs_name"] = crs.crsName;
    out["frame"] = crs.frame;
    out["epoch"] = std::isnan(crs.epoch) ? py::object(py::none()) : py::float_(crs.epoch);
    out["operation"] = crs.operation;
    out["operation_accuracy"] = std::isnan(crs.operationAccuracy)
                                    ? py::object(py::none())
                                    : py::float_(crs.operationAccuracy);
    return out;
}

// The variance components as the table of --variance-report has them
// (export/VarianceReportCsv.h), one dict per group; None when none were
// estimated.
py::object varianceDict(const RunCapture& capture) {
    if (!capture.variance) return py::none();
    const nexal::VarianceEstimate& estimate = *capture.variance;
    py::list groups;
    for (const nexal::VarianceGroupResult& group : estimate.groups) {
        py::dict out;
        out["name"] = nexal::utf8WithReplacement(group.group.name);
        out["sessions"] = group.group.sessions;
        out["observations"] = group.observations;
        out["redundancy"] = group.redundancy;
        out["omega"] = group.omega;
        out["factor"] = group.factor;
        out["accuracy_factor_multiplier"] = std::sqrt(group.factor);
        out["no_redundancy"] = group.noRedundancy;
        groups.append(out);
    }
    py::dict out;
    out["groups"] = groups;
    out["iterations"] = estimate.iterations;
    out["converged"] = estimate.converged;
    out["joined_rest"] = estimate.joinedRest;
    return out;
}

// The entries over command-line words with a progress callback
// (NEXALImportSinexFiles, NEXALCombine).
using WordsEntry = NEXALStatus (*)(int, const char* const*, NEXALImportProgressCallback, void*);

// `entry` (NEXALImportSinexFiles with the words of the nexal-sinex command
// line, NEXALCombine with those of nexal-combine); returns (completed,
// message). `progress` (None or callable(file, count,
// path)) is called with the GIL before each file, and the pending signal
// handlers run there: its first exception, or Ctrl-C's KeyboardInterrupt,
// stops the import (nothing is left behind) and is raised again once the
// import has ended.
py::tuple callWordsEntry(WordsEntry entry, const std::vector<std::string>& words, py::object progress) {
    std::vector<const char*> argv;
    for (const std::string& word : words) argv.push_back(word.c_str());
    std::string message;
    struct Control {
        py::object progress;
        KeptPythonError error;
    } control{std::move(progress), {}};
    auto onFile = [](void* user, int file, int count, const char* path) -> int {
        auto* self = static_cast<Control*>(user);
        py::gil_scoped_acquire gil;
        try {
            if (PyErr_CheckSignals() != 0) throw py::error_already_set();
            if (!self->progress.is_none())
                self->progress(file, count,
                               py::reinterpret_steal<py::str>(PyUnicode_DecodeFSDefault(path)));
        } catch (py::error_already_set& error) {
            self->error.keep(std::move(error));
            return 1;
        }
        return 0;
    };
    NEXALStatus outcome = NEXAL_COMPLETED;
    {
        py::gil_scoped_release release;
        outcome = entry(static_cast<int>(argv.size()), argv.data(), onFile, &control);
        message = nexal::wholeEntryMessage();
    }
    control.error.raise();
    return py::make_tuple(outcome == NEXAL_COMPLETED, py::bytes(message));
}

// NEXALWriteResultOutput; returns the failure message, empty when written.
py::bytes writeOutput(const std::string& geojson, const std::string& kind,
                      const std::string& path) {
    static const std::map<std::string, int> kinds = {{"svg", NEXAL_OUTPUT_SVG},
                                                     {"png", NEXAL_OUTPUT_PNG},
                                                     {"pdf", NEXAL_OUTPUT_PDF},
                                                     {"geojson", NEXAL_OUTPUT_GEOJSON},
                                                     {"csv", NEXAL_OUTPUT_CSV}};
    const auto found = kinds.find(kind);
    if (found == kinds.end())
        throw py::value_error("kind must be 'svg', 'png', 'pdf', 'geojson' or 'csv', not '" + kind +
                              "'");
    std::string message;
    {
        py::gil_scoped_release release;
        NEXALWriteResultOutput(geojson.c_str(), found->second, path.c_str());
        message = nexal::wholeEntryMessage();
    }
    return py::bytes(message);
}

}  // namespace

PYBIND11_MODULE(_nexal, m) {
    m.doc() = "The engine of nexal: use the package nexal (run, import_sinex, combine, write_output).";
    // The version of the engine linked in, the one the library and the
    // programs of this build report (nexal_version.h).
    m.attr("__version__") = NEXAL_VERSION_STRING;

    py::class_<RunCapture>(m, "RunCapture")
        .def("point_columns", &pointColumns)
        .def("crs", &crsDict)
        .def("variance_components", &varianceDict)
        .def_readonly("global_test", &RunCapture::globalTest)
        .def_readonly("accepted", &RunCapture::accepted)
        .def_readonly("redundancy", &RunCapture::redundancy)
        .def_readonly("point_test_critical", &RunCapture::pointTestCritical)
        .def_readonly("solver", &RunCapture::solver)
        .def_readonly("connected", &RunCapture::connected)
        .def("sessions",
             [](const RunCapture& capture) {
                 py::list out;
                 for (const SessionRecord& session : capture.sessions)
                     out.append(sessionDict(session));
                 return out;
             })
        .def("cofactor_block", [](const RunCapture& capture, int k, int l) -> py::object {
            std::array<double, 9> block{};
            if (!capture.cofactor.block(k, l, block)) return py::none();
            py::array_t<double> out({3, 3});
            std::copy(block.begin(), block.end(), out.mutable_data());
            return out;
        });

    m.def("point_fields", &pointFields);
    m.def("run", &run, py::arg("control"), py::arg("report"), py::arg("solver"),
          py::arg("cofactor"), py::arg("files"), py::arg("sinex_covariance"), py::arg("centring"),
          py::arg("variance_components"), py::arg("threads"), py::arg("progress"),
          py::arg("phase_times"), py::arg("reference_kernels"), py::arg("output_fault"),
          py::arg("frame"), py::arg("epoch"), py::arg("crs"), py::arg("crs_frame"),
          py::arg("max_session_points"), py::arg("output_pairs"));
    m.def(
        "import_sinex",
        [](const std::vector<std::string>& words, py::object progress) {
            return callWordsEntry(NEXALImportSinexFiles, words, std::move(progress));
        },
        py::arg("words"), py::arg("progress"));
    m.def(
        "combine",
        [](const std::vector<std::string>& words, py::object progress) {
            return callWordsEntry(NEXALCombine, words, std::move(progress));
        },
        py::arg("words"), py::arg("progress"));
    m.def("write_output", &writeOutput, py::arg("geojson"), py::arg("kind"), py::arg("path"));
}
