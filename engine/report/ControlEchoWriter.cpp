/*
 * Writes the echo of the control file into the report, with one free function per block, each a
 * run of ReportWriter::write calls that pair a RecordFormat with its values. The point-directory
 * head comes before the point lines, and the session-number block comes before that session's
 * counts and file paths. The functions share only the constant texts below. Each RecordFormat is a
 * function-local static, built on the first call and reused by later ones.
 */
#include "report/ControlEchoWriter.h"

#include "textio/RecordFormat.h"
#include "textio/ReportWriter.h"
#include "textio/SectionHead.h"

namespace nexal {

namespace {

// Frame of the count block: 41 equals signs with no leading blank.
const std::string kEquals41(41, '=');
// One blank then 86 equals signs, 87 characters in all, framing the point-directory head.
const std::string kEquals87 = std::string(" ").append(86, '=');
const char* const kPointHead = " Verzeichnis der Netzpunkte und der Naeherungsoordinaten       ";
const std::string kDatumNote = std::string(59, ' ') + "NUR BEI FREIEM NETZ RELEVANT";
const char* const kPointColumns =
    " PUNKT-NAME          X              Y               Z      DATUMSPUNKT(1=JA,0=NEIN)";
const char* const kSessionHead = "VERZEICHNIS DER SESSIONEINGABEN                    ";
const char* const kSessionEquals = " =====================";

} // namespace

// Four records: a blank line and the frame, then the two counts right-aligned in seven columns,
// then the closing frame followed by a blank line.
void writeCounts(ReportWriter& report, int pointCount, int sessionCount) {
    static const RecordFormat blankThenText("(/,A)");
    static const RecordFormat textInteger("(A,I7)");
    static const RecordFormat textThenBlank("(A,/)");
    report.write(blankThenText, {kEquals41});
    report.write(textInteger, {" ANZAHL DER NETZPUNKTE = ", pointCount});
    report.write(textInteger, {" ANZAHL DER SESSIONS   = ", sessionCount});
    report.write(textThenBlank, {kEquals41});
}

void writePointDirectoryHead(ReportWriter& report) {
    // Carriage control '1' starts the point directory on a new page.
    static const RecordFormat pageMark("('1')");
    static const RecordFormat blankThenText("(/,A)");
    static const RecordFormat text("(A)");
    report.write(pageMark);
    report.write(blankThenText, {kEquals87});
    report.write(text, {kPointHead});
    report.write(text, {kEquals87});
    report.write(text, {kDatumNote});
    report.write(text, {kPointColumns});
    report.write(text, {kEquals87});
}

void writePointDirectory(ReportWriter& report, const std::vector<NetworkPoint>& points) {
    // The name takes 11 columns, then X, Y and Z take 15 columns each with four decimals, then
    // five blanks, then the datum flag in five columns.
    static const RecordFormat pointLine("(1X,A11,3F15.4,5X,I5)");
    for (const NetworkPoint& point : points)
        report.write(pointLine, {point.name, point.x, point.y, point.z, point.datumFlag});
}

void writeSessionDirectoryHead(ReportWriter& report) {
    writeSectionHead(report, kSessionHead);
}

void writeSessionNumber(ReportWriter& report, int s) {
    static const RecordFormat blankThenText("(/,A)");
    static const RecordFormat text("(A)");
    static const RecordFormat textInteger("(A,I7)");
    report.write(blankThenText, {kSessionEquals});
    report.write(textInteger, {" SESSION-NR. ", s});
    report.write(text, {kSessionEquals});
}

void writeSessionCounts(ReportWriter& report, const SessionData& session) {
    static const RecordFormat textInteger("(A,I7)");
    static const RecordFormat textFactor("(A,F10.6)");
    static const RecordFormat textIntegerText("(A,I7,A)");
    report.write(textInteger, {" ANZAHL DER PUNKTE   = ", session.pointCount});
    report.write(textFactor, {" GENAUIGKEITSFAKTOR  = ", session.accuracyFactor});
    // A session that is neither absolute nor relative gets no type line.
    if (session.absolute())
        report.write(textIntegerText, {" SESSION-TYP         = ", session.typeNumber(), " ABS"});
    else if (session.relative())
        report.write(textIntegerText, {" SESSION-TYP         = ", session.typeNumber(), " REL"});
}

void writeCoordinateFilePath(ReportWriter& report, const std::string& path) {
    static const RecordFormat textText("(A,A)");
    report.write(textText, {" KOORDINATEN-DATEI   : ", path});
}

void writeCovarianceFilePath(ReportWriter& report, const std::string& path) {
    static const RecordFormat textText("(A,A)");
    report.write(textText, {" KOVARANZMATRIX-DATEI: ", path});
}

} // namespace nexal
