// C entry of the multi-year combination (declared in nexal.h). Every
// exception stays on this side: bad input, usage errors and unwritable
// outputs become NEXAL_INPUT_FAILURE with their message, anything else too,
// marked as internal.
#include "run/nexal.h"

#include "combine/CombineArguments.h"
#include "import/sinex/SinexError.h"
#include "run/EntryMessage.h"
#include "textio/AtomicFile.h"

#include <cstdio>
#include <exception>
#include <new>
#include <string>
#include <vector>

using nexal::copyEntryMessage;

namespace {

// The answer to a nonzero progress callback, caught below as a stop.
struct CombineCancelled {};

} // namespace

extern "C" int NEXALCombine(int argc, const char* const* argv, NexalImportProgressCallback progress,
                            void* user, char* message, int capacity) {
    try {
        std::vector<std::string> words;
        for (int i = 0; i < argc; ++i)
            words.emplace_back(argv[i] ? argv[i] : "");
        const nexal::combine::CombineArguments arguments = nexal::combine::parseCombineArguments(words);
        const std::size_t passes = arguments.stationWeekTests ? 2 : 1;
        auto step = [&](int pass, std::size_t file, std::size_t count, const std::string& path) {
            const std::size_t at = (static_cast<std::size_t>(pass) - 1) * count + file;
            if (progress != nullptr) {
                if (progress(user, static_cast<int>(at), static_cast<int>(passes * count), path.c_str()) != 0)
                    throw CombineCancelled{};
            } else if (arguments.progress) {
                std::fprintf(stderr, "nexal-combine: step %zu of %zu: %s\n", at, passes * count, path.c_str());
            }
        };
        std::vector<std::string> notes;
        nexal::combine::runCombination(arguments, notes, step);
        std::string text;
        for (const std::string& n : notes)
            text += n + "\n";
        copyEntryMessage(text, message, capacity);
        return NEXAL_COMPLETED;
    } catch (const CombineCancelled&) {
        copyEntryMessage("cancelled", message, capacity);
        return NEXAL_STOPPED;
    } catch (const nexal::sinex::SinexError& e) {
        copyEntryMessage(e.what(), message, capacity);
    } catch (const nexal::OutputFileError& e) {
        copyEntryMessage(e.what(), message, capacity);
    } catch (const std::bad_alloc&) {
        copyEntryMessage("not enough memory for the combination", message, capacity);
    } catch (const std::exception& e) {
        copyEntryMessage(std::string("INTERNAL ERROR of the combination: ") + e.what(), message, capacity);
    } catch (...) {
        copyEntryMessage("INTERNAL ERROR of the combination", message, capacity);
    }
    return NEXAL_INPUT_FAILURE;
}
