// The input sets every whole-run test loops over, in one place: the
// synthetic sets under tests/data (each with its stored report in
// expected/), then the real GNSS sets beside the repository
// (../shared/realdata, stored reports under tests/data/golden/). A test over
// the real sets says it was skipped when they are missing.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace nexal::test {

struct FixtureSet {
    std::string name;
    std::filesystem::path input;     // folder with NET.EIN
    std::filesystem::path expected;  // folder with NET.AUS and NET.EINNEXAL.TRV
    bool zeroRedundancy = false;     // f = 0: s0 stays sigma0
};

// The synthetic sets, all of which complete.
std::vector<FixtureSet> syntheticSets();
// The real sets that are present (empty when ../shared/realdata is missing).
std::vector<FixtureSet> realSets();
bool realDataPresent();

} // namespace nexal::test
