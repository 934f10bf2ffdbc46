/*
 * Forms both sides of a session's variance-component equation. It rebuilds the residuals from the
 * adjusted coordinates, forms P v, forms P Q_k and P Q_k P either through blockedProduct or
 * through plain loops, and gathers Q^ from Qxx. A single pass over the columns then sums the omega
 * and the two traces. All of this lives in one `work` buffer of 3 m^2 + 2 m doubles, laid out as
 * Q^, P Q_k, P Q_k P, v, P v; for m = 6 that is 120 doubles.
 */
#include "analysis/VarianceBalance.h"

#include "analysis/CofactorProducts.h"
#include "linalg/BlockedProduct.h"
#include "model/SessionDesign.h"

#include <cstddef>

namespace nexal {

VarianceBalance sessionVarianceBalance(const SessionData& session,
                                       const std::vector<std::array<double, 3>>& adjusted,
                                       const CofactorMatrix& qxx, const double* processor,
                                       double theta, std::vector<double>& work,
                                       bool referenceKernels) {
    const SessionDesign design = sessionDesign(session);
    const int m = design.observationCount;
    VarianceBalance balance;
    // With no observations both sides stay zero, and `work` is left untouched.
    if (m == 0) return balance;
    const std::size_t mm = static_cast<std::size_t>(m) * static_cast<std::size_t>(m);
    work.assign(3 * mm + 2 * static_cast<std::size_t>(m), 0.0);
    double* qhat = work.data();
    double* pq = qhat + mm;  // P Q_k
    double* pqp = pq + mm;   // P Q_k P
    double* v = pqp + mm;
    double* pv = v + m;
    const auto at = [m](int r, int c) {
        return static_cast<std::size_t>(r) +
               static_cast<std::size_t>(c) * static_cast<std::size_t>(m);
    };
    // The lambda takes 0-based indices, while session.matrix is called 1-based.
    const auto weight = [&](int r, int c) { return session.matrix(r + 1, c + 1); };

    // Residuals: adjusted minus observed coordinates (absolute) or
    // baselines to the reference point n (relative).
    const double* observed = session.observed.data();
    // The offset of the last point's observed triple. For example, pointCount 4 gives offset 9. A
    // relative session compares the adjusted difference to the reference point with this observed
    // difference.
    const std::size_t reference = static_cast<std::size_t>(3 * (session.pointCount - 1));
    for (int p = 0; p < design.groupCount; ++p) {
        const auto& point =
            adjusted[static_cast<std::size_t>(design.point[static_cast<std::size_t>(p)] - 1)];
        for (int c = 0; c < 3; ++c) {
            const std::size_t i = static_cast<std::size_t>(3 * p + c);
            if (session.relative()) {
                const auto& origin = adjusted[static_cast<std::size_t>(design.reference - 1)];
                v[i] = (point[static_cast<std::size_t>(c)] - origin[static_cast<std::size_t>(c)]) -
                       (observed[i] - observed[reference + static_cast<std::size_t>(c)]);
            } else {
                v[i] = point[static_cast<std::size_t>(c)] - observed[i];
            }
        }
    }
    for (int r = 0; r < m; ++r) {
        double sum = 0.0;
        for (int c = 0; c < m; ++c) sum += weight(r, c) * v[c];
        pv[r] = sum;
    }
    // P Q_k and P Q_k P (blocked for sessions above 50 points: the same
    // products to rounding).
    if (blockedSessionKernels(session.pointCount, referenceKernels)) {
        const double* p = session.sessionMatrix.data();
        blockedProduct(m, p, session.matrixLd, processor, m, pq, m);
        // Theta scales P Q_k after the product, so P Q_k P built from it carries theta once, just
        // as in the unblocked branch.
        for (std::size_t k = 0; k < mm; ++k) pq[k] *= theta;
        blockedProduct(m, pq, m, p, session.matrixLd, pqp, m);
    } else {
        for (int c = 0; c < m; ++c)
            for (int r = 0; r < m; ++r) {
                double sum = 0.0;
                for (int k = 0; k < m; ++k) sum += weight(r, k) * processor[at(k, c)];
                pq[at(r, c)] = theta * sum;
            }
        for (int c = 0; c < m; ++c)
            for (int r = 0; r < m; ++r) {
                double sum = 0.0;
                for (int k = 0; k < m; ++k) sum += pq[at(r, k)] * weight(k, c);
                pqp[at(r, c)] = sum;
            }
    }
    // Q^ is gathered only now, into the first m^2 doubles, because the products above do not read
    // it.
    sessionBlockProducts().observationCofactor(design, qxx, qhat, m);

    double omega = 0.0;
    double traceQkP = 0.0;
    double traceQhatW = 0.0;
    for (int c = 0; c < m; ++c) {
        double column = 0.0;
        for (int r = 0; r < m; ++r) {
            // Column c of `processor` dotted with P v gives (Q_k P v)_c / theta, using the
            // symmetry of the processor part. The elementwise sum of Q^ and P Q_k P equals the
            // trace of their product, because both are symmetric.
            column += processor[at(r, c)] * pv[r];
            traceQhatW += qhat[at(r, c)] * pqp[at(r, c)];
        }
        omega += theta * column * pv[c];
        traceQkP += pq[at(c, c)];  // tr(P Q_k) = tr(Q_k P)
    }
    balance.omega = omega;
    // This is tr(Q_k P) - tr(Q^ P Q_k P), which is tr(Q_vv P Q_k P) since Q_ll P = I.
    balance.redundancy = traceQkP - traceQhatW;
    return balance;
}

} // namespace nexal
