// The environment variables that switch on a run's diagnostics and test
// hooks, read by the programs' entry points — the command line (nexal,
// nexal-mpi), the Python module, the front end — and handed to the run as
// request fields or RunOptions; the engine and the C entries of 2.3 read no
// environment (only the run entries before 2.3 still read it, in
// run/Entry.cpp, as they always did):
//
//   NEXAL_PHASE_TIMES=1          NEXALRunRequest.phaseTimes, RunOptions::phaseTimes
//   NEXAL_REFERENCE_KERNELS=1    .referenceKernels, RunOptions::referenceKernels
//   NEXAL_OUTPUT_FAULT=PLAN      .outputFaultPlan, RunOptions::outputFaultPlan
//                                (textio/OutputFaults.h)
//
// A switch is on when its variable is set to a value that is neither empty
// nor begins with '0' ("1", "yes"); unset, "" and "0" leave it off.
// Header only: the command line and the front end link only the library's C
// entries.
#pragma once

#include <cstdlib>
#include <string>

namespace nexal {

// The rule for a switch's value; nullptr (unset) is off.
inline bool switchIsOn(const char* value) {
    return value != nullptr && value[0] != '\0' && value[0] != '0';
}

// The rule applied to the environment variable `name`.
inline bool environmentSwitch(const char* name) {
    return switchIsOn(std::getenv(name));
}

struct EnvironmentSwitches {
    bool phaseTimes = false;
    bool referenceKernels = false;
    std::string outputFaultPlan;  // empty: none
};

inline EnvironmentSwitches readEnvironmentSwitches() {
    EnvironmentSwitches switches;
    switches.phaseTimes = environmentSwitch("NEXAL_PHASE_TIMES");
    switches.referenceKernels = environmentSwitch("NEXAL_REFERENCE_KERNELS");
    if (const char* plan = std::getenv("NEXAL_OUTPUT_FAULT")) switches.outputFaultPlan = plan;
    return switches;
}

} // namespace nexal
