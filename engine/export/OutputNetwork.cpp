#include "export/OutputNetwork.h"

#include <algorithm>
#include <array>
#include <set>

namespace nexal {

void computeAccuracies(OutputNetwork& network, const CofactorBlock& block) {
    // Every block is read once: the diagonal blocks are kept for the pairs.
    std::vector<std::array<double, 9>> diagonal(network.points.size());
    for (std::size_t k = 0; k < network.points.size(); ++k) {
        OutputPoint& point = network.points[k];
        block(static_cast<int>(k), static_cast<int>(k), diagonal[k].data());
        point.accuracy = absoluteAccuracy(
            point.xyz, static_cast<int>(k),
            [&](int, int, double* out) { std::copy_n(diagonal[k].data(), 9, out); },
            network.sigma0, network.s0);
    }
    std::vector<SessionPoints> sessions;
    std::set<std::pair<int, int>> baselines;  // unordered pairs of relative sessions
    for (const OutputSession& session : network.sessions) {
        sessions.push_back(session.points);
        if (session.points.relative) {
            for (const auto& [from, to] : sessionPairs({session.points})) {
                baselines.insert({std::min(from, to), std::max(from, to)});
            }
        }
    }
    network.pairs.clear();
    for (const auto& [from, to] : sessionPairs(sessions)) {
        OutputPair pair;
        double qkl[9];
        block(from, to, qkl);
        pair.accuracy = pairAccuracy(network.points[from].xyz, network.points[to].xyz, from, to,
                                     diagonal[from].data(), qkl, diagonal[to].data(),
                                     network.sigma0, network.s0);
        pair.baseline = baselines.count({std::min(from, to), std::max(from, to)}) > 0;
        network.pairs.push_back(pair);
    }
}

} // namespace nexal
