/*
 * Writes the seven-line gross-error block of one rejected point or baseline from a
 * GrossErrorRecord. Three lines show the gross error in X, Y and Z beside its local component.
 * Then comes the MAX-DP line with the point name, followed by three lines of displacement beside
 * its local component. The relative flag only moves the block to the right and changes the labels
 * and spacing; the values are the same.
 */
#include "report/GrossErrorWriter.h"

#include "textio/RecordFormat.h"
#include "textio/ReportWriter.h"

#include <cstddef>
#include <string_view>

namespace nexal {

namespace {

// Labels of the absolute and the relative layout.
const char* const kAbsoluteGross[3] = {" GFX = ", " GFY = ", " GFZ = "};
const char* const kRelativeGross[3] = {"  GFX= ", "  GFY= ", "  GFZ= "};
const char* const kAbsoluteShift[3] = {"DPX = ", "DPY = ", "DPZ = "};
const char* const kRelativeShift[3] = {"DPX= ", "DPY= ", "DPZ= "};
const char* const kMaximum = "MAX-DP  = ";
const char* const kAtPoint = "->BEI PKT.";

}  // namespace

void writeGrossErrorBlock(ReportWriter& report, bool relative, const GrossErrorRecord& record) {
    static const RecordFormat absoluteValue("(28X,A,F7.4,8X,F7.4)");
    static const RecordFormat absoluteMaximum("(25X,A,F7.4,1X,A,1X,A)");
    static const RecordFormat absoluteShift("(29X,A,F7.4,8X,F7.4)");
    static const RecordFormat relativeValue("(45X,A,F7.4,2X,F7.4)");
    static const RecordFormat relativeMaximum("(42X,A,F7.4,1X,A,1X,A)");
    static const RecordFormat relativeShift("(47X,A,F7.4,2X,F7.4)");

    // (N, E, H); east goes on the X line, north on the Y line, height on Z.
    const auto& grossError = record.grossError;
    const auto& gross = record.grossErrorLocal;
    const auto& effect = record.effect;
    const auto& d = effect.components;
    const auto& shift = record.effectLocal;
    const std::string_view pointName = record.pointName;
    // Maps each output line to a local index: line X (c = 0) shows E (index 1), line Y shows N
    // (index 0) and line Z shows H (index 2).
    const std::size_t localOfLine[3] = {1, 0, 2};

    const RecordFormat& valueLine = relative ? relativeValue : absoluteValue;
    const RecordFormat& maximumLine = relative ? relativeMaximum : absoluteMaximum;
    const RecordFormat& shiftLine = relative ? relativeShift : absoluteShift;
    const char* const* grossLabels = relative ? kRelativeGross : kAbsoluteGross;
    const char* const* shiftLabels = relative ? kRelativeShift : kAbsoluteShift;
    for (std::size_t c = 0; c < 3; ++c)
        report.write(valueLine, {grossLabels[c], grossError[c], gross[localOfLine[c]]});
    // The name of the point with the largest displacement goes last, after the label ->BEI PKT.
    report.write(maximumLine, {kMaximum, effect.maxDisplacement, kAtPoint, pointName});
    for (std::size_t c = 0; c < 3; ++c)
        report.write(shiftLine, {shiftLabels[c], d[c], shift[localOfLine[c]]});
}

}  // namespace nexal
