#include "analysis/FinalCoordinates.h"

#include "geodesy/LocalFrame.h"

#include <cmath>

namespace nexal {

namespace {

struct Sums {
    double horizontal = 0.0;  // sum of qNN + qEE
    double height = 0.0;      // sum of qHH
};

PointAccuracy pointAccuracy(const NetworkInput& input, const AdjustmentResult& adjustment,
                            const CofactorMatrix& qxx, std::span<const double> solution, int i,
                            Sums& sums) {
    PointAccuracy result;
    result.point = i;
    const auto& point = adjustment.adjusted[static_cast<std::size_t>(i - 1)];
    result.adjusted = point;
    const double dX = solution[static_cast<std::size_t>(3 * i - 3)];
    const double dY = solution[static_cast<std::size_t>(3 * i - 2)];
    const double dZ = solution[static_cast<std::size_t>(3 * i - 1)];
    result.change = {dX, dY, dZ};
    result.changeLocal = localVector(point[0], point[1], point[2], dX, dY, dZ);

    double block[9];
    qxx.block(i, i, block);
    double local[9];
    localCovariance(point[0], point[1], point[2], block, local);
    const double qNN = local[0];
    const double qEE = local[4];
    const double qHH = local[8];
    sums.horizontal += qNN + qEE;
    sums.height += qHH;

    const double sigma0 = input.SigmaPrior;
    const double s0 = adjustment.sigmaPosterior;
    const double q[3] = {std::sqrt(block[0]), std::sqrt(block[4]), std::sqrt(block[8])};
    const double qLocal[3] = {std::sqrt(qNN), std::sqrt(qEE), std::sqrt(qHH)};
    for (std::size_t c = 0; c < 3; ++c) {
        result.sigmaPrior[c] = q[c] * sigma0;
        result.sigmaPosterior[c] = q[c] * s0;
        result.localSigmaPrior[c] = qLocal[c] * sigma0;
        result.localSigmaPosterior[c] = qLocal[c] * s0;
    }
    return result;
}

} // namespace

FinalCoordinatesResult finalCoordinates(const NetworkInput& input,
                                        const AdjustmentResult& adjustment,
                                        const CofactorMatrix& qxx,
                                        std::span<const double> solution) {
    FinalCoordinatesResult result;
    result.sigmaPrior = input.SigmaPrior;
    result.sigmaPosterior = adjustment.sigmaPosterior;
    result.freeNetwork = adjustment.absoluteSessionCount == 0;
    const int np = input.NetworkPointCount;
    Sums sums;
    auto list = [&](std::vector<PointAccuracy>& table, auto&& listed) {
        for (int i = 1; i <= np; ++i)
            if (listed(input.points[static_cast<std::size_t>(i - 1)]))
                table.push_back(pointAccuracy(input, adjustment, qxx, solution, i, sums));
    };
    if (result.freeNetwork) {
        list(result.points, [](const NetworkPoint& p) { return p.datumFlag == kDatumValue; });
        result.nonDatumTable = input.DatumPointCount < np;
        if (result.nonDatumTable)
            list(result.nonDatumPoints,
                 [](const NetworkPoint& p) { return p.datumFlag == kNonDatumValue; });
    } else {
        list(result.points, [](const NetworkPoint&) { return true; });
    }

    const double m3D = adjustment.meanPointFactor;
    const double m2D = np > 0 ? std::sqrt(sums.horizontal / np) : 0.0;
    const double mH = np > 0 ? std::sqrt(sums.height / np) : 0.0;
    const double sigma0 = result.sigmaPrior;
    const double s0 = result.sigmaPosterior;
    result.meanPointError = {m3D * sigma0, m3D * s0};
    result.meanPositionError = {m2D * sigma0, m2D * s0};
    result.meanHeightError = {mH * sigma0, mH * s0};
    return result;
}

} // namespace nexal
