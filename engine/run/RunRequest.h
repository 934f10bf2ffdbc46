// The run of a NexalRunRequest (the C entry NEXALRun) for a program that
// links the engine itself and gives the sparse kind's back end: nexal-mpi
// passes the solver that factorizes over its MPI processes.
#pragma once

#include "run/nexal.h"
#include "solve/SolverBackend.h"

namespace nexal {

// As NEXALRun; `sparseBackend` (may be empty) as RunOptions::sparseBackend.
int runRequest(const NexalRunRequest* request, char* message, int capacity,
               const SolverBackendMaker& sparseBackend);

} // namespace nexal
