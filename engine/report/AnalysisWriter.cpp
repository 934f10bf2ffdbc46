#include "report/AnalysisWriter.h"

#include "report/AnalysisSummaryWriter.h"
#include "report/GrossErrorWriter.h"
#include "report/PivotLines.h"
#include "textio/RecordFormat.h"
#include "textio/ReportWriter.h"
#include "textio/SectionHead.h"

#include <cstddef>
#include <string>

namespace nexal {

namespace {

constexpr char kSectionTitle[] = "ANALYSE DER BEOBACHTUNGSDATEN DER SESSIONS         ";
static_assert(sizeof kSectionTitle - 1 == 51);
const std::string kDashes50Blank = std::string(50, '-') + " ";
constexpr char kCriticalPrior[] = "KRITISCHER WERT A-PRIORI     3D-TEST : ";
constexpr char kCriticalPosterior[] = "KRITISCHER WERT A-POSTERIORI 3D-TEST : ";
static_assert(sizeof kCriticalPrior - 1 == 39 && sizeof kCriticalPosterior - 1 == 39);

constexpr char kEquals31[] = " ===============================";
constexpr char kAbsoluteHead[] = " ABSOLUTE SESSION-NR. ";
constexpr char kRelativeHead[] = " RELATIVE SESSION-NR. ";
static_assert(sizeof kEquals31 - 1 == 32 && sizeof kAbsoluteHead - 1 == 22 &&
              sizeof kRelativeHead - 1 == 22);

const std::string kDashes37(37, '-');
constexpr char kOmegaShare[] = "OMEGA     - ANTEIL  = ";
constexpr char kRedundancyShare[] = "REDUNDANZ - ANTEIL  = ";
constexpr char kSigmaPosterior[] = "SIGMA A POSTERIORI  = ";
constexpr char kSigmaPrior[] = "SIGMA A PRIORI      = ";
constexpr char kAccuracyFactor[] = "GENAUIGKEITSFAKTOR  = ";
static_assert(sizeof kOmegaShare - 1 == 22 && sizeof kRedundancyShare - 1 == 22 &&
              sizeof kSigmaPosterior - 1 == 22 && sizeof kSigmaPrior - 1 == 22 &&
              sizeof kAccuracyFactor - 1 == 22);

const std::string kAbsoluteRule = " " + std::string(72, '-');
constexpr char kAbsoluteColumns1[] =
    " PKT.BEOB.   AGL.KOORDINATEN          VERBESSERUNGEN (m)         TESTS";
constexpr char kAbsoluteColumns2[] =
    "                  (m)                 X              VRE          (-)";
constexpr char kAbsoluteColumns3[] = "             Y              VHO";
constexpr char kAbsoluteColumns4[] = "             Z              VH ";
static_assert(sizeof kAbsoluteColumns1 - 1 == 70 && sizeof kAbsoluteColumns2 - 1 == 69 &&
              sizeof kAbsoluteColumns3 - 1 == 31 && sizeof kAbsoluteColumns4 - 1 == 31);

const std::string kRelativeRuleTop = " " + std::string(80, '-');
const std::string kRelativeRuleBottom = " " + std::string(79, '-');
constexpr char kRelativeColumns1[] =
    " VON         NACH        AGL.BASELINE  AGL.KO-DIFF   VERBESSERUNGEN      TESTS";
constexpr char kRelativeColumns2[] =
    "                              (m)          (m)       VX         VRE      (-)";
constexpr char kRelativeColumns3[] = "                             VY         VHO";
constexpr char kRelativeColumns4[] = "                             VZ         VH";
static_assert(sizeof kRelativeColumns1 - 1 == 78 && sizeof kRelativeColumns2 - 1 == 76 &&
              sizeof kRelativeColumns3 - 1 == 43 && sizeof kRelativeColumns4 - 1 == 42);

constexpr char kNotControlled[] = " | NICHT KONT-|";
constexpr char kRolled[] = " | ROLLIERT !!|";
static_assert(sizeof kNotControlled - 1 == 15 && sizeof kRolled - 1 == 15);
constexpr char kAbsolutePrior[] = "TPRIO= ";
constexpr char kAbsolutePosterior[] = "TPOST= ";
constexpr char kRelativePrior[] = "TPRIO=";
constexpr char kRelativePosterior[] = "TPOST=";

std::size_t index(int oneBased) {
    return static_cast<std::size_t>(oneBased - 1);
}

void writeHead(ReportWriter& report, const PointTestCriticalValues& critical) {
    static const RecordFormat text("(1X,A)");
    static const RecordFormat criticalLine("(1X,A,F5.1)");
    writeSectionHead(report, kSectionTitle);
    report.write(criticalLine, {kCriticalPrior, critical.prior});
    report.write(criticalLine, {kCriticalPosterior, critical.posterior});
    report.write(text, {kDashes50Blank});
}

void writeStatistics(ReportWriter& report, const SessionAnalysisResult& session, double sigma0) {
    static const RecordFormat text("(1X,A)");
    static const RecordFormat omegaLine("(1X,A,F15.10)");
    static const RecordFormat redundancyLine("(1X,A,8X,F7.3)");
    static const RecordFormat sigmaLine("(1X,A,5X,F10.5)");
    static const RecordFormat factorLine("(1X,A,5X,F10.4)");
    static const RecordFormat textBlankLine("(1X,A,/)");
    report.write(text, {kDashes37});
    report.write(omegaLine, {kOmegaShare, session.shares.omegaShare});
    report.write(redundancyLine, {kRedundancyShare, session.shares.redundancyShare});
    report.write(sigmaLine, {kSigmaPosterior, session.sigma});
    report.write(sigmaLine, {kSigmaPrior, sigma0});
    report.write(factorLine, {kAccuracyFactor, ownAccuracyFactor(session, sigma0)});
    report.write(textBlankLine, {kDashes37});
}

void writeTableHead(ReportWriter& report, bool relative) {
    static const RecordFormat text("(A)");
    static const RecordFormat absoluteIndented("(25X,A)");
    static const RecordFormat relativeIndented("(24X,A)");
    if (!relative) {
        report.write(text, {kAbsoluteRule});
        report.write(text, {kAbsoluteColumns1});
        report.write(text, {kAbsoluteColumns2});
        report.write(absoluteIndented, {kAbsoluteColumns3});
        report.write(absoluteIndented, {kAbsoluteColumns4});
        report.write(text, {kAbsoluteRule});
    } else {
        report.write(text, {kRelativeRuleTop});
        report.write(text, {kRelativeColumns1});
        report.write(text, {kRelativeColumns2});
        report.write(relativeIndented, {kRelativeColumns3});
        report.write(relativeIndented, {kRelativeColumns4});
        report.write(text, {kRelativeRuleBottom});
    }
}

void writeGroup(ReportWriter& report, const SessionData& session, int p, bool relative,
                const GroupAnalysis& group) {
    static const RecordFormat absoluteUncontrolled(
        "(1X,A11,F15.4,2F15.4,A,/,12X,F15.4,2F15.4,A,/,12X,F15.4,2F15.4)");
    static const RecordFormat absoluteTested(
        "(1X,A11,F15.4,2F15.4,1X,A,F8.1,/,12X,F15.4,2F15.4,1X,A,F8.1,/,12X,F15.4,2F15.4)");
    static const RecordFormat relativeUncontrolled(
        "(1X,A11,1X,A11,2F13.4,2F9.4,A,/,37X,F13.4,2F9.4,A,/,37X,F13.4,2F9.4)");
    static const RecordFormat relativeTested(
        "(1X,A11,1X,A11,2F13.4,2F9.4,1X,A,F8.1,/,37X,F13.4,2F9.4,1X,A,F8.1,/,37X,F13.4,2F9.4)");
    writePivotLines(report, group.pivots);
    const std::string& name = session.pointNames[index(p)];
    const auto& v = group.residuals;
    const auto& local = group.residualsLocal;  // N, E, H: east on the X line, north on Y
    const auto& a = group.adjusted;
    const double tPrior = group.test.testPrior;
    const double tPosterior = group.test.testPosterior;
    if (!relative) {
        if (!group.controlled)
            report.write(absoluteUncontrolled, {name, a[0], v[0], local[1], kNotControlled, a[1],
                                                v[1], local[0], kRolled, a[2], v[2], local[2]});
        else
            report.write(absoluteTested,
                         {name, a[0], v[0], local[1], kAbsolutePrior, tPrior, a[1], v[1], local[0],
                          kAbsolutePosterior, tPosterior, a[2], v[2], local[2]});
    } else {
        const std::string& from = session.pointNames[index(session.pointCount)];
        const double length = group.baselineLength;
        if (!group.controlled)
            report.write(relativeUncontrolled,
                         {from, name, length, a[0], v[0], local[1], kNotControlled, a[1], v[1],
                          local[0], kRolled, a[2], v[2], local[2]});
        else
            report.write(relativeTested,
                         {from, name, length, a[0], v[0], local[1], kRelativePrior, tPrior, a[1],
                          v[1], local[0], kRelativePosterior, tPosterior, a[2], v[2], local[2]});
    }
    if (group.grossError) writeGrossErrorBlock(report, relative, *group.grossError);
}

void writeSession(ReportWriter& report, const NetworkInput& input,
                  const SessionAnalysisResult& result, double sigma0) {
    static const RecordFormat blankThenHead("(/,A,I7)");
    static const RecordFormat head("(A,I7)");
    report.write(blankThenHead, {kEquals31});
    report.write(head, {result.relative ? kRelativeHead : kAbsoluteHead, result.session});
    report.write(head, {kEquals31});
    writeStatistics(report, result, sigma0);
    writeTableHead(report, result.relative);
    const SessionData& session = input.sessions[index(result.session)];
    for (std::size_t g = 0; g < result.groups.size(); ++g)
        writeGroup(report, session, static_cast<int>(g + 1), result.relative, result.groups[g]);
}

}  // namespace

void writeAnalysis(ReportWriter& report, const NetworkInput& input, const AnalysisResult& analysis) {
    writeHead(report, analysis.critical);
    for (const SessionAnalysisResult& session : analysis.sessions)
        writeSession(report, input, session, input.SigmaPrior);
    if (analysis.complete)
        writeAnalysisSummary(report, analysis.omegaSum, analysis.redundancySum, input.SigmaPrior);
}

}  // namespace nexal
