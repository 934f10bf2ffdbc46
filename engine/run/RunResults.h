// The results of a completed run, as plain values, in phase order: what the
// report writers wrote and what further outputs (and tests) read.
//
//   import    -> NetworkInput                (the network as read)
//   solve     -> ObservationEquationsResult  (reduced observations, l^T P l)
//             -> AdjustmentResult            (Omega, f, s0, T, verdict, adjusted coordinates)
//             -> the back end                (CofactorMatrix, solution)
//   analysis  -> AnalysisResult              (per session and group: residuals, tests, gross errors)
//             -> FinalCoordinatesResult      (accuracies per point, mean errors)
//   and what the run was given or estimated before: the map grid of --crs,
//   the variance components.
//
// The result outputs' point table is export/OutputNetworkFromRun.h's
// network of these (with `mapGrid` for its grid columns), read through
// export/PointColumns.h.
#pragma once

#include "analysis/FinalCoordinates.h"
#include "analysis/SessionAnalysis.h"
#include "crs/CrsTransform.h"
#include "model/Network.h"
#include "model/VarianceGroups.h"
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
    // The map grid of --crs, null without; valid during the inspect call
    // only. Not const: the grid's operation may be chosen again for the
    // adjusted points' extent (crs/CrsTransform.h, chooseFor).
    crs::CrsTransform* mapGrid = nullptr;
    // The variance components estimated before this run (the run's
    // accuracy factors are theirs); null when none were asked for.
    const VarianceEstimate* varianceEstimate = nullptr;
};

} // namespace nexal
