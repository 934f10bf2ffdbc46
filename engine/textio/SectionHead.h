// The head that opens most report sections: the page mark directly followed
// by 51 dashes, the section's 51-character title after a blank, and a line
// of 50 dashes and a blank:
//   ('1',A)  "---------------------------------------------------"
//   (1X,A)   title
//   (1X,A)   "-------------------------------------------------- "
#pragma once

#include "textio/ReportWriter.h"

#include <string_view>

namespace nexal {

void writeSectionHead(ReportWriter& report, std::string_view title);

} // namespace nexal
