// Generated GPS session networks and their normal equations, for the sparse
// solver's tests and benchmark (bench/SparseSolverBench.cpp).
//
// The layout follows the benchmark generator bench/generator: NP points in a
// plane area (a jittered square grid, one point per cell), sessions are
// clusters of a seed point and its nearest neighbours (4 to 12 points), seeds
// drawn among the points observed least often until every point lies in two
// sessions; then two-point sessions join grid neighbours of different
// connected pieces, so the network is one piece. A session's weight matrix is
// a random symmetric positive definite matrix of the size of GPS weights
// (about 1e5 per m^2, i.e. millimetre standard deviations) with correlations
// among all its coordinates; the reduced observations are millimetres.
//
// Normal equations of a session (A: +I at a point's unknowns, and -I at the
// reference point, the session's last, in a relative session):
//   absolute:  N(p_i, p_j) += P_ij,            n(p_i) += (P l)_i
//   relative:  N(p_i, p_j) += P_ij,  N(p_i, r) -= sum_j P_ij,
//              N(r, r) += sum_ij P_ij,          n(p_i) += (P l)_i,
//              n(r) -= sum_i (P l)_i            (i, j = 1..m-1)
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

namespace nexal::test {

struct NetworkShape {
    int points = 100;
    int absoluteSessions = 0;        // 0: a free network
    int bigSession = 0;              // >0: one more relative session of that many points
    bool pointObservedOnce = false;  // one more point, in one session only
    std::uint64_t seed = 1;
    double weightSpread = 0;  // >0: session weights scaled by 10^u, u uniform in +-spread
};

struct SyntheticSession {
    bool absolute = false;
    std::vector<int> points;      // 1-based; the reference point last
    std::vector<double> weight;   // P, order 3m (absolute) or 3(m-1), column-major
    std::vector<double> reduced;  // l
};

struct SyntheticNetwork {
    int pointCount = 0;
    std::vector<SyntheticSession> sessions;
};

SyntheticNetwork generateNetwork(const NetworkShape& shape);

// Calls block(k, l, b) for every pair of points of every session (k, l its
// points, once per unordered pair, diagonal included; b column-major 3 x 3 of
// N at (k, l)), and rhs(k, v) for every point of every session.
void forEachNormalBlock(const SyntheticNetwork& network,
                        const std::function<void(int, int, const double*)>& block,
                        const std::function<void(int, const double*)>& rhs);

}  // namespace nexal::test
