// The time series of a combination as SVG drawings, through the plot plugin
// (export/PlotPlugin.h):
//
//  - one per station: north, east and up (mm) against time, three panels
//    over the span of all files. The points are the station's weekly
//    positions as transformed onto the combination (the fitted position at
//    the week minus the week's residual), relative to the station's first
//    position segment at its epoch; the fitted lines per position segment in
//    blue; rejected station-weeks as red crosses; the breaks of the
//    discontinuity file as vertical lines (position: grey, velocity: purple).
//  - helmert.svg: each file's Helmert parameters against its epoch, one panel
//    per parameter (translation mm, scale ppb, rotations mas) with error bars
//    of one sigma, the files whose parameters stand out (markHelmertOutliers)
//    in red; nothing without Helmert parameters.
//
// They need the second reading (residuals and Helmert estimates): without it
// there is nothing to draw and the list is empty. 900 x 720 pixels each.
//
// Throws OutputFileError with Cairo's reason when a drawing fails.
#pragma once

#include "combine/Combination.h"

#include <string>
#include <utility>
#include <vector>

namespace nexal::combine {

// File name (without folder) and SVG text of each drawing, the stations in
// the order of CombinationResult::stations, then helmert.svg. A station's
// file is its code and point code with every character other than a letter,
// a digit, '-' or '_' made '_' (and ".2", ".3", ... should two stations
// then share a name).
std::vector<std::pair<std::string, std::string>> seriesPlots(const CombinationResult& r,
                                                             const Discontinuities& discontinuities);

} // namespace nexal::combine
