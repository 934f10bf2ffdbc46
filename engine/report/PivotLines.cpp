/*
 * Writes one report line per recorded pivot event, with step, row, column and negated pivot, using
 * a format built once on the first call.
 */
#include "report/PivotLines.h"

#include "textio/RecordFormat.h"
#include "textio/ReportWriter.h"

namespace nexal {

void writePivotLines(ReportWriter& report, const PivotEvents& events) {
    static const RecordFormat kLine(
        "(5X,'INVERSIONSSCHRITT ',I3,5X,'PIVOTELEMENT ',I3,',',I3,5X,E20.10,5X,"
        "'MOEGL.SINGULARITAET')");
    for (const PivotEvent& event : events)
        report.write(kLine, {event.step, event.row, event.column, event.negatedPivot});
}

} // namespace nexal
