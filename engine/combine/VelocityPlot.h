// The velocity map of a combination: each station's horizontal velocity
// (east, north, at its position segment that holds the reference epoch, else
// its last) as an arrow from the station, on the plane of longitude and
// latitude (equirectangular, longitude shrunk by the cosine of the mean
// latitude, so a small network keeps its shape), with the site codes and a
// scale arrow. Arrows are drawn at one scale for all stations, chosen so
// that the median speed spans 4 % of the plot's diagonal (at least 1 mm/y
// for the scale); a station at rest shows as its dot alone, a station
// without an estimated velocity (observed at one epoch) not at all. SVG through
// Cairo, 1000 x 800 pixels.
//
// Throws OutputFileError with Cairo's reason when the drawing fails.
#pragma once

#include "combine/Combination.h"

#include <string>

namespace nexal::combine {

std::string velocityPlotSvg(const CombinationResult& r);

} // namespace nexal::combine
