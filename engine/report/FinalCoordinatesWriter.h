// "ENDGUELTIGE KOORDINATEN": the table of a connected network, or the
// tables of the datum points and of the non-datum points of a free network,
// then the mean 3-D point, 2-D position and height errors. Values:
// analysis/FinalCoordinates.h.
#pragma once

#include "analysis/FinalCoordinates.h"
#include "model/Network.h"

namespace nexal {

class ReportWriter;

void writeFinalCoordinates(ReportWriter& report, const NetworkInput& input,
                           const FinalCoordinatesResult& result);

} // namespace nexal
