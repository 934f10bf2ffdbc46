// The observation analysis in its fast form (the effects of the gross errors
// solved for blocks of rejected groups, the sessions on several threads)
// against its reference form (each group's effect alone, one thread): the
// same report byte for byte, on both solvers, with blocks of a few columns
// so that a run holds many blocks and a block spans several sessions. The
// thread counts also cover the other per-session phases: the session files
// read and their weight matrices formed (in order on the calling thread when
// centring errors are added) and the sessions prepared for the normal
// equations.
#include "TestSupport.h"
#include "run/RunDriver.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace nexal {
namespace {

namespace fs = std::filesystem;

struct AnalysisForm {
    const char* name;
    bool blocks;
    int blockColumns;
    int threads;
};

std::string reportOf(const fs::path& set, SolverKind solver, const AnalysisForm& form,
                     const SetupAccuracy& centring, int& rejectedGroups) {
    test::TempDir dir;
    test::copyFolder(set, dir.path());
    RunOptions options;
    options.solver = solver;
    options.grossErrorBlocks = form.blocks;
    options.grossErrorBlockColumns = form.blockColumns;
    options.threads = form.threads;
    options.centring = centring;
    rejectedGroups = 0;
    options.inspect = [&](const RunResults& results) {
        for (const SessionAnalysisResult& session : results.analysis.sessions)
            for (const GroupAnalysis& group : session.groups)
                rejectedGroups += group.grossError ? 1 : 0;
    };
    const test::FolderRun run = test::runInFolder(dir.path(), "NET.EIN", "NET.AUS", options);
    EXPECT_EQ(run.outcome.result, RunResult::Completed) << run.outcome.message;
    return run.report;
}

void expectSameReports(const fs::path& set, int leastRejected,
                       const SetupAccuracy& centring = {}) {
    const AnalysisForm reference{"one group at a time, one thread", false, 0, 1};
    const AnalysisForm forms[] = {
        {"blocks of 7, one thread", true, 7, 1},
        {"blocks of 7, two threads", true, 7, 2},
        {"blocks of 7, four threads", true, 7, 4},
        {"blocks by memory, two threads", true, 0, 2},
        {"one group at a time, four threads", false, 0, 4},
    };
    for (SolverKind solver : {SolverKind::Dense, SolverKind::Sparse}) {
        SCOPED_TRACE(solverKindName(solver));
        int rejected = 0;
        const std::string expected = reportOf(set, solver, reference, centring, rejected);
        EXPECT_GE(rejected, leastRejected) << "too few rejected groups to fill several blocks";
        for (const AnalysisForm& form : forms) {
            SCOPED_TRACE(form.name);
            int formRejected = 0;
            EXPECT_EQ(reportOf(set, solver, form, centring, formRejected), expected);
            EXPECT_EQ(formRejected, rejected);
        }
    }
}

TEST(GrossErrorBlocks, GrossErrorSetGivesTheSameReport) {
    expectSameReports(fs::path(NEXAL_TEST_DATA) / "gross", 1);
}

#ifdef NEXAL_NETGEN
// Generated networks with dozens of rejected groups, connected (absolute and
// relative sessions) and free (the datum transformation of the block).
TEST(GrossErrorBlocks, GeneratedNetworksGiveTheSameReport) {
    const char* const cases[] = {
        "--points 400 --sessions 100 --min-size 4 --max-size 12 --relative-share 0.3 "
        "--gross-errors 30",
        "--points 300 --sessions 80 --min-size 4 --max-size 12 --free --datum-share 0.5 "
        "--gross-errors 30",
    };
    for (const char* options : cases) {
        SCOPED_TRACE(options);
        test::TempDir dir;
        const std::string command = std::string(NEXAL_NETGEN) + " --seed 7 --out " +
                                    dir.path().string() + " " + options + " > /dev/null";
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
        expectSameReports(dir.path(), 30);
        // Centring errors of 1 mm horizontal, 2 mm vertical: the weight
        // matrices formed in session order.
        SCOPED_TRACE("with centring errors");
        expectSameReports(dir.path(), 1, SetupAccuracy{0.001, 0.002});
    }
}

// Cancelled at the N-th question during the analysis (the questions are
// asked before each wave of sessions and between the blocks of effects): the
// report is the complete one cut at the end of a session, never inside one
// whose effects were not all formed, and a later cancellation keeps more.
TEST(GrossErrorBlocks, CancellationKeepsWholeSessions) {
    test::TempDir dir;
    const std::string command = std::string(NEXAL_NETGEN) + " --seed 7 --out " +
                                dir.path().string() +
                                " --points 400 --sessions 100 --min-size 4 --max-size 12"
                                " --relative-share 0.3 --gross-errors 30 > /dev/null";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    struct CancelAt final : ProgressObserver {
        bool armed = false;
        int questions = 0;
        int cancelAt = 0;
        void phase(const char* name) override {
            armed = std::string(name) == "observation analysis" || armed;
        }
        void step(long, long) override {}
        static int ask(void* self) {
            auto* observer = static_cast<CancelAt*>(self);
            return observer->armed && ++observer->questions >= observer->cancelAt ? 1 : 0;
        }
    };
    RunOptions options;
    options.solver = SolverKind::Sparse;
    options.grossErrorBlockColumns = 7;
    const std::string complete = test::runInFolder(dir.path(), "NET.EIN", "NET.AUS", options).report;
    const std::size_t analysisAt = complete.find("ANALYSE DER BEOBACHTUNGSDATEN");
    ASSERT_NE(analysisAt, std::string::npos);
    std::size_t previous = 0;
    bool someEffects = false;
    for (int n = 1; n <= 6; ++n) {
        SCOPED_TRACE("cancelled at question " + std::to_string(n));
        CancelAt observer;
        observer.cancelAt = n;
        options.progress = &observer;
        options.cancelQuery = &CancelAt::ask;
        options.cancelUser = &observer;
        const test::FolderRun run = test::runInFolder(dir.path(), "NET.EIN", "NET.AUS", options);
        EXPECT_EQ(run.outcome.message, "cancelled");
        ASSERT_GT(run.report.size(), analysisAt);
        ASSERT_LT(run.report.size(), complete.size());
        EXPECT_EQ(complete.substr(0, run.report.size()), run.report);
        const std::string rest = complete.substr(run.report.size());
        EXPECT_EQ(rest.rfind("\n ====", 0), 0u) << rest.substr(0, 200);
        EXPECT_NE(rest.find("SESSION-NR."), std::string::npos);
        EXPECT_LT(rest.find("SESSION-NR."), rest.find('\n', 3) + 40);
        EXPECT_GE(run.report.size(), previous);
        previous = run.report.size();
        someEffects = someEffects || run.report.find("MAX-DP", analysisAt) != std::string::npos;
    }
    EXPECT_TRUE(someEffects) << "no cancellation fell between blocks of effects";
}
#endif

}  // namespace
}  // namespace nexal
