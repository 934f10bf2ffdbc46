// Four weekly solutions of six stations (tests/data/sinex/weekly, written by
// nexal-sinexgen, see SOURCES there): station S001 is renamed R001 from the
// third week on and joined again by the name table; S002 has a
// discontinuity (SOLN 2, 12 mm up) from the third week on; the second file
// holds the upper triangle of its matrix, the third is gzip-compressed. The
// import gives one session per week and the points that the renames and the
// discontinuity call for, and the adjustment of the set runs and keeps the
// two solutions of S002 apart by their jump.
#include "SinexTestSupport.h"
#include "TestSupport.h"
#include "import/sinex/SinexReader.h"
#include "run/RunDriver.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using nexal::test::importSinex;
using nexal::test::readInputSet;
using nexal::test::TempDir;

namespace {

const fs::path kWeekly = fs::path(NEXAL_TEST_DATA) / "sinex" / "weekly";
const std::vector<std::string> kFiles = {"w2200.snx", "w2201.snx", "w2202.snx.gz", "w2203.snx"};

std::vector<std::string> weeklyFiles() {
    std::vector<std::string> paths;
    for (const std::string& f : kFiles) paths.push_back((kWeekly / f).string());
    return paths;
}

nexal::test::ImportRun importWeeks(const fs::path& out, std::vector<std::string> options) {
    options.insert(options.begin(), {"-o", out.string()});
    for (const std::string& f : weeklyFiles()) options.push_back(f);
    return importSinex(options);
}

std::string padded(const std::string& name) { return name + std::string(11 - name.size(), ' '); }

}  // namespace

TEST(WeeklySinex, RenamesDiscontinuityTrianglesAndGzip) {
    TempDir tmp;
    const fs::path out = tmp / "set";
    testing::internal::CaptureStderr();
    const auto run = importWeeks(out, {"--progress", "--names", (kWeekly / "names.txt").string()});
    const std::string progress = testing::internal::GetCapturedStderr();
    ASSERT_EQ(run.code, NEXAL_COMPLETED) << run.message;
    for (std::size_t k = 0; k < kFiles.size(); ++k)
        EXPECT_NE(progress.find("file " + std::to_string(k + 1) + " of 4: " + weeklyFiles()[k]),
                  std::string::npos)
            << progress;
    EXPECT_NE(run.message.find("are one point S001"), std::string::npos) << run.message;

    const auto set = readInputSet(out);
    // The renamed station is one point, the discontinuity two.
    std::vector<std::string> names = set.names;
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{padded("S000"), padded("S001"), padded("S002_1"),
                                               padded("S002_2"), padded("S003"), padded("S004"),
                                               padded("S005")}));
    ASSERT_EQ(set.sessions.size(), 4u);
    for (std::size_t w = 0; w < 4; ++w) {
        SCOPED_TRACE(kFiles[w]);
        const auto& session = set.sessions[w];
        ASSERT_EQ(session.points, 6);
        EXPECT_EQ(session.type, 1);
        EXPECT_NE(std::find(session.names.begin(), session.names.end(), padded("S001")),
                  session.names.end());
        EXPECT_NE(std::find(session.names.begin(), session.names.end(),
                            padded(w < 2 ? "S002_1" : "S002_2")),
                  session.names.end());
        // Either triangle, plain or gzip: the covariance's diagonal is the
        // square of the published standard deviations (6 digits) and the
        // matrix is symmetric.
        const auto file = nexal::sinex::readSinexFile(weeklyFiles()[w]);
        ASSERT_EQ(file.size(), 18u);
        for (std::size_t i = 0; i < 18; ++i) {
            const double sigma = file.estimate[i].sigma;
            EXPECT_NEAR(session.cov[i * 18 + i], sigma * sigma, 2e-5 * sigma * sigma) << i;
            for (std::size_t j = 0; j < i; ++j) EXPECT_EQ(session.cov[i * 18 + j], session.cov[j * 18 + i]);
        }
    }

    // The set adjusts: 4 x 18 observations, 7 x 3 unknowns; the two
    // solutions of S002 lie the jump of 12 mm apart (to a few mm of noise).
    nexal::RunOptions options;
    int redundancy = -1;
    std::size_t analysed = 0;
    double jump = 0.0;
    options.inspect = [&](const nexal::RunResults& results) {
        redundancy = results.adjustment.redundancy;
        analysed = results.analysis.sessions.size();
        const auto& names = results.input.points;
        std::array<double, 3> first{}, second{};
        for (std::size_t k = 0; k < names.size(); ++k) {
            if (names[k].name == padded("S002_1")) first = results.adjustment.adjusted[k];
            if (names[k].name == padded("S002_2")) second = results.adjustment.adjusted[k];
        }
        jump = std::hypot(second[0] - first[0], second[1] - first[1], second[2] - first[2]);
    };
    const auto adjusted = nexal::test::runInFolder(out, "NET.EIN", "NET.AUS", options);
    ASSERT_EQ(adjusted.outcome.result, nexal::RunResult::Completed) << adjusted.outcome.message;
    EXPECT_EQ(redundancy, 4 * 18 - 7 * 3);
    EXPECT_EQ(analysed, 4u);
    EXPECT_NEAR(jump, 0.012, 0.006);
}

// Without the name table the renamed station is a point of its own; a table
// that gives one name to two stations of one week is refused, naming them.
TEST(WeeklySinex, NameTableJoinsOnlyStationsOfDifferentSessions) {
    TempDir plain;
    ASSERT_EQ(importWeeks(plain / "set", {}).code, NEXAL_COMPLETED);
    EXPECT_EQ(readInputSet(plain / "set").names.size(), 8u);

    TempDir clash;
    nexal::test::writeFile(clash / "names.txt", "S000 BASE\nS003 BASE\n");
    const auto run = importWeeks(clash / "set", {"--names", (clash / "names.txt").string()});
    EXPECT_EQ(run.code, NEXAL_INPUT_FAILURE);
    EXPECT_NE(run.message.find("w2200.snx"), std::string::npos) << run.message;
    EXPECT_NE(run.message.find("two stations of the point BASE"), std::string::npos) << run.message;
    EXPECT_FALSE(fs::exists(clash / "set"));
}
