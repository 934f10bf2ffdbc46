// libFuzzer target: the discontinuity reader of the combination
// (combine/Discontinuities.h) on random text.
//
// Parsing gives segments or throws SinexError, whose message names the file;
// nothing else may escape. What was read must hold together: the breaks of
// each station ascending, every line's epoch in the segment the breaks give
// it, and a V break always a P break too.
#include "combine/Discontinuities.h"
#include "import/sinex/SinexError.h"

#include "FuzzFault.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>

namespace {

constexpr const char* kName = "FUZZ.disc";

[[noreturn]] void fault(const std::string& what) { nexal::fuzz::fault("fuzz_discontinuity_file", what); }

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    nexal::combine::Discontinuities d;
    try {
        d = nexal::combine::parseDiscontinuities(text, kName);
    } catch (const nexal::sinex::SinexError& failure) {
        if (std::strstr(failure.what(), kName) == nullptr)
            fault(std::string("message without the file name: ") + failure.what());
        return 0;
    }
    for (const auto& [site, station] : d.stations) {
        if (!std::is_sorted(station.positionBreaks.begin(), station.positionBreaks.end()) ||
            !std::is_sorted(station.velocityBreaks.begin(), station.velocityBreaks.end()))
            fault("breaks not ascending at " + site.code);
        for (double v : station.velocityBreaks)
            if (!std::binary_search(station.positionBreaks.begin(), station.positionBreaks.end(), v))
                fault("a velocity break without its position break at " + site.code);
        for (const nexal::combine::DiscontinuityLine& line : station.lines)
            if (!std::isnan(line.start) && line.type == 'P' && d.solutionLabel(site, line.start) != line.solution)
                fault("line " + std::to_string(line.line) + " not found at its own start");
    }
    return 0;
}
