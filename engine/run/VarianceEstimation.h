// Variance component estimation: one variance factor theta_k per group of
// sessions, scaling the processor's part of the group's covariances
// C (S F)^2 (the centring part, model/CentringErrors.h, is known and stays
// unscaled).
//
// The iterated estimator of Foerstner / Helmert (analysis/VarianceBalance.h):
// from theta = 1, each iteration is a full adjustment on the run's solver
// with the weights P = (theta_k C (S F / sigma0)^2 + Q_c)^-1, after which
//     theta_k <- theta_k * (omega_k / sigma0^2) / r_k
// for every group with redundancy r_k > kVarianceMinimumRedundancy (a group
// below it keeps theta = 1 and is flagged). The iteration ends when every
// factor changed by less than kVarianceTolerance relative, or after
// kVarianceMaximumIterations (then `converged` is false; the three limits in
// analysis/VarianceBalance.h, shared with the combination's estimate per file).
//
// Nothing is written: the readings echo into a discarded report, and the
// run writes its report, exchange files and outputs afterwards from one
// ordinary run with the accuracy factors F * sqrt(theta) (rounded as a
// control file holds them). A cancellation ends the estimation like any
// stop; a stop in the reading or in the first iteration (which is the
// ordinary adjustment) is left to that ordinary run, which meets it at the
// same place and writes its report up to it: the estimate is then empty.
//
// Cost: the reading once, then per iteration the weight matrices
// (O(m^3) per session), the normal equations, the solver and the balance
// (O(m^3) per session): about one ordinary run without its analysis.
#pragma once

#include "analysis/VarianceBalance.h"
#include "model/CentringErrors.h"
#include "model/RunControl.h"
#include "model/VarianceGroups.h"
#include "run/ControlPrescan.h"
#include "solve/SolverBackend.h"
#include "textio/FreeFormatReader.h"

#include <optional>
#include <string>
#include <vector>

namespace nexal {

struct VarianceComponentsRequest {
    VarianceGrouping grouping = VarianceGrouping::None;
    std::vector<VarianceGroup> fileGroups;  // of VarianceGrouping::File
};

struct VarianceRunSetup {
    std::string controlFilePath;  // the argument text's field
    ControlPrescan scan;
    SolverKind solver = SolverKind::Dense;
    SolverBackendMaker sparseBackend;
    int sessionPointCapacity = kDefaultSessionPointCapacity;  // RunOptions::maxSessionPoints
    const CentringErrors* centring = nullptr;
    // Writes the wall time of every iteration to standard error (the run's
    // phase times).
    bool phaseTimes = false;
};

// Empty when the reading or the first iteration stopped (see above).
std::optional<VarianceEstimate> estimateVarianceComponents(const VarianceComponentsRequest& request,
                                                           const FreeFormatReader& control,
                                                           const VarianceRunSetup& setup,
                                                           const RunControl& runControl);

// The accuracy factor F * sqrt(theta) as a control file holds it: 10
// significant digits in free format.
std::string scaledAccuracyFactorText(double accuracyFactor, double theta);

} // namespace nexal
