// Observation analysis of all sessions: residuals, redundancy and omega
// shares, session sigma, 3D point tests, gross errors, summary.
//
// References:
//  [B]  Baarda, A testing procedure for use in geodetic networks, 1968
//       (B-method: critical values of tests of different dimension that
//       detect the same non-centrality with the same power).
//  [F]  Foerstner, Reliability and discernability of extended Gauss-Markov
//       models, DGK A 98, 1983 (multi-dimensional outlier tests).
//  [N]  Niemeier, Ausgleichungsrechnung, 2nd ed., 2008, ch. 12-13.
#include "analysis/SessionAnalysis.h"

#include "adjust/CriticalValue.h"
#include "adjust/MatrixKernels.h"
#include "adjust/SessionDesign.h"
#include "analysis/AnalysisSummary.h"
#include "analysis/GrossErrorEffect.h"
#include "analysis/LocalFrame.h"
#include "analysis/PointTest3D.h"
#include "analysis/SessionRedundancy.h"
#include "run/RunPhases.h"
#include "textio/RecordFormat.h"
#include "textio/ReportWriter.h"
#include "textio/SectionHead.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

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

// Redundancy shares at or below these count as "no redundancy of its own".
constexpr double kAbsoluteShareLimit = 1.0e-18;
constexpr double kRelativeShareLimit = 1.0e-12;

constexpr int kWorkLd = kSessionCoordinateCapacity;

std::size_t index(int oneBased) {
    return static_cast<std::size_t>(oneBased - 1);
}

// Work storage of the phase, allocated once.
struct PhaseWork {
    explicit PhaseWork(int unknowns)
        : cofactor(static_cast<std::size_t>(kWorkLd) * kWorkLd),
          redundancy(static_cast<std::size_t>(kWorkLd) * kWorkLd),
          z(static_cast<std::size_t>(unknowns)), displacement(static_cast<std::size_t>(unknowns)),
          pivots(3) {}
    std::vector<double> cofactor;    // Q^, then P Qvv P (residualCofactorProduct)
    std::vector<double> redundancy;  // Q^ P, then I - Q^ P
    std::array<double, kSessionCoordinateCapacity> residuals{};
    std::array<double, kSessionCoordinateCapacity> weightedResiduals{};
    std::vector<double> z;
    std::vector<double> displacement;
    PivotWork pivots;
};

struct Phase {
    RunContext& run;
    const CofactorProducts& products;
    PointTestCriticalValues critical;
    PhaseWork work;
    const double* qxx;
    int ldq;
    int unknowns;

    void writeSectionHead();
    void analyseSession(int s);
    void writeStatistics(const SessionShares& shares, bool relative);
    void writeTableHead(bool relative);
    PointTest testGroup(int group);
    void grossErrorBlock(const SessionDesign& design, const SessionRecord& session, int group,
                         const PointTest& test, const std::array<double, 3>& position);
};

void Phase::writeSectionHead() {
    static const RecordFormat text("(1X,A)");
    static const RecordFormat criticalLine("(1X,A,F5.1)");
    ReportWriter& report = run.report;
    nexal::writeSectionHead(report, kSectionTitle);
    report.write(criticalLine, {kCriticalPrior, critical.prior});
    report.write(criticalLine, {kCriticalPosterior, critical.posterior});
    report.write(text, {kDashes50Blank});
}

void Phase::writeStatistics(const SessionShares& shares, bool relative) {
    static const RecordFormat text("(1X,A)");
    static const RecordFormat omegaLine("(1X,A,F15.10)");
    static const RecordFormat redundancyLine("(1X,A,8X,F7.3)");
    static const RecordFormat sigmaLine("(1X,A,5X,F10.5)");
    static const RecordFormat factorLine("(1X,A,5X,F10.4)");
    static const RecordFormat textBlankLine("(1X,A,/)");
    const double sigma0 = run.SigmaPrior;
    const double sigma =
        sessionSigma(shares.omegaShare, shares.redundancyShare, run.Redundancy, sigma0, relative);
    ReportWriter& report = run.report;
    report.write(text, {kDashes37});
    report.write(omegaLine, {kOmegaShare, shares.omegaShare});
    report.write(redundancyLine, {kRedundancyShare, shares.redundancyShare});
    report.write(sigmaLine, {kSigmaPosterior, sigma});
    report.write(sigmaLine, {kSigmaPrior, sigma0});
    report.write(factorLine, {kAccuracyFactor, (1.0 / sigma0) * sigma});
    report.write(textBlankLine, {kDashes37});
}

