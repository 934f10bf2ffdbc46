/*
 * Converts an Earth-centred Cartesian position into WGS 84 degrees and ellipsoidal height, and
 * refuses one outside the distance band of geodesy/LocalFrame.h.
 */
#include "export/GeographicPosition.h"

#include "geodesy/LocalFrame.h"
#include "export/OutputFile.h"

#include <numbers>

namespace nexal {

GeographicPosition geographicPosition(const std::array<double, 3>& xyz,
                                      const std::string& pointName) {
    if (!insideDistanceBand(xyz[0], xyz[1], xyz[2])) {
        throw OutputFileError("point '" + pointName +
                              "' is not Earth-centred (not 6300-6600 km from the geocentre); "
                              "the format needs WGS 84 positions");
    }
    const EllipsoidalPosition p = cartesianToEllipsoidal(xyz[0], xyz[1], xyz[2]);
    constexpr double degree = 180.0 / std::numbers::pi;
    double longitude = p.longitude * degree;  // [0, 360)
    // Longitudes of 180 and above move west by a full turn: 350 becomes -10 and 180 becomes -180,
    // giving the range [-180, 180).
    if (longitude >= 180.0) {
        longitude -= 360.0;
    }
    return {longitude, p.latitude * degree, p.height};
}

} // namespace nexal
