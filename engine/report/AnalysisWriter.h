// "ANALYSE DER BEOBACHTUNGSDATEN DER SESSIONS": the critical values of the
// 3D tests, then per session its shares and sigma and a table of its points
// (absolute) or baselines (relative) with adjusted values, residuals in
// X-Y-Z and in the local frame and the test values; a rejected group is
// followed by its gross-error block (GrossErrorWriter.h); the summary over
// all sessions closes the section (AnalysisSummaryWriter.h). The values come
// from the analysis records (analysis/SessionAnalysis.h).
#pragma once

#include "analysis/SessionAnalysis.h"
#include "model/Network.h"

namespace nexal {

class ReportWriter;

// The sessions analysed so far; the summary only when the analysis is complete.
void writeAnalysis(ReportWriter& report, const NetworkInput& input, const AnalysisResult& analysis);

}  // namespace nexal
