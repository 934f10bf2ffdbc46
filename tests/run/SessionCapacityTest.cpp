// Sessions beyond the default storage of 50 points: a network whose sessions
// hold 300 and 120 points runs with RunOptions::maxSessionPoints raised,
// through the dense and the sparse back end, and its numbers agree with the
// independent adjustment (support/IndependentAdjustment.h); without the
// option the first session beyond the capacity stops the run with the stop
// message and a hint naming the option.
#include "IndependentAdjustment.h"
#include "ReportComparison.h"
#include "TestSupport.h"
#include "run/RunDriver.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace nexal {
namespace {

namespace fs = std::filesystem;

struct SessionPlan {
    int first;  // 1-based network point of the session's first point
    int count;
    int type;   // 1 absolute, 2 relative (reference: the last point)
};

// 320 points on a cap of about 40 km; every point is in two sessions, the
// largest holds 300 points and three hold 120.
const int kPoints = 320;
const std::vector<SessionPlan> kSessions = {
    {1, 300, 1}, {201, 120, 2}, {101, 120, 2}, {1, 120, 2}, {291, 30, 1}};

// 150 points in two sessions of 120 (one absolute, one relative) and one of
// 40: small enough for the reference kernels.
const int kKernelPoints = 150;
const std::vector<SessionPlan> kKernelSessions = {{1, 120, 1}, {31, 120, 2}, {111, 40, 1}};

std::string fixed(double value, int decimals, int width) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%*.*f", width, decimals, value);
    return buffer;
}

std::string pointName(int k) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "Q%04d      ", k);
    return std::string(buffer, 11);
}

// Writes the set: true coordinates near (4.16e6, 0.67e6, 4.77e6) m, each
// session's covariance 2-4 mm per coordinate plus a common-mode 1 mm over
// all its points (a full matrix, as real session solutions give), the
// observations the truth plus 3 mm noise, approximate coordinates 5-10 cm
// off.
void writeLargeSessionSet(const fs::path& folder, int points = kPoints,
                          const std::vector<SessionPlan>& sessions = kSessions) {
    std::mt19937_64 random(11);
    std::normal_distribution<double> gauss(0.0, 1.0);
    std::uniform_real_distribution<double> uniform(0.0, 1.0);
    std::vector<double> truth(static_cast<std::size_t>(3 * points));
    for (int k = 0; k < points; ++k) {
        truth[3 * k] = 4160000.0 + 40000.0 * uniform(random);
        truth[3 * k + 1] = 660000.0 + 40000.0 * uniform(random);
        truth[3 * k + 2] = 4770000.0 + 40000.0 * uniform(random);
    }
    std::string control = std::to_string(points) + " " + std::to_string(sessions.size()) + "\n";
    for (int k = 0; k < points; ++k) {
        control += pointName(k + 1);
        for (int c = 0; c < 3; ++c) control += fixed(truth[3 * k + c] + 0.1 * (uniform(random) - 0.5), 4, 15);
        control += "  0\n";
    }
    for (std::size_t s = 0; s < sessions.size(); ++s) {
        const SessionPlan& plan = sessions[s];
        const std::string stem = std::string("S") += std::to_string(s + 1);
        control += std::to_string(plan.count) + " " + std::to_string(plan.type) + " 1.0\n" + stem +
                   ".KOO\n" + stem + ".KOV\n";
        const int order = 3 * plan.count;
        std::vector<double> sigma(static_cast<std::size_t>(order));
        for (double& value : sigma) value = 0.002 + 0.002 * uniform(random);
        std::string koo;
        for (int j = 0; j < plan.count; ++j) {
            const int k = plan.first - 1 + j;
            koo += pointName(k + 1);
            for (int c = 0; c < 3; ++c)
                koo += fixed(truth[3 * k + c] + sigma[3 * j + c] * gauss(random), 6, 17);
            koo += "\n";
        }
        test::writeFile(folder / (stem + ".KOO"), koo);
        std::string kov = "1.0\n";
        for (int i = 0; i < order; ++i) {
            for (int j = 0; j < order; ++j) {
                const double common = i % 3 == j % 3 ? 1e-6 : 0.0;
                const double value = (i == j ? sigma[i] * sigma[i] : 0.0) + common;
                char buffer[32];
                std::snprintf(buffer, sizeof buffer, "%.15E", value);
                kov += buffer;
                kov += (j % 5 == 4 || j == order - 1) ? "\n" : " ";
            }
        }
        test::writeFile(folder / (stem + ".KOV"), kov);
    }
    test::writeFile(folder / "NET.EIN", control);
}

