// C entry of the multi-year combination (declared in nexal.h). Every
// exception stays on this side: bad input, usage errors and unwritable
// outputs become NEXAL_INPUT_FAILURE with their message, anything else too,
// marked as internal; the message is the calling thread's last (NEXALMessage).
#include "run/nexal.h"

#include "combine/CombineArguments.h"
#include "import/sinex/SinexError.h"
#include "model/RunControl.h"
#include "run/EntryMessage.h"
#include "textio/AtomicFile.h"

#include <cstdio>
#include <exception>
#include <new>
#include <string>
#include <vector>

namespace {

// The answer to a nonzero progress callback, caught below as a stop.
struct CombineCancelled {};

} // namespace

extern "C" NEXALStatus NEXALCombine(int argc, const char* const* argv,
                                    NEXALImportProgressCallback progress, void* user) {
    using nexal::finishEntry;
    if (argc < 0 || (argc > 0 && argv == nullptr))
        return finishEntry(NEXAL_BAD_ARGUMENT, "NEXALCombine: argc " + std::to_string(argc) +
                                                   " with argv " + (argv == nullptr ? "NULL" : "given"));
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
        return finishEntry(NEXAL_COMPLETED, std::move(text));
    } catch (const CombineCancelled&) {
        return finishEntry(NEXAL_CANCELLED, nexal::kCancelledMessage);
    } catch (const nexal::sinex::SinexError& e) {
        return finishEntry(NEXAL_INPUT_FAILURE, e.what());
    } catch (const nexal::OutputFileError& e) {
        return finishEntry(NEXAL_INPUT_FAILURE, e.what());
    } catch (const std::bad_alloc&) {
        return finishEntry(NEXAL_INPUT_FAILURE, "not enough memory for the combination");
    } catch (const std::exception& e) {
        return finishEntry(NEXAL_INPUT_FAILURE,
                           std::string("INTERNAL ERROR of the combination: ") + e.what());
    } catch (...) {
        return finishEntry(NEXAL_INPUT_FAILURE, "INTERNAL ERROR of the combination");
    }
}
