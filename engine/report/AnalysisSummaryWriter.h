// "AUS ALLEN SESSIONS BERECHNETE WERTE": the closing summary of the
// observation analysis (values: analysis/AnalysisSummary.h).
#pragma once

namespace nexal {

class ReportWriter;

// The thirteen lines of the summary (three of them empty), beginning with a
// page mark.
void writeAnalysisSummary(ReportWriter& report, double omegaSum, double redundancySum,
                          double sigmaPrior);

}  // namespace nexal
