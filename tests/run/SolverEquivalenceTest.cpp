// The sparse solver against the dense one on whole runs: the same report to
// its printed digits (a number may differ by one unit in its last digit,
// where the value lies within rounding of a digit boundary,
// support/ReportComparison.h), the same adjusted coordinates to 1e-9 m, the
// same accuracies and the same rejected groups, on the test networks and on
// generated ones (connected, free with all or some points in the datum, a
// session of 50 points, gross errors); on singular networks the sparse
// request ends in exactly the dense report with its pivot lines.
#include "ReportComparison.h"
#include "TestSupport.h"
#include "run/RunDriver.h"
#include "solve/SparseBackend.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace nexal {
namespace {

namespace fs = std::filesystem;

struct RunSummary {
    test::FolderRun run;
    SolverKind solver = SolverKind::Dense;
    std::vector<std::array<double, 3>> adjusted;
    double s0 = 0;
    std::vector<std::array<double, 3>> sigmas;  // sigma X, Y, Z with sigma0, every table
    std::vector<std::string> rejectedAt;        // point of each rejected group's largest shift
    bool kovWritten = false;
};

RunSummary runWith(const fs::path& set, SolverKind solver) {
    test::TempDir dir;
    test::copyFolder(set, dir.path());
    RunSummary summary;
    RunOptions options;
    options.solver = solver;
    options.inspect = [&](const RunResults& results) {
        summary.solver = results.adjustment.solver;
        summary.adjusted = results.adjustment.adjusted;
        summary.s0 = results.adjustment.sigmaPosterior;
        for (const auto* table : {&results.finalCoordinates.points,
                                  &results.finalCoordinates.nonDatumPoints})
            for (const PointAccuracy& point : *table) summary.sigmas.push_back(point.sigmaPrior);
        for (const SessionAnalysisResult& session : results.analysis.sessions)
            for (const GroupAnalysis& group : session.groups)
                if (group.grossError) summary.rejectedAt.push_back(group.grossError->pointName);
    };
    summary.run = test::runInFolder(dir.path(), "NET.EIN", "NET.AUS", options);
    summary.kovWritten = fs::exists(dir.path() / "NET.EINNEXAL.KOV");
    return summary;
}

void expectEquivalent(const fs::path& set) {
    SCOPED_TRACE(set.string());
    const RunSummary dense = runWith(set, SolverKind::Dense);
    const RunSummary sparse = runWith(set, SolverKind::Sparse);
    ASSERT_EQ(dense.run.outcome.result, RunResult::Completed) << dense.run.outcome.message;
    ASSERT_EQ(sparse.run.outcome.result, RunResult::Completed) << sparse.run.outcome.message;
    EXPECT_EQ(sparse.solver, SolverKind::Sparse) << "the sparse run fell back to the dense path";
    EXPECT_EQ(test::differenceBeyondRounding(dense.run.report, sparse.run.report), "");
    ASSERT_EQ(sparse.adjusted.size(), dense.adjusted.size());
    for (std::size_t k = 0; k < dense.adjusted.size(); ++k)
        for (std::size_t c = 0; c < 3; ++c)
            EXPECT_NEAR(sparse.adjusted[k][c], dense.adjusted[k][c], 1e-9) << "point " << k + 1;
    EXPECT_NEAR(sparse.s0, dense.s0, 1e-9 * dense.s0);
    ASSERT_EQ(sparse.sigmas.size(), dense.sigmas.size());
    for (std::size_t k = 0; k < dense.sigmas.size(); ++k)
        for (std::size_t c = 0; c < 3; ++c)
            EXPECT_NEAR(sparse.sigmas[k][c], dense.sigmas[k][c], 1e-9 * dense.sigmas[k][c]);
    EXPECT_EQ(sparse.rejectedAt, dense.rejectedAt);
    EXPECT_TRUE(dense.kovWritten);
    EXPECT_FALSE(sparse.kovWritten);
}

// connected, free with all / some datum points, gross errors, a local
// system, the worked example (its point PC observed by one session only).
TEST(SolverEquivalence, TestNetworks) {
    for (const char* set : {"connected", "free_datum", "free_mixed", "gross", "local", "worked",
                            "zero_red"})
        expectEquivalent(fs::path(NEXAL_TEST_DATA) / set);
}

#ifdef NEXAL_NETGEN
// Generated networks of a few hundred points: enough for a fill-reducing
// ordering with real supernodes and for groups tested in every session.
TEST(SolverEquivalence, GeneratedNetworks) {
    struct Case {
        const char* name;
        const char* options;
    };
    const Case cases[] = {
        {"connected with gross errors",
         "--points 300 --sessions 60 --min-size 6 --max-size 12 --gross-errors 4"},
        {"free, every point in the datum",
         "--points 200 --sessions 40 --min-size 6 --max-size 12 --free --datum-share 1"},
        {"free, a third of the points in the datum",
         "--points 200 --sessions 40 --min-size 6 --max-size 12 --free --datum-share 0.3"},
        {"sessions of 50 points",
         "--points 100 --sessions 8 --min-size 50 --max-size 50"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDir dir;
        const std::string command = std::string(NEXAL_NETGEN) + " --seed 7 --out " +
                                    dir.path().string() + " " + c.options + " > /dev/null";
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
        expectEquivalent(dir.path());
    }
}
#endif

// A point observed by no session, a free network without datum points: the
// sparse factorization fails, the run takes the dense path, and its report
// is exactly the dense one, pivot lines included.
TEST(SolverEquivalence, SingularNetworksFallBackToTheDenseReport) {
    for (const char* set : {"point_observed_by_no_session", "free_network_without_datum_points"}) {
        SCOPED_TRACE(set);
        const fs::path path = fs::path(NEXAL_TEST_DATA) / "bad" / set;
        const RunSummary dense = runWith(path, SolverKind::Dense);
        const RunSummary sparse = runWith(path, SolverKind::Sparse);
        EXPECT_EQ(sparse.run.outcome.result, dense.run.outcome.result);
        EXPECT_NE(dense.run.report.find("INVERSIONSSCHRITT"), std::string::npos);
        EXPECT_EQ(sparse.run.report, dense.run.report);
        EXPECT_EQ(sparse.solver, SolverKind::Dense);
    }
}

// Where the dense path cannot take over, the failure names the point.
TEST(SolverEquivalence, SparseFailureNamesThePoint) {
    SparseBackend backend(2);
    const double unit[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    backend.addBlock(1, 1, unit);  // point 2 observed by nothing
    DatumDefinition datum;
    datum.pointNames = {"PA", "PB"};
    PivotEvents pivots;
    try {
        backend.solve(datum, RunControl{}, pivots);
        FAIL() << "no failure";
    } catch (const SolverFailure& failure) {
        EXPECT_NE(std::string(failure.what()).find("point PB (number 2) is not determined"),
                  std::string::npos)
            << failure.what();
    }
}

} // namespace
} // namespace nexal
