// GeoPackage (OGC 12-128r18) of the adjusted network, through GDAL's GPKG
// driver: the format GIS programs read fastest at millions of features.
//
// Two layers in EPSG:4979 (WGS 84 geographic 3-D; x longitude, y latitude
// in degrees, z ellipsoidal height in m, as the GeoJSON's positions):
//   points  a Point Z per network point, control-file order;
//   pairs   a LineString Z per pair of points observed together, from its
//           first point to its second (the pairs the caller selected).
// Their fields are the GeoJSON properties of a point and of a pair
// (export/OutputProperties.h, described in export/GeoJsonWriter.h), with
// the grid columns when the network carries a CRS: numbers as Real (null: no
// value), counts as Integer, flags as Integer(Boolean), texts as String,
// "session_numbers" as the JSON array text the GeoJSON holds (String(JSON)).
// A text field "<key>_bytes" beside each name (name, from, to) holds its
// code-page bytes, each as the character of the same number, where the name
// is not UTF-8 (null otherwise); the name itself then shows U+FFFD.
// Each layer has an R-tree spatial index. The run's summary (sigma0, s0,
// test) is not repeated: it is in the report and the GeoJSON.
//
// Written in one transaction to a temporary file beside `path`, synced and
// renamed into place (textio/AtomicFile.h): the file is complete or absent.
// Throws OutputFileError naming the file and GDAL's reason; for a network
// that is not Earth-centred, as the GeoJSON writer does; and, before anything
// is written, when GDAL's plugin libnexal-gpkg.so cannot be loaded from
// `pluginFolder` (empty: the default, export/OutputPlugin.h), with the
// plugin's file and the loader's reason.
// Cost: one SQLite insert a feature plus the R-tree, built at the end.
#pragma once

#include "export/OutputNetwork.h"
#include "export/OutputPairs.h"
#include "model/RunControl.h"

#include <string>

namespace nexal {

// control.outputFaults is the run's test hook (the rename), and
// control.checkCancelled() is asked every few thousand features
// (RunStop when the caller cancels; nothing is left).
void writeGeoPackage(const std::string& path, const OutputNetwork& network,
                     const OutputPairs& pairs, const RunControl& control,
                     const std::string& pluginFolder = {});

} // namespace nexal
