// The command line of nexal and nexal-mpi (CommandLine.h).
#include "CommandLine.h"

#include "run/EnvironmentSwitches.h"
#include "run/RunPaths.h"
#include "run/WholeMessage.h"

#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <limits>
#include <signal.h>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

// The three exit codes that the usage text lists. Every return path of parseAndRun and
// runCommandLine ends with one of them.
constexpr int kExitCompleted = 0;
constexpr int kExitStopped = 1;
constexpr int kExitInput = 2;

// --help prints this text to standard output and ends with code 0. It goes to standard error after
// an unknown option, or when the number of paths is not two, and the run then ends with code 2.
const char* const kUsage =
    "usage: nexal [options] CONTROL.EIN REPORT.AUS\n"
    "\n"
    "Adjusts the GPS network described by the control file CONTROL.EIN and\n"
    "writes the report REPORT.AUS and the exchange files CONTROL.EINNEXAL.TRV\n"
    "and CONTROL.EINNEXAL.KOV. Relative paths inside the control file resolve\n"
    "against the current working directory.\n"
    "\n"
    "  --progress          show the phase and the work done on standard error\n"
    "                      (the default when standard error is a terminal)\n"
    "  --quiet             show no progress\n"
    "  --solver KIND       auto (default: dense up to 2000 network points, sparse\n"
    "                      above), dense or sparse\n"
    "  --cofactor WHICH    NEXAL.KOV: auto (default: written when the solver keeps\n"
    "                      the full matrix, i.e. the dense one), full (takes the\n"
    "                      dense solver) or none; a KOV left out is said on\n"
    "                      standard error and an earlier one removed\n"
    "  --threads N         threads of the per-session phases (reading, equations,\n"
    "                      analysis) and the KOV writer:\n"
    "                      auto (default: one per core, at most 4) or 1 to 4; the\n"
    "                      report is the same for any number\n"
    "  --plot FILE         network plot with error ellipses (.svg, .png or .pdf)\n"
    "  --geojson FILE      points and baselines as GeoJSON (RFC 7946)\n"
    "  --csv FILE          point table as CSV\n"
    "  --sinex FILE        the adjusted network as SINEX 2.02\n"
    "  --results FILE      the results file of the results window (binary)\n"
    "  --gpkg FILE         points and pairs as a GeoPackage (layers points and\n"
    "                      pairs, spatial indexes; the GeoJSON's attributes)\n"
    "  --output-pairs WHICH\n"
    "                      the pairs of points observed together in the GeoJSON\n"
    "                      and GeoPackage: all, rejected (the rejected\n"
    "                      baselines) or none; by default all up to 250000\n"
    "                      pairs, above that only the rejected ones (said on\n"
    "                      standard error)\n"
    "  --sinex-covariance WHICH\n"
    "                      covariance in the SINEX file: auto (default: the full\n"
    "                      lower triangle when the solver keeps the full matrix\n"
    "                      and the network has at most 1000 points, else the\n"
    "                      3x3 block of each point), full or blocks\n"
    "  --max-session-points N\n"
    "                      points a session may hold (default 50, at most\n"
    "                      10000); a larger session stops the run\n"
    "  --centring H,V      centring and antenna-height errors of every set-up:\n"
    "                      horizontal and vertical standard deviation in metres,\n"
    "                      added to each session's covariance\n"
    "  --centring-file FILE\n"
    "                      the same per point (name in columns 1-11, then H and\n"
    "                      V), overriding --centring\n"
    "  --variance-components MODE\n"
    "                      estimate a variance factor per group of sessions: all,\n"
    "                      type (absolute, relative), session, or a group file\n"
    "                      (a line per group: name, session numbers); the report\n"
    "                      is that of the final iteration\n"
    "  --variance-report FILE.csv\n"
    "                      the estimated factors per group as CSV\n"
    "  --write-control OUT.EIN\n"
    "                      the control file with the estimated accuracy factors\n"
    "  --frame NAME        the geocentric frame of the sessions' coordinates as\n"
    "                      PROJ names it (ITRF2014, ITRF2020, ETRF2000, GDA2020,\n"
    "                      EPSG:7789); without it, the datum of --crs\n"
    "  --epoch YEAR        decimal year of the coordinates (needed for a dynamic\n"
    "                      frame such as ITRF2014)\n"
    "  --crs CRS           add easting, northing and the CRS's height with their\n"
    "                      sigmas and ellipses to the CSV and GeoJSON: a projected\n"
    "                      CRS (EPSG:25832) or a compound one (EPSG:25832+5773,\n"
    "                      heights above the EGM96 geoid); the report is unchanged\n"
    "  --crs-frame NAME    the realization of the datum ensemble of --crs that\n"
    "                      the coordinates are to be on (ETRF2000 for ETRS89 in\n"
    "                      Germany): PROJ transforms between frames, not into\n"
    "                      an ensemble\n"
    "  --help              this text\n"
    "  --version           the program version\n"
    "\n"
    "Exit codes: 0 completed, 1 stopped by a stop condition of the computation\n"
    "or cancelled (SIGINT, SIGTERM), 2 input failure or usage error. The stop\n"
    "message or the input failure is written to standard error. Output files\n"
    "other than the report are complete or absent: a failed or cancelled run\n"
    "leaves the previous file in place. An output that cannot be written (a bad\n"
    "path, a network in a local Cartesian system for GeoJSON or SINEX) is an\n"
    "input failure after the report and the exchange files are complete.\n"
    "\n"
    "Example: nexal --plot NET.png --geojson NET.geojson --csv NET.csv \\\n"
    "               --sinex NET.SNX NET.EIN NET.AUS\n";

