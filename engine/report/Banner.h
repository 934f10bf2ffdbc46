// The banner that opens every report: a framed box of asterisks with the
// program name in block letters, the title of the computation read from top
// to bottom ("3D-Ausgleichung von GPS-Sessions") and the version line.
#pragma once

#include "textio/ReportWriter.h"

namespace nexal {

// Ten lines, each ten blanks and a 52-character literal (62 characters).
void writeBanner(ReportWriter& report);

} // namespace nexal
