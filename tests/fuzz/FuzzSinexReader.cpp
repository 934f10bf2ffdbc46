// libFuzzer target: the SINEX reader and the importer on random text.
//
// The text is parsed as a SINEX file held in memory. Parsing either succeeds
// or throws SinexError, whose message names the file; nothing else may
// escape. A file that parses and is small (at most 60 parameters) is then
// made into an input set, as published and with its constraints removed
// (plus the a-priori session): again SinexError or a set whose sessions hold
// 3n coordinates and a (3n)^2 covariance of finite numbers, every point name
// of at most 11 characters. Nothing is written to disk.
#include "import/sinex/SinexError.h"
#include "import/sinex/SinexImport.h"
#include "import/sinex/SinexReader.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

using nexal::sinex::SinexError;

constexpr const char* kName = "FUZZ.SNX";

[[noreturn]] void fault(const std::string& what) {
    std::fprintf(stderr, "fuzz_sinex_reader: %s\n", what.c_str());
    std::abort();
}

void checkSet(const nexal::sinex::InputSet& set) {
    for (const auto& p : set.points)
        if (p.name.empty() || p.name.size() > 11)
            fault("point name '" + p.name + "' not of 1 to 11 characters");
    for (const auto& s : set.sessions) {
        const std::size_t m = 3 * s.names.size();
        if (s.coordinates.size() != m || s.covariance.size() != m * m)
            fault("session arrays not of the size of its points");
        for (double v : s.covariance)
            if (!std::isfinite(v))
                fault("a covariance that is not finite");
        for (double v : s.coordinates)
            if (!std::isfinite(v))
                fault("a coordinate that is not finite");
    }
}

void build(const nexal::sinex::SinexFile& file, bool removeConstraints) {
    nexal::sinex::ImportOptions options;
    options.removeConstraints = removeConstraints;
    options.aprioriSession = removeConstraints;
    std::vector<nexal::sinex::SinexFile> files = {file};
    std::vector<std::string> notes;
    try {
        checkSet(nexal::sinex::buildInputSet(options, files, notes));
    } catch (const SinexError& e) {
        if (std::string_view(e.what()).find(kName) == std::string_view::npos)
            fault(std::string("message without the file name: ") + e.what());
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    nexal::sinex::SinexFile file;
    try {
        file = nexal::sinex::parseSinex(text, kName);
    } catch (const SinexError& e) {
        if (std::string_view(e.what()).find(kName) == std::string_view::npos)
            fault(std::string("message without the file name: ") + e.what());
        return 0;
    }
    if (file.size() <= 60) {
        build(file, false);
        build(file, true);
    }
    return 0;
}
