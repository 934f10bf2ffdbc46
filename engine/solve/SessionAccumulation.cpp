#include "solve/SessionAccumulation.h"

#include <cstddef>

namespace nexal {

void accumulateSession(const SessionDesign& design, const double* weight, int ldp,
                       const double* reduced, NormalEquationSink& sink) {
    const int m = design.observationCount;
    const int groups = design.groupCount;
    const bool relative = design.reference != 0;
    auto P = [&](int row, int col) {
        return weight[static_cast<std::size_t>(row - 1) + static_cast<std::size_t>(col - 1) * ldp];
    };
    for (int p = 1; p <= groups; ++p) {
        const int kp = design.point[static_cast<std::size_t>(p - 1)];
        // A^T P l: rows 3p-2..3p of A meet P(a, b) l(b).
        double weighted[3];
        for (int r = 0; r < 3; ++r) {
            const int a = 3 * (p - 1) + r + 1;
            double sum = 0.0;
            for (int b = 1; b <= m; ++b) sum += P(a, b) * reduced[b - 1];
            weighted[r] = sum;
        }
        sink.addRhs(kp, weighted);
        if (relative) sink.subtractRhs(design.reference, weighted);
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

} // namespace nexal
