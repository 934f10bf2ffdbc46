// "ABRISSE UEBER DIE EINZELNEN SESSION-GRUPPEN": per session its observed
// coordinates (absolute) or baselines (relative) with the reduced
// observations L - L0.
#pragma once

#include "model/Network.h"
#include "solve/ObservationEquations.h"

namespace nexal {

class ReportWriter;

// The section head, then the sessions of `equations` (all of them, or those
// finished before a stop).
void writeObservationEquations(ReportWriter& report, const NetworkInput& input,
                               const ObservationEquationsResult& equations);

} // namespace nexal