struct CapacityRun {
    test::FolderRun run;
    SolverKind solver = SolverKind::Dense;
    std::vector<std::array<double, 3>> adjusted;
    std::vector<std::array<double, 3>> sigmaPrior;
    double omega = 0;
    double s0 = 0;
    int redundancy = 0;
    std::size_t testedGroups = 0;
};

CapacityRun runLargeSessions(const fs::path& set, std::optional<SolverKind> solver,
                             int maxSessionPoints) {
    test::TempDir dir;
    test::copyFolder(set, dir.path());
    RunOptions options;
    options.solver = solver;
    options.maxSessionPoints = maxSessionPoints;
    CapacityRun result;
    options.inspect = [&](const RunResults& results) {
        result.solver = results.adjustment.solver;
        result.adjusted = results.adjustment.adjusted;
        result.omega = results.adjustment.residualSquareSum;
        result.s0 = results.adjustment.sigmaPosterior;
        result.redundancy = results.adjustment.redundancy;
        result.sigmaPrior.resize(results.adjustment.adjusted.size());
        for (const PointAccuracy& point : results.finalCoordinates.points)
            result.sigmaPrior[static_cast<std::size_t>(point.point - 1)] = point.sigmaPrior;
        for (const SessionAnalysisResult& session : results.analysis.sessions)
            result.testedGroups += session.groups.size();
    };
    result.run = test::runInFolder(dir.path(), "NET.EIN", "NET.AUS", options);
    return result;
}

class LargeSessions : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        folder_ = new test::TempDir;
        writeLargeSessionSet(folder_->path());
    }
    static void TearDownTestSuite() {
        delete folder_;
        folder_ = nullptr;
    }
    static const fs::path& set() { return folder_->path(); }

private:
    static test::TempDir* folder_;
};
test::TempDir* LargeSessions::folder_ = nullptr;

TEST_F(LargeSessions, DenseAndSparseAgreeWithTheIndependentAdjustment) {
    const test::IndependentResult reference = test::adjustIndependently(set());
    ASSERT_EQ(reference.pointCount, kPoints);
    const long double sigma0 = 0.001L;
    std::string denseReport;
    for (const SolverKind solver : {SolverKind::Dense, SolverKind::Sparse}) {
        SCOPED_TRACE(solverKindName(solver));
        const CapacityRun run = runLargeSessions(set(), solver, 300);
        ASSERT_EQ(run.run.outcome.result, RunResult::Completed) << run.run.outcome.message;
        EXPECT_EQ(run.solver, solver);
        EXPECT_EQ(run.redundancy, reference.redundancy);
        EXPECT_NEAR(run.omega, static_cast<double>(reference.omega),
                    1e-10 + 1e-8 * static_cast<double>(reference.omega));
        EXPECT_NEAR(run.s0, static_cast<double>(reference.sigmaPosterior),
                    1e-8 * static_cast<double>(reference.sigmaPosterior));
        ASSERT_EQ(run.adjusted.size(), static_cast<std::size_t>(kPoints));
        ASSERT_EQ(run.sigmaPrior.size(), static_cast<std::size_t>(kPoints));
        const std::size_t u = 3 * kPoints;
        for (std::size_t k = 0; k < static_cast<std::size_t>(kPoints); ++k)
            for (std::size_t c = 0; c < 3; ++c) {
                const std::size_t i = 3 * k + c;
                EXPECT_NEAR(run.adjusted[k][c], static_cast<double>(reference.adjusted[i]), 1e-7)
                    << "point " << k + 1 << " axis " << c;
                const double sigma = static_cast<double>(sigma0 * std::sqrt(reference.qxx[i + i * u]));
                EXPECT_NEAR(run.sigmaPrior[k][c], sigma, 1e-7 * sigma) << "point " << k + 1;
            }
        // Every group of every session is tested: 300 + 119 * 3 + 30.
        EXPECT_EQ(run.testedGroups, 300u + 3 * 119u + 30u);
        // The report holds every session's echo and test lines; the sparse
        // one equals the dense one to the last printed digit.
        if (solver == SolverKind::Dense)
            denseReport = run.run.report;
        else
            EXPECT_EQ(test::differenceBeyondRounding(denseReport, run.run.report), "");
    }
    EXPECT_NE(denseReport.find(" ANZAHL DER PUNKTE   =     300\n"), std::string::npos);
}

