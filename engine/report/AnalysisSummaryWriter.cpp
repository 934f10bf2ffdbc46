#include "report/AnalysisSummaryWriter.h"

#include "analysis/AnalysisSummary.h"
#include "textio/RecordFormat.h"
#include "textio/ReportWriter.h"

namespace nexal {

namespace {

const char* const kEquals39 = "=======================================";
const char* const kTitle = "= AUS ALLEN SESSIONS BERECHNETE WERTE =";
const char* const kOmega = "FEHLERQUADRATSUMME  = ";
const char* const kRedundancy = "GESAMT-REDUNDANZ    = ";
const char* const kPosterior = "SIGMA A POSTERIORI  = ";
const char* const kPrior = "SIGMA A PRIORI      = ";
const char* const kFactor = "GLOBALER GEN.FAKTOR = ";

}  // namespace

void writeAnalysisSummary(ReportWriter& report, double omegaSum, double redundancySum,
                          double sigmaPrior) {
    static const RecordFormat pageMark("('1')");
    static const RecordFormat blankThenText("(/,1X,A)");
    static const RecordFormat omegaLine("(1X,A,2X,F15.10)");
    static const RecordFormat valueLine("(1X,A,8X,F9.5)");
    static const RecordFormat text("(1X,A)");
    const double sigma = globalSigma(omegaSum, redundancySum, sigmaPrior);
    report.write(pageMark);
    report.write(blankThenText, {kEquals39});
    report.write(blankThenText, {kTitle});
    report.write(blankThenText, {kEquals39});
    report.write(omegaLine, {kOmega, omegaSum});
    report.write(valueLine, {kRedundancy, redundancySum});
    report.write(valueLine, {kPosterior, sigma});
    report.write(valueLine, {kPrior, sigmaPrior});
    report.write(valueLine, {kFactor, (1.0 / sigmaPrior) * sigma});
    report.write(text, {kEquals39});
}

}  // namespace nexal
