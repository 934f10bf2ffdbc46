#include "solve/SessionAccumulation.h"

#include <cstddef>
#include <vector>

namespace nexal {

namespace {

struct WeightAccess {
    const double* weight;
    int ldp;
    double operator()(int row, int col) const {
        return weight[static_cast<std::size_t>(row - 1) + static_cast<std::size_t>(col - 1) * ldp];
    }
};

} // namespace

void weightedObservations(const SessionDesign& design, const double* weight, int ldp,
                          const double* reduced, double* weighted) {
    const WeightAccess P{weight, ldp};
    const int m = design.observationCount;
    for (int a = 1; a <= m; ++a) {
        double sum = 0.0;
        for (int b = 1; b <= m; ++b) sum += P(a, b) * reduced[b - 1];
        weighted[a - 1] = sum;
    }
}

void addSessionToSink(const SessionDesign& design, const double* weight, int ldp,
                      const double* weighted, NormalEquationSink& sink) {
    const WeightAccess P{weight, ldp};
    const int groups = design.groupCount;
    const bool relative = design.reference != 0;
    for (int p = 1; p <= groups; ++p) {
        const int kp = design.point[static_cast<std::size_t>(p - 1)];
        // A^T P l: rows 3p-2..3p of A meet P(a, b) l(b).
        const double* rows = weighted + 3 * (p - 1);
        sink.addRhs(kp, rows);
        if (relative) sink.subtractRhs(design.reference, rows);
        // A^T P^T A: observation rows a and b couple their unknowns with P(b, a).
        for (int q = 1; q <= groups; ++q) {
            const int kq = design.point[static_cast<std::size_t>(q - 1)];
            double w[9];
            for (int c = 0; c < 3; ++c)
                for (int r = 0; r < 3; ++r) w[r + 3 * c] = P(3 * (q - 1) + c + 1, 3 * (p - 1) + r + 1);
            sink.addBlock(kp, kq, w);
            if (relative) {
                sink.subtractBlock(kp, design.reference, w);
                sink.subtractBlock(design.reference, kq, w);
                sink.addBlock(design.reference, design.reference, w);
            }
        }
    }
}

void accumulateSession(const SessionDesign& design, const double* weight, int ldp,
                       const double* reduced, NormalEquationSink& sink) {
    std::vector<double> weighted(static_cast<std::size_t>(design.observationCount));
    weightedObservations(design, weight, ldp, reduced, weighted.data());
    addSessionToSink(design, weight, ldp, weighted.data(), sink);
}

} // namespace nexal
