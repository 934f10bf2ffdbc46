/*
 * Turns the nexal-combine words into a CombineArguments and runs a combination from them.
 * parseCombineArguments walks the words once, taking each option's value from the next word and
 * every other word as a SINEX file, then checks the options that depend on each other.
 * runCombination copies the arguments into CombineOptions and reads the discontinuities and the
 * reference solution before any file. It then hands combineSolutions a source that reads each file
 * by index when asked, writes the output folder, and only then fills `notes` from the result.
 */
#include "combine/CombineArguments.h"

#include "combine/CombinationWriters.h"
#include "import/sinex/SinexError.h"
#include "import/sinex/SinexReader.h"

#include <charconv>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <cstdio>

namespace nexal::combine {

using sinex::SinexError;

namespace {

// The decimal years a reference epoch may take (SINEX's two-digit years).
constexpr double kFirstYear = 1950.0, kLastYear = 2050.0;

// The whole text must be the number: a trailing character, as in "2015.5y", leaves end short of
// the text's end and throws, as does a value outside [1950, 2050).
double parseYear(const std::string& option, const std::string& text) {
    double value = NAN;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || !(value >= kFirstYear && value < kLastYear))
        throw SinexError(option + ": \"" + text + "\" is not a decimal year from 1950 to 2050");
    return value;
}

// The codes of --reference-stations: a file of codes when one of that name
// exists, else a comma-separated list.
std::vector<std::string> referenceCodes(const std::string& value) {
    std::vector<std::string> codes;
    std::error_code error;
    // A value naming a regular file wins over the list; the error_code form keeps a missing or
    // unreadable path from throwing, so such a value is split as a list instead.
    if (std::filesystem::is_regular_file(value, error)) {
        std::ifstream in(value, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        if (in.bad())
            throw SinexError(value + ": cannot be read");
        return parseStationList(text.str(), value);
    }
    // Splits at commas and skips empty pieces; the loop runs up to at == size so the piece after
    // the last comma is taken. "ABCD,,EFGH," gives ABCD and EFGH; "," or an empty value gives none
    // and throws below.
    std::size_t at = 0;
    while (at <= value.size()) {
        const std::size_t comma = std::min(value.find(',', at), value.size());
        if (comma > at) codes.push_back(value.substr(at, comma - at));
        at = comma + 1;
    }
    if (codes.empty())
        throw SinexError("--reference-stations: \"" + value + "\" names no station");
    return codes;
}

} // namespace

CombineArguments parseCombineArguments(const std::vector<std::string>& words) {
    CombineArguments a;
    // Options may stand anywhere among the files, and a repeated option overwrites the value given
    // before it.
    for (std::size_t i = 0; i < words.size(); ++i) {
        const std::string& w = words[i];
        // Advances i past the value, so the value of "--out x.snx" is never taken as a file; an
        // option given as the last word throws.
        auto value = [&]() -> const std::string& {
            if (i + 1 >= words.size())
                throw SinexError(w + " needs a value");
            return words[++i];
        };
        if (w == "--out" || w == "-o") {
            a.outputFolder = value();
        } else if (w == "--reference-epoch") {
            a.referenceEpoch = parseYear(w, value());
        } else if (w == "--file-helmert") {
            const std::string& kind = value();
            if (kind == "none") a.helmert = FileHelmert::None;
            else if (kind == "translation") a.helmert = FileHelmert::Translation;
            else if (kind == "7") a.helmert = FileHelmert::Seven;
            else throw SinexError("--file-helmert: \"" + kind + "\" is none of none, translation, 7");
        } else if (w == "--discontinuities") {
            a.discontinuityFile = value();
        } else if (w == "--no-tests") {
            a.stationWeekTests = false;
        } else if (w == "--variance-components") {
            const std::string& mode = value();
            if (mode == "session") a.fileVarianceComponents = true;
            else if (mode == "none") a.fileVarianceComponents = false;
            else throw SinexError("--variance-components: \"" + mode + "\" is neither session (one per file) nor none");
        } else if (w == "--no-plots") {
            a.plots = false;
        } else if (w == "--progress") {
            a.progress = true;
        } else if (w == "--reference") {
            a.referenceFile = value();
        } else if (w == "--reference-stations") {
            a.referenceStations = value();
        } else if (w.size() > 1 && w[0] == '-') {
            throw SinexError("unknown option \"" + w + "\"");
        } else {
            a.files.push_back(w);
        }
    }
    // These rules are checked only after all words are read, so the order in which the options are
    // given does not change them.
    if (a.outputFolder.empty())
        throw SinexError("--out DIR is missing: the folder of the combination's files");
    if (a.files.empty())
        throw SinexError("no SINEX file named");
    // The per-file variance components need the second reading of the files, which --no-tests
    // turns off.
    if (a.fileVarianceComponents && !a.stationWeekTests)
        throw SinexError("--variance-components session needs the second reading that --no-tests leaves out");
    if (!a.referenceStations.empty() && a.referenceFile.empty())
        throw SinexError("--reference-stations needs --reference FILE, the solution they are held to");
    return a;
}

CombinationResult runCombination(
    const CombineArguments& arguments, std::vector<std::string>& notes,
    const std::function<void(int pass, std::size_t file, std::size_t count, const std::string& path)>&
        fileProgress) {
    // Only these four fields come from the arguments; the other CombineOptions fields keep their
    // defaults unless set just below.
    CombineOptions options;
    options.helmert = arguments.helmert;
    options.referenceEpoch = arguments.referenceEpoch;
    options.stationWeekTests = arguments.stationWeekTests;
    options.fileVarianceComponents = arguments.fileVarianceComponents;
    // Read before the combination, so a bad discontinuity or reference file throws before any
    // SINEX file is read.
    if (!arguments.discontinuityFile.empty())
        options.discontinuities = readDiscontinuities(arguments.discontinuityFile);
    if (!arguments.referenceFile.empty())
        options.reference = referenceSolutionOf(
            sinex::readSinexFile(arguments.referenceFile),
            arguments.referenceStations.empty() ? std::vector<std::string>{}
                                                : referenceCodes(arguments.referenceStations));
    SolutionSource source;
    source.count = arguments.files.size();
    // The lambda reads file i anew on each call; it holds `arguments` by reference, which stays
    // valid because combineSolutions returns before this function does.
    source.read = [&](std::size_t i) { return sinex::readSinexFile(arguments.files[i]); };
    if (fileProgress)
        source.progress = [&](int pass, std::size_t i) {
            // Turns the 0-based index into the 1-based file number that fileProgress expects, with
            // the count and the path.
            fileProgress(pass, i + 1, arguments.files.size(), arguments.files[i]);
        };
    CombinationResult result = combineSolutions(options, source);
    // Written before any note, so an OutputFileError adds nothing of this run to `notes`.
    writeCombinationOutputs(arguments.outputFolder, result, options.discontinuities, nullptr, arguments.plots);

    // snprintf cuts each note at 255 characters, so a very long file name in the variance note is
    // shortened rather than overrunning the buffer.
    char line[256];
    std::snprintf(line, sizeof line, "reference epoch %.6f (%s)", result.referenceEpoch,
                  result.referenceEpochIsMean ? "the mean of the observation epochs" : "given");
    notes.push_back(line);
    // The unknowns reported are the ones estimated: unknowns less unknownsLeftOut.
    std::snprintf(line, sizeof line, "%zu files, %zu stations, %zu unknowns, redundancy %ld, s0 %.4g",
                  result.fileNames.size(), result.stations.size(), result.unknowns - result.unknownsLeftOut,
                  result.redundancy, result.s0());
    notes.push_back(line);
    if (!result.frameDisagreement.empty()) notes.push_back("frames: " + result.frameDisagreement);
    std::size_t oneEpoch = 0;
    // A segment counts as observed at one epoch when its velocity was not estimated.
    for (const CombinedStation& st : result.stations)
        for (const PositionSegment& seg : st.segments) oneEpoch += seg.velocityEstimated ? 0 : 1;
    if (oneEpoch > 0) {
        std::snprintf(line, sizeof line,
                      "%zu station segments observed at one epoch only: positions at that epoch, no velocity "
                      "(named in report.txt)",
                      oneEpoch);
        notes.push_back(line);
    }
    // A test value equal to the critical value is accepted.
    std::snprintf(line, sizeof line, "global test %.4f against %.4f: %s", result.globalTest,
                  result.globalCritical, result.globalTest <= result.globalCritical ? "accepted" : "rejected");
    notes.push_back(line);
    if (result.varianceIterations > 0) {
        // Picks the file with the largest variance component; with no files it stays null and the
        // note shows nan and "-".
        const HelmertEstimate* largest = nullptr;
        for (const HelmertEstimate& f : result.files)
            if (!largest || f.varianceComponent > largest->varianceComponent) largest = &f;
        std::snprintf(line, sizeof line, "variance components per file: %d iterations, %s; the largest %.3f (%s)",
                      result.varianceIterations, result.varianceConverged ? "converged" : "NOT converged",
                      largest ? largest->varianceComponent : NAN, largest ? largest->file.c_str() : "-");
        notes.push_back(line);
    }
    std::string outliers;
    // A file stands out when its outlierParameter is 0 or more; a negative value marks none. Names
    // are joined by ", ".
    for (const HelmertEstimate& f : result.files)
        if (f.outlierParameter >= 0) outliers += (outliers.empty() ? "" : ", ") + f.file;
    if (!outliers.empty())
        notes.push_back("Helmert parameters standing out (report.txt): " + outliers);
    // With --no-tests no station-week was tested, so no rejection count is told.
    if (arguments.stationWeekTests) {
        std::size_t rejected = 0;
        for (const StationWeek& w : result.stationWeeks) rejected += w.rejected ? 1 : 0;
        std::snprintf(line, sizeof line, "%zu of %zu station-weeks rejected by the 3-D test", rejected,
                      result.stationWeeks.size());
        notes.push_back(line);
    }
    // variance_components.csv is listed only when variance iterations ran, and plots/ only when
    // plots are on and there are station-weeks to draw.
    notes.push_back("written: " + arguments.outputFolder +
                    "/{stations.csv,residuals.csv,helmert.csv,report.txt,combined.snx,velocities.svg" +
                    (result.varianceIterations > 0 ? ",variance_components.csv}" : "}") +
                    (arguments.plots && !result.stationWeeks.empty() ? " and plots/" : ""));
    return result;
}

} // namespace nexal::combine
