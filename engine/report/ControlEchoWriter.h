// The echo of the control file: counts, "Verzeichnis der Netzpunkte" (the
// point directory) and "VERZEICHNIS DER SESSIONEINGABEN" (the session
// directory). The control-file reader (import/ControlFileReader.cpp) calls
// these as it reads, so that a stop keeps the echo of what was read.
#pragma once

#include "model/Network.h"

#include <string>
#include <vector>

namespace nexal {

class ReportWriter;

void writeCounts(ReportWriter& report, int pointCount, int sessionCount);
// Page mark and the heading of the point directory (before the points are read).
void writePointDirectoryHead(ReportWriter& report);
// One line per point: name, X, Y, Z, datum flag.
void writePointDirectory(ReportWriter& report, const std::vector<NetworkPoint>& points);
void writeSessionDirectoryHead(ReportWriter& report);
void writeSessionNumber(ReportWriter& report, int s);
// Point count, accuracy factor, and the type line for type 1 (ABS) or 2 (REL).
void writeSessionCounts(ReportWriter& report, const SessionData& session);
void writeCoordinateFilePath(ReportWriter& report, const std::string& path);
void writeCovarianceFilePath(ReportWriter& report, const std::string& path);

} // namespace nexal
