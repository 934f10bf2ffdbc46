// First pass over the control file: how many network points and sessions it
// describes, so that every table of the run can be sized once.
#pragma once

#include "crs/CrsTransform.h"
#include "solve/SolverBackend.h"
#include "textio/FreeFormatReader.h"

#include <optional>
#include <string>
#include <vector>

namespace nexal {

struct ControlPrescan {
    int pointCount = 0;                // NP
    std::vector<int> sessionPointCounts;  // n of each of the NS sessions
};

// Reads NP and NS, skips the NP point lines, reads each session's group of
// three values (n, type, factor) and skips its two path lines; then rewinds
// the reader. Fails (InputFailure) like any reading when the file ends early
// or a value is not a number of its kind; a negative session count stops the
// run (RunStop) since nothing can be sized for it, and so does a point
// count whose storage for `solver` no machine could hold.
ControlPrescan prescanControlFile(FreeFormatReader& control,
                                  SolverKind solver = SolverKind::Dense);

// The lines of a session's first reading (n, type, accuracy factor): the
// reading starts on line `first` (lines without values may come first) and
// ends on line `last` (1-based).
struct SessionHeaderLines {
    int first = 0;
    int last = 0;
};

// What the control file names, as far as the walk of the pre-scan gets (on
// a copy of the reader, without failing: the pre-scan proper reports any
// fault): the network point names (11 characters, blank-padded), the
// session file paths and the lines of each session's first reading.
struct ControlOutline {
    std::vector<std::string> pointNames;
    std::vector<std::string> sessionFiles;
    std::vector<SessionHeaderLines> sessionHeaders;
    bool complete = false;  // the walk reached the end of the last session
};
ControlOutline outlineControlFile(const FreeFormatReader& control);

// The coordinate-file and covariance-file paths the control file names, as
// far as the walk of the pre-scan gets (on a copy of the reader, without
// failing: the pre-scan proper reports any fault). The driver uses them to
// refuse a report that would replace a session file before it is read.
std::vector<std::string> namedSessionFiles(const FreeFormatReader& control);

// The geographic extent (degrees) of the network points' approximate
// coordinates in the control file, when every point line gives
// Earth-centred ones (as far as the walk gets, on a copy of the reader);
// nothing when a point takes its coordinates from the sessions, lies in a
// local system or a line cannot be read (the pre-scan proper reports that).
// Cost: one pass over the point lines.
std::optional<crs::Area> approximateExtent(const FreeFormatReader& control);

} // namespace nexal
