// The network as read: the point table, the session table and the counts of
// the control file, with every session's observations and weight matrix.
// The import phases fill it; from the adjustment on it is read only (the
// adjusted coordinates are results of their own, FinalCoordinatesResult).
//
// Indices in the comments are 1-based as in the geodesy (unknown slots
// 3k-2, 3k-1, 3k are X, Y, Z of network point k); the vectors themselves are
// 0-based C++ containers.
#pragma once

#include "nexal.h"
#include "model/SessionType.h"

#include <array>
#include <cstddef>
#include <string>
#include <vector>

namespace nexal {

// Points a session may hold: 50 unless the run asks for more
// (RunOptions::maxSessionPoints), and at most kSessionPointLimit, which keeps
// the order 3n of a session matrix within the int index arithmetic of the
// kernels ((3n)^2 < 2^31) and its storage within 7.2 GB.
inline constexpr int kDefaultSessionPointCapacity = 50;
inline constexpr int kSessionPointLimit = 10000;
// The dense work of a session above the default capacity (inverting its
// covariance, the products of the observation analysis) goes through
// LAPACK/BLAS in blocks (linalg/NetworkInversion.h, linalg/BlockedProduct.h);
// sessions within it, and every session of a run asked for the reference
// kernels, keep the plain kernels, so their reports stay as they were to the
// byte. The blocked forms agree with the plain ones to rounding.
constexpr bool blockedSessionKernels(int sessionPoints, bool referenceKernels) {
    return sessionPoints > kDefaultSessionPointCapacity && !referenceKernels;
}
// Point names are exactly 11 characters; paths as in the public header.
inline constexpr int kNameLength = 11;
inline constexpr int kPathLength = NEXAL_PATH_LENGTH;

// Datum flag of a point: 0 marks a datum point of a free network, 1 a point
// outside the datum. (The echo heading of the point directory reads
// "1=JA,0=NEIN"; the datum conditions, the final tables and the stored
// control files all use 0 as the datum value.)
inline constexpr int kDatumValue = 0;
inline constexpr int kNonDatumValue = 1;

// A-priori standard deviation of unit weight (m): the covariance matrices
// are divided by its square to give cofactors.
inline constexpr double kSigmaPrior = 0.001;


struct NetworkPoint {
    std::string name;            // exactly 11 characters, compared as a whole
    double x = 0, y = 0, z = 0;  // approximate coordinates (m)
    int datumFlag = 0;
    int approxMissing = 0;  // 1: the control file gives no usable coordinates
};

// One session: its points, observations and weight matrix.
struct SessionData {
    int pointCount = 0;  // n, at most the run's session point capacity
    SessionType sessionType{};
    double accuracyFactor = 0;
    std::string coordinateFilePath;  // 400 characters, blank-padded
    std::string covarianceFilePath;  // 400 characters, blank-padded
    // Per session point, sized once after the pre-scan (resizePoints) from
    // the session's point count.
    std::vector<std::string> pointNames;
    std::vector<int> pointIndex;  // 1-based network point numbers
    std::vector<double> observed;  // X,Y,Z of point j at 3j-2..3j
    double covarianceScale = 0;
    // Covariance matrix as read, then (after the session data are read) the
    // weight matrix of the session's observations in its leading 3n or
    // 3n-3 block. Column-major with leading dimension `matrixLd`, sized
    // once after the pre-scan from the session's point count: 3n x 3n
    // instead of a fixed 150 x 150, so that thousands of sessions fit.
    int matrixLd = 0;
    std::vector<double> sessionMatrix;

    // Room for n points (names, indices, observed coordinates), zeroed.
    void resizePoints(int n) {
        const std::size_t count = n > 0 ? static_cast<std::size_t>(n) : 0;
        pointNames.assign(count, std::string());
        pointIndex.assign(count, 0);
        observed.assign(3 * count, 0.0);
    }

    bool absolute() const { return sessionType == SessionType::Absolute; }
    bool relative() const { return sessionType == SessionType::Relative; }
    int typeNumber() const { return static_cast<int>(sessionType); }

    double& matrix(int row, int col) {  // 1-based
        return sessionMatrix[static_cast<std::size_t>(row - 1) +
                             static_cast<std::size_t>(col - 1) * static_cast<std::size_t>(matrixLd)];
    }
    double matrix(int row, int col) const {
        return sessionMatrix[static_cast<std::size_t>(row - 1) +
                             static_cast<std::size_t>(col - 1) * static_cast<std::size_t>(matrixLd)];
    }
};
using SessionRecord = SessionData;

struct NetworkInput {
    std::string controlFilePath;  // 400 characters, blank-padded

    // Capacities from the pre-scan.
    int pointCapacity = 0;    // NP
    int sessionCapacity = 0;  // NS
    // Points a session may hold (the run's option); a larger one stops the run.
    int sessionPointCapacity = kDefaultSessionPointCapacity;

    std::vector<NetworkPoint> points;  // PointTable
    std::vector<SessionData> sessions;  // SessionTable

    int NetworkPointCount = 0;
    int SessionCount = 0;
    int ObservationCount = 0;
    int ApproxMissingCount = 0;
    int DatumPointCount = 0;
    double SigmaPrior = kSigmaPrior;

    // Only an absolute session with at least one point observes coordinates
    // and so fixes the datum; an empty one must not take the datum
    // conditions away from an otherwise free network.
    int absoluteSessionCount() const;
    // The largest 3n over the sessions read (at most 3 * sessionPointCapacity):
    // the leading dimension of the per-session work matrices.
    int largestSessionOrder() const;
    bool connected() const { return absoluteSessionCount() > 0; }
};

} // namespace nexal
