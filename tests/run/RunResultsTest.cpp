// The results hook and the cancellation flag of RunOptions.
#include "TestSupport.h"
#include "run/RunDriver.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <string>

namespace nexal {
namespace {

namespace fs = std::filesystem;

// The results a completed run hands to the caller are the values the report
// shows: on the "gross" set (a planted 6 cm error in session 1) exactly the
// groups the report follows with a gross-error block are rejected, each
// names the point of its largest displacement as the report does, and the
// final accuracies are s0 * sqrt(q) of the cofactor matrix read through the
// solver's interface.
TEST(RunResults, InspectSeesWhatTheReportShows) {
    int rejected = 0;
    std::string firstMaximumPoint;
    bool accuraciesAgree = true;
    int analysedSessions = 0;
    RunOptions options;
    options.inspect = [&](const RunResults& results) {
        analysedSessions = static_cast<int>(results.analysis.sessions.size());
        for (const SessionAnalysisResult& session : results.analysis.sessions)
            for (const GroupAnalysis& group : session.groups) {
                EXPECT_EQ(group.rejected, group.grossError.has_value());
                if (!group.rejected) continue;
                if (rejected++ == 0) firstMaximumPoint = group.grossError->pointName;
            }
        const double s0 = results.adjustment.sigmaPosterior;
        for (const PointAccuracy& point : results.finalCoordinates.points)
            for (int c = 0; c < 3; ++c) {
                const int i = 3 * point.point - 2 + c;
                const double expected = std::sqrt(results.cofactor.element(i, i)) * s0;
                accuraciesAgree = accuraciesAgree &&
                                  point.sigmaPosterior[static_cast<std::size_t>(c)] == expected;
            }
    };
    const test::FolderRun run = test::runFixture("gross", "NET.EIN", options);
    ASSERT_EQ(run.outcome.result, RunResult::Completed) << run.outcome.message;
    EXPECT_EQ(analysedSessions, 5);  // every session of the set
    EXPECT_TRUE(accuraciesAgree);
    std::size_t blocks = 0;
    for (std::size_t at = run.report.find("MAX-DP"); at != std::string::npos;
         at = run.report.find("MAX-DP", at + 1))
        ++blocks;
    EXPECT_GE(rejected, 1);
    EXPECT_EQ(static_cast<std::size_t>(rejected), blocks);
    EXPECT_NE(run.report.find("->BEI PKT. " + firstMaximumPoint), std::string::npos);
}

// Cancelled when the observation analysis starts: the run stops with
// "cancelled"; the report is the completed report cut after the analysis
// heading, and no exchange file is written.
TEST(RunResults, CancellationStopsBetweenSessionsAndKeepsTheReport) {
    struct CancelAt final : ProgressObserver {
        std::atomic<bool> flag{false};
        void phase(const char* name) override {
            if (std::strcmp(name, "observation analysis") == 0) flag = true;
        }
        void step(long, long) override {}
    } observer;
    RunOptions options;
    options.progress = &observer;
    options.cancel = &observer.flag;
    test::TempDir dir;
    test::copyFolder(fs::path(NEXAL_TEST_DATA) / "worked", dir.path());
    const test::FolderRun run = test::runInFolder(dir.path(), "NET.EIN", "NET.AUS", options);
    EXPECT_EQ(run.outcome.result, RunResult::Stopped);
    EXPECT_EQ(run.outcome.message, "cancelled");
    EXPECT_FALSE(fs::exists(dir / "NET.EINNEXAL.TRV"));
    const std::string complete =
        test::readFile(fs::path(NEXAL_TEST_DATA) / "worked" / "expected" / "NET.AUS");
    ASSERT_FALSE(run.report.empty());
    ASSERT_LT(run.report.size(), complete.size());
    EXPECT_EQ(complete.substr(0, run.report.size()), run.report);
    EXPECT_NE(run.report.find("ANALYSE DER BEOBACHTUNGSDATEN"), std::string::npos);
    EXPECT_EQ(run.report.find("RELATIVE SESSION-NR.", run.report.find("ANALYSE DER")),
              std::string::npos);
    EXPECT_EQ(run.report.find("ABSOLUTE SESSION-NR.", run.report.find("ANALYSE DER")),
              std::string::npos);

    // Cancelled before the run begins: an empty report, nothing else.
    const std::atomic<bool> already{true};
    RunOptions before;
    before.cancel = &already;
    const test::FolderRun none = test::runInFolder(dir.path(), "NET.EIN", "NET.AUS", before);
    EXPECT_EQ(none.outcome.message, "cancelled");
    EXPECT_EQ(none.report, "");
}

} // namespace
} // namespace nexal
