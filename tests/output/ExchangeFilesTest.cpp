// Exchange files: names after the control file, every point in NEXAL.TRV,
// and NEXAL.KOV read back with the free-format reader giving the cofactor
// matrix and s0 bit for bit.
#include "TestSupport.h"
#include "textio/RunFailure.h"
#include "textio/FreeFormatReader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <string>
#include <vector>

namespace nexal {
namespace {

namespace fs = std::filesystem;

struct Captured {
    RunOutcome outcome;
    int points = 0;
    double sigmaPosterior = 0;
    std::vector<double> q;  // leading 3NP block, column-major
};

Captured runAndCapture(const fs::path& folder, const std::string& control) {
    Captured captured;
    RunOptions options;
    options.inspect = [&](const RunResults& run) {
        const int n = 3 * run.input.NetworkPointCount;
        captured.points = run.input.NetworkPointCount;
        captured.sigmaPosterior = run.adjustment.sigmaPosterior;
        for (int j = 1; j <= n; ++j)
            for (int i = 1; i <= n; ++i) captured.q.push_back(run.cofactor.element(i, j));
    };
    const fs::path previous = fs::current_path();
    fs::current_path(folder);
    const std::string text = control + ",NET.AUS,";
    captured.outcome = runComputation(text.data(), static_cast<int>(text.size()), options);
    fs::current_path(previous);
    return captured;
}

TEST(ExchangeFiles, CofactorFileReadsBackBitForBit) {
    for (const char* set : {"connected", "free_mixed", "gross"}) {
        test::TempDir dir;
        test::copyFolder(fs::path(NEXAL_TEST_DATA) / set, dir.path());
        const Captured run = runAndCapture(dir.path(), "NET.EIN");
        ASSERT_EQ(run.outcome.result, RunResult::Completed) << run.outcome.message;
        const int n = 3 * run.points;
        FreeFormatReader kov((dir / "NET.EINNEXAL.KOV").string());
        double s0 = 0;
        kov.readValues({numberItem(s0, "s0")});
        EXPECT_EQ(std::bit_cast<std::uint64_t>(s0), std::bit_cast<std::uint64_t>(run.sigmaPosterior)) << set;
        std::vector<double> row(static_cast<std::size_t>(n));
        for (int i = 1; i <= n; ++i) {
            kov.readNumbers(row, "a row of the cofactor matrix");
            for (int j = 1; j <= n; ++j)
                ASSERT_EQ(std::bit_cast<std::uint64_t>(row[static_cast<std::size_t>(j - 1)]),
                          std::bit_cast<std::uint64_t>(run.q[static_cast<std::size_t>(i - 1 + (j - 1) * n)]))
                    << set << " Q(" << i << "," << j << ")";
        }
        // 1 + 3n records and nothing after them.
        EXPECT_THROW(kov.readValues({numberItem(s0, "a value after the matrix")}), InputFailure) << set;
    }
}

TEST(ExchangeFiles, NamedAfterTheControlFileAndListingEveryPoint) {
    test::TempDir dir;
    const fs::path sub = dir / "sub";
    fs::create_directories(sub);
    test::copyFolder(fs::path(NEXAL_TEST_DATA) / "free_mixed", sub);
    // A point with a flag that is neither 0 nor 1 is in no table of the
    // report, but it is in the coordinate exchange file.
    std::string control = test::readFile(sub / "NET.EIN");
    const auto at = control.find("P004");
    control[control.find('\n', at) - 1] = '7';
    test::writeFile(sub / "A.EIN", control);
    // The session files are named relative to the working directory.
    const Captured run = runAndCapture(sub, "A.EIN");
    ASSERT_EQ(run.outcome.result, RunResult::Completed) << run.outcome.message;
    ASSERT_TRUE(fs::exists(sub / "A.EINNEXAL.TRV"));
    ASSERT_TRUE(fs::exists(sub / "A.EINNEXAL.KOV"));
    const std::string trv = test::readFile(sub / "A.EINNEXAL.TRV");
    EXPECT_EQ(std::count(trv.begin(), trv.end(), '\n'), 6);
    EXPECT_NE(trv.find("P004       "), std::string::npos);
    for (std::size_t line = 0; line < trv.size(); line = trv.find('\n', line) + 1)
        EXPECT_EQ(trv.find('\n', line) - line, 56u);
    const std::string report = test::readFile(sub / "NET.AUS");
    EXPECT_EQ(report.find(" P004   ", report.find("ENDGUELTIGE")), std::string::npos);
}

} // namespace
} // namespace nexal
