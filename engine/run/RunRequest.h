// The run of a NEXALRunRequest (the C entry NEXALCompute) for a program that
// links the engine itself and gives the sparse kind's back end: nexal-mpi
// passes the solver that factorizes over its MPI processes.
#pragma once

#include "run/nexal.h"
#include "solve/SolverBackend.h"

namespace nexal {

// As NEXALCompute (its message through NEXALMessage); `sparseBackend` (may be
// empty) as RunOptions::sparseBackend.
NEXALStatus computeRequest(const NEXALRunRequest* request,
                           const SolverBackendMaker& sparseBackend);

} // namespace nexal
