// The command line of nexal-combine, and the one way to run a combination
// from it: the C entry NEXALCombine (and through it the CLI) and the Python
// module call runCombination.
//
//   nexal-combine --out DIR [--reference-epoch YEAR] [--file-helmert none|translation|7]
//                 [--discontinuities FILE] [--reference FILE [--reference-stations LIST|FILE]]
//                 [--variance-components none|session] [--no-tests] [--no-plots]
//                 [--progress] FILE.SNX...
#pragma once

#include "combine/Combination.h"

#include <functional>
#include <string>
#include <vector>

namespace nexal::combine {

struct CombineArguments {
    std::string outputFolder;
    std::vector<std::string> files;       // plain or gzip-compressed SINEX
    std::string discontinuityFile;        // empty: none
    std::string referenceFile;            // empty: inner constraints
    // --reference-stations: codes separated by commas, or a file of codes
    // (blank-separated words; '*' starts a comment line); empty: all.
    std::string referenceStations;
    FileHelmert helmert = FileHelmert::Seven;
    double referenceEpoch = NAN;          // NaN: the mean observation epoch
    bool stationWeekTests = true;
    bool plots = true;                    // --no-plots: no DIR/plots/
    bool fileVarianceComponents = false;  // --variance-components session: one per file, iterated
    bool progress = false;                // --progress: the caller shows fileProgress
};

// Parses the words (without the program name). Throws sinex::SinexError on
// a usage error, naming the option and the value.
CombineArguments parseCombineArguments(const std::vector<std::string>& words);

// Reads the discontinuities and the files, combines, writes the six files
// into the output folder; `notes` receives the lines worth telling (the
// reference epoch, the global test, the rejected station-weeks, what was
// written). `fileProgress` (may be empty; it may throw to stop) is called
// before each reading of a file: pass 1 or 2, file from 1, count, path.
// Throws sinex::SinexError (bad input) or OutputFileError.
CombinationResult runCombination(
    const CombineArguments& arguments, std::vector<std::string>& notes,
    const std::function<void(int pass, std::size_t file, std::size_t count, const std::string& path)>&
        fileProgress = {});

} // namespace nexal::combine