// The progress callback handed to the engine. A negative `done` means the phase carries no count.
// Phases with one of three prefixes are printed as lasting lines that end in a newline. Any other
// phase, with or without a count, overwrites the current line in place: "\r\033[K" returns to the
// start of the line and erases it.
void showProgress(void* /*user*/, const char* phase, long done, long total) {
    // The run names its solver as a phase "solver: ...", its map grid as
    // "crs: ...", and an estimation its factors after each iteration: kept
    // as lines.
    if (done < 0 && (std::strncmp(phase, "solver: ", 8) == 0 ||
                     std::strncmp(phase, "crs: ", 5) == 0 ||
                     std::strncmp(phase, "variance factors ", 17) == 0))
        std::fprintf(stderr, "\r\033[Knexal %s\n", phase);
    else if (done < 0)
        std::fprintf(stderr, "\r\033[K%s", phase);
    else
        std::fprintf(stderr, "\r\033[K%s: %ld / %ld", phase, done, total);
    // The in-place lines end without a newline, so the flush makes them appear now rather than
    // when the next newline arrives.
    std::fflush(stderr);
}

// runPathProblem returns an empty string for an acceptable path and a complete sentence otherwise.
// That sentence is printed behind the program's prefix.
bool checkPath(const std::string& path, const char* what) {
    const std::string problem = nexal::runPathProblem(path, what);
    if (problem.empty()) return true;
    std::fprintf(stderr, "nexal: %s\n", problem.c_str());
    return false;
}

// Set by SIGINT and SIGTERM; the engine asks for it between phases and
// sessions and while it writes the exchange files. A lock-free atomic is
// safe to store from a signal handler.
std::atomic<bool> cancelRequested{false};
// The build fails where a lock-free atomic<bool> is unavailable, which keeps the store in
// requestCancel usable from a signal handler.
static_assert(std::atomic<bool>::is_always_lock_free);

// The cancel callback handed to the engine: 1 once SIGINT or SIGTERM has arrived, else 0. It only
// reads the flag and never clears it.
int askCancel(void* /*user*/) {
    return cancelRequested.load() ? 1 : 0;
}

