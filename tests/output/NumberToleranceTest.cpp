// The comparison of files with full-precision numbers against stored ones
// (support/ReportComparison.h): the last bits of a number may differ, its
// tenth digit may not, and no byte outside the numbers may.
#include "ReportComparison.h"

#include <gtest/gtest.h>

#include <string>

namespace nexal {
namespace {

TEST(NumberTolerance, AcceptsOtherLastBitsAndNothingElse) {
    struct Case {
        const char* expected;
        const char* actual;
        bool agree;
    };
    const Case cases[] = {
        {R"({"omega":0.001027355609275745,"f":93})", R"({"omega":0.0010273556092757416,"f":93})", true},
        {"4157222.5431125,-0.0015,1e-17", "4157222.5431124996,-0.0015000000000000002,-2e-17", true},
        {"[0.5, 2]", "[0.50000000000000011, 2.0000000000000004]", true},
        {"s0 0.0025182734743918475", "s0 0.0025182734769", false},   // tenth digit
        {"x 4157222.5431125", "x 4157222.5441125", false},           // a millimetre
        {"\"f\":93", "\"f\":94", false},                             // a count
        {"\"P0007\":1.5", "\"P0008\":1.5", false},                   // digits of a name
        {"\"P0007\":1.5", "\"P0007\" :1.5", false},                  // layout
        {"a,1.5,2.5", "a,1.5", false},                               // a number missing
        {"a,1.5", "a,1.5,2.5", false},                               // one more
        {"v NaN", "v NaN", true},
        {"v 1.5", "v -1.5", false},
        {"\xE4\x9A,1.0", "\xE4\x9B,1.0", false},                     // code-page bytes
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.expected) + " | " + c.actual);
        const std::string difference =
            test::differenceBeyondTolerance(c.expected, c.actual, test::kKernelTolerance);
        EXPECT_EQ(difference.empty(), c.agree) << difference;
    }
}

TEST(NumberTolerance, NamesTheLineAndTheNumbers) {
    const std::string difference = test::differenceBeyondTolerance(
        "x,y\n1.25,2.5\n3.5,4.5\n", "x,y\n1.25,2.5\n3.5,4.6\n", test::kKernelTolerance);
    EXPECT_NE(difference.find("line 3"), std::string::npos) << difference;
    EXPECT_NE(difference.find("4.5 and 4.6"), std::string::npos) << difference;
}

} // namespace
} // namespace nexal
