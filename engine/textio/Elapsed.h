// Wall-clock and CPU time of a step, for the phase times and the solver
// figures that a run writes to standard error (never part of the report).
#pragma once

#include <chrono>
#include <ctime>

namespace nexal {

// Seconds of the steady clock since `start`.
inline double secondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// CPU seconds (user + system) the process has used so far, all its threads
// together (CLOCK_PROCESS_CPUTIME_ID). On a machine shared with other work
// the difference over a step tells its cost where the wall time tells the
// load.
inline double processCpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

} // namespace nexal