// SIGINT and SIGTERM end the run like a stop: the engine finishes the
// current step, removes its temporary files and keeps the report written so
// far. SA_RESETHAND: a second signal ends the process at once.
void installCancelHandlers(void (*handler)(int)) {
    // Value-initialised, so every field not set below is zero.
    struct sigaction action {};
    // With no handler given, requestCancel is used. It is declared in CommandLine.h, so it can be
    // named here before its definition further down.
    action.sa_handler = handler != nullptr ? handler : requestCancel;
    // An empty mask blocks no other signal while the handler runs.
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESETHAND;
    // SIGINT and SIGTERM share the same action, so either one sets the same flag.
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

// A usage error found while the command line is parsed: the text for
// standard error; the run ends with kExitInput. Thrown, not exited on, so
// that the caller finishes its own work (nexal-mpi stops its worker
// processes).
struct UsageError {
    // Already complete with the "nexal: " prefix and a trailing newline; runCommandLine prints it
    // unchanged.
    std::string message;
};

// The value of an option that takes one ("--plot FILE" or "--plot=FILE").
// Throws UsageError when the option is the last argument.
bool optionValue(int argc, char** argv, int& i, const std::string& name, std::string& value) {
    // Matches either form: "--plot=a.svg" gives "a.svg" without moving `i`, and "--plot a.svg"
    // gives "a.svg" after advancing `i` past the value. A longer option that begins with the same
    // letters does not match: "--crs-frame=X" neither starts with "--crs=" nor equals "--crs".
    // Because of this, --crs and --crs-frame, and likewise --centring and --centring-file, can be
    // tested in either order.
    const std::string arg = argv[i];
    if (arg.rfind(name + "=", 0) == 0) {
        value = arg.substr(name.size() + 1);
        return true;
    }
    if (arg != name) return false;
    // Thrown rather than returned, because a false return means "not this option" to the caller.
    if (i + 1 >= argc) throw UsageError{"nexal: the option " + name + " needs a value\n"};
    value = argv[++i];
    return true;
}

// "H,V": two finite numbers >= 0 (metres) separated by a comma.
bool setupAccuracy(const std::string& value, double& horizontal, double& vertical) {
    // Splits at the first comma. "0.002,0.005" gives 0.002 and 0.005. "1,2,3" fails, because
    // strtod stops at the second comma and `end` does not reach the end of "2,3".
    const std::size_t comma = value.find(',');
    auto number = [](const std::string& text, double& result) {
        // Blanks are refused here because strtod would skip leading ones; "0.002, 0.005" is
        // therefore rejected.
        if (text.empty() || text.find_first_of(" \t") != std::string::npos) return false;
        char* end = nullptr;
        errno = 0;
        result = std::strtod(text.c_str(), &end);
        // The whole text must be consumed, and the value must be finite and non-negative. errno
        // catches values strtod reports as out of range.
        return end == text.c_str() + text.size() && errno == 0 && std::isfinite(result) &&
               result >= 0.0;
    };
    if (comma == std::string::npos || !number(value.substr(0, comma), horizontal) ||
        !number(value.substr(comma + 1), vertical)) {
        std::fprintf(stderr,
                     "nexal: --centring '%s' is not H,V (two standard deviations in metres, "
                     ">= 0)\n",
                     value.c_str());
        return false;
    }
    return true;
}

// Exact, case-sensitive comparison against each name in turn. "Dense" is rejected, and `result`
// keeps its earlier value on failure.
bool choice(const std::string& option, const std::string& value,
            std::initializer_list<std::pair<const char*, int>> choices, int& result) {
    for (const auto& [name, code] : choices)
        if (value == name) {
            result = code;
            return true;
        }
    std::fprintf(stderr, "nexal: %s '%s' is not one of the choices (see --help)\n", option.c_str(),
                 value.c_str());
    return false;
}

// A whole decimal number of 1 .. INT_MAX.
bool positiveCount(const std::string& text, int& value) {
    // Digits only, so a sign, blanks or an empty text are refused before strtoll sees them. "0"
    // fails the lower bound. "3000000000" exceeds INT_MAX. A longer run of digits makes strtoll
    // set errno.
    if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos) return false;
    errno = 0;
    const long long parsed = std::strtoll(text.c_str(), nullptr, 10);
    if (errno != 0 || parsed < 1 || parsed > std::numeric_limits<int>::max()) return false;
    value = static_cast<int>(parsed);
    return true;
}

// The stop message, then each further line of the engine's message (what
// would let the run go on) on a line of its own.
void printStop(const std::string& message) {
    // With no newline, `end` is npos: the whole message is printed, and the loop below does not
    // run. An empty message prints "(no message)".
    const std::size_t end = message.find('\n');
    std::fprintf(stderr, "nexal: the computation stopped: %s\n",
                 message.empty() ? "(no message)" : message.substr(0, end).c_str());
    // `start` is always the position of a newline. Tracing "A\nB\nC": the first line prints "A",
    // then "B" (start 1, next 3), then "C" (start 3, next npos). The loop ends when no further
    // newline is found.
    for (std::size_t start = end; start != std::string::npos;) {
        const std::size_t next = message.find('\n', start + 1);
        std::fprintf(stderr, "nexal: %s\n", message.substr(start + 1, next - start - 1).c_str());
        start = next;
    }
}

} // namespace

