// "GLOBALTEST": the pivot lines of the network inversion (if any), then
// Omega, f, T, the critical value, the verdict, s0, sigma0 and the accuracy
// factor sqrt(T).
#pragma once

#include "solve/NetworkAdjustment.h"

namespace nexal {

class ReportWriter;

void writeGlobalTest(ReportWriter& report, const AdjustmentResult& adjustment);

} // namespace nexal
