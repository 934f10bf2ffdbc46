// The network adjustment with the sparse back end's way back to the dense
// one.
//
// The sparse path cannot show the pivot lines of the dense path's reference
// inversion. When its factorization fails (a point not determined, a free
// network without datum points) or when its result shows that the dense
// path could have reported small pivots (SolverBackend::
// referencePivotsPossible()), the normal equations are formed again into a
// dense back end and the adjustment is redone there, provided the dense
// storage fits in the machine's memory: the report is then exactly the
// dense path's, pivot lines included (the sparse attempt writes nothing to
// the report). Otherwise a failure stops the run with the sparse path's
// message ("point X is not determined: ..."), and a valid but weakly
// determined result stands.
#pragma once

#include "model/Network.h"
#include "model/RunControl.h"
#include "solve/NetworkAdjustment.h"
#include "solve/ObservationEquations.h"
#include "solve/SolverBackend.h"

#include <memory>
#include <vector>

namespace nexal {

// `solver` is replaced by the dense back end when the run falls back.
AdjustmentResult adjustWithFallback(const NetworkInput& input,
                                    const ObservationEquationsResult& observations,
                                    std::unique_ptr<SolverBackend>& solver,
                                    const std::vector<int>& sessionSizes,
                                    const RunControl& control);

} // namespace nexal
