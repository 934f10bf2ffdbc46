// How a map draws the network's confidence ellipses: one definition for the
// network plot (export/NetworkPlot.h) and the results window's network view.
//
//  - The ellipse drawn is the 95 % ellipse: the 1-sigma ellipse of the files
//    times kEllipse95 = sqrt(chi^2_2(0.95)) = 2.4477 (analysis/RelativeAccuracy.h).
//  - It is drawn `exaggeration` times its size, one factor for the whole map,
//    a round number: 1, 2 or 5 times a power of ten (roundNumberBelow).
//  - No semi-axis is drawn longer than kLargestDrawnEllipse.
//  - The automatic factor gives the network's largest 95 % ellipse about
//    kEllipseShare (4 %) of the map's span, the ground length (m) of the
//    shorter side of the map showing the whole network. A network without a
//    finite, positive ellipse gets 1.
//
// Header only: the front end, which loads the engine at run time and links
// none of it, includes it too. Nothing here throws; NaN input gives 1.
#pragma once

#include "analysis/RelativeAccuracy.h"

#include <cmath>

namespace nexal {

// Share of the map's span the largest 95 % ellipse gets with the automatic
// exaggeration.
inline constexpr double kEllipseShare = 0.04;

// 1, 2 or 5 times a power of ten, the largest not above `value`; 1 for a
// value that is not finite and positive.
inline double roundNumberBelow(double value) {
    if (!(value > 0.0) || !std::isfinite(value)) {
        return 1.0;
    }
    const double power = std::pow(10.0, std::floor(std::log10(value)));
    for (const double step : {5.0, 2.0, 1.0}) {
        if (step * power <= value) {
            return step * power;
        }
    }
    return power;
}

// The largest semi-axis drawn, in page units or pixels (a hundred times a
// page's size). A drawing library flattens an arc into a number of segments
// that grows with its size, so an ellipse of an unbounded size (a point that
// is barely determined, or a damaged input file) would keep it busy for
// minutes; one this large already leaves the page as lines that are straight
// to the eye. Both axes are scaled down together, so it keeps its shape (a
// damaged file may give a minor axis longer than the major one).
inline constexpr double kLargestDrawnEllipse = 1e5;

// The automatic exaggeration for a map of span `mapSpan` (m) whose largest
// 1-sigma semi-major axis is `largestSemiMajor` (m).
inline double automaticExaggeration(double mapSpan, double largestSemiMajor) {
    const double largest = kEllipse95 * largestSemiMajor;
    if (!(largest > 0.0) || !std::isfinite(largest)) {
        return 1.0;
    }
    return roundNumberBelow(kEllipseShare * mapSpan / largest);
}

}  // namespace nexal
