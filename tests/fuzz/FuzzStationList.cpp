// libFuzzer target: the list of reference stations of the combination
// (--reference-stations FILE, combine/ReferenceSolution.h parseStationList)
// on random text.
//
// Parsing gives codes or throws SinexError, whose message names the file;
// nothing else may escape. Every code must be a word of the text outside its
// comment lines: not empty, without a blank, a control byte or a comma.
#include "combine/ReferenceSolution.h"
#include "import/sinex/SinexError.h"

#include "FuzzFault.h"

#include <cstdint>
#include <cstring>
#include <string>

namespace {

constexpr const char* kName = "FUZZ.list";

[[noreturn]] void fault(const std::string& what) { nexal::fuzz::fault("fuzz_station_list", what); }

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::vector<std::string> codes;
    try {
        codes = nexal::combine::parseStationList(text, kName);
    } catch (const nexal::sinex::SinexError& failure) {
        if (std::strncmp(failure.what(), kName, std::strlen(kName)) != 0)
            fault(std::string("message not beginning with the file name: ") + failure.what());
        return 0;
    }
    if (codes.empty())
        fault("no code and no refusal");
    for (const std::string& code : codes) {
        if (code.empty())
            fault("an empty code");
        for (const char c : code)
            if (static_cast<unsigned char>(c) <= 0x20 || c == ',' || c == 0x7f)
                fault("code \"" + code + "\" holds a blank, a control byte or a comma");
        // the code is a word of a line that is no comment
        bool found = false;
        for (std::size_t at = text.find(code); at != std::string::npos && !found; at = text.find(code, at + 1)) {
            const std::size_t lineStart = text.rfind('\n', at) == std::string::npos ? 0 : text.rfind('\n', at) + 1;
            found = text[lineStart] != '*';
        }
        if (!found)
            fault("code \"" + code + "\" is no word outside the comment lines");
    }
    return 0;
}
