// A NEXAL input set as the importer builds it: the network points of the
// control file and the sessions with their coordinates and covariance (m,
// m^2, point by point and X, Y, Z within a point). Relative sessions hold the
// covariance of [x_i - x_ref ...; x_ref], the reference point last.
#pragma once

#include "model/SessionType.h"

#include <cmath>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace nexal::sinex {

struct InputPoint {
    std::string name;        // at most 11 characters
    double approx[3] = {0.0, 0.0, 0.0};
    int datumFlag = 0;       // 0 datum point, 1 not
};

struct InputSession {
    SessionType type = SessionType::Absolute;
    double accuracyFactor = 1.0;
    std::vector<std::string> names;
    std::vector<double> coordinates;   // 3 per point
    std::vector<double> covariance;    // (3n)^2, symmetric
    std::string origin;                // "FILE", "FILE (a priori)", for messages
};

struct InputSet {
    std::vector<InputPoint> points;
    std::vector<InputSession> sessions;
    std::string frame;   // the frame of the coordinates; empty: unknown
    double epoch = NAN;  // their epoch (decimal year); NaN: unknown
};

// The folder an input set is written into, first as a temporary folder
// beside it (".NAME.tmp-XXXXXX", made by the constructor), renamed to the
// target by commit(); the destructor removes the temporary folder with
// whatever is in it unless it was committed, so that an error leaves nothing
// behind. `folder` must not exist or be an empty folder. Throws SinexError.
class StagedFolder {
public:
    explicit StagedFolder(const std::string& folder);
    ~StagedFolder();
    StagedFolder(const StagedFolder&) = delete;
    StagedFolder& operator=(const StagedFolder&) = delete;

    // The temporary folder (files written here are in place after commit()).
    const std::filesystem::path& path() const { return temp_; }
    // Opens the folder's permissions as mkdir would and renames it to the target.
    void commit();

private:
    std::filesystem::path target_;
    std::filesystem::path temp_;
    bool committed_ = false;
};

// Fills in session k (its covariance, the relative form) just before the
// writer formats it, for sets whose sessions are held elsewhere until then;
// `session` is a copy of set.sessions[k], dropped once written.
using SessionCompletion = std::function<void(std::size_t k, InputSession& session)>;

// Writes CONTROL (NET.EIN), Snn.KOO / Snn.KOV and, when the frame or the
// epoch is known, the side file NET.EIN.frame.json (import/sinex/FrameFile.h) into
// the folder `folder` (a StagedFolder, committed at the end). Throws SinexError.
void writeInputSet(const InputSet& set, const std::string& folder);
// The same files into a staged folder, not committed; with `complete`, each
// session is completed by it just before it is written.
void writeInputSet(const InputSet& set, const StagedFolder& folder,
                   const SessionCompletion& complete);

} // namespace nexal::sinex
