// C entries NEXALWriteResultOutput and NEXALWriteOutput (declared in
// nexal.h): one result output written again from the GeoJSON or the results
// file of a completed run, through the same writers and the same atomic
// output file as in the run. Nothing thrown crosses them.
#include "run/nexal.h"

#include "export/CsvWriter.h"
#include "export/GeoJsonReader.h"
#include "export/GeoJsonWriter.h"
#include "export/NetworkPlot.h"
#include "export/OutputFile.h"
#include "export/ResultsFile.h"
#include "run/EntryMessage.h"
#include "textio/RunFailure.h"

#include <exception>
#include <filesystem>
#include <fstream>
#include <new>
#include <string>
#include <system_error>
#include <utility>

namespace {

// The writer of `kind`, or none for an unknown kind.
nexal::OutputRenderer rendererOf(int kind, const nexal::OutputNetwork& network) {
    auto plot = [&network](nexal::PlotFormat format) {
        return [&network, format](std::ostream& out) {
            nexal::writeNetworkPlot(network, nexal::PlotOptions{}, format, out);
        };
    };
    switch (kind) {
        case NEXAL_OUTPUT_SVG: return plot(nexal::PlotFormat::Svg);
        case NEXAL_OUTPUT_PNG: return plot(nexal::PlotFormat::Png);
        case NEXAL_OUTPUT_PDF: return plot(nexal::PlotFormat::Pdf);
        case NEXAL_OUTPUT_GEOJSON:
            return [&network](std::ostream& out) { nexal::writeGeoJson(network, out); };
        case NEXAL_OUTPUT_CSV:
            return [&network](std::ostream& out) { nexal::writeCsv(network, out); };
        default: return {};
    }
}

// The run's network from either of its files, told apart by the results
// file's magic.
nexal::OutputNetwork readRunFile(const char* path) {
    std::ifstream in(path, std::ios::binary);
    char head[nexal::kResultsFileMagic.size()] = {};
    in.read(head, sizeof head);
    if (in && nexal::looksLikeResultsFile(std::string_view(head, sizeof head)))
        return nexal::readResultsFile(std::filesystem::path(path));
    return nexal::readGeoJsonFile(path);
}

// What the entry refuses before it reads anything (empty: nothing), its
// name at the head of the message.
std::string badArgument(const char* entry, const char* path, int kind, const char* outputPath) {
    if (path == nullptr || *path == '\0' || outputPath == nullptr || *outputPath == '\0')
        return std::string(entry) + ": no GeoJSON or results file or no output file named";
    if (kind < NEXAL_OUTPUT_SVG || kind > NEXAL_OUTPUT_CSV)
        return std::string(entry) + ": unknown output kind " + std::to_string(kind);
    return {};
}

std::string writeOutput(const char* geojsonPath, int kind, const char* outputPath) {
    std::error_code ignored;
    if (std::filesystem::equivalent(geojsonPath, outputPath, ignored))
        return std::string(outputPath) + ": would replace the file it is written from";
    const nexal::OutputNetwork network = readRunFile(geojsonPath);
    nexal::writeOutputFile(outputPath, rendererOf(kind, network));
    return {};
}

NEXALStatus writeResultOutput(const char* entry, const char* path, int kind,
                              const char* outputPath) {
    if (std::string bad = badArgument(entry, path, kind, outputPath); !bad.empty())
        return nexal::finishEntry(NEXAL_BAD_ARGUMENT, std::move(bad));
    std::string failure;
    try {
        failure = writeOutput(path, kind, outputPath);
    } catch (const nexal::InputFailure& e) {
        failure = e.what();
    } catch (const nexal::OutputFileError& e) {
        failure = e.what();
    } catch (const std::bad_alloc&) {
        failure = "not enough memory to write " + std::string(outputPath);
    } catch (const std::exception& e) {
        failure = std::string("INTERNAL ERROR writing ") + outputPath + ": " + e.what();
    } catch (...) {
        failure = std::string("INTERNAL ERROR writing ") + outputPath;
    }
    const NEXALStatus status = failure.empty() ? NEXAL_COMPLETED : NEXAL_INPUT_FAILURE;
    return nexal::finishEntry(status, std::move(failure));
}

}  // namespace

extern "C" NEXALStatus NEXALWriteResultOutput(const char* path, int kind, const char* outputPath) {
    return writeResultOutput("NEXALWriteResultOutput", path, kind, outputPath);
}

extern "C" int NEXALWriteOutput(const char* geojsonPath, int kind, const char* outputPath,
                                char* message, int capacity) {
    return nexal::legacyOutcome(writeResultOutput("NEXALWriteOutput", geojsonPath, kind, outputPath),
                                message, capacity);
}
