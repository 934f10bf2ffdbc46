// libFuzzer target: the reference solution of the combination
// (combine/ReferenceSolution.h: SINEX text, then its stations with
// positions and velocities) on random text, with all its stations and with
// the code of the first station of the file alone.
//
// Reading gives reference stations or throws SinexError, whose message
// names the file; nothing else may escape. Every reference station must have
// finite coordinates, velocities and epoch; a named code must be among the
// stations taken, and no other.
#include "combine/ReferenceSolution.h"
#include "import/sinex/SinexError.h"
#include "import/sinex/SinexReader.h"

#include "FuzzFault.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>

namespace {

constexpr const char* kName = "FUZZ.snx";

[[noreturn]] void fault(const std::string& what) { nexal::fuzz::fault("fuzz_reference_solution", what); }

void check(const nexal::combine::ReferenceSolution& reference, const std::vector<std::string>& codes) {
    if (reference.stations.empty())
        fault("no reference station and no refusal");
    for (const auto& [site, station] : reference.stations) {
        if (!codes.empty() && site.code != codes[0])
            fault("station " + site.code + " taken, not named");
        if (!std::isfinite(station.epoch))
            fault("station " + site.code + " without a finite epoch");
        for (int a = 0; a < 3; ++a)
            if (!std::isfinite(station.position[a]) || !std::isfinite(station.velocity[a]))
                fault("station " + site.code + " with a coordinate or velocity that is not finite");
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    nexal::sinex::SinexFile file;
    try {
        file = nexal::sinex::parseSinex(text, kName);
    } catch (const nexal::sinex::SinexError&) {
        return 0;   // the SINEX reader's own target checks its refusals
    }
    std::vector<std::vector<std::string>> lists = {{}};
    if (!file.estimate.empty())
        lists.push_back({file.estimate.front().station.code});
    for (const std::vector<std::string>& codes : lists) {
        try {
            check(nexal::combine::referenceSolutionOf(file, codes), codes);
        } catch (const nexal::sinex::SinexError& failure) {
            if (std::strstr(failure.what(), kName) == nullptr)
                fault(std::string("message without the file name: ") + failure.what());
        }
    }
    return 0;
}
