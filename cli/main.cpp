// nexal: command-line runner of the NEXAL computation library (the command
// line is CommandLine.h; every run goes through the library's entry
// NEXALRun).
#include "CommandLine.h"

int main(int argc, char** argv) {
    return runCommandLine(argc, argv, [](const NexalRunRequest& request, char* message,
                                         int capacity) {
        return NEXALRun(&request, message, capacity);
    });
}
