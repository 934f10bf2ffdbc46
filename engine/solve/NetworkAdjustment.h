// Network adjustment and global test.
//
// Datum:
//  - connected network (at least one absolute session): the absolute
//    coordinates fix the datum, the normal matrix N of order 3*NP is regular
//    (positive definite);
//  - free network (relative sessions only): coordinate differences leave the
//    three translations undetermined; the back end fixes them with the
//    conditions sum of dX = sum of dY = sum of dZ = 0 over the datum points
//    (the inner-constraint solution over the datum points).
//
// Solution x = Qxx * n, the weighted square sum of the residuals
// Omega = |l^T P l - n^T x|, the redundancy f = observations - 3*NP (+ 3 for
// a free network), the a-posteriori sigma s0 = sqrt(Omega / f) and the global
// test value T = (s0 / sigma0)^2, compared with the B-method critical value
// of a test with f degrees of freedom (Baarda; significance 0.001 and power
// 0.8 of the one-dimensional reference test).
#pragma once

#include "linalg/MatrixKernels.h"
#include "model/Network.h"
#include "model/RunControl.h"
#include "solve/SolverBackend.h"

#include <array>
#include <vector>

namespace nexal {

struct AdjustmentResult {
    SolverKind solver = SolverKind::Dense;
    bool connected = true;
    int absoluteSessionCount = 0;
    PivotEvents pivots;             // of a reference inversion, written before the global test
    double weightedSquareSum = 0.0;  // l^T P l
    double residualSquareSum = 0.0;  // Omega
    int redundancy = 0;              // f
    double sigmaPrior = kSigmaPrior;
    double sigmaPosterior = kSigmaPrior;  // s0 (sigma0 when f <= 0)
    double globalTestValue = 0.0;         // T
    double globalCriticalValue = 0.0;
    double meanPointFactor = 0.0;  // sqrt(trace Qxx / NP)
    // Adjusted X, Y, Z of every network point: approximate + solution.
    std::vector<std::array<double, 3>> adjusted;

    bool globalTestRejected() const { return globalTestValue > globalCriticalValue; }
};

DatumDefinition datumOf(const NetworkInput& input);

// Solves the normal equations accumulated in `solver`.
AdjustmentResult adjustNetwork(const NetworkInput& input, double weightedSquareSum,
                               SolverBackend& solver, const RunControl& control);

} // namespace nexal
