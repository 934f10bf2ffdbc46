#include "analysis/GrossErrorEffect.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace nexal {

namespace {

// e: the gross error in rows 3p-2..3p of the session's m observations, zero elsewhere.
std::vector<double> groupError(const SessionDesign& design, int group,
                               const std::array<double, 3>& grossError) {
    std::vector<double> e(static_cast<std::size_t>(std::max(design.observationCount, 3 * group)),
                          0.0);
    for (int c = 0; c < 3; ++c)
        e[static_cast<std::size_t>(3 * (group - 1) + c)] = grossError[static_cast<std::size_t>(c)];
    return e;
}

}  // namespace


void grossErrorRightHandSide(const SessionDesign& design, const double* weight, int ldp, int group,
                             const std::array<double, 3>& grossError, int unknowns, double* z,
                             std::vector<int>& columns) {
    const auto e = groupError(design, group, grossError);
    displacementRightHandSide(design, weight, ldp, e.data(), unknowns, z, columns);
}

GrossErrorEffect largestDisplacement(const double* displacement, int networkPointCount) {
    GrossErrorEffect effect;
    if (networkPointCount <= 0) {
        effect.point = 0;
        return effect;
    }
    double best = 0.0;
    int bestPoint = 1;  // named when no point moves
    for (int i = 1; i <= networkPointCount; ++i) {
        const double dx = displacement[3 * i - 3];
        const double dy = displacement[3 * i - 2];
        const double dz = displacement[3 * i - 1];
        const double squared = dx * dx + dy * dy + dz * dz;
        if (squared > best) {
            best = squared;
            bestPoint = i;
        }
    }
    effect.maxDisplacement = std::sqrt(best);
    effect.point = bestPoint;
    for (int c = 0; c < 3; ++c)
        effect.components[static_cast<std::size_t>(c)] = displacement[3 * bestPoint - 3 + c];
    return effect;
}

GrossErrorEffect grossErrorEffect(const SessionDesign& design, const double* weight, int ldp,
                                  int group, const std::array<double, 3>& grossError,
                                  const CofactorMatrix& qxx, int networkPointCount,
                                  const CofactorProducts& products, double* z,
                                  double* displacement) {
    const auto e = groupError(design, group, grossError);
    products.displacement(design, weight, ldp, e.data(), qxx, z, displacement);
    return largestDisplacement(displacement, networkPointCount);
}

int grossErrorBlockColumns(int unknowns) {
    const double perColumn = 16.0 * (unknowns > 0 ? unknowns : 1);
    double fitting = std::floor(kGrossErrorBlockBytes / perColumn);
    if (fitting < kGrossErrorBlockLeastColumns)
        fitting = std::min<double>(kGrossErrorBlockLeastColumns,
                                   std::floor(kGrossErrorBlockMostBytes / perColumn));
    return static_cast<int>(std::clamp(fitting, 1.0, static_cast<double>(kGrossErrorBlockColumns)));
}

}  // namespace nexal
