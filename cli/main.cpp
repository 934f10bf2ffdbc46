// nexal: command-line runner of the NEXAL computation library (the command
// line is CommandLine.h; every run goes through the library's entry
// NEXALCompute).
#include "CommandLine.h"

int main(int argc, char** argv) {
    return runCommandLine(argc, argv,
                          [](const NEXALRunRequest& request) { return NEXALCompute(&request); });
}
