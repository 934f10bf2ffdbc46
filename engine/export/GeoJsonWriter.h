// GeoJSON (RFC 7946) of the adjusted network, for GIS programs.
//
// One FeatureCollection: a Point feature per network point with the
// position [longitude, latitude, ellipsoidal height] on WGS 84 (degrees,
// degrees, m; RFC 7946 3.1.1), then a LineString feature per pair of points
// observed together in a session from its first point to its second
// ("kind": "baseline" for the baselines of relative sessions, "session_pair"
// for the pairs of absolute sessions). Properties (metres, 1 sigma; "_prior"
// with sigma0, "_post" with s0; ellipse azimuths in degrees from north):
//   point: kind, name, X, Y, Z, datum_point, sessions, sigma_{N,E,H}_{prior,post},
//          ellipse_{a,b,azimuth}_{prior,post}, worst_test_{prior,post}, rejected, max_dp
//   pair:  kind, from, to, distance, sigma_{N,E,H}_{prior,post} (frame of `from`),
//          ellipse_{a,b,azimuth}_{prior,post}, sigma_distance_{prior,post},
//          test_prior, test_post, rejected
// Numbers without a value (NaN: no test possible) are null. The collection
// carries a foreign member "nexal" with the control file, s0, f, Omega, T,
// the critical value and the verdict (RFC 7946 6.1).
//
// Throws OutputFileError for a network that is not Earth-centred.
#pragma once

#include "export/OutputNetwork.h"

#include <ostream>

namespace nexal {

void writeGeoJson(const OutputNetwork& network, std::ostream& out);

} // namespace nexal
