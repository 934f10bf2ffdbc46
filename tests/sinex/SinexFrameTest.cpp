// The SINEX import into another frame (--from, --to) and the side file it
// leaves for nexal, on the fixture velocity.snx (one Australian station at
// 2010.0 with its velocity) and the guidance note's ITRF2008 to GDA94
// example (support/GuidanceNoteExamples.h).
#include "GuidanceNoteExamples.h"
#include "SinexTestSupport.h"
#include "TestSupport.h"
#include "import/sinex/FrameFile.h"
#include "textio/RunFailure.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace nexal {
namespace {

using test::TempDir;

std::string fixture(const std::string& name) {
    return std::string(NEXAL_TEST_DATA) + "/sinex/" + name;
}

TEST(SinexFrame, SessionsCarriedIntoTheTargetFrameAtTheTargetEpoch) {
    TempDir moved, carried;
    const auto onlyMoved =
        test::importSinex({"-o", (moved.path() / "set").string(), "--epoch", "2013.9",
                           fixture("velocity.snx")});
    ASSERT_EQ(onlyMoved.code, NEXAL_COMPLETED) << onlyMoved.message;
    const auto run = test::importSinex({"-o", (carried.path() / "set").string(), "--from",
                                        "ITRF2008", "--to", "GDA94@2013.9",
                                        fixture("velocity.snx")});
    ASSERT_EQ(run.code, NEXAL_COMPLETED) << run.message;
    EXPECT_NE(run.message.find("carried from ITRF2008 to GDA94 by ITRF2008 to GDA94"),
              std::string::npos)
        << run.message;

    const test::ReadSet before = test::readInputSet(moved.path() / "set");
    const test::ReadSet after = test::readInputSet(carried.path() / "set");
    const std::array<double, 3> x = {before.sessions[0].x[0], before.sessions[0].x[1],
                                     before.sessions[0].x[2]};
    const std::array<double, 3> expected = test::itrf2008ToGda94(x, 2013.9);
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(after.sessions[0].x[i], expected[i], 1e-4);
    // The covariance turned by mas and scaled by 1e-8: the same to 1e-7.
    for (std::size_t i = 0; i < 9; ++i)
        EXPECT_NEAR(after.sessions[0].cov[i], before.sessions[0].cov[i],
                    1e-7 * before.sessions[0].cov[0]);

    // The side file names the frame and the epoch reached.
    const std::optional<FrameFile> side =
        readFrameFile((carried.path() / "set" / "NET.EIN").string());
    ASSERT_TRUE(side.has_value());
    EXPECT_EQ(side->frame, "GDA94");
    EXPECT_DOUBLE_EQ(side->epoch, 2013.9);
}

TEST(SinexFrame, RefusedFrameOptions) {
    struct Row {
        std::vector<std::string> words;
        const char* message;
    };
    for (const Row& row : std::vector<Row>{
             {{"--to", "GDA94", fixture("velocity.snx")},
              "no frame given for this file: --to GDA94 needs --from FRAME before it"},
             // The frames its FILE/REFERENCE and FILE/COMMENT name, as a hint.
             {{"--to", "GDA94", fixture("frame_named.snx")},
              "frame_named.snx: no frame given for this file: --to GDA94 needs --from FRAME before "
              "it; the file names IGS14 (line 7), ITRF2014 (line 8), ETRF2000 (line 11)"},
             {{"--from", "NOFRAME", "--to", "GDA94", fixture("velocity.snx")},
              "--from NOFRAME: PROJ knows no frame"},
             {{"--from", "ITRF2008", "--to", "GDA94@x", fixture("velocity.snx")},
              "--to 'GDA94@x': the epoch after @ is not a decimal year"},
             {{"--epoch", "2012", "--to", "GDA94@2013.9", fixture("velocity.snx")},
              "and --epoch name two epochs"},
         }) {
        TempDir dir;
        std::vector<std::string> words = {"-o", (dir.path() / "set").string()};
        words.insert(words.end(), row.words.begin(), row.words.end());
        const auto run = test::importSinex(words);
        EXPECT_EQ(run.code, NEXAL_INPUT_FAILURE) << row.message;
        EXPECT_NE(run.message.find(row.message), std::string::npos) << run.message;
        EXPECT_FALSE(std::filesystem::exists(dir.path() / "set")) << row.message;
    }
}

// The side file's form: what is written reads back; a wrong member or
// value is refused naming the file and the value.
TEST(SinexFrame, SideFileForm) {
    const FrameFile written{"ITRF2020", 2025.91};
    const FrameFile read = parseFrameFile(renderFrameFile(written), "S");
    EXPECT_EQ(read.frame, "ITRF2020");
    EXPECT_EQ(read.epoch, 2025.91);
    EXPECT_TRUE(std::isnan(parseFrameFile(R"({"frame": null})", "S").epoch));
    for (const auto& [text, message] : std::vector<std::pair<std::string, std::string>>{
             {R"({"frame": 3})", "S: \"frame\" is not a frame name: 3"},
             {R"({"epoch": "2020"})", "S: \"epoch\" is not a decimal year: \"2020\""},
             {R"({"epcoh": 2020})", "S: unknown member \"epcoh\""},
             {"[1]", "S: not a JSON object"},
             {"{", "S: not JSON"}}) {
        try {
            parseFrameFile(text, "S");
            ADD_FAILURE() << text;
        } catch (const InputFailure& failure) {
            EXPECT_NE(std::string(failure.what()).find(message), std::string::npos)
                << failure.what();
        }
    }
}

} // namespace
} // namespace nexal