void Phase::writeTableHead(bool relative) {
    static const RecordFormat text("(A)");
    static const RecordFormat absoluteIndented("(25X,A)");
    static const RecordFormat relativeIndented("(24X,A)");
    ReportWriter& report = run.report;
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

// The 3D test of observation group p from its block of P Qvv P and its
// elements of P v.
PointTest Phase::testGroup(int group) {
    const std::size_t first = static_cast<std::size_t>(3 * (group - 1));
    const double* block = work.cofactor.data() + first + first * kWorkLd;
    return pointTest3D(block, kWorkLd, work.weightedResiduals.data() + first, run.ResidualSquareSum,
                       run.Redundancy, run.SigmaPrior, work.pivots, run.report);
}

void Phase::grossErrorBlock(const SessionDesign& design, const SessionRecord& session, int group,
                            const PointTest& test, const std::array<double, 3>& position) {
    const GrossErrorEffect effect = grossErrorEffect(
        design, session.sessionMatrix.data(), session.matrixLd, group, test.grossError, qxx, ldq,
        run.NetworkPointCount, products, work.z.data(), work.displacement.data());
    const std::string_view name = effect.point >= 1
                                      ? std::string_view(run.points[index(effect.point)].name)
                                      : std::string_view("           ");
    writeGrossErrorBlock(run.report, session.sessionType == 2, test.grossError, position, effect,
                         name);
}

bool rejected(const PointTest& test, const PointTestCriticalValues& critical) {
    return test.controlled() && test.testPrior > critical.prior &&
           test.testPosterior > critical.posterior;
}

void Phase::analyseSession(int s) {
    static const RecordFormat blankThenHead("(/,A,I7)");
    static const RecordFormat head("(A,I7)");
    static const RecordFormat absoluteUncontrolled(
        "(1X,A11,F15.4,2F15.4,A,/,12X,F15.4,2F15.4,A,/,12X,F15.4,2F15.4)");
    static const RecordFormat absoluteTested(
        "(1X,A11,F15.4,2F15.4,1X,A,F8.1,/,12X,F15.4,2F15.4,1X,A,F8.1,/,12X,F15.4,2F15.4)");
    static const RecordFormat relativeUncontrolled(
        "(1X,A11,1X,A11,2F13.4,2F9.4,A,/,37X,F13.4,2F9.4,A,/,37X,F13.4,2F9.4)");
    static const RecordFormat relativeTested(
        "(1X,A11,1X,A11,2F13.4,2F9.4,1X,A,F8.1,/,37X,F13.4,2F9.4,1X,A,F8.1,/,37X,F13.4,2F9.4)");

    const SessionRecord& session = run.sessions[index(s)];
    const bool relative = session.sessionType == 2;
    ReportWriter& report = run.report;
    report.write(blankThenHead, {kEquals31});
    report.write(head, {relative ? kRelativeHead : kAbsoluteHead, s});
    report.write(head, {kEquals31});

    // Residuals: adjusted minus observed.
    const SessionDesign design = sessionDesign(session);
    const int m = design.observationCount;
    const int n = session.pointCount;
    auto& v = work.residuals;
    v.fill(0.0);
    work.weightedResiduals.fill(0.0);
    auto adjusted = [&](int k) -> const NetworkPoint& { return run.points[index(k)]; };
    const double* observed = session.observed.data();
    for (int p = 1; p <= design.groupCount; ++p) {
        const std::size_t i = static_cast<std::size_t>(3 * (p - 1));
        const NetworkPoint& point = adjusted(design.point[index(p)]);
        if (!relative) {
            v[i] = point.x - observed[i];
            v[i + 1] = point.y - observed[i + 1];
            v[i + 2] = point.z - observed[i + 2];
        } else {
            const std::size_t r = static_cast<std::size_t>(3 * (n - 1));
            const NetworkPoint& reference = adjusted(design.reference);
            v[i] = (point.x - reference.x) - (observed[i] - observed[r]);
            v[i + 1] = (point.y - reference.y) - (observed[i + 1] - observed[r + 1]);
            v[i + 2] = (point.z - reference.z) - (observed[i + 2] - observed[r + 2]);
        }
    }

    SessionShares shares;
    if (m > 0) {
        products.observationCofactor(design, qxx, ldq, unknowns, work.cofactor.data(), kWorkLd);
        shares = sessionRedundancy(m, session.sessionMatrix.data(), session.matrixLd, v.data(),
                                   work.cofactor.data(), work.redundancy.data(), kWorkLd,
                                   work.weightedResiduals.data(), run.console);
    }
    run.omegaSum += shares.omegaShare;
    run.redundancySum += shares.redundancyShare;
    writeStatistics(shares, relative);
    writeTableHead(relative);

    for (int p = 1; p <= design.groupCount; ++p) {
        const std::size_t i = static_cast<std::size_t>(3 * (p - 1));
        const PointTest test = testGroup(p);
        const std::string& name = session.pointNames[index(p)];
        std::array<double, 3> position{};
        if (!relative) {
            // the observed position of the point
            position = {observed[i], observed[i + 1], observed[i + 2]};
            const auto local =
                localVector(position[0], position[1], position[2], v[i], v[i + 1], v[i + 2]);
            const double x = observed[i] + v[i];
            const double y = observed[i + 1] + v[i + 1];
            const double z = observed[i + 2] + v[i + 2];
            if (!test.controlled())
                report.write(absoluteUncontrolled,
                             {name, x, v[i], local[1], kNotControlled, y, v[i + 1], local[0],
                              kRolled, z, v[i + 2], local[2]});
            else
                report.write(absoluteTested,
                             {name, x, v[i], local[1], kAbsolutePrior, test.testPrior, y, v[i + 1],
                              local[0], kAbsolutePosterior, test.testPosterior, z, v[i + 2],
                              local[2]});
        } else {
            const std::size_t r = static_cast<std::size_t>(3 * (n - 1));
            const NetworkPoint& end = adjusted(design.point[index(p)]);
            const NetworkPoint& reference = adjusted(design.reference);
            const double dxAdjusted = end.x - reference.x;
            const double dyAdjusted = end.y - reference.y;
            const double dzAdjusted = end.z - reference.z;
            const double length = std::sqrt(dxAdjusted * dxAdjusted + dyAdjusted * dyAdjusted +
                                            dzAdjusted * dzAdjusted);
            // the adjusted position of the baseline's end point
            position = {end.x, end.y, end.z};
            const auto local =
                localVector(position[0], position[1], position[2], v[i], v[i + 1], v[i + 2]);
            const double dx = (observed[i] - observed[r]) + v[i];
            const double dy = (observed[i + 1] - observed[r + 1]) + v[i + 1];
            const double dz = (observed[i + 2] - observed[r + 2]) + v[i + 2];
            const std::string& from = session.pointNames[index(n)];
            if (!test.controlled())
                report.write(relativeUncontrolled,
                             {from, name, length, dx, v[i], local[1], kNotControlled, dy, v[i + 1],
                              local[0], kRolled, dz, v[i + 2], local[2]});
            else
                report.write(relativeTested,
                             {from, name, length, dx, v[i], local[1], kRelativePrior,
                              test.testPrior, dy, v[i + 1], local[0], kRelativePosterior,
                              test.testPosterior, dz, v[i + 2], local[2]});
        }
        if (rejected(test, critical)) grossErrorBlock(design, session, p, test, position);
    }
}

}  // namespace

