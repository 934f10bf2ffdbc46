// The point table as CSV (RFC 4180) for spreadsheets: a header line, then
// one line per network point in control-file order. Columns (each described
// in export/PointColumns.h, whose list the writer goes through):
//   name, X, Y, Z, longitude, latitude, height, datum_point (1/0), sessions,
//   sigma_{X,Y,Z,N,E,H}_prior, ellipse_{a,b,azimuth}_prior,
//   sigma_{X,Y,Z,N,E,H}_post, ellipse_{a,b,azimuth}_post,
//   worst_test_prior, worst_test_post, rejected (1/0), max_dp (1/0)
// and, when the network carries a CRS (OutputNetwork::crs), after them:
//   easting, northing, height_crs, latitude_crs, longitude_crs,
//   grid_convergence, point_scale_factor,
//   sigma_{easting,northing,height_crs}_prior, ellipse_{a,b,azimuth}_grid_prior,
//   sigma_{easting,northing,height_crs}_post, ellipse_{a,b,azimuth}_grid_post
// (crs/CrsTransform.h: metres, degrees; the grid azimuth clockwise from grid
// north).
// Metres, degrees (longitude, latitude, azimuth from north), 1 sigma.
// Numbers in shortest round-trip form (std::to_chars, '.' as decimal point
// in every locale), so reading them back gives the same doubles; an empty
// field where there is no value (no test possible; longitude, latitude and
// height of a network in a local Cartesian system). A name holding a comma,
// a quote or a leading blank is quoted, quotes doubled. Lines end in CRLF.
#pragma once

#include "export/OutputNetwork.h"

#include <ostream>
#include <string>

namespace nexal {

void writeCsv(const OutputNetwork& network, std::ostream& out);

// A text as one CSV field (RFC 4180): quoted, with its quotes doubled, when
// it holds a comma, a quote or a line end, or begins with a blank.
std::string csvField(const std::string& text);

} // namespace nexal
