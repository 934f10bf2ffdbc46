// Positions and velocities of stations from years of weekly SINEX solutions:
// the multi-year combination.
//
// Model, per station and segment between discontinuities (Discontinuities.h):
//   x_f = X0 + V (t_f - t0) + G_f h_f + e_f,   e_f ~ N(0, C_f)
// x_f the station's STAX, STAY, STAZ in file f (m), t_f its epoch there (the
// mean epoch of SOLUTION/EPOCHS, else the estimates' REF_EPOCH; decimal
// years), X0 the position at the reference epoch t0 (m), V the velocity (m/y),
// C_f the marginal covariance of the file's station coordinates (the
// published matrix, EOPs and other parameters integrated out) and h_f the
// file's Helmert parameters onto the combination (none, a translation, or
// translation, scale and rotation linearised at the file's own coordinates:
//   G = [I | X/R | (0,-Z,Y)/R (Z,0,-X)/R (-Y,X,0)/R],   R = 6371 km,
// so scale and rotations are in metres at the Earth's surface; Helmert,
// e.g. Leick et al., GPS Satellite Surveying, 4th ed., sec. 5.3.1).
//
// Normal equations, file by file: each file's C_f is inverted once
// (Cholesky), its Helmert parameters reduced at once (Schur complement,
//   N -= N_xh N_hh^-1 N_hx,  u -= N_xh N_hh^-1 u_h)
// and its contribution added to one dense system of the station unknowns,
// so memory grows with the unknowns, not the files. Unknowns are made at
// the epoch of the first observation and carried to t0 afterwards
// (X0(t_a) = X0(t0) + V (t_a - t0), N' = K^T N K), so that t0 may default to
// the mean of all observation epochs without a second reading.
//
// Datum: with Helmert parameters per file, positions and velocities are
// free by the same transformation; inner constraints over all stations fix
// them (no net translation, or translation, scale and rotation, of the
// positions at t0 and of the velocities: 2k conditions E^T x = 0 with E the
// Helmert columns at the stations' first coordinates), solved as
//   Nb = N + l E E^T,  x = Nb^-1 (u - E k),  k = (E^T Nb^-1 E)^-1 E^T Nb^-1 u,
//   Q = Nb^-1 - Nb^-1 E (E^T Nb^-1 E)^-1 E^T Nb^-1
// (the bordered system's solution, exact for any l > 0; Koch, Parameter
// Estimation and Hypothesis Testing in Linear Models, sec. 3.4). Without
// Helmert parameters the files carry the datum and no condition is added.
// With a reference solution the same 2k conditions become minimum
// constraints over the reference stations alone, E_R^T (x - x_ref) = 0 with
// x_ref the reference positions carried to t0 by their velocities and the
// reference velocities (rows of E only at the reference stations' segments
// valid at t0):
//   x = Q (u + l E c) + Nb^-1 E (E^T Nb^-1 E)^-1 c,   c = E^T (x_ref - x_approx),
// with Q as above; at least one reference station with translations only,
// three with the seven parameters.
//
// Statistics (sigma0 = 1: the files' covariances are taken as published):
// Omega = sum_f (l'Pl - u_h' N_hh^-1 u_h) - x'u, f = 3 sum n_f - unknowns -
// Helmert parameters + conditions, global test Omega / f against
// stats::globalCriticalValue(f); each station-week a 3-D point test
// (analysis/PointTest3D.h) with M = (P Qvv P)_ss and w = (P v)_s, where for
// one file Qvv = C - G N_hh^-1 G^T - Abar Q Abar^T, Abar = (I - G N_hh^-1 G^T P) A.
// The residuals and tests need a second reading of every file: by default
// from a scratch file of each file's observations and weights written in
// the first (no second parsing and inversion), else the files once more.
//
// Cost: per file about 2.3 (3n)^3 flops for its n stations (the inversion
// of C_f, (3n)^3; in the second reading the diagonal blocks of P Qvv P from
// a Cholesky factor of order 3n, 4/3 (3n)^3), plus O(u^3) once for the u
// unknowns; memory O(u^2 + (6n)^2) whatever the number of files, and with
// the tests a scratch file of 36 n^2 bytes a file. The BLAS runs on the
// calling thread alone, the next file is parsed on a second one
// (bench/README: 520 weekly files of 300 stations).
//
// Failures (sinex::SinexError, naming file, line and value, or the station):
// a covariance that is not positive definite, a station without an epoch,
// a file with too few stations for its Helmert parameters, normal equations
// that are singular.
//
// A velocity segment whose position segments are each observed at one epoch
// only (epochs within half a day are one) has no velocity to estimate: its
// velocity is left out of the unknowns (its entries of x and of the
// cofactors are zero and it counts in no redundancy or datum condition) and
// the positions of its segments are estimated at their own epoch, not
// carried to t0 (PositionSegment::velocityEstimated, positionEpoch).
#pragma once