PointTestCriticalValues pointTestCriticalValues(int redundancy) {
    PointTestCriticalValues critical;
    if (redundancy > 0)
        critical.prior =
            KRITWERT(TestSignificanceLevel, TestPower, 1, KnownVarianceDegrees, 3, redundancy, 1.0)
                .c2Or(critical.prior);
    if (redundancy > 3)
        critical.posterior = KRITWERT(TestSignificanceLevel, TestPower, 1, KnownVarianceDegrees, 3,
                                      redundancy - 3, 1.0)
                                 .c2Or(critical.posterior);
    return critical;
}

double sessionSigma(double omegaShare, double redundancyShare, int redundancy, double sigmaPrior,
                    bool relative) {
    const double limit = relative ? kRelativeShareLimit : kAbsoluteShareLimit;
    if (std::fabs(redundancyShare) > limit && redundancy > 0)
        return std::sqrt(std::fabs(omegaShare / redundancyShare));
    return sigmaPrior;
}

void analyseSessions(RunContext& run, const CofactorProducts& products) {
    const int unknowns = 3 * run.NetworkPointCount;
    Phase phase{run,
                products,
                pointTestCriticalValues(run.Redundancy),
                PhaseWork(unknowns),
                run.NormalMatrix.data(),
                run.unknownCapacity,
                unknowns};
    phase.writeSectionHead();
    run.omegaSum = 0.0;
    run.redundancySum = 0.0;
    for (int s = 1; s <= run.SessionCount; ++s) {
        const int type = run.sessions[index(s)].sessionType;
        if (type == 1 || type == 2) phase.analyseSession(s);
        if (run.progress != nullptr) run.progress->step(s, run.SessionCount);
    }
    writeAnalysisSummary(run.report, run.omegaSum, run.redundancySum, run.SigmaPrior);
}

void analyseSessions(RunContext& run) {
    if (run.referenceKernels) {
        const FullWidthProducts literal(3 * run.NetworkPointCount);
        analyseSessions(run, literal);
    } else {
        analyseSessions(run, sessionBlockProducts());
    }
}

}  // namespace nexal
