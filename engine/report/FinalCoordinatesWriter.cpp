// Writer of the final coordinate tables and the mean errors; the values
// come from analysis/FinalCoordinates.h.
#include "report/FinalCoordinatesWriter.h"

#include "textio/RecordFormat.h"
#include "textio/ReportWriter.h"

#include <string>

namespace nexal {

namespace {

// Column label used twice in the second header line of each table, once over the X-Y-Z accuracies
// and once over the E-N-H accuracies.
const char* const kSchaetz = "ERWART./SCH" "\xC4" "TZ.";

// The three lines of a point: X, Y, Z with their changes, the local change
// (N, E, H) and the standard deviations. Each line shows sigma0 * sqrt(q)
// ("ERWART.") beside s0 * sqrt(q) ("SCHAETZ.") for X-Y-Z, then for E, N, H.
void writePointBlock(ReportWriter& report, const NetworkInput& input, const PointAccuracy& p) {
    // Each line shows the coordinate, its change and the local change, each in 15 columns with
    // four decimals, then four 8-column values: the prior and posterior sigma of that axis, then
    // of the local axis. Only the first line carries the name, and the third ends with a blank
    // line.
    static const RecordFormat line1("(1X,A11,3F15.4,3X,4F8.4)");
    static const RecordFormat line2("(12X,3F15.4,3X,4F8.4)");
    static const RecordFormat line3("(12X,3F15.4,3X,4F8.4,/)");
    // p.point is 1-based: point 3 reads input.points[2].
    const NetworkPoint& point = input.points[static_cast<std::size_t>(p.point - 1)];
    const auto& x = p.adjusted;
    const auto& d = p.change;
    const auto& local = p.changeLocal;  // N, E, H
    const auto& prior = p.sigmaPrior;
    const auto& posterior = p.sigmaPosterior;
    const auto& localPrior = p.localSigmaPrior;  // N, E, H
    const auto& localPosterior = p.localSigmaPosterior;
    report.write(line1, {point.name, x[0], d[0], local[0], prior[0], posterior[0], localPrior[1],
                         localPosterior[1]});
    report.write(line2, {x[1], d[1], local[1], prior[1], posterior[1], localPrior[0],
                         localPosterior[0]});
    report.write(line3, {x[2], d[2], local[2], prior[2], posterior[2], localPrior[2],
                         localPosterior[2]});
}

// lines[0] either opens a new page or follows two blank lines; each of the other seven lines gets
// one leading blank.
void writeHeader(ReportWriter& report, const std::string (&lines)[8], bool pageMark) {
    static const RecordFormat first("('1',1X,A)");
    static const RecordFormat afterTwoBlankLines("(/,/,1X,A)");
    static const RecordFormat text("(1X,A)");
    report.write(pageMark ? first : afterTwoBlankLines, {lines[0]});
    for (int k = 1; k < 8; ++k) report.write(text, {lines[k]});
}

void writeFreeNetwork(ReportWriter& report, const NetworkInput& input,
                      const FinalCoordinatesResult& result) {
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
    // The datum table opens a page; the non-datum table follows on the same page after two blank
    // lines.
    writeHeader(report, datumHeader, true);
    for (const PointAccuracy& point : result.points) writePointBlock(report, input, point);
    // Without nonDatumTable, writeFinalCoordinates goes straight on to the mean errors.
    if (!result.nonDatumTable) return;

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
    writeHeader(report, otherHeader, false);
    for (const PointAccuracy& point : result.nonDatumPoints) writePointBlock(report, input, point);
}

void writeConnectedNetwork(ReportWriter& report, const NetworkInput& input,
                           const FinalCoordinatesResult& result) {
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
    report.write(first, {header[0]});
    // Only header[0] to header[6] are written; the empty eighth entry is never printed.
    for (int k = 1; k < 7; ++k) report.write(text, {header[k]});
    for (const PointAccuracy& point : result.points) writePointBlock(report, input, point);
}

void writeMeanErrors(ReportWriter& report, const FinalCoordinatesResult& result) {
    // Label, five blanks, then elements 0 and 1 of the error array, each in 15 columns with four
    // decimals.
    static const RecordFormat meanLine("(1X,A,5X,2F15.4)");
    static const RecordFormat text("(A)");
    const auto& m3D = result.meanPointError;
    const auto& m2D = result.meanPositionError;
    const auto& mH = result.meanHeightError;
    report.write(meanLine, {" DURCHSCHNITTL. MITTL. 3D-PUNKTFEHLER", m3D[0], m3D[1]});
    // A line of 37 blanks separates the 3-D error from the 2-D and height errors.
    report.write(text, {std::string(37, ' ')});
    report.write(meanLine, {" DURCHSCHNITTL. MITTL. 2D-LAGEFEHLER ", m2D[0], m2D[1]});
    report.write(meanLine, {" DURCHSCHNITTL. MITTL.  HOEHENFEHLER ", mH[0], mH[1]});
}

} // namespace

void writeFinalCoordinates(ReportWriter& report, const NetworkInput& input,
                           const FinalCoordinatesResult& result) {
    // freeNetwork picks the two-table layout; in either case the mean errors follow.
    if (result.freeNetwork)
        writeFreeNetwork(report, input, result);
    else
        writeConnectedNetwork(report, input, result);
    writeMeanErrors(report, result);
}

} // namespace nexal
