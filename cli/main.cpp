// nexal: command-line runner of the NEXAL computation library.
//
//   nexal [--progress | --quiet] CONTROL.EIN REPORT.AUS
//
// Builds the argument text "CONTROL,REPORT," and runs one computation
// through the library's outcome entry. Exit codes: 0 completed, 1 stopped by
// a stop condition of the computation, 2 input failure or usage error.
#include "run/nexal.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

constexpr int kExitCompleted = 0;
constexpr int kExitStopped = 1;
constexpr int kExitInput = 2;
constexpr std::size_t kMaxPathLength = NEXAL_PATH_LENGTH;

const char* const kUsage =
    "usage: nexal [--progress | --quiet] CONTROL.EIN REPORT.AUS\n"
    "\n"
    "Adjusts the GPS network described by the control file CONTROL.EIN and\n"
    "writes the report REPORT.AUS and the exchange files CONTROL.EINNEXAL.TRV\n"
    "and CONTROL.EINNEXAL.KOV. Relative paths inside the control file resolve\n"
    "against the current working directory.\n"
    "\n"
    "  --progress   show the phase and the work done on standard error\n"
    "               (the default when standard error is a terminal)\n"
    "  --quiet      show no progress\n"
    "  --help       this text\n"
    "  --version    the program version\n"
    "\n"
    "Exit codes: 0 completed, 1 stopped by a stop condition of the computation,\n"
    "2 input failure or usage error. The stop message or the input failure is\n"
    "written to standard error.\n";

void showProgress(void* /*user*/, const char* phase, long done, long total) {
    if (done < 0)
        std::fprintf(stderr, "\r\033[K%s", phase);
    else
        std::fprintf(stderr, "\r\033[K%s: %ld / %ld", phase, done, total);
    std::fflush(stderr);
}

bool checkPath(const std::string& path, const char* what) {
    if (path.empty()) {
        std::fprintf(stderr, "nexal: the %s path is empty\n", what);
        return false;
    }
    if (path.find(',') != std::string::npos) {
        std::fprintf(stderr,
                     "nexal: the %s path '%s' contains a comma, which the engine's argument "
                     "text cannot carry\n",
                     what, path.c_str());
        return false;
    }
    if (path.size() > kMaxPathLength) {
        std::fprintf(stderr, "nexal: the %s path is %zu characters long; at most %zu are allowed\n",
                     what, path.size(), kMaxPathLength);
        return false;
    }
    if (path.front() == ' ' || path.back() == ' ') {
        std::fprintf(stderr, "nexal: the %s path '%s' begins or ends with a blank\n", what,
                     path.c_str());
        return false;
    }
    return true;
}

} // namespace

int main(int argc, char** argv) {
    std::vector<std::string> paths;
    int progress = -1;  // -1: decide by the terminal
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            std::fputs(kUsage, stdout);
            return kExitCompleted;
        }
        if (arg == "--version") {
            std::puts("nexal 2.2 (3-D adjustment of GPS session networks)");
            return kExitCompleted;
        }
        if (arg == "--progress") {
            progress = 1;
        } else if (arg == "--quiet") {
            progress = 0;
        } else if (arg.size() > 1 && arg[0] == '-' && arg != "--") {
            std::fprintf(stderr, "nexal: unknown option '%s'\n\n%s", arg.c_str(), kUsage);
            return kExitInput;
        } else if (arg != "--") {
            paths.push_back(arg);
        }
    }
    if (paths.size() != 2) {
        std::fputs(kUsage, stderr);
        return kExitInput;
    }
    if (!checkPath(paths[0], "control-file") || !checkPath(paths[1], "report-file"))
        return kExitInput;
    // The engine takes a missing control file as an empty one (and so fails
    // after creating an empty report); a user who mistyped the name is told
    // what the system says instead, and no report is created.
    if (access(paths[0].c_str(), F_OK) != 0) {
        std::fprintf(stderr, "nexal: input failure: %s: cannot be opened: %s\n", paths[0].c_str(),
                     std::strerror(errno));
        return kExitInput;
    }
    if (progress < 0) progress = isatty(STDERR_FILENO) ? 1 : 0;

    const std::string text = paths[0] + "," + paths[1] + ",";
    std::vector<char> message(4096, '\0');
    const int outcome =
        NEXALOutcomeProgress(text.data(), static_cast<int>(text.size()), message.data(),
                             static_cast<int>(message.size()), progress ? showProgress : nullptr,
                             nullptr);
    if (progress) std::fputs("\r\033[K", stderr);
    switch (outcome) {
    case NEXAL_COMPLETED: return kExitCompleted;
    case NEXAL_STOPPED:
        std::fprintf(stderr, "nexal: the computation stopped: %s\n",
                     message[0] ? message.data() : "(no message)");
        return kExitStopped;
    default:
        std::fprintf(stderr, "nexal: input failure: %s\n", message.data());
        return kExitInput;
    }
}
