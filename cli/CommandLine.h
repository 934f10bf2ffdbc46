// The command line shared by nexal and nexal-mpi:
//
//   nexal [options] CONTROL.EIN REPORT.AUS
//
// Builds the argument text "CONTROL,REPORT," and runs one computation with
// the options (solver, cofactor file, further outputs), the switches of the
// environment (run/EnvironmentSwitches.h) and a cancellation callback that
// SIGINT and SIGTERM answer. Exit codes: 0 completed, 1
// stopped by a stop condition of the computation or cancelled, 2 input
// failure or usage error.
#pragma once

#include "run/nexal.h"

#include <functional>

// One run of the request; returns its outcome and leaves its message for
// NEXALMessage, as NEXALCompute does. nexal passes NEXALCompute itself.
using RunEntry = std::function<NEXALStatus(const NEXALRunRequest& request)>;

// Parses argv, checks the paths, runs and returns the exit code.
// `signalHandler` answers SIGINT and SIGTERM (installed with SA_RESETHAND);
// nullptr: requestCancel.
int runCommandLine(int argc, char** argv, const RunEntry& run,
                   void (*signalHandler)(int) = nullptr);

// Asks the running computation to end at its next check ("cancelled").
// Async-signal-safe.
extern "C" void requestCancel(int signal);
