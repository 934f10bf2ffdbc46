// "DOKUMENTATION DER ROHEN SESSIONEINGABEN": per session its points as read
// with their standard deviations, the messages of an unknown point name and
// of a negative variance, and "NEUE NAEHERUNGSKOORDINATEN" for the points
// whose approximate coordinates came from the sessions. The session-data
// reader (import/SessionDataReader.cpp) calls these as it reads, so that a
// stop keeps the echo of what was read.
#pragma once

#include "model/Network.h"

#include <array>
#include <string>
#include <vector>

namespace nexal {

class ReportWriter;

void writeSessionDataHead(ReportWriter& report);
void writeSessionDataNumber(ReportWriter& report, int s);
// " FALSCHER PKT. SESSION" with the session number and the name.
void writeUnknownSessionPoint(ReportWriter& report, int s, const std::string& name);
// The diagonal element of point j, axis (0 X, 1 Y, 2 Z), below the variance limit.
void writeNegativeVariance(ReportWriter& report, int j, int axis, double value);
// The rule before the reference point of a relative session.
void writeReferencePointRule(ReportWriter& report);
void writeSessionPoint(ReportWriter& report, const std::string& name,
                       const std::array<double, 3>& observed, const std::array<double, 3>& sigma);
// The points 1..pointCount with approxMissing set.
void writeNewApproximations(ReportWriter& report, const std::vector<NetworkPoint>& points,
                            int pointCount);

} // namespace nexal
