#include "SyntheticNormalEquations.h"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <random>

namespace nexal::test {

namespace {

struct Layout {
    int side;
    std::vector<double> x, y;
};

Layout jitteredGrid(int points, std::mt19937_64& random) {
    Layout layout;
    layout.side = static_cast<int>(std::ceil(std::sqrt(static_cast<double>(points))));
    std::uniform_real_distribution<double> jitter(-0.3, 0.3);
    for (int i = 0; i < points; ++i) {
        layout.x.push_back(i % layout.side + jitter(random));
        layout.y.push_back(i / layout.side + jitter(random));
    }
    return layout;
}

// The seed point (0-based) and its size - 1 nearest neighbours.
std::vector<int> cluster(const Layout& layout, int points, int seed, int size) {
    const int cx = seed % layout.side, cy = seed / layout.side;
    std::vector<std::pair<double, int>> candidates;
    for (int radius = 1; static_cast<int>(candidates.size()) < 2 * size; ++radius) {
        candidates.clear();
        for (int yy = cy - radius; yy <= cy + radius; ++yy)
            for (int xx = cx - radius; xx <= cx + radius; ++xx) {
                if (xx < 0 || yy < 0 || xx >= layout.side) continue;
                const int i = yy * layout.side + xx;
                if (i >= points || i == seed) continue;
                const double dx = layout.x[static_cast<std::size_t>(i)] -
                                  layout.x[static_cast<std::size_t>(seed)];
                const double dy = layout.y[static_cast<std::size_t>(i)] -
                                  layout.y[static_cast<std::size_t>(seed)];
                candidates.emplace_back(dx * dx + dy * dy, i);
            }
        if (radius > layout.side) break;
    }
    const std::size_t take = std::min(candidates.size(), static_cast<std::size_t>(size - 1));
    std::partial_sort(candidates.begin(), candidates.begin() + static_cast<long>(take),
                      candidates.end());
    std::vector<int> members;
    for (std::size_t i = 0; i < take; ++i) members.push_back(candidates[i].second);
    members.push_back(seed);  // the reference point last
    return members;
}

SyntheticSession makeSession(std::vector<int> points0, bool absolute, double spread,
                             std::mt19937_64& random) {
    SyntheticSession session;
    session.absolute = absolute;
    for (int p : points0) session.points.push_back(p + 1);
    const int order =
        3 * (absolute ? static_cast<int>(points0.size()) : static_cast<int>(points0.size()) - 1);
    // P = s (D + W W^T / order): symmetric positive definite, all coordinates
    // correlated, condition number of a few.
    std::uniform_real_distribution<double> unit(-1.0, 1.0), diagonal(1.0, 3.0), scale(0.5e5, 2.0e5),
        reduced(-0.005, 0.005);
    std::vector<double> w(static_cast<std::size_t>(order * order));
    for (double& v : w) v = unit(random);
    double s = scale(random);
    if (spread > 0)
        s *= std::pow(10.0, std::uniform_real_distribution<double>(-spread, spread)(random));
    session.weight.assign(static_cast<std::size_t>(order * order), 0.0);
    for (int c = 0; c < order; ++c)
        for (int r = c; r < order; ++r) {
            double sum = 0.0;
            for (int t = 0; t < order; ++t)
                sum += w[static_cast<std::size_t>(r + t * order)] *
                       w[static_cast<std::size_t>(c + t * order)];
            double v = s * sum / order;
            if (r == c) v += s * diagonal(random);
            session.weight[static_cast<std::size_t>(r + c * order)] = v;
            session.weight[static_cast<std::size_t>(c + r * order)] = v;
        }
    for (int i = 0; i < order; ++i) session.reduced.push_back(reduced(random));
    return session;
}

int find(std::vector<int>& parent, int i) {
    while (parent[static_cast<std::size_t>(i)] != i)
        i = parent[static_cast<std::size_t>(i)] =
            parent[static_cast<std::size_t>(parent[static_cast<std::size_t>(i)])];
    return i;
}

}  // namespace

SyntheticNetwork generateNetwork(const NetworkShape& shape) {
    std::mt19937_64 random(shape.seed);
    SyntheticNetwork network;
    const int gridPoints = shape.points;
    network.pointCount = shape.points + (shape.pointObservedOnce ? 1 : 0);
    const Layout layout = jitteredGrid(gridPoints, random);
    std::vector<int> count(static_cast<std::size_t>(gridPoints), 0);
    std::vector<int> order(static_cast<std::size_t>(gridPoints));
    std::iota(order.begin(), order.end(), 0);
    std::shuffle(order.begin(), order.end(), random);
    std::uniform_int_distribution<int> size(4, 12);
    std::vector<int> parent(order.size());
    std::iota(parent.begin(), parent.end(), 0);
    auto add = [&](std::vector<int> members, bool absolute) {
        for (int p : members) {
            ++count[static_cast<std::size_t>(p)];
            parent[static_cast<std::size_t>(find(parent, p))] = find(parent, members.back());
        }
        network.sessions.push_back(
            makeSession(std::move(members), absolute, shape.weightSpread, random));
    };
    for (int round = 0; round < 2; ++round)
        for (int seed : order)
            if (count[static_cast<std::size_t>(seed)] <= round)
                add(cluster(layout, gridPoints, seed, std::min(size(random), gridPoints)),
                    static_cast<int>(network.sessions.size()) < shape.absoluteSessions);
    // One piece: join grid neighbours of different pieces by a baseline.
    for (int i = 0; i < gridPoints; ++i)
        for (int j : {i + 1, i + layout.side})
            if (j < gridPoints && (j != i + 1 || j % layout.side != 0) &&
                find(parent, i) != find(parent, j))
                add({i, j}, false);
    if (shape.bigSession > 0)
        add(cluster(layout, gridPoints, gridPoints / 2, std::min(shape.bigSession, gridPoints)),
            false);
    if (shape.pointObservedOnce) {
        // The extra point joins the first relative session as a baseline end.
        for (SyntheticSession& session : network.sessions)
            if (!session.absolute && session.points.size() < 12) {
                std::vector<int> members;
                for (int p : session.points) members.push_back(p - 1);
                members.insert(members.begin(), network.pointCount - 1);
                const bool absolute = session.absolute;
                session = makeSession(members, absolute, shape.weightSpread, random);
                break;
            }
    }
    return network;
}

void forEachNormalBlock(const SyntheticNetwork& network,
                        const std::function<void(int, int, const double*)>& block,
                        const std::function<void(int, const double*)>& rhs) {
    for (const SyntheticSession& session : network.sessions) {
        const int m = static_cast<int>(session.points.size());
        const int baselines = session.absolute ? m : m - 1;
        const int order = 3 * baselines;
        const auto p = [&](int r, int c) {
            return session.weight[static_cast<std::size_t>(r + c * order)];
        };
        // A^T P A and A^T P l in the session's own points (3m x 3m, 3m).
        const int local = 3 * m;
        std::vector<double> n(static_cast<std::size_t>(local * local), 0.0),
            b(static_cast<std::size_t>(local), 0.0);
        for (int j = 0; j < order; ++j) {
            for (int i = 0; i < order; ++i) n[static_cast<std::size_t>(i + j * local)] += p(i, j);
            double pl = 0.0;
            for (int t = 0; t < order; ++t)
                pl += p(j, t) * session.reduced[static_cast<std::size_t>(t)];
            b[static_cast<std::size_t>(j)] += pl;
            if (!session.absolute) b[static_cast<std::size_t>(order + j % 3)] -= pl;
        }
        if (!session.absolute)
            for (int j = 0; j < order; ++j)
                for (int i = 0; i < order; ++i) {
                    const double v = p(i, j);
                    n[static_cast<std::size_t>(order + i % 3 + j * local)] -= v;
                    n[static_cast<std::size_t>(i + (order + j % 3) * local)] -= v;
                    n[static_cast<std::size_t>(order + i % 3 + (order + j % 3) * local)] += v;
                }
        double blockValues[9];
        for (int a = 0; a < m; ++a) {
            rhs(session.points[static_cast<std::size_t>(a)], &b[static_cast<std::size_t>(3 * a)]);
            for (int c = 0; c <= a; ++c) {
                for (int r = 0; r < 3; ++r)
                    for (int s = 0; s < 3; ++s)
                        blockValues[r + 3 * s] =
                            n[static_cast<std::size_t>(3 * a + r + (3 * c + s) * local)];
                block(session.points[static_cast<std::size_t>(a)],
                      session.points[static_cast<std::size_t>(c)], blockValues);
            }
        }
    }
}

}  // namespace nexal::test