#include "combine/Discontinuities.h"
#include "combine/ReferenceSolution.h"
#include "import/sinex/SinexModel.h"

#include <array>
#include <cmath>
#include <cstddef>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace nexal::combine {

enum class FileHelmert { None, Translation, Seven };

// Helmert parameters of each kind (0, 3, 7).
int helmertParameterCount(FileHelmert kind);

// The radius at which scale and rotations are expressed in metres (m).
inline constexpr double kHelmertRadius = 6371000.0;

// Helmert parameters (or sigmas) in the units of the outputs: translation
// in m, scale in ppb, rotations in mas (from metres at kHelmertRadius).
inline std::array<double, 7> helmertInOutputUnits(const std::array<double, 7>& metres) {
    constexpr double toPpb = 1e9 / kHelmertRadius;
    constexpr double toMas = 180.0 / 3.14159265358979323846 * 3600.0 * 1000.0 / kHelmertRadius;
    return {metres[0], metres[1], metres[2], metres[3] * toPpb, metres[4] * toMas, metres[5] * toMas,
            metres[6] * toMas};
}

struct CombineOptions {
    FileHelmert helmert = FileHelmert::Seven;
    double referenceEpoch = NAN;        // decimal year; NaN: the mean observation epoch
    Discontinuities discontinuities;    // none: one segment per station
    bool stationWeekTests = true;       // the second reading: residuals and 3-D tests
    // The second reading from a scratch file of the first's observations and
    // weights (9 n^2 doubles a file of n stations); false: the files again.
    bool keepObservations = true;
    // No stations: inner constraints over all stations. Otherwise minimum
    // constraints on the reference stations (needs Helmert parameters).
    ReferenceSolution reference;
    // A variance component per file, iterated (needs stationWeekTests):
    // from theta = 1 each file's covariance is taken as theta_f C_f, the
    // whole combination made again, and
    //   theta_f <- theta_f * omega_f / r_f
    // (omega_f = v'Pv and r_f = tr(Qvv P) of the file, HelmertEstimate),
    // the estimator of Foerstner / Helmert that nexal's sessions use
    // (analysis/VarianceBalance.h, its limits there): until every factor
    // changed by less than kVarianceTolerance relative, or
    // kVarianceMaximumIterations. A file with no redundancy keeps 1. Each
    // iteration reads the files again, from the scratch file of the first
    // when it holds them (keepObservations).
    bool fileVarianceComponents = false;
};

// The weekly solutions, read on demand (twice with tests): `read(i)` for
// i < count, called in order on a thread of its own one file ahead of the
// work (so it must not touch what the caller's thread uses unguarded); may
// throw sinex::SinexError.
struct SolutionSource {
    std::size_t count = 0;
    std::function<sinex::SinexFile(std::size_t)> read;
    // Called on the calling thread as each file's turn comes (pass 1 or 2,
    // file from 0); it may throw to stop.
    std::function<void(int pass, std::size_t file)> progress;
};

// One position segment of a station: its unknowns and what observed it.
struct PositionSegment {
    std::size_t unknown = 0;        // index of its X in the unknowns (Y, Z follow)
    std::size_t velocity = 0;       // index of its velocity's VX
    std::string solution;           // label: the discontinuity line's number, else from 1
    double firstEpoch = NAN, lastEpoch = NAN;
    int observations = 0;
    // false: observed at one epoch only, without another segment that
    // shares its velocity; the velocity is not estimated and the position
    // is at the segment's own epoch.
    bool velocityEstimated = true;
};

// The epoch of a segment's estimated position: the reference epoch, or the
// segment's own (the middle of its first and last) when its velocity is not
// estimated.
inline double positionEpoch(double referenceEpoch, const PositionSegment& segment) {
    return segment.velocityEstimated ? referenceEpoch : 0.5 * (segment.firstEpoch + segment.lastEpoch);
}

struct CombinedStation {
    SiteKey site;
    std::array<double, 3> approximate{};   // the first observed X, Y, Z (m)
    std::vector<PositionSegment> segments; // in the order of time
};

