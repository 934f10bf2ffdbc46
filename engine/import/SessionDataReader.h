// Session data: every session's covariance file and coordinate file, with
// the documentation of the raw input in the report ("DOKUMENTATION DER ROHEN
// SESSIONEINGABEN"), written as the files are read; then the weight matrices
// (the pivot lines of their inversion follow the session's points) and the
// new approximate coordinates taken from the sessions.
#pragma once

#include "model/Network.h"
#include "model/RunControl.h"

namespace nexal {

class ReportWriter;

void readSessionData(NetworkInput& input, ReportWriter& report, const RunControl& control);

} // namespace nexal
