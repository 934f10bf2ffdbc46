// The gross-error block: seven lines after a rejected point (absolute
// session) or baseline (relative session): the gross error in X, Y, Z and in
// the local frame, the largest displacement MAX-DP with the name of its
// point, and that point's displacement DPX, DPY, DPZ and in the local frame.
// Computed in analysis/GrossErrorEffect.cpp (the effect) and
// analysis/SessionAnalysis.cpp (the record, local components at the group's
// position).
#pragma once

#include "analysis/SessionAnalysis.h"

namespace nexal {

class ReportWriter;

void writeGrossErrorBlock(ReportWriter& report, bool relative, const GrossErrorRecord& record);

}  // namespace nexal
