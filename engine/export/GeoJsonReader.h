// The adjusted network read back from the GeoJSON that GeoJsonWriter wrote,
// so that the other outputs (plot, CSV, GeoJSON again) can be written from
// a finished run's file without running it again.
//
// Reads what export/GeoJsonWriter.h describes: the "nexal" member (control
// file, datum, sigma0, s0, f, Omega, T, critical value, verdict, sessions),
// the Point features in order as the points, the LineString features in
// order as the pairs. Every number is taken from its property, not from the
// geometry: the writer prints each in the shortest form that reads back to
// the same double, so the values are those of the run. Two values are
// rebuilt: a pair's end points are the pair of the sessions at the same
// place (analysis/RelativeAccuracy.h, sessionPairs; its "from" and "to" must
// name them), and an ellipse's orientation in radians is the double whose
// degrees the writer printed (see the source), so writing it again prints
// the same degrees. A text with a "_bytes" twin is taken from the twin.
//
// What is not the writer's output is refused: a file that is not JSON, a
// collection without the "nexal" member or its sessions (written by an older
// library), a missing property or one of the wrong type, a point without
// finite coordinates, a session naming no point of the file or one twice,
// a pair that does not fit the sessions. The error
// (InputFailure, textio/RunFailure.h) names the file, the feature (1-based,
// with the point's name where known), the property and the value found; a
// JSON syntax error names the line and column. Nothing is returned from a
// half-read file.
#pragma once

#include "export/OutputNetwork.h"

#include <filesystem>
#include <istream>
#include <string>

namespace nexal {

// `fileName` names the source in messages.
OutputNetwork readGeoJson(std::istream& in, const std::string& fileName);

// The file at `path`; a file that cannot be opened is an InputFailure with
// the system's reason.
OutputNetwork readGeoJsonFile(const std::filesystem::path& path);

}  // namespace nexal
