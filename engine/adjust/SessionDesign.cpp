#include "adjust/SessionDesign.h"

#include <cstddef>

namespace nexal {

SessionDesign sessionDesign(const SessionRecord& session) {
    SessionDesign design;
    const int n = session.pointCount;
    if (session.sessionType == 2) {
        design.groupCount = n >= 2 ? n - 1 : 0;
        design.reference = n >= 1 ? session.pointIndex[static_cast<std::size_t>(n - 1)] : 0;
    } else {
        design.groupCount = n > 0 ? n : 0;
    }
    design.observationCount = 3 * design.groupCount;
    for (int p = 0; p < design.groupCount; ++p)
        design.point[static_cast<std::size_t>(p)] = session.pointIndex[static_cast<std::size_t>(p)];
    return design;
}

void accumulateSession(const SessionDesign& design, const double* weight, int ldp,
                       const double* reduced, double* normal, long ldn, double* rhs) {
    const int m = design.observationCount;
    const bool relative = design.reference != 0;
    auto P = [&](int row, int col) {
        return weight[static_cast<std::size_t>(row - 1) + static_cast<std::size_t>(col - 1) * ldp];
    };
    auto N = [&](int row, int col) -> double& {
        return normal[static_cast<std::size_t>(row - 1) + static_cast<std::size_t>(col - 1) * ldn];
    };
    for (int a = 1; a <= m; ++a) {
        const int plusA = design.plusUnknown(a);
        const int minusA = relative ? design.minusUnknown(a) : 0;
        // A^T*P*l: row a of A meets P(a, b)*l(b).
        double weighted = 0.0;
        for (int b = 1; b <= m; ++b) weighted += P(a, b) * reduced[b - 1];
        rhs[plusA - 1] += weighted;
        if (relative) rhs[minusA - 1] -= weighted;
        // A^T*P^T*A: observation rows a and b couple their unknowns with P(b, a).
        for (int b = 1; b <= m; ++b) {
            const double w = P(b, a);
            const int plusB = design.plusUnknown(b);
            N(plusA, plusB) += w;
            if (relative) {
                const int minusB = design.minusUnknown(b);
                N(plusA, minusB) -= w;
                N(minusA, plusB) -= w;
                N(minusA, minusB) += w;
            }
        }
    }
}

} // namespace nexal
