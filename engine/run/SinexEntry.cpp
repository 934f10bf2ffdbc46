// C entries of the SINEX importer (declared in nexal.h). Every exception
// stays on this side: bad input and usage errors become NEXAL_INPUT_FAILURE
// with their message, anything else (out of memory, a library fault) too,
// marked as internal.
#include "run/nexal.h"

#include "crs/FrameTransform.h"
#include "geodesy/LocalFrame.h"
#include "import/sinex/SinexError.h"
#include "import/sinex/SinexImport.h"
#include "model/RunControl.h"
#include "run/EntryMessage.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <exception>
#include <memory>
#include <numbers>
#include <new>
#include <string>
#include <utility>
#include <vector>

namespace {

// The importer's frame change through PROJ (crs/FrameTransform.h); the
// operation is chosen for the extent of the stations of each session.
class ProjFrameChange : public nexal::sinex::FrameChange {
public:
    ProjFrameChange(const std::string& from, const std::string& to)
        : frames_(from, to, "--from", "--to") {}

    void chooseFor(const std::vector<std::array<double, 3>>& positions) override {
        double west = 180.0, east = -180.0, south = 90.0, north = -90.0;
        for (const auto& [x, y, z] : positions) {
            const nexal::EllipsoidalPosition p = nexal::cartesianToEllipsoidal(x, y, z);
            double longitude = p.longitude * 180.0 / std::numbers::pi;
            if (longitude >= 180.0) longitude -= 360.0;
            west = std::min(west, longitude);
            east = std::max(east, longitude);
            south = std::min(south, p.latitude * 180.0 / std::numbers::pi);
            north = std::max(north, p.latitude * 180.0 / std::numbers::pi);
        }
        if (!positions.empty()) frames_.chooseFor(west, south, east, north);
    }

    std::array<double, 3> transform(const std::array<double, 3>& xyz, double epoch,
                                    std::array<double, 9>& jacobian) const override {
        return frames_.transform(xyz, epoch, jacobian);
    }

    std::string describe() const override {
        const nexal::crs::CrsOperation& operation = frames_.operation();
        char accuracy[48] = "unknown";
        if (!std::isnan(operation.accuracy))
            std::snprintf(accuracy, sizeof accuracy, "%g m", operation.accuracy);
        return frames_.fromName() + " to " + frames_.toName() + " by " + operation.name +
               " (accuracy " + accuracy + ")";
    }

private:
    nexal::crs::FrameTransform frames_;
};

} // namespace

namespace {

// The import's answer to a nonzero progress callback: caught below as a
// stop, after the import has removed its temporary folder.
struct ImportCancelled {};

NEXALStatus importSinexEntry(int argc, const char* const* argv,
                             NEXALImportProgressCallback progress, void* user) {
    using nexal::finishEntry;
    if (argc < 0 || (argc > 0 && argv == nullptr))
        return finishEntry(NEXAL_BAD_ARGUMENT, "NEXALImportSinexFiles: argc " +
                                                   std::to_string(argc) + " with argv " +
                                                   (argv == nullptr ? "NULL" : "given"));
    try {
        std::vector<std::string> words;
        for (int i = 0; i < argc; ++i)
            words.emplace_back(argv[i] ? argv[i] : "");
        nexal::sinex::ImportOptions options = nexal::sinex::parseImportArguments(words);
        options.frameChange = [](const std::string& from, const std::string& to) {
            return std::unique_ptr<nexal::sinex::FrameChange>(new ProjFrameChange(from, to));
        };
        if (progress != nullptr)
            options.fileProgress = [progress, user](std::size_t file, std::size_t count,
                                                    const std::string& path) {
                if (progress(user, static_cast<int>(file), static_cast<int>(count), path.c_str()) != 0)
                    throw ImportCancelled{};
            };
        else if (options.progress)
            options.fileProgress = [](std::size_t file, std::size_t count, const std::string& path) {
                std::fprintf(stderr, "nexal-sinex: file %zu of %zu: %s\n", file, count, path.c_str());
            };
        std::vector<std::string> notes;
        nexal::sinex::importSinex(options, notes);
        std::string text;
        for (const std::string& n : notes)
            text += n + "\n";
        return finishEntry(NEXAL_COMPLETED, std::move(text));
    } catch (const ImportCancelled&) {
        return finishEntry(NEXAL_CANCELLED, nexal::kCancelledMessage);
    } catch (const nexal::sinex::SinexError& e) {
        return finishEntry(NEXAL_INPUT_FAILURE, e.what());
    } catch (const std::bad_alloc&) {
        return finishEntry(NEXAL_INPUT_FAILURE, "not enough memory for the SINEX import");
    } catch (const std::exception& e) {
        return finishEntry(NEXAL_INPUT_FAILURE,
                           std::string("INTERNAL ERROR of the SINEX import: ") + e.what());
    } catch (...) {
        return finishEntry(NEXAL_INPUT_FAILURE, "INTERNAL ERROR of the SINEX import");
    }
}

} // namespace

extern "C" NEXALStatus NEXALImportSinexFiles(int argc, const char* const* argv,
                                             NEXALImportProgressCallback progress, void* user) {
    return importSinexEntry(argc, argv, progress, user);
}

extern "C" int NEXALImportSinex(int argc, const char* const* argv, char* message, int capacity) {
    return nexal::legacyOutcome(importSinexEntry(argc, argv, nullptr, nullptr), message, capacity);
}

extern "C" int NEXALImportSinexProgress(int argc, const char* const* argv,
                                        NEXALImportProgressCallback progress, void* user,
                                        char* message, int capacity) {
    return nexal::legacyOutcome(importSinexEntry(argc, argv, progress, user), message, capacity);
}
