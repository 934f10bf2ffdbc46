// Final coordinates: every listed network point with its adjusted X, Y, Z,
// its change by the adjustment in X-Y-Z and in the local north-east-height
// frame, and its standard deviations in both frames, once with the a-priori
// sigma0 (expected) and once with the a-posteriori s0 (estimated):
// sigma = sigma0 * sqrt(q) and s = s0 * sqrt(q) from the cofactor matrix
// Qxx; the local ones from F * Q_point * F^T (geodesy/LocalFrame.h). Then the
// mean 3-D point error sqrt(trace(Qxx) / NP), the mean 2-D position error
// sqrt(sum(qNN + qEE) / NP) and the mean height error sqrt(sum(qHH) / NP),
// each times sigma0 and s0.
//
// Tables: a connected network lists all points in one table; a free network
// lists its datum points (flag 0), then, unless every point is a datum
// point, its non-datum points (flag 1). The sums of the mean errors run over
// the listed points in table order. Square roots of negative cofactors are
// not tested: they give NaN, which the report shows in the field.
#pragma once

#include "model/Network.h"
#include "solve/CofactorMatrix.h"
#include "solve/NetworkAdjustment.h"

#include <array>
#include <span>
#include <vector>

namespace nexal {

struct PointAccuracy {
    int point = 0;                        // 1-based network point
    std::array<double, 3> adjusted{};     // X, Y, Z (m)
    std::array<double, 3> change{};       // dX, dY, dZ (m)
    std::array<double, 3> changeLocal{};  // dN, dE, dH (m)
    std::array<double, 3> sigmaPrior{};       // sigma X, Y, Z with sigma0 (m)
    std::array<double, 3> sigmaPosterior{};   // the same with s0
    std::array<double, 3> localSigmaPrior{};  // sigma N, E, H with sigma0
    std::array<double, 3> localSigmaPosterior{};
};

struct FinalCoordinatesResult {
    bool freeNetwork = false;
    std::vector<PointAccuracy> points;       // connected: all; free: the datum points
    bool nonDatumTable = false;              // free network with non-datum points
    std::vector<PointAccuracy> nonDatumPoints;
    double sigmaPrior = kSigmaPrior;      // sigma0
    double sigmaPosterior = kSigmaPrior;  // s0
    // Mean errors, each with sigma0 and with s0.
    std::array<double, 2> meanPointError{};     // 3-D
    std::array<double, 2> meanPositionError{};  // 2-D (north, east)
    std::array<double, 2> meanHeightError{};
};

FinalCoordinatesResult finalCoordinates(const NetworkInput& input,
                                        const AdjustmentResult& adjustment,
                                        const CofactorMatrix& qxx, std::span<const double> solution);

} // namespace nexal
