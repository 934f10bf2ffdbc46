// The columns of the point table, each described once: its name in the
// files, its field in Python's Result.points, its type, unit and meaning,
// and where its value comes from. The CSV header and rows, the GeoJSON
// properties and GeoPackage fields of a point (export/OutputProperties.h)
// the values a results file's reader hands to a C caller (pointColumns and
// pointValues of NEXALResultsSink) and the Python module's arrays are all
// written by going through this list, so a column added here appears in
// each of them; the results file holds every value the list reads
// (export/ResultsFile.h). The two readers of a run's network,
// export/GeoJsonReader.h and export/ResultsFile.h, fill an OutputPoint
// field by field: a column reading a new field needs its reading there
// (their tests that write again what they read fail until it has).
//
// Order: the CSV's, left to right. The GeoJSON and the GeoPackage take the
// same columns in the same order except the geographic ones (longitude,
// latitude, height), which are their features' geometry, and add "kind" in
// front and "session_numbers" after "sessions".
//
// Sources (ColumnPart):
//   Point       the OutputPoint as the run or a file gave it
//   Geographic  WGS 84 longitude, latitude, ellipsoidal height from X, Y, Z
//               (export/GeographicPosition.h); none in a local Cartesian
//               system
//   Grid        the map grid of --crs (OutputPoint::grid); a network with
//               a CRS has these columns (empty where a point has no grid
//               value), one without has none of them (the files) or NaN
//               in them (Python)
// Units: metres, degrees (azimuths clockwise from north, [0, 180)), 1 sigma;
// "_prior" with sigma0, "_post" with s0.
#pragma once

#include "export/GeographicPosition.h"
#include "export/OutputNetwork.h"

#include <span>
#include <string_view>

namespace nexal {

enum class ColumnType {
    Text,     // the name (the only one)
    Number,   // a double; NaN: no value
    Integer,  // a count, exact in a double
    Flag,     // 0 or 1
};

enum class ColumnPart { Point, Geographic, Grid };

// What the columns of one point read. `geographic` is NaN in a local
// Cartesian system; `grid` NaN where the point has no grid value.
struct PointColumnValues {
    const OutputPoint& point;
    GeographicPosition geographic;
    OutputGridPoint grid;
};

// The values of `point`; its geographic position only when `geographic` is
// set (the writers that do not print it skip its cost).
PointColumnValues pointColumnValues(const OutputPoint& point, bool geographic = true);

struct PointColumn {
    std::string_view name;     // CSV header, GeoJSON property, GeoPackage field
    std::string_view field;    // Python's Result.points field
    ColumnType type;
    ColumnPart part;
    std::string_view unit;     // "" for a number without unit, a flag, a count
    std::string_view meaning;
    // The value of a Number, Integer (the count) or Flag (0, 1) column; null
    // for the name.
    double (*value)(const PointColumnValues&);
};

// Every column, in the CSV's order.
std::span<const PointColumn> pointColumns();

// The column named `name` in the files; null when there is none.
const PointColumn* findPointColumn(std::string_view name);

} // namespace nexal
