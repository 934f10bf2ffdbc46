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

#include <array>
#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace nexal::sinex {

// The frame change of --to as the importer sees it: crs/FrameTransform.h
// behind it, made by the caller (the C entry NEXALImportSinex), so that the
// importer itself links no PROJ. Failures are InputFailure naming the option
// and the value.
class FrameChange {
public:
    virtual ~FrameChange() = default;
    // Chooses the operation for the stations (Earth-centred X, Y, Z, m).
    virtual void chooseFor(const std::vector<std::array<double, 3>>& positions) = 0;
    // X, Y, Z at `epoch` (decimal year) in the target frame, the Jacobian
    // (row-major) into `jacobian`; NaN where the operation fails.
    virtual std::array<double, 3> transform(const std::array<double, 3>& xyz, double epoch,
                                            std::array<double, 9>& jacobian) const = 0;
    // "ITRF2008 to GDA94 by OPERATION (accuracy A m)", for the notes.
    virtual std::string describe() const = 0;
};
// Makes the change from the frame `from` (--from) to `to` (--to).
using FrameChangeMaker =
    std::function<std::unique_ptr<FrameChange>(const std::string& from, const std::string& to)>;

struct SinexSource {
    std::string path;
    double accuracyFactor = 1.0;
    std::string frame;  // --from before it; empty: not given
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
    // --to FRAME[@EPOCH]: every session transformed into this frame (the
    // epoch, when given, is `epoch`); each file then needs its --from.
    std::string toFrame;
    FrameChangeMaker frameChange;           // needed with toFrame
    // Rename table: lines "STATION POINTNAME". Several stations may take one
    // point name (a renamed site, its old and new code): they are then one
    // point, and must never meet in one session.
    std::string namesFile;
    std::vector<std::string> nonDatum;
    bool progress = false;                  // --progress: the caller shows fileProgress
    // Called before each file is read: its number (from 1), the count and the
    // path; it may throw to end the import.
    std::function<void(std::size_t file, std::size_t count, const std::string& path)> fileProgress;
};

// With toFrame, each session's X, Y, Z are carried from its file's frame
// into toFrame at the coordinates' epoch (the target epoch, else each
// station's reference epoch) by PROJ's operation (crs/FrameTransform.h), the
// covariance by its Jacobian, J_k C_kl J_l^T block by block. The input set
// records the frame (toFrame, else the files' common --from) and the epoch
// (`epoch`, else the stations' common reference epoch), for nexal.
//
// The input set of the files (read, computed, nothing written); `notes`
// receives one line per decision worth telling (constraints removed and the
// condition of the result, epochs moved, sessions above 50 points).
InputSet buildInputSet(const ImportOptions& options, const std::vector<SinexFile>& files,
                       std::vector<std::string>& notes);

// Reads the files one after the other (one in memory at a time, the next
// read ahead), builds the input set and writes it. Each file's session
// covariances wait in a scratch file inside the temporary output folder
// (CovarianceSpill.h) until they are written, so memory holds one session's
// covariance, not every file's. Throws SinexError; an exception of
// `fileProgress` ends the import the same way (nothing left behind).
void importSinex(const ImportOptions& options, std::vector<std::string>& notes);

// Parses the command line words (without the program name). Throws
// SinexError on a usage error.
ImportOptions parseImportArguments(const std::vector<std::string>& words);

} // namespace nexal::sinex
