// Session data: every session's covariance file and coordinate file, with
// the documentation of the raw input in the report ("DOKUMENTATION DER ROHEN
// SESSIONEINGABEN"), written as the files are read; then the weight matrices
// (the pivot lines of their inversion follow the session's points) and the
// new approximate coordinates taken from the sessions.
//
// The files of a wave of sessions are read and parsed, and (without centring
// errors) their weight matrices formed, on RunControl::threads threads; the
// matching, the report and every failure then follow in session order on the
// calling thread, so the report, the stops and the messages are those of a
// reading one session after the other, whatever the number of threads.
#pragma once

#include "model/CentringErrors.h"
#include "model/Network.h"
#include "model/RunControl.h"

#include <vector>

namespace nexal {

class ReportWriter;

// What a run adds to the plain reading of the sessions; the default adds
// nothing.
struct SessionWeighting {
    // Added to each session's scaled covariance before it is inverted
    // (model/CentringErrors.h); null or without errors: nothing is added.
    const CentringErrors* centring = nullptr;
    // When not null: receives, per session in control-file order, the scaled
    // processor part C (S F / sigma0)^2 of the block that is inverted (m x m,
    // column-major, m = 3n or 3n - 3), before the centring part is added.
    std::vector<std::vector<double>>* processorCofactors = nullptr;
    // When not null: receives the centring part added to that block (m x m
    // as above; empty when none is added).
    std::vector<std::vector<double>>* centringCofactors = nullptr;
};

void readSessionData(NetworkInput& input, ReportWriter& report, const RunControl& control,
                     const SessionWeighting& weighting = {});

} // namespace nexal
