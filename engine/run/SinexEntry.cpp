// C entry of the SINEX importer (declared in nexal.h). Every exception stays
// on this side: bad input and usage errors become NEXAL_INPUT_FAILURE with
// their message, anything else (out of memory, a library fault) too, marked
// as internal.
#include "run/nexal.h"

#include "import/sinex/SinexError.h"
#include "import/sinex/SinexImport.h"
#include "run/EntryMessage.h"

#include <exception>
#include <new>
#include <string>
#include <vector>

using nexal::copyEntryMessage;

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
        copyEntryMessage(text, message, capacity);
        return NEXAL_COMPLETED;
    } catch (const nexal::sinex::SinexError& e) {
        copyEntryMessage(e.what(), message, capacity);
    } catch (const std::bad_alloc&) {
        copyEntryMessage("not enough memory for the SINEX import", message, capacity);
    } catch (const std::exception& e) {
        copyEntryMessage(std::string("INTERNAL ERROR of the SINEX import: ") + e.what(), message,
                         capacity);
    } catch (...) {
        copyEntryMessage("INTERNAL ERROR of the SINEX import", message, capacity);
    }
    return NEXAL_INPUT_FAILURE;
}
