// The sparse solver against a dense LAPACK inverse of the same normal
// equations (bordered with the translation conditions for a free network, as
// the dense path of the adjustment forms them), on generated networks.
#include "linalg/LapackDeclarations.h"
#include "solve/sparse/SparseNetworkSolver.h"
#include "solve/sparse/UndeterminedPoints.h"
#include "textio/ParallelIndices.h"

#include "SyntheticNormalEquations.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <exception>
#include <functional>
#include <limits>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace nexal {
namespace {

using sparse::Block3;
using sparse::BlockNormalEquations;
using sparse::FactorOptions;
using sparse::Ordering;
using sparse::SparseNetworkSolver;
using sparse::UndeterminedPoints;
using test::NetworkShape;
using test::SyntheticNetwork;

// Checks the sparse block solver against a dense inverse built from the same generated network, by
// passing both through test::forEachNormalBlock: sparseNormal fills the solver's 3x3 block store,
// and denseInverse writes the same blocks into a full column-major matrix and inverts it with
// LAPACK. Because both sides get identical callbacks, any mismatch in Qxx blocks, the solution,
// products with Qxx, single elements or rows can only come from the solver. Further tests permute
// the datum list, compare one-thread and four-thread inversion bit for bit, and check that
// undetermined points and malformed input are refused with messages naming the cause.
BlockNormalEquations sparseNormal(const SyntheticNetwork& network) {
    BlockNormalEquations normal(network.pointCount);
    test::forEachNormalBlock(
        network, [&](int k, int l, const double* b) { normal.addBlock(k, l, b); },
        [&](int k, const double* v) { normal.addRightHandSide(k, v); });
    return normal;
}

// The dense reference: N (bordered by G over the datum points when there are
// any) inverted by LU; returns the leading 3NP block, Qxx, and the rhs n.
struct DenseReference {
    // Number of unknowns, three per point; qxx holds the n by n leading block in column-major
    // order.
    int n = 0;
    std::vector<double> qxx, rhs;
    // Zero-based, column-major access: q(i, j) is element i + j*n, so the one-based point k,
    // coordinate r, is index 3*(k-1)+r.
    double q(long i, long j) const { return qxx[static_cast<std::size_t>(i + j * n)]; }
};

DenseReference denseInverse(const SyntheticNetwork& network, const std::vector<int>& datum) {
    DenseReference ref;
    ref.n = 3 * network.pointCount;
    // The bordered order adds three rows and columns for the translation conditions only when
    // datum points are given; 70 points with a datum list give 210 + 3 = 213.
    const int order = ref.n + (datum.empty() ? 0 : 3);
    std::vector<double> a(static_cast<std::size_t>(order) * order, 0.0);
    ref.rhs.assign(static_cast<std::size_t>(ref.n), 0.0);
    // Column-major with leading dimension order, the layout dgetrf_ and dgetri_ expect.
    auto at = [&](long i, long j) -> double& { return a[static_cast<std::size_t>(i + j * order)]; };
    test::forEachNormalBlock(
        network,
        [&](int k, int l, const double* b) {
            for (int r = 0; r < 3; ++r)
                for (int c = 0; c < 3; ++c) {
                    // Each block b is column-major (element r, c at r + 3c) and placed at its
                    // one-based points k and l.
                    at(3 * (k - 1) + r, 3 * (l - 1) + c) += b[r + 3 * c];
                    // Off-diagonal blocks are mirrored as the transpose, so the dense matrix is
                    // symmetric; blocks with k equal to l are added once only.
                    if (k != l) at(3 * (l - 1) + c, 3 * (k - 1) + r) += b[r + 3 * c];
                }
        },
        [&](int k, const double* v) {
            for (int c = 0; c < 3; ++c) ref.rhs[static_cast<std::size_t>(3 * (k - 1) + c)] += v[c];
        });
    // Each datum point gets a 1 between each of its coordinates and the matching border column,
    // both ways, so the border holds the sum of those points' translations; datum point 5 puts
    // ones at rows 12 to 14 against columns n to n+2.
    for (int d : datum)
        for (int c = 0; c < 3; ++c)
            at(3 * (d - 1) + c, ref.n + c) = at(ref.n + c, 3 * (d - 1) + c) = 1.0;
    std::vector<int> pivots(static_cast<std::size_t>(order));
    int info = 0;
    // LU factorisation in place; info is checked only here, and a singular reference fails the
    // test without aborting it.
    dgetrf_(&order, &order, a.data(), &order, pivots.data(), &info);
    EXPECT_EQ(info, 0) << "dense reference singular";
    const int lwork = 64 * order;
    std::vector<double> work(static_cast<std::size_t>(lwork));
    // The inverse overwrites a; 64*order is a generous workspace for dgetri_.
    dgetri_(&order, a.data(), &order, pivots.data(), work.data(), &lwork, &info);
    ref.qxx.resize(static_cast<std::size_t>(ref.n) * ref.n);
    // Only the leading 3NP block is copied; the border rows and columns of the inverse are
    // dropped.
    for (int j = 0; j < ref.n; ++j)
        for (int i = 0; i < ref.n; ++i) ref.qxx[static_cast<std::size_t>(i + j * ref.n)] = at(i, j);
    return ref;
}

// Largest absolute element; 0 for an empty vector.
double maxAbs(const std::vector<double>& v) {
    double m = 0.0;
    for (double x : v) m = std::max(m, std::fabs(x));
    return m;
}

// Connected uses the solver constructor without a datum list; AllPoints and SomePoints pass the
// list from datumPoints.
enum class Datum { Connected, AllPoints, SomePoints };

struct Case {
    const char* name;
    NetworkShape shape;
    Datum datum;
    Ordering ordering;
};

const Case kCases[] = {
    {"connected", {80, 6, 0, false, 11}, Datum::Connected, Ordering::Metis},
    {"connected AMD", {80, 6, 0, false, 12}, Datum::Connected, Ordering::Amd},
    {"free, all datum points", {70, 0, 0, false, 13}, Datum::AllPoints, Ordering::Metis},
    {"free, some datum points", {90, 0, 0, false, 14}, Datum::SomePoints, Ordering::Automatic},
    {"free, a session of 50 points", {75, 0, 50, false, 15}, Datum::SomePoints, Ordering::Amd},
    {"connected, a session of 50 points",
     {60, 3, 50, false, 16},
     Datum::Connected,
     Ordering::Metis},
    {"free, a point observed once", {60, 0, 0, true, 17}, Datum::SomePoints, Ordering::Metis},
    {"connected, a point observed once", {60, 4, 0, true, 18}, Datum::Connected, Ordering::Amd},
    {"free, one datum point", {40, 0, 0, false, 19}, Datum::SomePoints, Ordering::Metis},
    // Session weights spread over six orders of magnitude: N far from
    // diagonal dominance.
    {"connected, weights 1e-3..1e3", {80, 2, 0, false, 20, 3.0}, Datum::Connected, Ordering::Amd},
    {"free, weights 1e-3..1e3", {80, 0, 0, false, 22, 3.0}, Datum::SomePoints, Ordering::Amd},
};

// For SomePoints on 90 points this gives 5, 12, ..., 89 (13 points), reversed to start with 89; on
// 40 points the step equals the count, so only point 5 is listed.
std::vector<int> datumPoints(const Case& c, int pointCount) {
    std::vector<int> datum;
    if (c.datum == Datum::AllPoints)
        for (int k = 1; k <= pointCount; ++k) datum.push_back(k);
    if (c.datum == Datum::SomePoints) {
        // Every seventh point, in a shuffled order (the first one is held),
        // or a single one for the smallest network.
        for (int k = 5; k <= pointCount; k += (pointCount <= 40 ? pointCount : 7))
            datum.push_back(k);
        // Reversing makes the held point, the list's first, the largest listed point rather than
        // point 5.
        std::reverse(datum.begin(), datum.end());
    }
    return datum;
}

TEST(SparseNetworkSolver, EqualsTheDenseInverse) {
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        const SyntheticNetwork network = test::generateNetwork(c.shape);
        const std::vector<int> datum = datumPoints(c, network.pointCount);
        const DenseReference ref = denseInverse(network, datum);
        FactorOptions options;
        options.ordering = c.ordering;
        const BlockNormalEquations normal = sparseNormal(network);
        // An empty datum list selects the constructor for a network whose own observations fix the
        // datum.
        const SparseNetworkSolver solver = datum.empty()
                                               ? SparseNetworkSolver(normal, options)
                                               : SparseNetworkSolver(normal, datum, options);
        const double scale = maxAbs(ref.qxx);
        // The tolerance is relative to the largest element of the dense Qxx, so cases with weights
        // spread over six orders of magnitude are judged on the same scale.
        const double tolerance = 1e-10 * scale;

        // Blocks: the diagonal and every pair of points of one session.
        std::set<std::pair<int, int>> pairs;
        // Every diagonal block and every pair of points sharing a session must be in the solver's
        // pattern: block() returns false for a pair outside it, and that fails the assertion.
        for (int k = 1; k <= network.pointCount; ++k) pairs.insert({k, k});
        for (const auto& session : network.sessions)
            for (int k : session.points)
                for (int l : session.points) pairs.insert({k, l});
        double worst = 0.0;
        for (const auto& [k, l] : pairs) {
            Block3 q{};
            ASSERT_TRUE(solver.block(k, l, q)) << "block (" << k << ", " << l << ") not in pattern";
            for (int r = 0; r < 3; ++r)
                for (int s = 0; s < 3; ++s)
                    worst = std::max(worst, std::fabs(q[static_cast<std::size_t>(r + 3 * s)] -
                                                      ref.q(3 * (k - 1) + r, 3 * (l - 1) + s)));
        }
        EXPECT_LE(worst, tolerance) << "blocks, relative " << worst / scale;

        // Solution x = Qxx n and Qxx z for a random z.
        std::mt19937_64 random(c.shape.seed);
        std::uniform_real_distribution<double> unit(-1.0, 1.0);
        std::vector<double> z(static_cast<std::size_t>(ref.n));
        for (double& v : z) v = unit(random);
        std::vector<double> qz(z.size()), expectedX(z.size(), 0.0), expectedQz(z.size(), 0.0);
        solver.multiply(z.data(), qz.data());
        for (int j = 0; j < ref.n; ++j)
            for (int i = 0; i < ref.n; ++i) {
                // Both reference products come from the dense inverse: x = Qxx n and Qxx z, summed
                // column by column.
                expectedX[static_cast<std::size_t>(i)] +=
                    ref.q(i, j) * ref.rhs[static_cast<std::size_t>(j)];
                expectedQz[static_cast<std::size_t>(i)] +=
                    ref.q(i, j) * z[static_cast<std::size_t>(j)];
            }
        for (int i = 0; i < ref.n; ++i) {
            EXPECT_NEAR(solver.solution()[static_cast<std::size_t>(i)],
                        expectedX[static_cast<std::size_t>(i)], 1e-10 * maxAbs(expectedX))
                << "x(" << i + 1 << ")";
            EXPECT_NEAR(qz[static_cast<std::size_t>(i)], expectedQz[static_cast<std::size_t>(i)],
                        1e-10 * maxAbs(expectedQz))
                << "Qxx z (" << i + 1 << ")";
        }
        // A block of right-hand sides, each non-zero only at the points of
        // one session (the effect of a gross error; the forward solves then
        // follow those points' elimination-tree paths), and the random z
        // above with every unknown listed: Qxx z of the dense inverse.
        {
            const auto n = static_cast<std::size_t>(ref.n);
            std::vector<std::vector<long>> rows;
            std::vector<double> block;
            // Every third session yields one column of n values, non-zero only at that session's
            // unknowns, which rows lists beside it.
            for (std::size_t s = 0; s < network.sessions.size(); s += 3) {
                rows.emplace_back();
                block.resize(block.size() + n, 0.0);
                // The column pointer is taken after the resize because resize may move the data.
                double* column = block.data() + block.size() - n;
                for (int k : network.sessions[s].points)
                    for (int r = 0; r < 3; ++r) {
                        const long unknown = 3L * (k - 1) + r;
                        rows.back().push_back(unknown);
                        column[unknown] = unit(random);
                    }
            }
            // The last column is the full random z with every unknown listed.
            rows.emplace_back();
            for (long i = 0; i < ref.n; ++i) rows.back().push_back(i);
            block.insert(block.end(), z.begin(), z.end());
            // multiplyBlock writes Qxx times each column over block in place, so the input is kept
            // for the reference products.
            const std::vector<double> given = block;
            const int count = static_cast<int>(rows.size());
            solver.multiplyBlock(block.data(), count, rows);
            for (int c = 0; c < count; ++c) {
                std::vector<double> expected(n, 0.0);
                for (int j = 0; j < ref.n; ++j)
                    for (int i = 0; i < ref.n; ++i)
                        expected[static_cast<std::size_t>(i)] +=
                            ref.q(i, j) * given[static_cast<std::size_t>(c) * n + static_cast<std::size_t>(j)];
                // Each column is judged relative to its own largest expected element.
                const double size = maxAbs(expected);
                double worstColumn = 0.0;
                for (std::size_t i = 0; i < n; ++i)
                    worstColumn = std::max(worstColumn, std::fabs(block[static_cast<std::size_t>(c) * n + i] - expected[i]));
                EXPECT_LE(worstColumn, 1e-10 * size) << "Qxx z of block column " << c;
            }
        }
        // Elements far apart (outside the pattern, one solve) and a row.
        const long last = ref.n;
        EXPECT_NEAR(solver.element(1, last), ref.q(0, last - 1), tolerance);
        EXPECT_NEAR(solver.element(last, 2), ref.q(last - 1, 1), tolerance);
        std::vector<double> row(z.size());
        // With 80 points n is 240, so row 120 is compared with ref.q(119, j) for every j.
        solver.row(last / 2, row.data());
        for (int j = 0; j < ref.n; ++j)
            EXPECT_NEAR(row[static_cast<std::size_t>(j)], ref.q(last / 2 - 1, j), tolerance);
    }
}

