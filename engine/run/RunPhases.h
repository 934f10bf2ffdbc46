// The phases of a run, in the order the driver calls them. Each writes its
// own section of the report.
#pragma once

#include "run/RunContext.h"
#include "textio/FreeFormatReader.h"

namespace nexal {

// Banner, counts, point directory and session directory.
void readControlFile(RunContext& run, FreeFormatReader& control);
// Coordinate and covariance files of every session; weight matrices.
void readSessionData(RunContext& run);
// Observation equations, L - L0 per session, the normal equations.
void formSessionObservations(RunContext& run);
// Datum, inversion, solution, global test, adjusted coordinates.
void adjustNetwork(RunContext& run);
// Residuals, redundancy, 3-D tests, gross errors, summary over all sessions.
void analyseSessions(RunContext& run);
// Final coordinate tables, mean point errors, exchange files.
void writeFinalCoordinates(RunContext& run);

} // namespace nexal
