// libFuzzer target: the results file reader (what the results window and
// the front end's export read) on random bytes, then the writers on what it
// accepts.
//
// Reading either gives a network or throws InputFailure, whose message
// begins with the file's name; nothing else may escape, and no count in the
// file may make it allocate more than the bytes could hold. A network that
// was read is checked as the GeoJSON reader's is (FuzzOutputNetwork.h), and
// written again as a results file must give a file that reads back to the
// same bytes (a current file of the same size).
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
    // A file written again reads back to itself. The first writing may change
    // the ellipse azimuths of a random file and nothing else of its layout:
    // they are stored in degrees and held in radians, and a degree value that
    // no radian value gives (the writer's own files never hold one) becomes
    // the nearest that one does; older versions become current files.
    const bool current = static_cast<unsigned char>(bytes[8]) == nexal::kResultsFileVersion;
    if (current && again.size() != bytes.size())
        nexal::fuzz::fault(kTarget, "written again, the file has another size");
    if (again != bytes) {
        try {
            if (written(nexal::readResultsFile(again, kName)) != again)
                nexal::fuzz::fault(kTarget, "a file written again does not read back the same");
        } catch (const nexal::InputFailure& e) {
            nexal::fuzz::fault(kTarget, std::string("a file written again is refused: ") + e.what());
        }
    }
    return 0;
}