// A single atomic store and nothing else, matching the async-signal-safe promise in the header.
extern "C" void requestCancel(int /*signal*/) {
    cancelRequested.store(true);
}

namespace {

// Options and paths are read in one pass and checked, then everything is packed into one
// NEXALRunRequest. After the single run, its outcome becomes an exit code. The strings whose
// c_str() the request carries are locals of this function, so the pointers stay valid through the
// call to `run`. Any option left out stays at its default: an empty path, zero, or the
// AUTO/DEFAULT constant.
int parseAndRun(int argc, char** argv, const RunEntry& run, void (*signalHandler)(int)) {
    std::vector<std::string> paths;
    int progress = -1;  // -1: decide by the terminal
    int solver = NEXAL_SOLVER_AUTO;
    int cofactorFile = NEXAL_COFACTOR_AUTO;
    int sinexCovariance = NEXAL_SINEX_COVARIANCE_AUTO;
    int maxSessionPoints = 0;  // 0: the engine's default
    // 0 is what "--threads auto" maps to below.
    int threads = 0;
    std::string plotPath, geojsonPath, csvPath, sinexPath, resultsPath, gpkgPath;
    int outputPairs = NEXAL_OUTPUT_PAIRS_DEFAULT;
    double centringHorizontal = 0.0;
    double centringVertical = 0.0;
    std::string centringFile, varianceComponents, varianceReport, writeControl;
    std::string frame, epochText, crs, crsFrame;
    // Set by "--". From then on, every argument is a path, including ones that begin with '-'.
    bool onlyPaths = false;
    // The order of the tests matters. onlyPaths comes first, so nothing after "--" is taken as an
    // option. An argument that matches no option but starts with '-' is reported as unknown before
    // the final branch would treat it as a path.
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        std::string value;
        if (onlyPaths) {
            paths.push_back(arg);
        } else if (arg == "--help" || arg == "-h") {
            std::fputs(kUsage, stdout);
            return kExitCompleted;
        } else if (arg == "--version") {
            std::printf("nexal %s (3-D adjustment of GPS session networks)\n",
                        NEXAL_VERSION_STRING);
            return kExitCompleted;
        } else if (arg == "--progress") {
            progress = 1;
        } else if (arg == "--quiet") {
            progress = 0;
        } else if (optionValue(argc, argv, i, "--solver", value)) {
            if (!choice("--solver", value,
                        {{"auto", NEXAL_SOLVER_AUTO}, {"dense", NEXAL_SOLVER_DENSE},
                         {"sparse", NEXAL_SOLVER_SPARSE}},
                        solver))
                return kExitInput;
        } else if (optionValue(argc, argv, i, "--cofactor", value)) {
            if (!choice("--cofactor", value,
                        {{"auto", NEXAL_COFACTOR_AUTO}, {"full", NEXAL_COFACTOR_FULL},
                         {"none", NEXAL_COFACTOR_NONE}},
                        cofactorFile))
                return kExitInput;
        } else if (optionValue(argc, argv, i, "--threads", value)) {
            if (!choice("--threads", value, {{"auto", 0}, {"1", 1}, {"2", 2}, {"3", 3}, {"4", 4}},
                        threads))
                return kExitInput;
        } else if (optionValue(argc, argv, i, "--sinex-covariance", value)) {
            if (!choice("--sinex-covariance", value,
                        {{"auto", NEXAL_SINEX_COVARIANCE_AUTO},
                         {"full", NEXAL_SINEX_COVARIANCE_FULL},
                         {"blocks", NEXAL_SINEX_COVARIANCE_BLOCKS}},
                        sinexCovariance))
                return kExitInput;
        } else if (optionValue(argc, argv, i, "--output-pairs", value)) {
            if (!choice("--output-pairs", value,
                        {{"all", NEXAL_OUTPUT_PAIRS_ALL},
                         {"rejected", NEXAL_OUTPUT_PAIRS_REJECTED},
                         {"none", NEXAL_OUTPUT_PAIRS_NONE}},
                        outputPairs))
                return kExitInput;
        } else if (optionValue(argc, argv, i, "--frame", frame) ||
                   optionValue(argc, argv, i, "--epoch", epochText) ||
                   optionValue(argc, argv, i, "--crs", crs) ||
                   optionValue(argc, argv, i, "--crs-frame", crsFrame)) {
        } else if (optionValue(argc, argv, i, "--max-session-points", value)) {
            // "--max-session-points 0" and "-5" both fail here, since only digits of value 1 ..
            // INT_MAX pass.
            if (!positiveCount(value, maxSessionPoints)) {
                std::fprintf(stderr, "nexal: --max-session-points '%s' is not a positive number\n",
                             value.c_str());
                return kExitInput;
            }
        } else if (optionValue(argc, argv, i, "--centring", value)) {
            if (!setupAccuracy(value, centringHorizontal, centringVertical)) return kExitInput;
        } else if (optionValue(argc, argv, i, "--variance-components", varianceComponents)) {
            // Catches "--variance-components=" and an empty separate value. Neither names a mode
            // or a file.
            if (varianceComponents.empty()) {
                std::fputs("nexal: --variance-components needs all, type, session or a group "
                           "file\n",
                           stderr);
                return kExitInput;
            }
        } else if (optionValue(argc, argv, i, "--centring-file", centringFile) ||
                   optionValue(argc, argv, i, "--variance-report", varianceReport) ||
                   optionValue(argc, argv, i, "--write-control", writeControl) ||
                   optionValue(argc, argv, i, "--plot", plotPath) ||
                   optionValue(argc, argv, i, "--geojson", geojsonPath) ||
                   optionValue(argc, argv, i, "--csv", csvPath) ||
                   optionValue(argc, argv, i, "--sinex", sinexPath) ||
                   optionValue(argc, argv, i, "--results", resultsPath) ||
                   optionValue(argc, argv, i, "--gpkg", gpkgPath)) {
        } else if (arg == "--") {
            onlyPaths = true;
        } else if (arg.size() > 1 && arg[0] == '-') {
            std::fprintf(stderr, "nexal: unknown option '%s'\n\n%s", arg.c_str(), kUsage);
            return kExitInput;
        } else {
            paths.push_back(arg);
        }
    }
    // Exactly CONTROL and REPORT; one, three or no paths print the usage and end with code 2.
    if (paths.size() != 2) {
        std::fputs(kUsage, stderr);
        return kExitInput;
    }
    if (!checkPath(paths[0], "control-file") || !checkPath(paths[1], "report-file"))
        return kExitInput;
    // A value taken from the next word can itself be an option. In "--plot --csv x", "--csv"
    // becomes the plot path. This rejects any of these ten values that begins with '-'. The
    // --frame, --epoch, --crs and --crs-frame values are not checked by this loop.
    for (const auto& [option, path] : {std::pair<const char*, const std::string*>{"--plot", &plotPath},
                                       {"--geojson", &geojsonPath},
                                       {"--csv", &csvPath},
                                       {"--sinex", &sinexPath},
                                       {"--results", &resultsPath},
                                       {"--gpkg", &gpkgPath},
                                       {"--centring-file", &centringFile},
                                       {"--variance-components", &varianceComponents},
                                       {"--variance-report", &varianceReport},
                                       {"--write-control", &writeControl}})
        if (!path->empty() && (*path)[0] == '-') {
            std::fprintf(stderr, "nexal: the value of %s looks like an option: '%s'\n", option,
                         path->c_str());
            return kExitInput;
        }
    // 0.0 stands for "no epoch" in the request, so an explicit zero cannot be accepted.
    double epoch = 0.0;  // none
    if (!epochText.empty()) {
        char* end = nullptr;
        epoch = std::strtod(epochText.c_str(), &end);
        // Requires at least one character converted and nothing left over. "2015.5" passes, while
        // "2015x" and "" fail. The negated comparison is true both for 0 and for NaN, so both are
        // refused.
        if (end == epochText.c_str() || *end != '\0' || !(epoch != 0.0)) {
            std::fprintf(stderr, "nexal: --epoch '%s' is not a decimal year\n", epochText.c_str());
            return kExitInput;
        }
    }
    // Done before any handler is installed and before the run. A missing control file is reported
    // as an input failure with code 2.
    if (const std::string missing = nexal::missingControlFile(paths[0]); !missing.empty()) {
        std::fprintf(stderr, "nexal: input failure: %s\n", missing.c_str());
        return kExitInput;
    }
    // Only decided now, so when --progress and --quiet both appear, the later one wins. With
    // neither, the bar is shown only when standard error is a terminal.
    if (progress < 0) progress = isatty(STDERR_FILENO) ? 1 : 0;
    // Installed only after every check has passed. Before this point, SIGINT and SIGTERM keep
    // their ordinary effect.
    installCancelHandlers(signalHandler);

