// The run driver: one call is one run of the whole computation.
//
// Steps: split the argument text; open the control file (a missing one is
// taken as empty) and the report file (created or replaced); pre-scan the
// control file; size the RunContext; then the phases, each exactly once:
// control file and echo (with the banner), session data, observation
// equations, network adjustment and global test, observation analysis,
// final coordinates and exchange files.
//
// A stop or an input failure ends the run at once; the report keeps what
// was written before. The outcome says how the run ended.
#pragma once

#include "run/RunContext.h"

#include <functional>
#include <string>

namespace nexal {

enum class RunResult { Completed = 0, Stopped = 1, InputFailed = 2 };

struct RunOutcome {
    RunResult result = RunResult::Completed;
    std::string message;  // stop message (may be empty) or input-failure text
};

struct RunOptions {
    ProgressObserver* progress = nullptr;
    // Writes the wall time of every phase to standard error (also switched
    // on by the environment variable NEXAL_PHASE_TIMES=1).
    bool phaseTimes = false;
    // The literal reference kernels instead of the fast paths (also switched
    // on by NEXAL_REFERENCE_KERNELS=1); see RunContext::referenceKernels.
    bool referenceKernels = false;
    // Called with the run's data after the last phase of a completed run
    // (tests look at the results in full precision through it).
    std::function<void(const RunContext&)> inspect;
};

RunOutcome runComputation(const char* argumentText, int length, const RunOptions& options = {});

} // namespace nexal
