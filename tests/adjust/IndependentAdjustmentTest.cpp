// The oracle's double path (LAPACK, the normal matrix of the whitened
// sessions, a free network S-transformed to its datum) against its
// long-double reference (QR, or the bordered matrix by Gauss-Jordan) on every
// input set and on generated networks: the two share only the reading of the
// files and the whitening of the sessions, so agreement far below the
// tolerances the engine is held to shows that the double path may stand in
// for the reference where the reference is too slow.
#include "IndependentAdjustment.h"
#include "FixtureSets.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

namespace nexal {
namespace {

namespace fs = std::filesystem;

// What the double path is held to against the reference: coordinates in
// metres, Omega relative, every Qxx element relative to the largest one.
constexpr double kCoordinateTolerance = 1e-10;
constexpr double kOmegaTolerance = 1e-10;
constexpr double kCofactorTolerance = 1e-11;

void expectBothPathsAgree(const fs::path& folder) {
    const test::IndependentResult reference = test::adjustIndependently(folder);
    const test::IndependentResultInDouble fast = test::adjustIndependentlyInDouble(folder);
    ASSERT_EQ(fast.pointCount, reference.pointCount);
    EXPECT_EQ(fast.names, reference.names);
    EXPECT_EQ(fast.redundancy, reference.redundancy);
    // The error bound of the double path (kappa eps) is itself inside the
    // tolerance, else agreement here would be luck.
    EXPECT_GT(fast.condition, 1.0);
    EXPECT_LT(fast.condition * DBL_EPSILON, kCofactorTolerance);
    const double omega = static_cast<double>(reference.omega);
    EXPECT_NEAR(fast.omega, omega, kOmegaTolerance * omega + 1e-20);
    EXPECT_NEAR(fast.sigmaPosterior, static_cast<double>(reference.sigmaPosterior),
                kOmegaTolerance * static_cast<double>(reference.sigmaPosterior));
    const std::size_t u = 3 * static_cast<std::size_t>(reference.pointCount);
    for (std::size_t i = 0; i < u; ++i)
        EXPECT_NEAR(fast.adjusted[i], static_cast<double>(reference.adjusted[i]),
                    kCoordinateTolerance)
            << "unknown " << i + 1;
    long double largest = 0;
    for (long double q : reference.qxx) largest = std::max(largest, std::fabs(q));
    double worst = 0;
    std::size_t worstAt = 0;
    for (std::size_t k = 0; k < u * u; ++k) {
        const double difference = std::fabs(fast.qxx[k] - static_cast<double>(reference.qxx[k]));
        if (difference > worst) worst = difference, worstAt = k;
    }
    EXPECT_LE(worst, kCofactorTolerance * static_cast<double>(largest))
        << "Q(" << worstAt % u + 1 << "," << worstAt / u + 1 << ")";
}

TEST(IndependentAdjustment, DoublePathAgreesWithTheReferenceOnEverySet) {
    std::vector<test::FixtureSet> sets = test::syntheticSets();
    for (test::FixtureSet& set : test::realSets()) sets.push_back(std::move(set));
    for (const test::FixtureSet& set : sets) {
        SCOPED_TRACE(set.input.string());
        expectBothPathsAgree(set.input);
    }
}

#ifdef NEXAL_NETGEN
// The generated networks of the Python comparison, connected and free.
TEST(IndependentAdjustment, DoublePathAgreesWithTheReferenceOnGeneratedNetworks) {
    const char* cases[] = {
        "--seed 7 --points 150 --sessions 36 --min-size 6 --max-size 12 --gross-errors 3",
        "--seed 11 --points 100 --sessions 30 --min-size 5 --max-size 10 --free --datum-share 0.5",
        "--seed 3 --points 120 --sessions 30 --min-size 5 --max-size 10 --free --datum-share 0.1",
    };
    for (const char* options : cases) {
        SCOPED_TRACE(options);
        test::TempDir dir;
        const std::string command = std::string(NEXAL_NETGEN) + " --out " + dir.path().string() +
                                    " " + options + " > /dev/null";
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
        expectBothPathsAgree(dir.path());
    }
}
#endif

// Networks without a datum: the double path refuses them, naming the
// control file, instead of returning the numbers of some datum.
TEST(IndependentAdjustment, DoublePathRefusesANetworkWithoutDatum) {
    struct Row {
        const char* set;
        const char* message;
    };
    for (const Row& row : {Row{"free_network_without_datum_points", "without datum points"},
                           Row{"point_observed_by_no_session", "dpotrf failed"}}) {
        SCOPED_TRACE(row.set);
        const fs::path set = fs::path(NEXAL_TEST_DATA) / "bad" / row.set;
        try {
            test::adjustIndependentlyInDouble(set);
            ADD_FAILURE() << "no exception";
        } catch (const std::runtime_error& failure) {
            const std::string message = failure.what();
            EXPECT_NE(message.find((set / "NET.EIN").string()), std::string::npos) << message;
            EXPECT_NE(message.find(row.message), std::string::npos) << message;
        }
    }
}

} // namespace
} // namespace nexal
