// The files of a multi-year combination, each rendered from the
// CombinationResult to text (nothing computed here but the rotation of
// velocities and residuals into north, east, up at the station):
//
//  - stations.csv: a line per position segment: station, point, solution,
//    the reference epoch, the first and last observed epoch, observations,
//    X, Y, Z (m) at the reference epoch, VX, VY, VZ and VN, VE, VU (m/y)
//    and their sigmas (a-posteriori: s0^2 Q when the redundancy is positive).
//    A segment observed at one epoch only: the epoch column its own, the
//    velocity columns empty (also in combined.snx: STAX..STAZ at its own
//    epoch, no VELX..VELZ; report.txt names it).
//  - residuals.csv: a line per station-week: station, point, solution, file,
//    epoch, residual north, east, up (m, adjusted - observed), the 3-D test
//    values a priori and a posteriori, controlled, rejected, the estimated
//    gross error north, east, up (m).
//  - helmert.csv: a line per file: epoch, stations, translation (m), scale
//    (ppb), rotations (mas) with sigmas, the file's v'Pv, its share of the
//    redundancy and its variance factor v'Pv / share.
//  - report.txt: the plain-text summary: inputs, reference epoch, datum,
//    global test, the rejected station-weeks largest first with their gross
//    errors, the velocities.
//  - combined.snx: SINEX 2.02 with SOLUTION/EPOCHS, SOLUTION/STATISTICS,
//    SOLUTION/ESTIMATE (STAX..STAZ, VELX..VELZ per position segment at the
//    reference epoch; a velocity shared by segments is repeated, fully
//    correlated), the discontinuities as read, and the full lower triangle of
//    SOLUTION/MATRIX_ESTIMATE COVA (the same a-posteriori scaling). Under
//    inner constraints that matrix is singular by construction (Q E = 0: no
//    information on the datum), so a reader that inverts it as weights, as
//    nexal-sinex does, refuses it; with the files' own datum it is regular.
//  - velocities.svg: the velocity map (VelocityPlot.h).
//  - variance_components.csv, with the variance components per file only:
//    a line per file: epoch, stations, its variance component theta_f and
//    sqrt(theta_f) (the factor of its sigmas), its share of the redundancy,
//    its v'Pv and the last step's factor v'Pv / share (1 at convergence).
//  - plots/: a time series per station and the Helmert parameters against
//    time (SeriesPlot.h), with the second reading and unless turned off.
//
// writeCombinationOutputs writes them into a folder (made if missing), each
// through AtomicFile, and renames them into place only when all are
// written: a failure leaves none of them half written. Plots of a former run
// into the folder are not removed.
#pragma once

#include "combine/Combination.h"
#include "textio/OutputFaults.h"

#include <string>

namespace nexal::combine {

std::string stationsCsv(const CombinationResult& r);
std::string residualsCsv(const CombinationResult& r);
std::string helmertCsv(const CombinationResult& r);
std::string varianceComponentsCsv(const CombinationResult& r);
std::string combinationReport(const CombinationResult& r);
// `creationEpoch`: YY:DDD:SSSSS of the header, empty: now.
std::string combinedSinex(const CombinationResult& r, const Discontinuities& discontinuities,
                          const std::string& creationEpoch = "");

// Throws OutputFileError naming the file and the reason.
void writeCombinationOutputs(const std::string& folder, const CombinationResult& r,
                             const Discontinuities& discontinuities, OutputFaults* faults = nullptr,
                             bool plots = true);

} // namespace nexal::combine
