// The SINEX importer: one or more SINEX files to a NEXAL input set.
//
// Sessions: one per file (or per file and solution number), absolute by
// default: the observed X, Y, Z of the file's stations with the marginal
// covariance of the station coordinates (the sub-block of the covariance of
// all parameters, so EOPs, satellite, bias and troposphere parameters are
// integrated out, not fixed). Relative on request: the reference station
// last, the covariance of [x_i - x_ref; x_ref].
//
// Weights: nexal uses C * S^2 * F^2 as the covariance of a session with
// scale S and accuracy factor F; the importer writes S = 1 and F = 1 (unless
// asked for another F), so the weights are exactly the inverse of the SINEX
// covariance, which the producers publish already scaled by the solution's
// variance factor.
#pragma once

#include "InputSet.h"
#include "SinexModel.h"

#include <cmath>
#include <string>
#include <vector>

namespace nexal::sinex {

struct SinexSource {
    std::string path;
    double accuracyFactor = 1.0;
};

struct ImportOptions {
    std::string outputFolder;
    std::vector<SinexSource> files;
    std::string relativeTo;                 // reference station (name), empty: absolute
    bool removeConstraints = false;
    bool aprioriSession = false;
    bool sessionPerSolution = false;
    bool mergeSolutions = false;
    double epoch = NAN;                     // decimal year, NaN: as published
    std::string namesFile;
    std::vector<std::string> nonDatum;
};

// The input set of the files (read, computed, nothing written); `notes`
// receives one line per decision worth telling (constraints removed and the
// condition of the result, epochs moved, sessions above 50 points).
InputSet buildInputSet(const ImportOptions& options, const std::vector<SinexFile>& files,
                       std::vector<std::string>& notes);

// Reads the files, builds the input set and writes it. Throws SinexError.
void importSinex(const ImportOptions& options, std::vector<std::string>& notes);

// Parses the command line words (without the program name). Throws
// SinexError on a usage error.
ImportOptions parseImportArguments(const std::vector<std::string>& words);

} // namespace nexal::sinex