// Sessions above 50 points invert their covariance and form the products of
// the observation analysis and of the variance-component estimation in
// blocks (LAPACK/BLAS); the reference kernels keep MINV and the plain
// products. Both give the same report, with and without an estimation of a
// factor per session, and the shares agree to rounding.
TEST(LargeSessionKernels, BlockedAndReferenceKernelsGiveTheSameReport) {
    test::TempDir set;
    writeLargeSessionSet(set.path(), kKernelPoints, kKernelSessions);
    struct Shares {
        std::string report;
        std::vector<SessionShares> shares;
    };
    auto run = [&](bool reference, bool estimate) {
        test::TempDir dir;
        test::copyFolder(set.path(), dir.path());
        RunOptions options;
        options.solver = SolverKind::Dense;
        options.maxSessionPoints = 120;
        options.referenceKernels = reference;
        if (estimate) options.varianceComponents = "session";
        Shares result;
        options.inspect = [&](const RunResults& results) {
            for (const SessionAnalysisResult& session : results.analysis.sessions)
                result.shares.push_back(session.shares);
        };
        const test::FolderRun folderRun = test::runInFolder(dir.path(), "NET.EIN", "NET.AUS", options);
        EXPECT_EQ(folderRun.outcome.result, RunResult::Completed) << folderRun.outcome.message;
        result.report = folderRun.report;
        return result;
    };
    const Shares estimatedBlocked = run(false, true);
    const Shares estimatedReference = run(true, true);
    EXPECT_EQ(estimatedBlocked.report, estimatedReference.report);
    const Shares blocked = run(false, false);
    const Shares reference = run(true, false);
    EXPECT_EQ(blocked.report, reference.report);
    ASSERT_EQ(blocked.shares.size(), kKernelSessions.size());
    ASSERT_EQ(reference.shares.size(), kKernelSessions.size());
    for (std::size_t s = 0; s < kKernelSessions.size(); ++s) {
        const SessionShares& b = blocked.shares[s];
        const SessionShares& r = reference.shares[s];
        EXPECT_NEAR(b.redundancyShare, r.redundancyShare, 1e-10 * std::fabs(r.redundancyShare))
            << "session " << s + 1;
        EXPECT_NEAR(b.omegaShare, r.omegaShare, 1e-10 * std::fabs(r.omegaShare)) << "session " << s + 1;
    }
}

// Without the option (and with one below the largest session) the first
// session beyond the capacity stops the run after its counts, as a session
// of 51 points always did; the hint names the option and the sizes.
TEST_F(LargeSessions, ACapacityBelowTheLargestSessionStopsWithAHint) {
    struct Row {
        int capacity;
        const char* hint;
    };
    for (const Row& row : {Row{50, "session 1 has 300 points, the session storage holds 50"},
                           Row{299, "session 1 has 300 points, the session storage holds 299"}}) {
        SCOPED_TRACE(row.capacity);
        const CapacityRun run = runLargeSessions(set(), SolverKind::Dense, row.capacity);
        EXPECT_EQ(run.run.outcome.result, RunResult::Stopped);
        EXPECT_EQ(run.run.outcome.message, "ANZAHL DER PUNKTE PRO SESSION ERH\x99HEN");
        EXPECT_NE(run.run.outcome.note.find(row.hint), std::string::npos) << run.run.outcome.note;
        EXPECT_NE(run.run.outcome.note.find("--max-session-points"), std::string::npos);
        const std::string tail = " ANZAHL DER PUNKTE   =     300\n GENAUIGKEITSFAKTOR  =   1.000000\n"
                                 " SESSION-TYP         =       1 ABS\n";
        ASSERT_GE(run.run.report.size(), tail.size());
        EXPECT_EQ(run.run.report.substr(run.run.report.size() - tail.size()), tail);
    }
}

TEST(SessionCapacity, OutOfRangeIsAnInputFailure) {
    for (const int capacity : {0, -1, kSessionPointLimit + 1}) {
        const test::FolderRun run =
            test::runFixture("worked", "NET.EIN", [&] {
                RunOptions options;
                options.maxSessionPoints = capacity;
                return options;
            }());
        EXPECT_EQ(run.outcome.result, RunResult::InputFailed) << capacity;
        EXPECT_NE(run.outcome.message.find("maximum number of points per session"), std::string::npos);
    }
}

} // namespace
} // namespace nexal
