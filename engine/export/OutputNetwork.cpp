#include "export/OutputNetwork.h"

#include <algorithm>
#include <set>

namespace nexal {

void computeAccuracies(OutputNetwork& network, const CofactorBlock& block) {
    for (std::size_t k = 0; k < network.points.size(); ++k) {
        OutputPoint& point = network.points[k];
        point.accuracy = pointAccuracy(point.xyz, static_cast<int>(k), block, network.sigma0,
                                       network.s0);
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
        pair.accuracy = pairAccuracy(network.points[from].xyz, network.points[to].xyz, from, to,
                                     block, network.sigma0, network.s0);
        pair.baseline = baselines.count({std::min(from, to), std::max(from, to)}) > 0;
        network.pairs.push_back(pair);
    }
}

} // namespace nexal