struct HelmertEstimate {
    std::string file;
    double epoch = NAN;                    // mean of the stations' epochs
    int stations = 0;
    std::array<double, 7> value{};         // Tx, Ty, Tz (m), scale, Rx, Ry, Rz (m at R)
    std::array<double, 7> sigma{};
    double omega = 0.0;                    // v'Pv of the file
    // The file's share of the redundancy, r_f = tr(Qvv P)_f = 3n - k -
    // tr(A Q A^T T) (the shares add up to f), and its variance factor
    // omega / r_f: a step of the variance component estimate per file
    // (Foerstner's form; Koch sec. 3.6), near 1 once it has converged.
    double redundancy = 0.0;
    double varianceFactor = NAN;
    // The file's variance component theta_f that scaled its covariance in
    // this combination (1 without the estimate).
    double varianceComponent = 1.0;
    // The parameter (0..6) by which the file's Helmert parameters are an
    // outlier among the files' (markHelmertOutliers), -1: none.
    int outlierParameter = -1;
};

// The files whose Helmert parameters stand out from the others': a
// parameter further than kHelmertOutlierSpread robust standard deviations
// (1.4826 times the median absolute deviation over the files) from the
// median of all files, and further than kHelmertOutlierSigmas of its own
// a-posteriori sigmas (s0 `sigmaFactor` times the sigma), marks the file
// (HelmertEstimate::outlierParameter, the parameter with the largest
// excess in robust standard deviations). Fewer than kHelmertOutlierFiles
// files: none marked.
inline constexpr double kHelmertOutlierSpread = 5.0;
inline constexpr double kHelmertOutlierSigmas = 3.0;
inline constexpr std::size_t kHelmertOutlierFiles = 5;
void markHelmertOutliers(std::vector<HelmertEstimate>& files, int parameters, double sigmaFactor);

struct StationWeek {
    std::size_t file = 0;                  // 0-based index of the source
    std::size_t station = 0;               // index into CombinationResult::stations
    std::size_t segment = 0;
    double epoch = NAN;
    std::array<double, 3> residual{};      // v = adjusted - observed, X, Y, Z (m)
    std::array<double, 3> residualNeu{};   // north, east, up (m)
    double testPrior = NAN, testPosterior = NAN;
    std::array<double, 3> grossErrorNeu{}; // estimated error of the observation, n, e, u (m)
    bool controlled = false;
    bool rejected = false;                 // by the a-posteriori test
};

struct CombinationResult {
    double referenceEpoch = NAN;
    bool referenceEpochIsMean = false;
    FileHelmert helmert = FileHelmert::Seven;
    std::vector<std::string> fileNames;
    std::vector<CombinedStation> stations;    // sorted by site
    std::vector<double> x;                    // X0 (m, absolute) and V (m/y) by unknown
    std::vector<double> cofactor;             // Q (u x u, both triangles), sigma0 = 1
    std::size_t unknowns = 0;                 // the order of x and Q, velocities left out included
    std::size_t unknownsLeftOut = 0;          // of them, velocities not estimated (3 each)
    long observations = 0;
    long helmertParameters = 0;
    int datumConditions = 0;
    int referenceStations = 0;                // held to the reference solution (0: inner constraints)
    std::string referenceFile;
    long redundancy = 0;
    double omega = 0.0;
    double globalTest = NAN;                  // Omega / f
    double globalCritical = NAN;
    double criticalPrior = NAN, criticalPosterior = NAN;
    std::vector<HelmertEstimate> files;       // with the second reading
    // The variance components per file (CombineOptions): iterations made
    // (0: not estimated) and whether the last changed every factor by less
    // than the tolerance.
    int varianceIterations = 0;
    bool varianceConverged = false;
    std::vector<StationWeek> stationWeeks;    // with the second reading, by file then station
    // The first file that names frames none of which the first file naming
    // a frame names, and what they name ("" when the files agree or name
    // none): the combination takes all files as one frame.
    std::string frameDisagreement;

    double s0() const { return redundancy > 0 ? std::sqrt(omega / redundancy) : NAN; }
    // The factor from the cofactors to the published covariances: s0^2 when
    // the combination has redundancy, else 1.
    double covarianceFactor() const {
        return redundancy > 0 && std::isfinite(s0()) ? omega / static_cast<double>(redundancy) : 1.0;
    }
    double cofactorAt(std::size_t i, std::size_t j) const { return cofactor[i * unknowns + j]; }
};

CombinationResult combineSolutions(const CombineOptions& options, const SolutionSource& source);

} // namespace nexal::combine
