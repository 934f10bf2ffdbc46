/*
 * Writes the global-test block of the adjustment. It starts with the pivot lines of the network
 * inversion, then a dashed title box on a new page. Next come the residual square sum, the total
 * redundancy, the test value and the critical value, followed by a verdict chosen by
 * globalTestRejected(). The block ends with the two sigmas and the accuracy factor. All values
 * come from AdjustmentResult; the function computes only the factor.
 */
#include "report/GlobalTestWriter.h"

#include "report/PivotLines.h"
#include "textio/RecordFormat.h"
#include "textio/ReportWriter.h"

#include <cmath>
#include <string>

namespace nexal {

namespace {

const std::string kDashes66(66, '-');
const char* const kTitle = " GLOBALTEST            ";
const char* const kRejected[5] = {
    "      MODELL  N I C H T BEST" "\x8E" "TIGT ",
    "      BEOBACHTUNGSFEHLER ? (SIEHE BEOBACHTUNGSTESTS)",
    "                   ODER                       ",
    "      ZU OPTIMISTISCHE GENAUIGKEITSANNAHMEN ?       ",
    "      (z.B. WIE BEI SESSION-ZUSAMMENSCHLUSS)      ",
};
const char* const kConfirmed = "      MODELL GLOBAL BEST" "\x8E" "TIGT ";

} // namespace

void writeGlobalTest(ReportWriter& report, const AdjustmentResult& adjustment) {
    static const RecordFormat pageMarkText("('1',A)");
    static const RecordFormat blankText("(1X,A)");
    static const RecordFormat omegaLine("(1X,A,F15.10)");
    static const RecordFormat redundancyLine("(1X,A,8X,I7)");
    static const RecordFormat testLine("(1X,A,5X,F10.2)");
    static const RecordFormat blankLineText("(/,1X,A)");
    static const RecordFormat textBlankLine("(1X,A,/)");
    static const RecordFormat confirmed("(1X,/,A,/)");
    static const RecordFormat sigmaLine("(1X,A,5X,F10.5)");
    static const RecordFormat factorLine("(1X,A,5X,F10.4)");
    // The pivot lines are written before the page mark of the title box.
    writePivotLines(report, adjustment.pivots);
    report.write(pageMarkText, {kDashes66});
    report.write(blankText, {kTitle});
    report.write(blankText, {kDashes66});
    report.write(omegaLine, {"FEHLERQUADRATSUMME  = ", adjustment.residualSquareSum});
    report.write(redundancyLine, {"GESAMT-REDUNDANZ    = ", adjustment.redundancy});
    report.write(testLine, {"GLOBALTEST          = ", adjustment.globalTestValue});
    report.write(testLine, {"KRITISCHER WERT     = ", adjustment.globalCriticalValue});
    // A rejected test prints five lines, with a blank line before the first and after the last; a
    // confirmed test prints one line with a blank line on each side.
    if (adjustment.globalTestRejected()) {
        report.write(blankLineText, {kRejected[0]});
        report.write(blankText, {kRejected[1]});
        report.write(blankText, {kRejected[2]});
        report.write(blankText, {kRejected[3]});
        report.write(textBlankLine, {kRejected[4]});
    } else {
        report.write(confirmed, {kConfirmed});
    }
    report.write(sigmaLine, {"SIGMA A POSTERIORI  = ", adjustment.sigmaPosterior});
    report.write(sigmaLine, {"SIGMA A PRIORI      = ", adjustment.sigmaPrior});
    // The factor is the square root of the test value: a test value of 1.44 prints 1.2000.
    report.write(factorLine, {"GENAUIGKEITSFAKTOR  = ", std::sqrt(adjustment.globalTestValue)});
}

} // namespace nexal
