// WGS 84 longitude, latitude and ellipsoidal height of an Earth-centred
// position, in the form the exchange formats use (degrees).
#pragma once

#include "crs/CrsTransform.h"

#include <algorithm>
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

// The longitude and latitude bounds of positions added one by one (west
// and east the least and largest longitude): the extent the map grid's
// operation is chosen for (crs/CrsTransform.h).
class GeographicExtent {
public:
    void add(const GeographicPosition& p) {
        area_.west = std::min(area_.west, p.longitude);
        area_.east = std::max(area_.east, p.longitude);
        area_.south = std::min(area_.south, p.latitude);
        area_.north = std::max(area_.north, p.latitude);
    }
    const crs::Area& area() const { return area_; }

private:
    crs::Area area_{180.0, 90.0, -180.0, -90.0};
};

} // namespace nexal
