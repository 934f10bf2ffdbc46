// The results of a completed run, as plain values, in phase order: what the
// report writers wrote and what further outputs (and tests) read.
//
//   import    -> NetworkInput                (the network as read)
//   solve     -> ObservationEquationsResult  (reduced observations, l^T P l)
//             -> AdjustmentResult            (Omega, f, s0, T, verdict, adjusted coordinates)
//             -> the back end                (CofactorMatrix, solution)
//   analysis  -> AnalysisResult              (per session and group: residuals, tests, gross errors)
//             -> FinalCoordinatesResult      (accuracies per point, mean errors)
#pragma once

#include "analysis/FinalCoordinates.h"
#include "analysis/SessionAnalysis.h"
#include "model/Network.h"
#include "solve/CofactorMatrix.h"
#include "solve/NetworkAdjustment.h"
#include "solve/ObservationEquations.h"

#include <span>

namespace nexal {

struct RunResults {
    const NetworkInput& input;
    const ObservationEquationsResult& observations;
    const AdjustmentResult& adjustment;
    const AnalysisResult& analysis;
    const FinalCoordinatesResult& finalCoordinates;
    const CofactorMatrix& cofactor;    // Qxx, valid during the inspect call only
    std::span<const double> solution;  // x, corrections to the approximate coordinates
};

} // namespace nexal
