// Helpers shared by the engine tests: temporary folders, whole-file reads and
// writes, and running the engine on an input set.
#pragma once

#include <filesystem>
#include <string>

namespace nexal::test {

// A fresh, empty folder below the system's temporary folder, removed with
// everything in it when the object goes out of scope.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

std::string readFile(const std::filesystem::path& path);
void writeFile(const std::filesystem::path& path, const std::string& content);

// Copies every regular file of `from` into `to`.
void copyFolder(const std::filesystem::path& from, const std::filesystem::path& to);

// A GeoJSON's text without the members of the map grid (the grid
// properties of the features and "crs" in "nexal"), for comparing a run
// with --crs to the same run without it.
std::string withoutGridMembers(const std::string& geojson);

} // namespace nexal::test

#include "run/RunDriver.h"
#include "analysis/PointTest3D.h"
#include "linalg/MatrixKernels.h"
#include "linalg/NetworkInversion.h"
#include "report/PivotLines.h"
#include "textio/ReportWriter.h"

namespace nexal {

// Test forms of the routines that record pivot events: they write the
// events as the report does, so that a test can compare text.
inline void MINV(double* a, int lda, int n, PivotWork& work, ReportWriter& report) {
    PivotEvents events;
    MINV(a, lda, n, work, events);
    writePivotLines(report, events);
}
inline InversionPath invertNormalMatrix(double* a, int lda, int n, bool positiveDefinite,
                                        PivotWork& work, ReportWriter& report) {
    PivotEvents events;
    const InversionPath path = invertNormalMatrix(a, lda, n, positiveDefinite, work, events);
    writePivotLines(report, events);
    return path;
}
inline PointTest pointTest3D(const double* m, int ldm, const double* w, double omega, int f,
                             double sigma0, PivotWork& pivots, ReportWriter& report) {
    PivotEvents events;
    const PointTest test = pointTest3D(m, ldm, w, omega, f, sigma0, pivots, events);
    writePivotLines(report, events);
    return test;
}

} // namespace nexal

namespace nexal::test {

// Runs one computation with `folder` as the working directory (as the front
// end does), on the control file and report file named relative to it.
struct FolderRun {
    RunOutcome outcome;
    std::string report;  // the report file's bytes afterwards ("" if absent)
};
FolderRun runInFolder(const std::filesystem::path& folder, const std::string& control = "NET.EIN",
                      const std::string& report = "NET.AUS", const RunOptions& options = {});

// The report of a fixture set under tests/data, run in a temporary copy.
FolderRun runFixture(const std::string& set, const std::string& control = "NET.EIN",
                     const RunOptions& options = {});

// The example network of the repository (examples/stuttgart: 30 points,
// 12 sessions, a gross error in the baseline P0003 -> P0019 of session 12).
std::filesystem::path exampleNetwork();

// `ENV nexal --quiet ARGS` in `folder` (the command-line program of the
// build): its exit code and standard error.
struct CliRun {
    int exitCode = -1;
    std::string err;
};
CliRun runCli(const std::filesystem::path& folder, const std::string& args,
              const std::string& env = "");

// A GeoJSON's text without the members of the map grid (the grid
// properties of the features and "crs" in "nexal"), for comparing a run
// with --crs to the same run without it.
std::string withoutGridMembers(const std::string& geojson);

} // namespace nexal::test
