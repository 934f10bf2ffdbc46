// nexal-mpi: the command line of nexal (CommandLine.h) with the sparse
// solver's factorization spread over MPI processes by MUMPS
// (solve/mpi/DistributedMumps.h):
//
//   mpirun -np N nexal-mpi [options] CONTROL.EIN REPORT.AUS
//
// Rank 0 parses the command line, reads the input, runs the computation and
// writes every file; the other ranks serve its MUMPS calls. Where the run
// takes the sparse solver (--solver sparse, or auto above 2,000 points), its
// factorization and selected inverse are computed by all ranks. With one
// process (no mpirun, or -np 1) the run is nexal's own sparse path, unless
// NEXAL_MPI_SOLVER=mumps asks for MUMPS on the one process (the benchmark's
// one-process figure).
//
// Faults: a rank that dies makes mpirun end every process with SIGTERM; rank
// 0 then says so on standard error and exits with 1 at once when it is
// waiting on the others (else it ends like a cancelled run). The report
// holds what was written before the adjustment (it is flushed before the
// solver starts); the exchange files are written under a temporary name and
// renamed when complete, so none is half written. A failure MUMPS reports
// (memory: INFOG(1) = -9, -13, ...) ends the run with its figures, exit 1.
//
// NEXAL_PHASE_TIMES=1 adds, after the run, the peak resident memory of every
// rank (VmHWM) on standard error. The environment is read here and by the
// command line (run/EnvironmentSwitches.h), with the one rule for a switch;
// NEXAL_MPI_FAULT=kill:R (test hook: rank R is killed at the start of the
// factorization) goes to the distributed solver as its fault rank.
#include "CommandLine.h"

#include "run/EnvironmentSwitches.h"
#include "run/RunRequest.h"
#include "solve/SparseBackend.h"
#include "solve/mpi/DistributedMumps.h"
#include "solve/mpi/MumpsFactorization.h"

#include <mpi.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace {

// True while rank 0 waits on the other processes (a collective MUMPS call).
std::atomic<bool> waitingOnRanks{false};
static_assert(std::atomic<bool>::is_always_lock_free);

// SIGTERM or SIGINT on rank 0. Inside a collective call the others may be
// gone (mpirun ends every process when one dies): the run cannot go on, so
// the message and exit 1 now (write and _exit are async-signal-safe).
// Elsewhere the run stops at its next check like a cancelled one.
extern "C" void endOnSignal(int signal) {
    if (!waitingOnRanks.load()) {
        requestCancel(signal);
        return;
    }
    static const char message[] =
        "nexal-mpi: the computation stopped: the MPI job is ending (a process failed or the job "
        "was cancelled) while the distributed solver ran; the report keeps what was written "
        "before the network adjustment, no exchange file was written\n";
    [[maybe_unused]] const ssize_t written = write(STDERR_FILENO, message, sizeof message - 1);
    _exit(1);
}

// NEXAL_MPI_SOLVER=mumps: MUMPS also on one process.
bool mumpsRequested() {
    const char* solver = std::getenv("NEXAL_MPI_SOLVER");
    return solver != nullptr && std::strcmp(solver, "mumps") == 0;
}

// The rank named by NEXAL_MPI_FAULT=kill:R, or -1.
int faultRankFromEnvironment() {
    const char* plan = std::getenv("NEXAL_MPI_FAULT");
    if (plan == nullptr || std::strncmp(plan, "kill:", 5) != 0) return -1;
    char* end = nullptr;
    const long rank = std::strtol(plan + 5, &end, 10);
    return (end != plan + 5 && *end == '\0' && rank >= 0) ? static_cast<int>(rank) : -1;
}

} // namespace

int main(int argc, char** argv) {
    MPI_Init(&argc, &argv);
    int exitCode = 0;
    {
        nexal::mpi::DistributedMumps mumps(MPI_COMM_WORLD, &waitingOnRanks,
                                           faultRankFromEnvironment());
        if (mumps.rank() != 0) {
            mumps.serve();
        } else {
            nexal::SolverBackendMaker sparseBackend;
            if (mumps.processes() > 1 || mumpsRequested())
                sparseBackend = [&mumps](int pointCount) {
                    return std::make_unique<nexal::SparseBackend>(
                        pointCount, [&mumps](const nexal::sparse::BlockNormalEquations& normal,
                                             int heldPoint,
                                             const nexal::sparse::FactorOptions& options) {
                            return std::make_unique<nexal::mpi::MumpsFactorization>(
                                mumps, normal, heldPoint, options);
                        });
                };
            exitCode = runCommandLine(
                argc, argv,
                [&sparseBackend](const NEXALRunRequest& request) {
                    return nexal::computeRequest(&request, sparseBackend);
                },
                mumps.processes() > 1 ? endOnSignal : nullptr);
            const std::vector<long> peaks = mumps.stopWorkers();
            if (nexal::environmentSwitch("NEXAL_PHASE_TIMES"))
                for (std::size_t r = 0; r < peaks.size(); ++r)
                    std::fprintf(stderr, "nexal-mpi rank %zu peak memory %.1f MB\n", r,
                                 static_cast<double>(peaks[r]) / 1024.0);
        }
    }
    MPI_Finalize();
    return exitCode;
}
