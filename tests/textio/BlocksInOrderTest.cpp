// Blocks formatted on worker threads reach the consumer in block order, so
// the text is the one a sequential pass makes; a fault on either side ends
// the pass with every worker joined.
#include "textio/BlocksInOrder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <string>
#include <thread>

namespace nexal {
namespace {

// Block b: b + 1 lines of uneven length, so that blocks take uneven times.
void formatBlock(int block, std::string& text) {
    for (int line = 0; line <= block % 13; ++line)
        text += "block " + std::to_string(block) + " line " + std::to_string(line) +
                std::string(static_cast<std::size_t>((block * 7919) % 5000), '.') + "\n";
}

TEST(BlocksInOrder, TheTextIsTheSequentialOneForAnyNumberOfWorkers) {
    struct Case {
        int blocks;
        int workers;
    };
    for (const Case c : {Case{0, 2}, Case{1, 2}, Case{7, 1}, Case{50, 2}, Case{50, 4},
                         Case{3, 8}, Case{200, 3}}) {
        SCOPED_TRACE(::testing::Message() << c.blocks << " blocks, " << c.workers << " workers");
        std::string sequential;
        for (int b = 0; b < c.blocks; ++b) formatBlock(b, sequential);
        std::string consumed;
        int next = 0;
        formatBlocksInOrder(c.blocks, c.workers, formatBlock, [&](int block, std::string_view text) {
            EXPECT_EQ(block, next++);
            consumed += text;
        });
        EXPECT_EQ(next, c.blocks);
        EXPECT_EQ(consumed, sequential);
    }
}

TEST(BlocksInOrder, AFaultOnEitherSideEndsThePassAndReachesTheCaller) {
    std::atomic<int> formatted{0};
    auto failAt17 = [&](int block, std::string& text) {
        ++formatted;
        if (block == 17) throw std::runtime_error("row 17 cannot be formatted");
        formatBlock(block, text);
    };
    int consumed = 0;
    try {
        formatBlocksInOrder(1000, 2, failAt17, [&](int, std::string_view) { ++consumed; });
        ADD_FAILURE() << "the fault did not arrive";
    } catch (const std::runtime_error& fault) {
        EXPECT_STREQ(fault.what(), "row 17 cannot be formatted");
    }
    EXPECT_LE(consumed, 17);
    EXPECT_LT(formatted.load(), 30);  // the workers stopped taking blocks

    formatted = 0;
    auto cancelAt5 = [](int block, std::string_view) {
        if (block == 5) throw std::runtime_error("cancelled");
    };
    EXPECT_THROW(formatBlocksInOrder(1000, 2,
                                     [&](int block, std::string& text) {
                                         ++formatted;
                                         formatBlock(block, text);
                                     },
                                     cancelAt5),
                 std::runtime_error);
    EXPECT_LE(formatted.load(), 6 + 4);  // at most the held blocks beyond the last consumed
}

} // namespace
} // namespace nexal
