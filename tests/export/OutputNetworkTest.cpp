// computeAccuracies: the pairs of the sessions with their baseline flags, and
// accuracies that are those of analysis/RelativeAccuracy for the same blocks.
#include "export/OutputNetwork.h"

#include "ExportFixture.h"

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
        pointAccuracy(net.points[2].xyz, 2, fixture.block(), 0.001, 0.0014).prior.sigmaNeh.height);
}

} // namespace
} // namespace nexal
