/*
 * Writes the echo of the raw session input as the session-data reader goes. Each session gets a
 * block with a numbered header and column titles, followed by one line per point. Messages cover
 * an unknown point or a negative diagonal element. writeNewApproximations writes a section of its
 * own that lists the points whose approximate coordinates are flagged as missing. Only the
 * constant texts below are shared.
 */
#include "report/SessionDataEchoWriter.h"

#include "textio/RecordFormat.h"
#include "textio/ReportWriter.h"
#include "textio/SectionHead.h"

namespace nexal {

namespace {

const std::string kDashes80 = " " + std::string(79, '-');
const std::string kDashes96 = " " + std::string(95, '-');
const char* const kSectionTitle = "DOKUMENTATION DER ROHEN SESSIONEINGABEN            ";
const char* const kSessionEquals = " =====================";
const char* const kColumns =
    " PKT.BEOB.    X-KOORDINATE   GEN_X   Y-KOORDINATE  GEN_Y    Z-KOORDINATE  GEN_Z";
const char* const kNewApproxTitle =
    " NEUE N" "\xC4" "HERUNGSKOORDINATEN F" "\xDC" "R EINIGE PUNKTE       ";
const char* const kNewApproxColumns =
    " PUNKT-NAME          X              Y               Z                  ";
const std::string kEquals71 = " " + std::string(70, '=');
const char* const kWrongPoint = " FALSCHER PKT. SESSION ";
const char* const kDiagonalText = "HAUPTDIAGONAL-ELEMENT I KOVARIANZMATRIX IST BEIM   ";
const char* const kDiagonalAxis[3] = {" -TEN PUNKT IM X-WERT NEGATIV", " -TEN PUNKT IM Y-WERT NEGATIV",
                                      " -TEN PUNKT IM Z-WERT NEGATIV"};

} // namespace

void writeSessionDataHead(ReportWriter& report) {
    writeSectionHead(report, kSectionTitle);
}

void writeSessionDataNumber(ReportWriter& report, int s) {
    static const RecordFormat blankThenText("(/,A)");
    static const RecordFormat textInteger("(A,I7)");
    static const RecordFormat text("(A)");
    report.write(blankThenText, {kSessionEquals});
    report.write(textInteger, {" SESSION-NR. ", s});
    report.write(text, {kSessionEquals});
    report.write(text, {kDashes80});
    report.write(text, {kColumns});
    report.write(text, {kDashes80});
}

void writeUnknownSessionPoint(ReportWriter& report, int s, const std::string& name) {
    static const RecordFormat wrongPoint("(A,I7,1X,A)");
    report.write(wrongPoint, {kWrongPoint, s, name});
}

// axis indexes kDiagonalAxis and must be 0, 1 or 2; the value itself is then passed to writeFree.
void writeNegativeVariance(ReportWriter& report, int j, int axis, double value) {
    static const RecordFormat diagonal("(A,I3,A)");
    report.write(diagonal, {kDiagonalText, j, kDiagonalAxis[axis]});
    report.writeFree(value);
}

// A dashed rule of 96 characters, wider than the 80-character column rule.
void writeReferencePointRule(ReportWriter& report) {
    static const RecordFormat text("(A)");
    report.write(text, {kDashes96});
}

void writeSessionPoint(ReportWriter& report, const std::string& name,
                       const std::array<double, 3>& observed, const std::array<double, 3>& sigma) {
    // Each axis shows the coordinate in 14 columns with four decimals and its standard deviation
    // in 9 columns with five decimals.
    static const RecordFormat pointLine("(1X,A11,F14.4,F9.5,F14.4,F9.5,F14.4,F9.5)");
    report.write(pointLine,
                 {name, observed[0], sigma[0], observed[1], sigma[1], observed[2], sigma[2]});
}

void writeNewApproximations(ReportWriter& report, const std::vector<NetworkPoint>& points,
                            int pointCount) {
    static const RecordFormat text("(A)");
    static const RecordFormat pointLine("(1X,A11,3F15.4)");
    writeSectionHead(report, kNewApproxTitle);
    report.write(text, {kNewApproxColumns});
    report.write(text, {kEquals71});
    // w runs from 1 to pointCount, so pointCount must not exceed points.size(). Only points with
    // approxMissing equal to 1 are listed; any other value is skipped.
    for (int w = 1; w <= pointCount; ++w) {
        const NetworkPoint& point = points[static_cast<std::size_t>(w - 1)];
        if (point.approxMissing == 1) report.write(pointLine, {point.name, point.x, point.y, point.z});
    }
}

} // namespace nexal
