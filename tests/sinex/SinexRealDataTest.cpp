// The published SINEX files of tests/data/real/sinex through the real
// programs: nexal-sinex writes the input set, nexal adjusts it.
//
// STR1AUSPOS.SNX with its constraints removed plus its a-priori block as a
// second session carries exactly the information of the published solution
// (N_1 + N_2 = N_est, N_1 x_1 + N_2 x_2 = N_est x_est), so the adjustment
// must give back SOLUTION/ESTIMATE and its STD_DEV (sigma0 = 0.001, scale and
// accuracy factor 1: sigma = 0.001 sqrt(q_xx)).
#include "import/sinex/SinexCovariance.h"
#include "import/sinex/SinexReader.h"
#include "FixtureSets.h"
#include "ReportComparison.h"
#include "SinexTestSupport.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <map>

namespace fs = std::filesystem;
using nexal::test::readInputSet;
using nexal::test::relativeDifference;
using nexal::test::TempDir;

namespace {

const fs::path kReal = nexal::test::realDataFolder();

int runIn(const fs::path& folder, const std::string& command) {
    const std::string line = "cd '" + folder.string() + "' && " + command + " > cli.log 2>&1";
    const int status = std::system(line.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

int sinexCli(const fs::path& folder, const std::string& args) {
    return runIn(folder, std::string("'") + NEXAL_SINEX_CLI + "' " + args);
}

// The input set must equal a converted set: same points and sessions,
// coordinates to the file's micrometre, covariances to 1e-10 of the largest.
// Removing the constraints inverts the covariance twice through LAPACK, and
// the stored set was written on another machine: the import differs by up to
// 1.05e-12 of the largest element between OpenBLAS's kernels (Prescott
// against Haswell), so the bound is that of stored full-precision files
// (kKernelTolerance): a hundred times what the kernels change, far below
// what a change of the import's arithmetic would.
void expectSameSet(const nexal::test::ReadSet& ours, const nexal::test::ReadSet& theirs) {
    EXPECT_EQ(ours.names, theirs.names);
    EXPECT_EQ(ours.datum, theirs.datum);
    ASSERT_EQ(ours.sessions.size(), theirs.sessions.size());
    for (std::size_t s = 0; s < ours.sessions.size(); ++s) {
        const auto& a = ours.sessions[s];
        const auto& b = theirs.sessions[s];
        EXPECT_EQ(a.names, b.names) << "session " << s + 1;
        EXPECT_EQ(a.type, b.type);
        EXPECT_EQ(a.scale * a.factor, b.scale * b.factor);
        ASSERT_EQ(a.x.size(), b.x.size());
        for (std::size_t i = 0; i < a.x.size(); ++i)
            EXPECT_NEAR(a.x[i], b.x[i], 0.6e-6) << "session " << s + 1 << " coordinate " << i;
        EXPECT_LT(relativeDifference(a.cov, b.cov), nexal::test::kKernelTolerance.relative)
            << "session " << s + 1;
    }
}

} // namespace

TEST(SinexRealData, Str1GivesTheConvertedSetAndNexalRecoversThePublishedSolution) {
    TempDir tmp;
    const fs::path snx = kReal / "sinex" / "STR1AUSPOS.SNX";
    ASSERT_EQ(sinexCli(tmp.path(), "-o set --remove-constraints --apriori-session '" + snx.string() + "'"), 0)
        << nexal::test::readFile(tmp / "cli.log");
    const auto set = readInputSet(tmp / "set");
    expectSameSet(set, readInputSet(kReal / "str1_2025_connected"));

    // The two sessions hold the information of the published solution: the
    // information-weighted mean of the written files is SOLUTION/ESTIMATE.
    const auto file = nexal::sinex::readSinexFile(snx.string());
    const std::size_t n = file.size();
    std::vector<double> nSum(n * n, 0.0), rhs(n, 0.0);
    for (const auto& s : set.sessions) {
        std::vector<double> w = s.cov;
        ASSERT_EQ(nexal::sinex::invertSpd(w, n).info, 0);
        for (std::size_t j = 0; j < n; ++j)
            for (std::size_t i = 0; i < n; ++i) {
                nSum[j * n + i] += w[j * n + i];
                rhs[i] += w[j * n + i] * (s.x[j] - file.estimate[j].value);
            }
    }
    ASSERT_EQ(nexal::sinex::invertSpd(nSum, n).info, 0);
    for (std::size_t i = 0; i < n; ++i) {
        double dx = 0.0;
        for (std::size_t j = 0; j < n; ++j)
            dx += nSum[j * n + i] * rhs[j];
        EXPECT_LT(std::abs(dx), 1e-6) << "parameter " << i + 1 << " (m)";
    }

    // nexal on the set.
    ASSERT_EQ(runIn(tmp / "set", std::string("'") + NEXAL_CLI + "' NET.EIN NET.AUS"), 0)
        << nexal::test::readFile(tmp / "set" / "cli.log");
    std::map<std::string, std::array<double, 3>> adjusted;
    {
        std::istringstream trv(nexal::test::readFile(tmp / "set" / "NET.EINNEXAL.TRV"));
        std::string line;
        while (std::getline(trv, line)) {
            std::istringstream rest(line.substr(11));
            auto& xyz = adjusted[line.substr(0, 4)];
            rest >> xyz[0] >> xyz[1] >> xyz[2];
        }
    }
    std::istringstream kov(nexal::test::readFile(tmp / "set" / "NET.EINNEXAL.KOV"));
    double s0 = 0.0;
    kov >> s0;
    std::vector<double> q;
    for (double v; kov >> v;)
        q.push_back(v);
    ASSERT_EQ(q.size(), n * n);
    // Points in the control file's order, which is the file's order here.
    for (std::size_t i = 0; i < n; ++i) {
        const auto& p = file.estimate[i];
        ASSERT_EQ(set.names[i / 3].substr(0, 4), p.station.code);
        // The exchange file holds 0.1 mm: half of it is the test's limit there.
        EXPECT_NEAR(adjusted[p.station.code][i % 3], p.value, 0.5e-4 + 1e-9) << p.station.code;
        // STD_DEV (6 digits in the file) against 0.001 sqrt(q): within 0.001 mm.
        EXPECT_NEAR(0.001 * std::sqrt(q[i * n + i]), p.sigma, 1e-6) << p.station.code << " " << p.type;
    }
}

// The same solution stored as lower and as upper triangle gives one input
// set, byte for byte, and that is the converted single-session set.
TEST(SinexRealData, LowerAndUpperTriangleGiveOneSet) {
    TempDir tmp;
    const fs::path dir = kReal / "sinex";
    ASSERT_EQ(sinexCli(tmp.path(), "-o one '" + (dir / "testsnx1.in.snx").string() + "'"), 0);
    ASSERT_EQ(sinexCli(tmp.path(), "-o two '" + (dir / "testsnx2.in.snx").string() + "'"), 0);
    for (const char* name : {"S01.KOO", "S01.KOV", "NET.EIN"})
        EXPECT_EQ(nexal::test::readFile(tmp / "one" / name), nexal::test::readFile(tmp / "two" / name)) << name;
    for (const char* name : {"S01.KOO", "S01.KOV"})
        EXPECT_EQ(nexal::test::readFile(tmp / "one" / name),
                  nexal::test::readFile(kReal / "gns2001_single" / name)) << name;
}

// Relative sessions with reference TID1 and STR1 outside the datum: the
// converted free set.
TEST(SinexRealData, RelativeSessionsGiveTheFreeSet) {
    TempDir tmp;
    const fs::path snx = kReal / "sinex" / "STR1AUSPOS.SNX";
    ASSERT_EQ(sinexCli(tmp.path(), "-o set --remove-constraints --apriori-session --relative TID1 "
                                   "--non-datum STR1 '" + snx.string() + "'"), 0)
        << nexal::test::readFile(tmp / "cli.log");
    expectSameSet(readInputSet(tmp / "set"), readInputSet(kReal / "str1_2025_free"));
}

// The command line itself: help, version, usage errors, exit codes.
TEST(SinexCommandLine, HelpVersionUsageAndExitCodes) {
    TempDir tmp;
    EXPECT_EQ(sinexCli(tmp.path(), "--help"), 0);
    EXPECT_NE(nexal::test::readFile(tmp / "cli.log").find("usage: nexal-sinex -o DIR"), std::string::npos);
    EXPECT_EQ(sinexCli(tmp.path(), "--version"), 0);
    EXPECT_EQ(sinexCli(tmp.path(), ""), 2);
    EXPECT_EQ(sinexCli(tmp.path(), "-o set"), 2);
    EXPECT_NE(nexal::test::readFile(tmp / "cli.log").find("no SINEX file"), std::string::npos);
    const fs::path bad = fs::path(NEXAL_TEST_DATA) / "sinex" / "bad" / "not_sinex.snx";
    EXPECT_EQ(sinexCli(tmp.path(), "-o set '" + bad.string() + "'"), 2);
    EXPECT_FALSE(fs::exists(tmp / "set"));
}
