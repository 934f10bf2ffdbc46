/*
 * Turns cofactor blocks into per-point and per-pair accuracies, a priori with sigma0 and a
 * posteriori with s0, plus grid values when a CRS transform is given. computePointAccuracies reads
 * each point's diagonal block once and returns those blocks; outputPair reuses them with one
 * off-diagonal block per pair; computeAccuracies chains the two through ComputedPairs.
 */
#include "export/OutputNetwork.h"

#include "export/OutputPairs.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace nexal {

namespace {

using Matrix3 = std::array<double, 9>;

// A Q B^T with A and B row-major (Jacobians) and Q column-major (a cofactor
// block, out[r + 3 c] = Q(r, c)); `transposed` takes Q^T instead. Row-major
// result.
Matrix3 sandwich(const Matrix3& a, const double* q, const Matrix3& b, bool transposed = false) {
    // Column-major Q(m, c) is q[m + 3c]; `transposed` swaps that index, which gives Q^T without a
    // copy.
    Matrix3 aq{};
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            for (int m = 0; m < 3; ++m)
                aq[3 * r + c] += a[3 * r + m] * (transposed ? q[c + 3 * m] : q[m + 3 * c]);
    // B^T(m, c) is B(c, m), read row-major as b[3c + m].
    Matrix3 result{};
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            for (int m = 0; m < 3; ++m) result[3 * r + c] += aq[3 * r + m] * b[3 * c + m];
    return result;
}

GridAccuracy gridAccuracy(const Matrix3& q, double sigma) {
    // E.g. sigma = 0.001 and q[0] = 4 give sigmaEasting = sqrt(1e-6 * 4) = 0.002 m; q[1] is the
    // easting-northing covariance, passed after the two variances.
    const double v = sigma * sigma;
    GridAccuracy a;
    a.sigmaEasting = std::sqrt(v * q[0]);
    a.sigmaNorthing = std::sqrt(v * q[4]);
    a.sigmaHeight = std::sqrt(v * q[8]);
    a.ellipse = horizontalEllipse(v * q[4], v * q[0], v * q[1]);
    return a;
}

GridAccuracies gridAccuracies(const Matrix3& q, const OutputNetwork& network) {
    return {gridAccuracy(q, network.sigma0), gridAccuracy(q, network.s0)};
}

} // namespace

std::vector<std::array<double, 9>> computePointAccuracies(OutputNetwork& network,
                                                          const CofactorBlock& block,
                                                          const crs::CrsTransform* transform) {
    std::vector<std::array<double, 9>> diagonal(network.points.size());
    for (std::size_t k = 0; k < network.points.size(); ++k) {
        OutputPoint& point = network.points[k];
        // The only read of this diagonal block: the lambda hands the stored copy to
        // absoluteAccuracy, whatever indices it asks for.
        block(static_cast<int>(k), static_cast<int>(k), diagonal[k].data());
        point.accuracy = absoluteAccuracy(
            point.xyz, static_cast<int>(k),
            [&](int, int, double* out) { std::copy_n(diagonal[k].data(), 9, out); },
            network.sigma0, network.s0);
        if (transform != nullptr) {
            OutputGridPoint grid{transform->transform(point.xyz), {}};
            const Matrix3& j = grid.position.jacobian;
            // J Q_kk J^T with this point's own Jacobian.
            grid.accuracy = gridAccuracies(sandwich(j, diagonal[k].data(), j), network);
            point.grid = grid;
        }
    }
    if (transform != nullptr) {
        const crs::CrsOperation& operation = transform->operation();
        network.crs = OutputCrs{transform->request().crs, transform->crsName(),
                                transform->frameName(), transform->request().epoch,
                                operation.name, operation.accuracy};
    }
    return diagonal;
}

OutputPair outputPair(const OutputNetwork& network, int from, int to, const double* qkk,
                      const double* qkl, const double* qll) {
    OutputPair pair;
    const OutputPoint& k = network.points[static_cast<std::size_t>(from)];
    const OutputPoint& l = network.points[static_cast<std::size_t>(to)];
    pair.accuracy =
        pairAccuracy(k.xyz, l.xyz, from, to, qkk, qkl, qll, network.sigma0, network.s0);
    // If either point lacks a grid position, pair.grid stays empty.
    if (k.grid && l.grid) {
        const Matrix3& jk = k.grid->position.jacobian;
        const Matrix3& jl = l.grid->position.jacobian;
        const Matrix3 ll = sandwich(jl, qll, jl);
        // Q_lk is Q_kl transposed, so the same block serves through `transposed` instead of a
        // second read.
        const Matrix3 lk = sandwich(jl, qkl, jk, true);
        const Matrix3 kl = sandwich(jk, qkl, jl);
        const Matrix3 kk = sandwich(jk, qkk, jk);
        Matrix3 q{};
        // The grid covariance of x_l - x_k, in which the cross terms subtract.
        for (int i = 0; i < 9; ++i) q[i] = ll[i] - lk[i] - kl[i] + kk[i];
        pair.grid = gridAccuracies(q, network);
    }
    return pair;
}

void computeAccuracies(OutputNetwork& network, const CofactorBlock& block,
                       const crs::CrsTransform* transform) {
    network.pairs.clear();
    // The argument is evaluated before ComputedPairs is built, so every point has its grid
    // Jacobian before any pair is made.
    const ComputedPairs pairs(network, block,
                              computePointAccuracies(network, block, transform));
    network.pairs.reserve(pairs.size());
    for (std::size_t i = 0; i < pairs.size(); ++i) network.pairs.push_back(pairs.at(i));
}

} // namespace nexal
