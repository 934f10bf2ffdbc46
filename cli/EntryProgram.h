// The main of a program that is one C entry over its command-line words
// (nexal-sinex, nexal-combine): --help and --version answered here, the
// entry's notes to standard output, its message to standard error.
//
// Exit codes: 0 done, 1 stopped or cancelled, 2 bad input or usage error.
#pragma once

#include "run/WholeMessage.h"
#include "run/nexal.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace nexal::cli {

// The end of every usage text, after the program's options (aligned as
// nexal-sinex's).
inline constexpr const char* kUsageEnd =
    "  --help                  this text\n"
    "  --version               the program version\n"
    "\n"
    "Exit codes: 0 done, 1 stopped or cancelled, 2 bad input or usage error\n"
    "(message on standard error).\n";

// entry(argc, argv, progress, user) as NEXALImportSinexFiles, its message
// through NEXALMessage; `usage` without kUsageEnd; `what` follows the
// program's name and version in --version.
using WordsEntry = NEXALStatus (*)(int, const char* const*, NEXALImportProgressCallback, void*);

inline int runEntryProgram(int argc, char** argv, const char* program, const char* usage,
                           const char* what, WordsEntry entry) {
    constexpr int kExitCompleted = 0, kExitStopped = 1, kExitInput = 2;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            std::fputs(usage, stdout);
            std::fputs(kUsageEnd, stdout);
            return kExitCompleted;
        }
        if (std::strcmp(argv[i], "--version") == 0) {
            std::printf("%s %s (%s)\n", program, NEXAL_VERSION_STRING, what);
            return kExitCompleted;
        }
    }
    if (argc < 2) {
        std::fputs(usage, stderr);
        std::fputs(kUsageEnd, stderr);
        return kExitInput;
    }
    const NEXALStatus outcome = entry(argc - 1, argv + 1, nullptr, nullptr);
    const std::string message = wholeEntryMessage();
    if (outcome == NEXAL_COMPLETED) {
        std::fputs(message.c_str(), stdout);
        return kExitCompleted;
    }
    std::fprintf(stderr, "%s: %s\n", program, message.c_str());
    return outcome == NEXAL_STOPPED || outcome == NEXAL_CANCELLED ? kExitStopped : kExitInput;
}

} // namespace nexal::cli
