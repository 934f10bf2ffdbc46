// A nearly singular network: a point tied to the rest by one relative
// session only, with a covariance of kilometres. The Cholesky inverse is
// refused (a pivot of the pivoting inversion falls below 1e-10), the run
// takes the pivoting inversion, its "INVERSIONSSCHRITT" line stands in the
// report before the global test, and the report equals the reference path's.
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <string>

namespace nexal {
namespace {

namespace fs = std::filesystem;

std::string covariance(int n, double variance) {
    std::string text = "1.0\n";
    for (int i = 0; i < 3 * n; ++i) {
        for (int j = 0; j < 3 * n; ++j) text += (i == j ? std::to_string(variance) : "0") + " ";
        text += "\n";
    }
    return text;
}

void writeNetwork(const fs::path& dir) {
    test::writeFile(dir / "NET.EIN",
                    "3 3\n"
                    "PA          4157222.543   664789.307  4774952.099  0\n"
                    "PB          4156545.811   667003.120  4775000.000  0\n"
                    "PC          4158000.100   666000.200  4774100.300  0\n"
                    "2 1 1.0\nS1.KOO\nS1.KOV\n"
                    "2 1 1.0\nS2.KOO\nS2.KOV\n"
                    "2 2 1.0\nS3.KOO\nS3.KOV\n");
    const std::string ab =
        "PA          4157222.5452   664789.3061  4774952.0978\n"
        "PB          4156545.8117   667003.1195  4775000.0004\n";
    test::writeFile(dir / "S1.KOO", ab);
    test::writeFile(dir / "S2.KOO",
                    "PA          4157222.5437   664789.3075  4774952.0991\n"
                    "PB          4156545.8104   667003.1209  4774999.9987\n");
    test::writeFile(dir / "S1.KOV", covariance(2, 1e-6));
    test::writeFile(dir / "S2.KOV", covariance(2, 1e-6));
    // PC only through one baseline from PA, known to a kilometre: its
    // weight is about 1e-12 of the others'.
    test::writeFile(dir / "S3.KOO",
                    "PC          4158000.1000   666000.2000  4774100.3000\n"
                    "PA          4157222.5440   664789.3070  4774952.0990\n");
    test::writeFile(dir / "S3.KOV", covariance(2, 1e6));
}

std::string runOnce(bool reference) {
    test::TempDir dir;
    writeNetwork(dir.path());
    const fs::path previous = fs::current_path();
    fs::current_path(dir.path());
    RunOptions options;
    options.referenceKernels = reference;
    const std::string text = "NET.EIN,NET.AUS,";
    const RunOutcome outcome = runComputation(text.data(), static_cast<int>(text.size()), options);
    fs::current_path(previous);
    EXPECT_EQ(outcome.result, RunResult::Completed) << outcome.message;
    return test::readFile(dir / "NET.AUS");
}

TEST(NearSingularNetwork, FallsBackToThePivotingInversionWithItsLines) {
    const std::string fast = runOnce(false);
    const auto line = fast.find("     INVERSIONSSCHRITT ");
    ASSERT_NE(line, std::string::npos);
    EXPECT_LT(line, fast.find(" GLOBALTEST  "));
    EXPECT_NE(fast.find("MOEGL.SINGULARITAET", line), std::string::npos);
    EXPECT_EQ(fast, runOnce(true));
}

} // namespace
} // namespace nexal
