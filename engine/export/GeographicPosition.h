// WGS 84 longitude, latitude and ellipsoidal height of an Earth-centred
// position, in the form the exchange formats use (degrees).
#pragma once

#include <array>
#include <string>

namespace nexal {

struct GeographicPosition {
    double longitude = 0.0;  // degrees east, -180 <= lon < 180
    double latitude = 0.0;   // degrees north
    double height = 0.0;     // m above the ellipsoid
};

// Throws OutputFileError naming the point when the position is not
// Earth-centred (outside the distance band of geodesy/LocalFrame.h: a
// network in a local Cartesian system has no longitude and latitude).
GeographicPosition geographicPosition(const std::array<double, 3>& xyz,
                                      const std::string& pointName);

} // namespace nexal
