// The block accumulation of a session's normal equations against the literal
// full-width products ATPA / ATPL of the reference kernels.
#include "adjust/MatrixKernels.h"
#include "adjust/SessionDesign.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

namespace nexal {
namespace {

TEST(SessionAccumulation, EqualsTheLiteralFullWidthProducts) {
    std::mt19937_64 random(42);
    std::uniform_real_distribution<double> uniform(-1.0, 1.0);
    const int np = 40;
    const int columns = 3 * np;
    for (int trial = 0; trial < 60; ++trial) {
        SessionRecord session;
        session.sessionType = trial % 2 == 0 ? 1 : 2;
        session.pointCount = 1 + static_cast<int>(random() % 12);
        std::uniform_int_distribution<int> pick(1, np);
        for (int p = 0; p < session.pointCount; ++p)
            session.pointIndex[static_cast<std::size_t>(p)] = pick(random);
        // repeated points in some sessions, also the reference point itself
        // (a baseline from a point to itself has a zero design row)
        if (session.pointCount > 3 && trial % 3 == 0) session.pointIndex[1] = session.pointIndex[0];
        if (session.pointCount > 2 && trial % 5 == 0)
            session.pointIndex[0] = session.pointIndex[static_cast<std::size_t>(session.pointCount - 1)];
        const SessionDesign design = sessionDesign(session);
        const int m = design.observationCount;
        if (m == 0) continue;

        // A correlated symmetric positive definite weight matrix W = B B^T + m I.
        std::vector<double> b(static_cast<std::size_t>(m) * m), weight(static_cast<std::size_t>(m) * m);
        for (double& v : b) v = uniform(random);
        for (int i = 0; i < m; ++i)
            for (int j = 0; j < m; ++j) {
                double sum = i == j ? m : 0.0;
                for (int k = 0; k < m; ++k) sum += b[i + k * m] * b[j + k * m];
                weight[static_cast<std::size_t>(i + j * m)] = sum;
            }
        std::vector<double> reduced(static_cast<std::size_t>(m));
        for (double& v : reduced) v = 0.01 * uniform(random);

        std::vector<double> fastNormal(static_cast<std::size_t>(columns) * columns, 0.0);
        std::vector<double> fastRhs(static_cast<std::size_t>(columns), 0.0);
        accumulateSession(design, weight.data(), m, reduced.data(), fastNormal.data(), columns,
                          fastRhs.data());

        std::vector<double> a(static_cast<std::size_t>(150) * columns, 0.0);
        for (int row = 1; row <= m; ++row) {
            a[static_cast<std::size_t>(row - 1 + (design.plusUnknown(row) - 1) * 150)] += 1.0;
            if (design.reference != 0)
                a[static_cast<std::size_t>(row - 1 + (design.minusUnknown(row) - 1) * 150)] -= 1.0;
        }
        std::vector<double> literalNormal(static_cast<std::size_t>(columns) * columns);
        std::vector<double> literalRhs(static_cast<std::size_t>(columns));
        ATPA(a.data(), 150, columns, weight.data(), m, literalNormal.data(), columns, 1, m, 1, columns,
             1, m, 2);
        ATPL(a.data(), 150, columns, weight.data(), m, reduced.data(), m, literalRhs.data(), columns,
             1, m, 1, columns, 1, m, 1, 2);

        const double normalScale = *std::max_element(literalNormal.begin(), literalNormal.end());
        for (std::size_t i = 0; i < literalNormal.size(); ++i)
            ASSERT_NEAR(fastNormal[i], literalNormal[i], 1e-12 * normalScale) << "trial " << trial;
        double rhsScale = 0;
        for (double v : literalRhs) rhsScale = std::max(rhsScale, std::fabs(v));
        for (std::size_t i = 0; i < literalRhs.size(); ++i)
            ASSERT_NEAR(fastRhs[i], literalRhs[i], 1e-12 * rhsScale) << "trial " << trial;
    }
}

} // namespace
} // namespace nexal
