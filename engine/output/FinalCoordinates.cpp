// Final coordinates: every network point with its adjusted X, Y, Z, its
// change by the adjustment in X-Y-Z and in the local north-east-height frame,
// and its standard deviations in both frames, once with the a-priori sigma0
// ("ERWART.", expected) and once with the a-posteriori s0 ("SCHAETZ.",
// estimated). Standard deviations: sigma = sigma0 * sqrt(q) from the
// cofactor matrix Q; the local ones from F * Q_point * F^T (LocalFrame.h).
// Closes with the mean 3-D point error sqrt(trace(Qxx) / NP), the mean 2-D
// position error sqrt(sum(qNN + qEE) / NP) and the mean height error
// sqrt(sum(qHH) / NP), each times sigma0 and s0. Then the exchange files.
//
// Square roots of negative cofactors are not tested: they give NaN, which
// the report shows in the field.
#include "analysis/LocalFrame.h"
#include "output/ExchangeFiles.h"
#include "run/RunPhases.h"

#include <cmath>
#include <string>

namespace nexal {

namespace {

const char* const kSchaetz = "ERWART./SCH" "\xC4" "TZ.";

struct Sums {
    double horizontal = 0.0;  // sum of qNN + qEE
    double height = 0.0;      // sum of qHH
};

void writePointBlock(RunContext& run, int i, Sums& sums) {
    static const RecordFormat line1("(1X,A11,3F15.4,3X,4F8.4)");
    static const RecordFormat line2("(12X,3F15.4,3X,4F8.4)");
    static const RecordFormat line3("(12X,3F15.4,3X,4F8.4,/)");
    const NetworkPoint& point = run.points[static_cast<std::size_t>(i - 1)];
    const double dX = run.Solution[static_cast<std::size_t>(3 * i - 3)];
    const double dY = run.Solution[static_cast<std::size_t>(3 * i - 2)];
    const double dZ = run.Solution[static_cast<std::size_t>(3 * i - 1)];
    const auto [dN, dE, dH] = localVector(point.x, point.y, point.z, dX, dY, dZ);

    double block[9];
    for (int c = 0; c < 3; ++c)
        for (int r = 0; r < 3; ++r) block[r + 3 * c] = run.normal(3 * i - 2 + r, 3 * i - 2 + c);
    double local[9];
    localCovariance(point.x, point.y, point.z, block, local);
    const double qNN = local[0];
    const double qEE = local[4];
    const double qHH = local[8];
    sums.horizontal += qNN + qEE;
    sums.height += qHH;

    const double s0 = run.SigmaPrior;
    const double s = run.SigmaPosterior;
    const double sX = std::sqrt(block[0]);
    const double sY = std::sqrt(block[4]);
    const double sZ = std::sqrt(block[8]);
    const double sN = std::sqrt(qNN);
    const double sE = std::sqrt(qEE);
    const double sH = std::sqrt(qHH);
    ReportWriter& report = run.report;
    report.write(line1, {point.name, point.x, dX, dN, sX * s0, sX * s, sE * s0, sE * s});
    report.write(line2, {point.y, dY, dE, sY * s0, sY * s, sN * s0, sN * s});
    report.write(line3, {point.z, dZ, dH, sZ * s0, sZ * s, sH * s0, sH * s});
}

void writeHeader(ReportWriter& report, const std::string (&lines)[8], bool pageMark) {
    static const RecordFormat first("('1',1X,A)");
    static const RecordFormat afterTwoBlankLines("(/,/,1X,A)");
    static const RecordFormat text("(1X,A)");
    report.write(pageMark ? first : afterTwoBlankLines, {lines[0]});
    for (int k = 1; k < 8; ++k) report.write(text, {lines[k]});
}

void writeFreeNetwork(RunContext& run, Sums& sums) {
    const std::string datumHeader[8] = {
        std::string(78, '-'),
        " ENDGUELTIGE KOORDINATEN",
        " FREIES             NETZ",
        " >>> DATUMS - PUNKTE <<<",
        std::string(96, '-'),
        "PUNKTNAME    AUSGEGL.KOORD      DX(m)     DTOP            GENAUIG.  X-Y-Z       GENAUIG. E-N-H  ",
        std::string("                                 X-Y-Z   N-E-H            ") + kSchaetz + "       " + kSchaetz,
        std::string(99, '-'),
    };
    writeHeader(run.report, datumHeader, true);
    for (int i = 1; i <= run.NetworkPointCount; ++i)
        if (run.points[static_cast<std::size_t>(i - 1)].datumFlag == kDatumValue)
            writePointBlock(run, i, sums);
    if (run.DatumPointCount >= run.NetworkPointCount) return;

    const std::string otherHeader[8] = {
        std::string(78, '-'),
        " ENDGUELTIGE     KOORDINATEN",
        " FREIES                 NETZ",
        " >>> NICHT-DATUMS-PUNKTE <<<",
        std::string(78, '-'),
        "PUNKTNAME    AUSGEGL.KOORD   DX(m) DTOP(m)   GENAUIG.  X-Y-Z   GENAUIG. E-N-H  ",
        std::string("                             X-Y-Z  N-E-H    ") + kSchaetz + "   " + kSchaetz,
        std::string(78, '-'),
    };
    writeHeader(run.report, otherHeader, false);
    for (int i = 1; i <= run.NetworkPointCount; ++i)
        if (run.points[static_cast<std::size_t>(i - 1)].datumFlag == kNonDatumValue)
            writePointBlock(run, i, sums);
}

void writeConnectedNetwork(RunContext& run, Sums& sums) {
    const std::string header[8] = {
        std::string(78, '-'),
        " ENDGUELTIGE KOORDINATEN",
        " ANGESCHLOSSENES    NETZ",
        std::string(119, '-'),
        "PUNKTNAME    AUSGEGL.KOORD             DX(m)      DTOP(m)      GENAUIG.  X-Y-Z     GENAUIG. E-N-H  ",
        std::string("                                       X-Y-Z      N-E-H        ") + kSchaetz + "     " + kSchaetz,
        std::string(43, '-') + " " + std::string(65, '-') + " " + std::string(12, '-'),
        "",
    };
    static const RecordFormat first("('1',1X,A)");
    static const RecordFormat text("(1X,A)");
    run.report.write(first, {header[0]});
    for (int k = 1; k < 7; ++k) run.report.write(text, {header[k]});
    for (int i = 1; i <= run.NetworkPointCount; ++i) writePointBlock(run, i, sums);
}

void writeMeanErrors(RunContext& run, const Sums& sums) {
    static const RecordFormat meanLine("(1X,A,5X,2F15.4)");
    static const RecordFormat text("(A)");
    const int n = run.NetworkPointCount;
    const double m3D = run.MeanPointFactor;
    const double m2D = n > 0 ? std::sqrt(sums.horizontal / n) : 0.0;
    const double mH = n > 0 ? std::sqrt(sums.height / n) : 0.0;
    const double s0 = run.SigmaPrior;
    const double s = run.SigmaPosterior;
    ReportWriter& report = run.report;
    report.write(meanLine, {" DURCHSCHNITTL. MITTL. 3D-PUNKTFEHLER", m3D * s0, m3D * s});
    report.write(text, {std::string(37, ' ')});
    report.write(meanLine, {" DURCHSCHNITTL. MITTL. 2D-LAGEFEHLER ", m2D * s0, m2D * s});
    report.write(meanLine, {" DURCHSCHNITTL. MITTL.  HOEHENFEHLER ", mH * s0, mH * s});
}

} // namespace

void writeFinalCoordinates(RunContext& run) {
    Sums sums;
    if (run.AbsoluteSessionCount == 0)
        writeFreeNetwork(run, sums);
    else
        writeConnectedNetwork(run, sums);
    writeMeanErrors(run, sums);
    run.report.flush();
    writeExchangeFiles(run);
}

} // namespace nexal
