// GeoJSON (RFC 7946) of the adjusted network, for GIS programs.
//
// One FeatureCollection: a Point feature per network point with the
// position [longitude, latitude, ellipsoidal height] on WGS 84 (degrees,
// degrees, m; RFC 7946 3.1.1), then a LineString feature per pair of points
// observed together in a session from its first point to its second
// ("kind": "baseline" for the baselines of relative sessions, "session_pair"
// for the pairs of absolute sessions). Properties (metres, 1 sigma; "_prior"
// with sigma0, "_post" with s0; ellipse azimuths in degrees from north):
//   point: kind, name, [name_bytes], X, Y, Z, datum_point, sessions, session_numbers,
//          sigma_{X,Y,Z,N,E,H}_{prior,post}, ellipse_{a,b,azimuth}_{prior,post},
//          worst_test_{prior,post}, rejected, max_dp
//   pair:  kind, from, to, distance, sigma_{X,Y,Z,N,E,H}_{prior,post} (N, E, H in the
//          frame of `from`), ellipse_{a,b,azimuth}_{prior,post},
//          sigma_distance_{prior,post}, test_prior, test_post, rejected
// "sessions" counts the sessions that observe the point, "session_numbers"
// lists them (1-based, control-file order). A text that is not valid UTF-8
// (a name or path in code-page bytes, as the control file gave it) appears
// with U+FFFD for the bad bytes and, only then, in a twin "<key>_bytes"
// (name_bytes, from_bytes, to_bytes, control_file_bytes) byte for byte, each
// byte as the character of the same number (U+0000 to U+00FF). Numbers without a
// value (NaN: no test possible) are null; every number is written in a
// form that reads back to the same double: as nlohmann::json's serializer
// writes it, the map grid's members below in the shortest round-trip form
// of std::to_chars (textio/ShortestDouble.h; a negative zero as -0.0).
// The collection carries a foreign member "nexal" (RFC 7946 6.1) with the
// control file, the datum ("connected" or "free"), sigma0, s0, f, Omega, T,
// the critical value, the verdict and "sessions": per session, in
// control-file order, its "type" ("relative" or "absolute") and its
// "points" as 1-based point numbers (the order of the Point features) in
// session order, the reference point of a relative session last.
//
// With a CRS (OutputNetwork::crs, --crs), after those: every point the grid
// properties easting, northing, height_crs, latitude_crs, longitude_crs,
// grid_convergence, point_scale_factor, sigma_{easting,northing,height_crs}_
// {prior,post}, ellipse_{a,b,azimuth}_grid_{prior,post} (as the CSV's
// columns, export/CsvWriter.h), every pair the sigma and ellipse ones of its
// difference, and "nexal" a member "crs": {crs (as given), crs_name, frame,
// epoch (null: none), operation, operation_accuracy (m, null: unknown)}.
// The geometry stays WGS 84 longitude and latitude.
//
// Together these hold the whole OutputNetwork: export/GeoJsonReader.h reads
// it back, and the plot, the CSV and the GeoJSON written from the network
// read back are byte for byte those written from the run.
//
// Throws OutputFileError for a network that is not Earth-centred.
#pragma once

#include "export/OutputNetwork.h"
#include "export/OutputPairs.h"
#include "model/RunControl.h"

#include <ostream>

namespace nexal {

// The network with its pairs in network.pairs.
void writeGeoJson(const OutputNetwork& network, std::ostream& out);

// The network with the pairs `pairs` (computed as they are written, or a
// selection, export/OutputPairs.h); the features are formatted in blocks on
// control.threads worker threads, the bytes the same for any number, and
// control.checkCancelled() is asked between blocks (RunStop when the caller
// cancels). Memory: the point tables (session numbers, positions) and the
// blocks in flight, not the file.
void writeGeoJson(const OutputNetwork& network, const OutputPairs& pairs, std::ostream& out,
                  const RunControl& control);

} // namespace nexal
