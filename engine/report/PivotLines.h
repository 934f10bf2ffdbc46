// The "INVERSIONSSCHRITT" lines: one per pivot below 1e-10 that MINV recorded
// (PivotEvent, linalg/MatrixKernels.h), written where the inversion stands in
// the report: after the raw data of the session whose covariance matrix it
// inverted, before the global test for the network inversion, before the line
// of the tested point for the 3 x 3 inversion of the point test.
#pragma once

#include "linalg/MatrixKernels.h"

namespace nexal {

class ReportWriter;

// (5X,'INVERSIONSSCHRITT ',I3,5X,'PIVOTELEMENT ',I3,',',I3,5X,E20.10,5X,'MOEGL.SINGULARITAET')
// with step, row, column and the negated pivot, in the order recorded.
void writePivotLines(ReportWriter& report, const PivotEvents& events);

} // namespace nexal
