// The results of a completed run, as plain values, in phase order: what the
// report writers wrote and what further outputs (and tests) read.
//
//   import    -> NetworkInput                (the network as read)
//   solve     -> ObservationEquationsResult  (reduced observations, l^T P l)
//             -> AdjustmentResult            (Omega, f, s0, T, verdict, adjusted coordinates)
//             -> the back end                (CofactorMatrix, solution)
//   analysis  -> AnalysisResult              (per session and group: residuals, tests, gross errors)
//             -> FinalCoordinatesResult      (accuracies per point, mean errors)
//   outputs   -> RunOutputNetwork            (the point table of every output)
//   and the variance components estimated before the run.
#pragma once

#include "analysis/FinalCoordinates.h"
#include "analysis/SessionAnalysis.h"
#include "export/OutputNetworkFromRun.h"
#include "model/Network.h"
#include "model/VarianceGroups.h"
#include "solve/CofactorMatrix.h"
#include "solve/NetworkAdjustment.h"
#include "solve/ObservationEquations.h"

#include <functional>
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
    // The network the result outputs were written from (CSV, GeoJSON,
    // GeoPackage, plot, SINEX, results file; export/OutputNetworkFromRun.h),
    // with the grid values of --crs; built at the first call when no output
    // was asked for (with --crs: PROJ's transformation of every point, as
    // for the CSV). Its points are read through export/PointColumns.h.
    // Valid during the inspect call only. Throws OutputFileError where the
    // outputs would fail (a network in a local Cartesian system with --crs).
    std::function<const RunOutputNetwork&()> outputNetwork;
    // The variance components estimated before this run (the run's
    // accuracy factors are theirs); null when none were asked for.
    const VarianceEstimate* varianceEstimate = nullptr;
};

} // namespace nexal
