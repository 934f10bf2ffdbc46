// computeAccuracies: the pairs of the sessions with their baseline flags, and
// accuracies that are those of analysis/RelativeAccuracy for the same blocks.
#include "export/OutputNetwork.h"

#include "ExportFixture.h"
#include "export/OutputFile.h"
#include "export/SinexWriter.h"

#include <map>

#include <gtest/gtest.h>

namespace nexal {
namespace {

TEST(OutputNetwork, PairsOfSessionsWithBaselineFlags) {
    test::ExportFixture fixture = test::exportFixture();
    // A relative session repeating a pair of the absolute session makes it a baseline.
    fixture.network.sessions.push_back({SessionPoints{true, {0, 1}}});
    computeAccuracies(fixture.network, fixture.block());
    const struct {
        int from, to;
        bool baseline;
    } expected[] = {{4, 0, true}, {4, 2, true}, {4, 3, true},
                    {1, 3, false}, {1, 0, true}, {3, 0, false}};
    const OutputNetwork& net = fixture.network;
    ASSERT_EQ(net.pairs.size(), std::size(expected));
    for (std::size_t i = 0; i < net.pairs.size(); ++i) {
        EXPECT_EQ(net.pairs[i].accuracy.from, expected[i].from) << i;
        EXPECT_EQ(net.pairs[i].accuracy.to, expected[i].to) << i;
        EXPECT_EQ(net.pairs[i].baseline, expected[i].baseline) << i;
        const PairAccuracy direct = pairAccuracy(net.points[expected[i].from].xyz,
                                                 net.points[expected[i].to].xyz, expected[i].from,
                                                 expected[i].to, fixture.block(), 0.001, 0.0014);
        EXPECT_EQ(net.pairs[i].accuracy.posterior.ellipse.semiMajor,
                  direct.posterior.ellipse.semiMajor);
    }
    EXPECT_EQ(
        net.points[2].accuracy.prior.sigmaNeh.height,
        absoluteAccuracy(net.points[2].xyz, 2, fixture.block(), 0.001, 0.0014).prior.sigmaNeh.height);
}

// Each output reads a cofactor block at most once: the accuracies every
// diagonal block and the block of every pair, the SINEX export every block
// of the lower triangle (Q_lk = Q_kl^T is never read as well).
TEST(OutputNetwork, EveryCofactorBlockIsReadOnce) {
    test::ExportFixture fixture = test::exportFixture();
    std::map<std::pair<int, int>, int> reads;
    const CofactorBlock inner = fixture.block();
    const CofactorBlock counting = [&](int k, int l, double* out) {
        ++reads[{std::max(k, l), std::min(k, l)}];
        inner(k, l, out);
    };
    computeAccuracies(fixture.network, counting);
    EXPECT_EQ(reads.size(), 5u + 6u);  // 5 diagonal blocks, 6 session pairs
    for (const auto& [block, count] : reads) EXPECT_EQ(count, 1) << block.first << "," << block.second;

    reads.clear();
    SinexOptions options;
    options.creationEpoch = "26:347:00000";
    renderOutput([&](std::ostream& out) { writeSinex(fixture.network, counting, options, out); });
    EXPECT_EQ(reads.size(), 15u);  // 5 * 6 / 2 blocks of the lower triangle
    for (const auto& [block, count] : reads) EXPECT_EQ(count, 1) << block.first << "," << block.second;
}

} // namespace
} // namespace nexal
