// libFuzzer target: the results file reader (what the results window and
// the front end's export read) on random bytes, then the writers on what it
// accepts.
//
// Reading either gives a network or throws InputFailure, whose message
// begins with the file's name; nothing else may escape, and no count in the
// file may make it allocate more than the bytes could hold. A network that
// was read is checked as the GeoJSON reader's is (FuzzOutputNetwork.h), and
// written again as a results file must read back to the same bytes (a file
// of an older version: to a current file that reads back to itself).
#include "FuzzOutputNetwork.h"
#include "export/OutputFile.h"
#include "export/ResultsFile.h"
#include "textio/RunFailure.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace {

constexpr const char* kTarget = "fuzz_results_file_reader";
constexpr const char* kName = "FUZZ.nxr";

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    nexal::OutputNetwork network;
    try {
        network = nexal::readResultsFile(bytes, kName);
    } catch (const nexal::InputFailure& e) {
        if (!std::string_view(e.what()).starts_with(std::string(kName) + ": "))
            nexal::fuzz::fault(kTarget, std::string("message without the file name: ") + e.what());
        return 0;
    }
    nexal::fuzz::checkReadNetwork(kTarget, network);
    auto written = [](const nexal::OutputNetwork& n) {
        return nexal::renderOutput([&](std::ostream& out) { nexal::writeResultsFile(n, out); });
    };
    const std::string again = written(network);
    // A file of the current version is written again as it was; an older
    // one becomes a current file that does.
    const bool current = static_cast<unsigned char>(bytes[8]) == nexal::kResultsFileVersion;
    if (current && again != bytes) nexal::fuzz::fault(kTarget, "written again, the file differs");
    if (!current) {
        try {
            if (written(nexal::readResultsFile(again, kName)) != again)
                nexal::fuzz::fault(kTarget, "an older file written again does not read back the same");
        } catch (const nexal::InputFailure& e) {
            nexal::fuzz::fault(kTarget, std::string("an older file written again is refused: ") + e.what());
        }
    }
    return 0;
}
