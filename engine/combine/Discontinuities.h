// The discontinuities of a multi-year combination: the SOLUTION/DISCONTINUITY
// block of a SINEX-style text, one line per segment of a station,
//
//   *CODE PT SOLN T _DATA_START_ __DATA_END__ M COMMENT
//    ABCD  A    1 P 00:000:00000 17:081:00000 - earthquake
//    ABCD  A    2 P 17:081:00000 00:000:00000 -
//
// site code, point code, solution number, type (P: a jump in position, V: a
// change of velocity), the segment's start and end (00:000:00000 open), the
// model letter and a comment. Fields are read as blank-separated words, not
// at fixed columns: the files in circulation shift the solution number by a
// column or two, and nothing else in a line is ambiguous. Lines starting with
// '*' are comments; every other block of the text is skipped.
//
// A station's P lines cut its history into position segments, its V lines
// into velocity segments; a change of velocity also starts a new position
// segment (each position segment then lies in one velocity segment). A
// segment begins at its line's start and lasts until the next segment of its
// type begins; an epoch before the first start belongs to the first segment.
// Refused, naming file, line and value: a type other than P or V, an epoch
// not of the form YY:DDD:SSSSS, an end not after the start, two segments of
// one station and type that overlap, one solution number given twice with
// different intervals, a block that is not closed, a text without the block.
#pragma once

#include "import/sinex/SinexModel.h"

#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace nexal::combine {

// A station of the combination: site code and point code (the weekly files'
// solution numbers do not separate stations; the segments here do).
struct SiteKey {
    std::string code;
    std::string point;
    bool operator==(const SiteKey&) const = default;
    auto operator<=>(const SiteKey&) const = default;
};

struct DiscontinuityLine {
    std::string solution;   // as written
    char type = 'P';        // 'P' or 'V'
    double start = NAN;     // decimal year, NaN: open
    double end = NAN;       // decimal year, NaN: open
    std::string comment;
    long line = 0;
};

struct StationDiscontinuities {
    std::vector<DiscontinuityLine> lines;   // as read, in file order
    std::vector<double> positionBreaks;     // ascending epochs at which a position segment begins
    std::vector<double> velocityBreaks;     // ascending epochs at which a velocity segment begins
};

struct Discontinuities {
    std::string file;   // for messages
    std::map<SiteKey, StationDiscontinuities> stations;

    // The 0-based position and velocity segment of the station at `epoch`
    // (decimal year): the number of breaks at or before it. A station without
    // lines has one segment of each.
    int positionSegment(const SiteKey& site, double epoch) const;
    int velocitySegment(const SiteKey& site, double epoch) const;
    // The solution number of the P line whose segment holds `epoch`, else
    // the segment's number from 1.
    std::string solutionLabel(const SiteKey& site, double epoch) const;
};

// Parses the text (`name` in messages). Throws sinex::SinexError.
Discontinuities parseDiscontinuities(std::string_view text, const std::string& name);

// Reads the file (plain or gzip-compressed, through the SINEX reader's
// decompression). Throws sinex::SinexError.
Discontinuities readDiscontinuities(const std::string& path);

} // namespace nexal::combine
