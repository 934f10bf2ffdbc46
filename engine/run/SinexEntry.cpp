// C entry of the SINEX importer (declared in nexal.h). Every exception stays
// on this side: bad input and usage errors become NEXAL_INPUT_FAILURE with
// their message, anything else (out of memory, a library fault) too, marked
// as internal.
#include "run/nexal.h"

#include "import/sinex/SinexError.h"
#include "import/sinex/SinexImport.h"

#include <cstring>
#include <exception>
#include <new>
#include <string>
#include <vector>

namespace {

void copyText(const std::string& text, char* message, int capacity) {
    if (message == nullptr || capacity <= 0)
        return;
    const std::size_t count = std::min(text.size(), static_cast<std::size_t>(capacity - 1));
    std::memcpy(message, text.data(), count);
    message[count] = '\0';
}

} // namespace

extern "C" int NEXALImportSinex(int argc, const char* const* argv, char* message, int capacity) {
    try {
        std::vector<std::string> words;
        for (int i = 0; i < argc; ++i)
            words.emplace_back(argv[i] ? argv[i] : "");
        const nexal::sinex::ImportOptions options = nexal::sinex::parseImportArguments(words);
        std::vector<std::string> notes;
        nexal::sinex::importSinex(options, notes);
        std::string text;
        for (const std::string& n : notes)
            text += n + "\n";
        copyText(text, message, capacity);
        return NEXAL_COMPLETED;
    } catch (const nexal::sinex::SinexError& e) {
        copyText(e.what(), message, capacity);
    } catch (const std::bad_alloc&) {
        copyText("not enough memory for the SINEX import", message, capacity);
    } catch (const std::exception& e) {
        copyText(std::string("INTERNAL ERROR of the SINEX import: ") + e.what(), message, capacity);
    } catch (...) {
        copyText("INTERNAL ERROR of the SINEX import", message, capacity);
    }
    return NEXAL_INPUT_FAILURE;
}
