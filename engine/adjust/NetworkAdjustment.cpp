// Network adjustment and global test.
//
// Datum:
//  - connected network (at least one absolute session): the absolute
//    coordinates fix the datum, the normal matrix N of order 3*NP is regular
//    (positive definite) and is inverted directly;
//  - free network (relative sessions only): coordinate differences leave the
//    three translations undetermined; N is bordered with the conditions
//    sum of dX = sum of dY = sum of dZ = 0 over the datum points,
//        [ N   G ] ,  G(3k-3+c, c) = 1 for every datum point k,
//        [ G^T 0 ]
//    and the bordered matrix of order 3*NP + 3 is inverted. Its leading 3*NP
//    block is the cofactor matrix Qxx of the coordinates in that datum (the
//    inner-constraint solution over the datum points).
//
// Solution x = Qxx * n (the conditions have a zero right-hand side), the
// weighted square sum of the residuals Omega = |l^T P l - n^T x|, the
// redundancy f = observations - 3*NP (+ 3 for a free network), the
// a-posteriori sigma s0 = sqrt(Omega / f) and the global test value
// T = (s0 / sigma0)^2, compared with the B-method critical value of a test
// with f degrees of freedom (Baarda; significance 0.001 and power 0.8 of the
// one-dimensional reference test).
#include "adjust/CriticalValue.h"
#include "adjust/MatrixKernels.h"
#include "adjust/NetworkInversion.h"
#include "run/RunPhases.h"

#include <algorithm>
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

void borderWithDatumConditions(RunContext& run) {
    const int coordinates = 3 * run.NetworkPointCount;
    for (int k = 1; k <= run.NetworkPointCount; ++k) {
        if (run.points[static_cast<std::size_t>(k - 1)].datumFlag != kDatumValue) continue;
        for (int c = 1; c <= 3; ++c) {
            run.normal(3 * k - 3 + c, coordinates + c) = 1.0;
            run.normal(coordinates + c, 3 * k - 3 + c) = 1.0;
        }
    }
}

void writeGlobalTest(RunContext& run) {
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
    ReportWriter& report = run.report;
    report.write(pageMarkText, {kDashes66});
    report.write(blankText, {kTitle});
    report.write(blankText, {kDashes66});
    report.write(omegaLine, {"FEHLERQUADRATSUMME  = ", run.ResidualSquareSum});
    report.write(redundancyLine, {"GESAMT-REDUNDANZ    = ", run.Redundancy});
    report.write(testLine, {"GLOBALTEST          = ", run.GlobalTestValue});
    report.write(testLine, {"KRITISCHER WERT     = ", run.GlobalCriticalValue});
    if (run.GlobalTestValue > run.GlobalCriticalValue) {
        report.write(blankLineText, {kRejected[0]});
        report.write(blankText, {kRejected[1]});
        report.write(blankText, {kRejected[2]});
        report.write(blankText, {kRejected[3]});
        report.write(textBlankLine, {kRejected[4]});
    } else {
        report.write(confirmed, {kConfirmed});
    }
    report.write(sigmaLine, {"SIGMA A POSTERIORI  = ", run.SigmaPosterior});
    report.write(sigmaLine, {"SIGMA A PRIORI      = ", run.SigmaPrior});
    report.write(factorLine, {"GENAUIGKEITSFAKTOR  = ", std::sqrt(run.GlobalTestValue)});
}

} // namespace

void adjustNetwork(RunContext& run) {
    const int np = run.NetworkPointCount;
    const int coordinates = 3 * np;
    std::fill(run.Solution.begin(), run.Solution.end(), 0.0);
    // Only an absolute session with at least one point observes coordinates
    // and so fixes the datum; an empty one must not take the datum
    // conditions away from an otherwise free network.
    run.AbsoluteSessionCount = static_cast<int>(
        std::count_if(run.sessions.begin(), run.sessions.begin() + run.SessionCount,
                      [](const SessionRecord& session) {
                          return session.sessionType == 1 && session.pointCount > 0;
                      }));
    const bool connected = run.AbsoluteSessionCount > 0;

    // Inversion: the normal matrix becomes the cofactor matrix.
    PivotWork pivots(run.unknownCapacity);
    const int order = connected ? coordinates : coordinates + 3;
    if (!connected) borderWithDatumConditions(run);
    if (run.progress != nullptr) run.progress->phase("inverting the normal matrix");
    run.cofactorSymmetric = false;
    if (run.referenceKernels)
        MINV(run.NormalMatrix.data(), run.unknownCapacity, order, pivots, run.report);
    else
        run.cofactorSymmetric =
            invertNormalMatrix(run.NormalMatrix.data(), run.unknownCapacity, order, connected,
                               pivots, run.report) != InversionPath::Reference;
    if (run.progress != nullptr) run.progress->phase("network adjustment");

    // Mean point factor: sqrt of the mean trace of the 3 x 3 point blocks.
    double traceSum = 0.0;
    for (int k = 1; k <= np; ++k)
        traceSum += run.normal(3 * k - 2, 3 * k - 2) + run.normal(3 * k - 1, 3 * k - 1) +
                    run.normal(3 * k, 3 * k);
    run.MeanPointFactor = np > 0 ? std::sqrt(traceSum / np) : 0.0;

    AX(run.NormalMatrix.data(), run.NormalRhs.data(), run.Solution.data(), run.unknownCapacity,
       coordinates);

    run.Redundancy = connected ? run.ObservationCount - coordinates
                               : run.ObservationCount - coordinates + 3;
    double projected = 0.0;
    for (int i = 0; i < coordinates; ++i)
        projected += run.NormalRhs[static_cast<std::size_t>(i)] * run.Solution[static_cast<std::size_t>(i)];
    run.ResidualSquareSum = std::fabs(run.WeightedSquareSum - projected);
    run.GlobalTestValue = 0.0;
    if (run.Redundancy > 0) {
        run.SigmaPosterior = std::sqrt(run.ResidualSquareSum / run.Redundancy);
        const double ratio = run.SigmaPosterior / run.SigmaPrior;
        run.GlobalTestValue = ratio * ratio;
    }
    run.GlobalCriticalValue = 0.0;
    if (run.Redundancy > 0) {
        run.GlobalCriticalValue = globalCriticalValue(run.Redundancy).valueOr(0.0);
    }
    writeGlobalTest(run);

    for (int k = 1; k <= np; ++k) {
        NetworkPoint& point = run.points[static_cast<std::size_t>(k - 1)];
        point.x += run.Solution[static_cast<std::size_t>(3 * k - 3)];
        point.y += run.Solution[static_cast<std::size_t>(3 * k - 2)];
        point.z += run.Solution[static_cast<std::size_t>(3 * k - 1)];
    }
}

} // namespace nexal