// The mean point factor and the accuracies of a free network do not depend on
// which datum point the minimum constraint holds: permuting the datum list
// gives the same blocks.
TEST(SparseNetworkSolver, FreeNetworkIndependentOfTheHeldPoint) {
    const SyntheticNetwork network = test::generateNetwork({50, 0, 0, false, 21});
    const BlockNormalEquations normal = sparseNormal(network);
    // The same datum points in two orders; the statistics show that the first listed point is the
    // one held.
    const SparseNetworkSolver first(normal, {3, 17, 40});
    const SparseNetworkSolver second(normal, {40, 3, 17});
    EXPECT_EQ(first.statistics().heldPoint, 3);
    EXPECT_EQ(second.statistics().heldPoint, 40);
    for (int k = 1; k <= network.pointCount; ++k) {
        Block3 a{}, b{};
        ASSERT_TRUE(first.block(k, k, a));
        ASSERT_TRUE(second.block(k, k, b));
        // The tolerance is scaled by the first diagonal element of the block.
        for (int i = 0; i < 9; ++i)
            EXPECT_NEAR(a[static_cast<std::size_t>(i)], b[static_cast<std::size_t>(i)],
                        1e-10 * std::fabs(a[0]));
    }
}

// The selected inversion with the independent supernodes of each level on
// several threads gives Q's blocks with the same bits as on one thread, for
// both orderings (their elimination trees differ in shape); the threads are
// really used.
TEST(SparseNetworkSolver, SelectedInversionOnThreadsKeepsTheBits) {
    for (const Ordering ordering : {Ordering::Amd, Ordering::Metis}) {
        const SyntheticNetwork network = test::generateNetwork({500, 10, 0, false, 31});
        const BlockNormalEquations normal = sparseNormal(network);
        FactorOptions sequential;
        sequential.ordering = ordering;
        FactorOptions threaded = sequential;
        int wideLevels = 0;
        // The run hook stands in for the solver's own dispatch: it counts each call (a level with
        // independent supernodes) and spreads its indices over four workers.
        threaded.parallel.workers = 4;
        threaded.parallel.run = [&](int count,
                                    const std::function<void(int index, int worker)>& work) {
            ++wideLevels;
            const IndexFailure failure = forEachIndex(count, 4, work);
            // A failure in any worker is rethrown here so it reaches the test instead of being
            // lost in a worker.
            if (failure.index >= 0) std::rethrow_exception(failure.error);
        };
        const SparseNetworkSolver one(normal, sequential);
        const SparseNetworkSolver four(normal, threaded);
        // At least one call shows the threaded path was taken; otherwise the bit comparison would
        // only compare two sequential runs.
        EXPECT_GT(wideLevels, 0);
        for (const auto& session : network.sessions)
            for (int k : session.points)
                for (int l : session.points) {
                    Block3 a{}, b{};
                    ASSERT_TRUE(one.block(k, l, a));
                    ASSERT_TRUE(four.block(k, l, b));
                    // memcmp demands identical bits, not closeness, for every pair of points
                    // sharing a session.
                    EXPECT_EQ(std::memcmp(a.data(), b.data(), sizeof a), 0)
                        << "block (" << k << ", " << l << ")";
                }
    }
}

