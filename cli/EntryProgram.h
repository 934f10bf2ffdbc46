// The main of a program that is one C entry over its command-line words
// (nexal-sinex, nexal-combine): --help and --version answered here, the
// entry's notes to standard output, its message to standard error.
//
// Exit codes: 0 done, 1 stopped, 2 bad input or usage error.
#pragma once

#include "run/nexal.h"

#include <cstdio>
#include <cstring>
#include <vector>

namespace nexal::cli {

// The end of every usage text, after the program's options (aligned as
// nexal-sinex's).
inline constexpr const char* kUsageEnd =
    "  --help                  this text\n"
    "  --version               the program version\n"
    "\n"
    "Exit codes: 0 done, 2 bad input or usage error (message on standard error).\n";

// entry(argc, argv, message, capacity) as NEXALImportSinex; `usage` without
// kUsageEnd.
template <class Entry>
int runEntryProgram(int argc, char** argv, const char* program, const char* usage, const char* version,
                    Entry entry) {
    constexpr int kExitCompleted = 0, kExitStopped = 1, kExitInput = 2;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            std::fputs(usage, stdout);
            std::fputs(kUsageEnd, stdout);
            return kExitCompleted;
        }
        if (std::strcmp(argv[i], "--version") == 0) {
            std::puts(version);
            return kExitCompleted;
        }
    }
    if (argc < 2) {
        std::fputs(usage, stderr);
        std::fputs(kUsageEnd, stderr);
        return kExitInput;
    }
    std::vector<char> message(1 << 16, '\0');
    const int outcome = entry(argc - 1, argv + 1, message.data(), static_cast<int>(message.size()));
    if (outcome == NEXAL_COMPLETED) {
        std::fputs(message.data(), stdout);
        return kExitCompleted;
    }
    std::fprintf(stderr, "%s: %s\n", program, message.data());
    return outcome == NEXAL_STOPPED ? kExitStopped : kExitInput;
}

} // namespace nexal::cli
