// RunContext: all data of one run.
//
// One call of the entry is one run; the RunContext lives exactly as long as
// that call, so two runs never share anything. It holds the point table, the
// session table, the run scalars, the results that later phases hand on to
// each other, the work storage (sized once after the pre-scan, never
// resized), and the report writers.
//
// Indices in the comments are 1-based as in the geodesy (unknown slots
// 3k-2, 3k-1, 3k are X, Y, Z of network point k); the vectors themselves are
// 0-based C++ containers.
#pragma once

#include "textio/ReportWriter.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace nexal {

// Capacity of a session: 50 points, 150 observed coordinates.
inline constexpr int kSessionPointCapacity = 50;
inline constexpr int kSessionCoordinateCapacity = 3 * kSessionPointCapacity;
// Point names are exactly 11 characters; paths 400.
inline constexpr int kNameLength = 11;
inline constexpr int kPathLength = 400;

// Datum flag of a point: 0 marks a datum point of a free network, 1 a point
// outside the datum. (The echo heading of the point directory reads
// "1=JA,0=NEIN"; the datum conditions, the final tables and the stored
// control files all use 0 as the datum value.)
inline constexpr int kDatumValue = 0;
inline constexpr int kNonDatumValue = 1;

struct NetworkPoint {
    std::string name;       // exactly 11 characters, compared as a whole
    double x = 0, y = 0, z = 0;  // approximate, later adjusted coordinates (m)
    int datumFlag = 0;
    int approxMissing = 0;  // 1: the control file gives no usable coordinates
};

struct SessionRecord {
    int pointCount = 0;          // n, at most 50
    int sessionType = 0;         // 1 absolute, 2 relative
    double accuracyFactor = 0;
    std::string coordinateFilePath;  // 400 characters, blank-padded
    std::string covarianceFilePath;  // 400 characters, blank-padded
    std::array<std::string, kSessionPointCapacity> pointNames;
    std::array<int, kSessionPointCapacity> pointIndex{};  // 1-based network point numbers
    std::array<double, kSessionCoordinateCapacity> observed{};  // X,Y,Z of point j at 3j-2..3j
    double covarianceScale = 0;
    // Covariance matrix as read, then (after the session data are read) the
    // weight matrix of the session's observations in its leading 3n or
    // 3n-3 block. Column-major with leading dimension `matrixLd`, sized
    // once after the pre-scan from the session's point count: 3n x 3n
    // instead of a fixed 150 x 150, so that thousands of sessions fit.
    int matrixLd = 0;
    std::vector<double> sessionMatrix;

    double& matrix(int row, int col) {  // 1-based
        return sessionMatrix[static_cast<std::size_t>(row - 1) +
                             static_cast<std::size_t>(col - 1) * static_cast<std::size_t>(matrixLd)];
    }
    double matrix(int row, int col) const {
        return sessionMatrix[static_cast<std::size_t>(row - 1) +
                             static_cast<std::size_t>(col - 1) * static_cast<std::size_t>(matrixLd)];
    }
};

// Optional observer of a run's progress (the command-line runner shows it on
// a terminal). Phases report their name and, where it helps, a count done
// out of a total. Nothing of it reaches the report.
class ProgressObserver {
public:
    virtual ~ProgressObserver() = default;
    virtual void phase(const char* name) = 0;
    virtual void step(long done, long total) = 0;
};

struct RunContext {
    RunContext(ReportWriter& reportWriter, ReportWriter& consoleWriter)
        : report(reportWriter), console(consoleWriter) {}

    ReportWriter& report;   // the report file
    ReportWriter& console;  // standard output (dimension messages of the kernels)
    ProgressObserver* progress = nullptr;
    // Use the literal reference kernels throughout: full-width design
    // matrices with ATPA/ATPL and the pivoting inversion MINV for the network.
    // Slow (quartic in the network size); for tests and benchmarks that show
    // the fast paths give the same report.
    bool referenceKernels = false;

    std::string controlFilePath;  // 400 characters, blank-padded
    std::string reportFilePath;   // 400 characters, blank-padded

    // Capacities from the pre-scan.
    int pointCapacity = 0;    // NP
    int sessionCapacity = 0;  // NS

    std::vector<NetworkPoint> points;     // PointTable
    std::vector<SessionRecord> sessions;  // SessionTable

    // Run scalars.
    int NetworkPointCount = 0;
    int SessionCount = 0;
    int ObservationCount = 0;
    int ApproxMissingCount = 0;
    int DatumPointCount = 0;
    double SigmaPrior = 0.001;
    double SigmaPosterior = 0.001;
    double WeightedSquareSum = 0.0;

    // Results of the network adjustment, used by the analysis and the output.
    int AbsoluteSessionCount = 0;
    double ResidualSquareSum = 0.0;  // Omega
    int Redundancy = 0;              // f
    double GlobalTestValue = 0.0;    // T
    double GlobalCriticalValue = 0.0;
    double MeanPointFactor = 0.0;
    // The cofactor matrix is exactly symmetric: the LAPACK paths mirror their
    // lower triangle, MINV's result is symmetric only to rounding. Row i may
    // then be read as column i, from contiguous memory.
    bool cofactorSymmetric = false;

    // Summary values of the observation analysis.
    double omegaSum = 0.0;
    double redundancySum = 0.0;

    // Network-size storage, u = 3*NP + 3. NormalMatrix is u x u with leading
    // dimension u; the network adjustment replaces it by its inverse (the
    // CofactorMatrix).
    int unknownCapacity = 0;  // u
    std::vector<double> NormalMatrix;
    std::vector<double> NormalRhs;
    std::vector<double> Solution;

    // Session-size work storage (150 x 150, leading dimension 150).
    std::vector<double> SessionWeight;

    double& normal(int row, int col) {  // 1-based, leading dimension u
        return NormalMatrix[static_cast<std::size_t>(row - 1) +
                            static_cast<std::size_t>(col - 1) *
                                static_cast<std::size_t>(unknownCapacity)];
    }
    double normal(int row, int col) const {
        return NormalMatrix[static_cast<std::size_t>(row - 1) +
                            static_cast<std::size_t>(col - 1) *
                                static_cast<std::size_t>(unknownCapacity)];
    }
};

// Bytes the storage of a run needs for NP points and the given session sizes
// (used to refuse a run whose storage cannot be obtained before anything is
// written to the report).
std::uint64_t requiredStorageBytes(std::int64_t pointCount, const std::vector<int>& sessionSizes);

// Throws RunStop, with the point count and the bytes needed, when the
// storage for NP points and these sessions exceeds the machine's memory.
void ensureStorageAvailable(std::int64_t pointCount, const std::vector<int>& sessionSizes);

// Creates the tables and the work storage for NP points and the sessions of
// the pre-scan (`sessionSizes`: their point counts; a count outside 0..50
// gets no matrix storage, the control-file reader stops on it), and sets the
// run constants. Throws RunStop when the storage cannot be obtained.
void sizeRunContext(RunContext& run, int pointCount, const std::vector<int>& sessionSizes);

} // namespace nexal
