// Whole-report tests: every input set under tests/data (and the real GNSS
// sets beside the repository) gives exactly the report and the coordinate
// exchange file stored with it, through the fast paths and through the
// literal reference kernels alike.
//
// The stored files were reviewed line by line against the report layout
// when they were made. To remake them after an intended change of the
// report, run the test with NEXAL_UPDATE_GOLDEN=1 and review the diff.
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace nexal {
namespace {

namespace fs = std::filesystem;

struct GoldenSet {
    fs::path input;     // the input set
    fs::path expected;  // folder with NET.AUS and NET.EINNEXAL.TRV
};

std::vector<GoldenSet> goldenSets() {
    const fs::path data = NEXAL_TEST_DATA;
    std::vector<GoldenSet> sets;
    for (const char* name : {"worked", "connected", "free_datum", "free_mixed", "local", "zero_red", "gross"})
        sets.push_back({data / name, data / name / "expected"});
    const fs::path real = NEXAL_REALDATA;
    for (const char* name : {"str1_2025_connected", "str1_2025_free", "gns2001_single"})
        if (fs::exists(real / name)) sets.push_back({real / name, data / "golden" / name});
    return sets;
}

struct Outputs {
    RunOutcome outcome;
    std::string report;
    std::string coordinates;
};

Outputs runSet(const fs::path& input, bool reference) {
    test::TempDir dir;
    test::copyFolder(input, dir.path());
    const fs::path previous = fs::current_path();
    fs::current_path(dir.path());
    RunOptions options;
    options.referenceKernels = reference;
    const std::string text = "NET.EIN,NET.AUS,";
    Outputs out;
    out.outcome = runComputation(text.data(), static_cast<int>(text.size()), options);
    fs::current_path(previous);
    out.report = test::readFile(dir / "NET.AUS");
    if (fs::exists(dir / "NET.EINNEXAL.TRV")) out.coordinates = test::readFile(dir / "NET.EINNEXAL.TRV");
    return out;
}

TEST(GoldenReport, EverySetGivesItsStoredReport) {
    const bool update = std::getenv("NEXAL_UPDATE_GOLDEN") != nullptr;
    for (const GoldenSet& set : goldenSets()) {
        SCOPED_TRACE(set.input.string());
        const Outputs fast = runSet(set.input, false);
        ASSERT_EQ(fast.outcome.result, RunResult::Completed) << fast.outcome.message;
        if (update) {
            fs::create_directories(set.expected);
            test::writeFile(set.expected / "NET.AUS", fast.report);
            test::writeFile(set.expected / "NET.EINNEXAL.TRV", fast.coordinates);
        }
        EXPECT_EQ(fast.report, test::readFile(set.expected / "NET.AUS"));
        EXPECT_EQ(fast.coordinates, test::readFile(set.expected / "NET.EINNEXAL.TRV"));
    }
}

TEST(GoldenReport, ReferenceKernelsGiveTheSameReport) {
    for (const GoldenSet& set : goldenSets()) {
        SCOPED_TRACE(set.input.string());
        const Outputs fast = runSet(set.input, false);
        const Outputs reference = runSet(set.input, true);
        ASSERT_EQ(reference.outcome.result, RunResult::Completed) << reference.outcome.message;
        EXPECT_EQ(fast.report, reference.report);
        EXPECT_EQ(fast.coordinates, reference.coordinates);
    }
}

} // namespace
} // namespace nexal