// Networks with an undetermined part: the failure names the points.
TEST(SparseNetworkSolver, UndeterminedPointsAreNamed) {
    struct Row {
        const char* name;
        int extraPoints;  // points appended after the generated network
        bool looseGroup;  // the extra points form a group tied to nothing
        bool free;
        bool weakTie = false;  // two extra points tied to point 1 by a baseline 1e-14
                               // times weaker than theirs: a tiny, positive pivot
    };
    const Row rows[] = {
        {"connected, a point in no session", 1, false, false},
        {"free, a point in no session", 1, false, true},
        {"connected, a group of three points tied to nothing", 3, true, false},
        {"free, a group of three points tied to nothing", 3, true, true},
        {"connected, two points tied by a very weak baseline", 2, false, false, true},
        {"free, two points tied by a very weak baseline", 2, false, true, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        SyntheticNetwork network = test::generateNetwork({30, row.free ? 0 : 3, 0, false, 31});
        // Extra points are numbered after the generated 30 (or with the points listed in the Row):
        // first is 31, and the network count grows to cover them.
        const int first = network.pointCount + 1;
        network.pointCount += row.extraPoints;
        if (row.looseGroup) {
            // Two relative sessions among the extra points only.
            test::SyntheticNetwork group = test::generateNetwork({3, 0, 0, false, 32});
            for (auto& session : group.sessions) {
                // The three-point group's points 1 to 3 become 31 to 33, so its two sessions tie
                // the extra points only to one another.
                for (int& p : session.points) p += first - 1;
                network.sessions.push_back(session);
            }
        }
        if (row.weakTie) {
            const auto baseline = [](int from, int to, double weight) {
                test::SyntheticSession session;
                session.points = {from, to};
                session.weight = {weight, 0, 0, 0, weight, 0, 0, 0, weight};
                session.reduced = {0.001, -0.002, 0.003};
                return session;
            };
            network.sessions.push_back(baseline(first, first + 1, 1e5));
            // The tie to point 1 has weight 1e-9 against 1e5 between the two extra points, a ratio
            // of 1e-14.
            network.sessions.push_back(baseline(first, 1, 1e-9));
        }
        const BlockNormalEquations normal = sparseNormal(network);
        FactorOptions options;
        // All names are empty except the first extra point's, so only that point's message can
        // carry a name.
        options.pointNames.assign(static_cast<std::size_t>(network.pointCount), "");
        options.pointNames[static_cast<std::size_t>(first - 1)] = "LOST1";
        try {
            // Construction alone must throw; a free network is given datum points 1 and 2, both
            // inside the generated part.
            if (row.free)
                SparseNetworkSolver(normal, {1, 2}, options);
            else
                SparseNetworkSolver(normal, options);
            ADD_FAILURE() << "no failure";
        } catch (const UndeterminedPoints& e) {
            ASSERT_FALSE(e.points().empty());
            // Every point named by the failure must lie among the appended points.
            for (int p : e.points()) {
                EXPECT_GE(p, first) << e.what();
                EXPECT_LT(p, first + row.extraPoints) << e.what();
            }
            EXPECT_NE(std::string(e.what()).find("is not determined"), std::string::npos)
                << e.what();
            const bool tiny = std::string(e.what()).find("times its diagonal") != std::string::npos;
            // The "times its diagonal" wording must appear exactly for the weak-tie rows, where
            // the pivot is tiny but positive.
            EXPECT_EQ(tiny, row.weakTie) << e.what();
            // For a single point in no session the message must give both name and number, e.g.
            // "point LOST1 (number 31)".
            if (!row.looseGroup && !row.weakTie) {
                EXPECT_NE(std::string(e.what()).find("point LOST1 (number " +
                                                     std::to_string(first) + ")"),
                          std::string::npos)
                    << e.what();
            }
        }
    }
}

TEST(SparseNetworkSolver, RefusedInput) {
    const SyntheticNetwork network = test::generateNetwork({20, 0, 0, false, 41});
    const BlockNormalEquations normal = sparseNormal(network);
    // Each datum list must be refused with std::invalid_argument whose text contains the given
    // message.
    const struct {
        std::vector<int> datum;
        const char* message;
    } rows[] = {
        {{}, "free network without datum points"},
        {{3, 21}, "datum point 21 outside the network of 20 points"},
        {{4, 4}, "datum point 4 given twice"},
    };
    for (const auto& row : rows) {
        try {
            SparseNetworkSolver(normal, row.datum);
            ADD_FAILURE() << row.message;
        } catch (const std::invalid_argument& e) {
            EXPECT_NE(std::string(e.what()).find(row.message), std::string::npos) << e.what();
        }
    }
    BlockNormalEquations bad(5);
    // A NaN element, then a point number above the five points, then point 0 for the right-hand
    // side are each refused.
    double block[9] = {1, 0, 0, 0, 1, 0, 0, 0, std::numeric_limits<double>::quiet_NaN()};
    EXPECT_THROW(bad.addBlock(2, 3, block), std::invalid_argument);
    block[8] = 1.0;
    EXPECT_THROW(bad.addBlock(2, 6, block), std::invalid_argument);
    EXPECT_THROW(bad.addRightHandSide(0, block), std::invalid_argument);
    // No refused call may leave a block behind.
    EXPECT_EQ(bad.blockCount(), 0);
}

}  // namespace
}  // namespace nexal
