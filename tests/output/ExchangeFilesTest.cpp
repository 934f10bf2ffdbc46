// Exchange files: names after the control file, every point in NEXAL.TRV,
// and NEXAL.KOV read back with the free-format reader giving the cofactor
// matrix and s0 bit for bit.
#include "TestSupport.h"
#include "export/ExchangeFiles.h"
#include "solve/DenseCofactorView.h"
#include "textio/ReportWriter.h"
#include "textio/RunFailure.h"
#include "textio/FreeFormatReader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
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

// The rows are formatted in blocks on worker threads and written in order: the
// file is, byte for byte, the rows formatted one after the other, whatever
// the block boundaries (order 1,203: blocks of 12 rows, the last cut short;
// some 28 MB of text, so several 8 MB blocks go to the disk past the page
// cache), for an exactly symmetric matrix (rows read as columns) and an
// unsymmetric one (rows gathered); progress is reported at the same rows.
TEST(ExchangeFiles, CofactorRowsFormattedInBlocksAreWrittenInOrder) {
    struct Steps final : ProgressObserver {
        void phase(const char*) override {}
        void step(long done, long) override { rows.push_back(done); }
        std::vector<long> rows;
    };
    const int np = 401;
    const int n = 3 * np;
    for (const bool symmetric : {true, false}) {
        SCOPED_TRACE(symmetric ? "symmetric" : "unsymmetric");
        std::vector<double> q(static_cast<std::size_t>(n) * n);
        for (int j = 0; j < n; ++j)
            for (int i = 0; i < n; ++i)
                q[static_cast<std::size_t>(i + j * n)] =
                    std::sin(1.0 + std::min(i, j) * 0.37 + std::max(i, j) * 0.011) /
                    (1.0 + std::abs(i - j)) * (symmetric || i <= j ? 1.0 : 1.0 + 1e-12);
        const DenseCofactorView view(q.data(), n, n, symmetric);
        test::TempDir dir;
        NetworkInput input;
        input.controlFilePath = (dir / "NET.EIN").string();
        input.NetworkPointCount = np;
        input.points.resize(static_cast<std::size_t>(np));
        AdjustmentResult adjustment;
        adjustment.sigmaPosterior = 0.8731;
        adjustment.adjusted.assign(static_cast<std::size_t>(np), {1.0, 2.0, 3.0});
        for (int k = 0; k < np; ++k) {
            char name[12];
            std::snprintf(name, sizeof name, "P%-10d", k);
            input.points[static_cast<std::size_t>(k)].name = name;
        }
        Steps steps;
        RunControl control;
        control.progress = &steps;
        writeExchangeFiles(input, adjustment, view, control);

        std::string expected;
        {
            ReportWriter sequential(&expected);
            sequential.writeFree(adjustment.sigmaPosterior);
            std::vector<double> buffer;
            for (int i = 1; i <= n; ++i) sequential.writeFree(view.row(i, buffer));
        }
        EXPECT_TRUE(test::readFile(dir / "NET.EINNEXAL.KOV") == expected);
        std::vector<long> expectedSteps;
        for (int i = 1; i <= n; ++i)
            if (i % (n / 100) == 0 || i == n) expectedSteps.push_back(i);
        EXPECT_EQ(steps.rows, expectedSteps);
    }
}

} // namespace
} // namespace nexal
