#include "textio/SectionHead.h"

#include <string>

namespace nexal {

void writeSectionHead(ReportWriter& report, std::string_view title) {
    static const RecordFormat pageMarkText("('1',A)");
    static const RecordFormat blankText("(1X,A)");
    static const std::string dashes51(51, '-');
    static const std::string dashes50Blank = std::string(50, '-') + " ";
    report.write(pageMarkText, {dashes51});
    report.write(blankText, {title});
    report.write(blankText, {dashes50Blank});
}

} // namespace nexal