    const std::string text = nexal::runArgumentText(paths[0], paths[1]);
    const nexal::EnvironmentSwitches switches = nexal::readEnvironmentSwitches();
    NEXALRunRequest request{};
    // Set to the size of the struct this program was built with, so the entry can tell which
    // fields the request carries.
    request.structSize = sizeof request;
    request.text = text.data();
    request.length = static_cast<int>(text.size());
    request.progress = progress ? showProgress : nullptr;
    request.cancel = askCancel;
    request.solver = solver;
    request.cofactorFile = cofactorFile;
    // Options that were not given pass an empty string here, never a null pointer.
    request.plotPath = plotPath.c_str();
    request.geojsonPath = geojsonPath.c_str();
    request.csvPath = csvPath.c_str();
    request.sinexPath = sinexPath.c_str();
    request.resultsPath = resultsPath.c_str();
    request.gpkgPath = gpkgPath.c_str();
    request.outputPairs = outputPairs;
    request.sinexCovariance = sinexCovariance;
    request.maxSessionPoints = maxSessionPoints;
    request.centringHorizontal = centringHorizontal;
    request.centringVertical = centringVertical;
    request.centringFile = centringFile.c_str();
    request.varianceComponents = varianceComponents.c_str();
    request.varianceReportPath = varianceReport.c_str();
    request.writeControlPath = writeControl.c_str();
    request.threads = threads;
    request.frame = frame.c_str();
    request.epoch = epoch;
    request.crs = crs.c_str();
    request.crsFrame = crsFrame.c_str();
    request.phaseTimes = switches.phaseTimes ? 1 : 0;
    request.referenceKernels = switches.referenceKernels ? 1 : 0;
    request.outputFaultPlan = switches.outputFaultPlan.c_str();
    const NEXALStatus outcome = run(request);
    // Read right after the run, because the outcome alone does not say why the run stopped or
    // failed.
    const std::string message = nexal::wholeEntryMessage();
    // Erases the last in-place progress line so that the messages below start on a clean line.
    if (progress) std::fputs("\r\033[K", stderr);
    switch (outcome) {
    case NEXAL_COMPLETED:
        // The note, a line at a time.
        for (const char* line = message.data(); *line != '\0';) {
            const char* end = std::strchr(line, '\n');
            const int length = end != nullptr ? static_cast<int>(end - line)
                                              : static_cast<int>(std::strlen(line));
            std::fprintf(stderr, "nexal: %.*s\n", length, line);
            line += length + (end != nullptr ? 1 : 0);
        }
        return kExitCompleted;
    case NEXAL_CANCELLED:
        std::fputs("nexal: cancelled\n", stderr);
        return kExitStopped;
    case NEXAL_STOPPED:
        printStop(message.data());
        return kExitStopped;
    // Every other status, input failure included, ends with code 2 after the message.
    default:
        std::fprintf(stderr, "nexal: input failure: %s\n", message.data());
        return kExitInput;
    }
}

}  // namespace

// Only UsageError is caught here and turned into code 2. Anything else thrown during parsing or
// the run passes on to the caller.
int runCommandLine(int argc, char** argv, const RunEntry& run, void (*signalHandler)(int)) {
    try {
        return parseAndRun(argc, argv, run, signalHandler);
    } catch (const UsageError& usage) {
        std::fputs(usage.message.c_str(), stderr);
        return kExitInput;
    }
}
