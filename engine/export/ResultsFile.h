// The results file: a run's OutputNetwork in a compact binary form, for the
// results window (which would otherwise read the GeoJSON, about 5 kB a point
// as text against some 200 bytes a point here) and for writing the other
// outputs again (run/WriteOutputEntry.cpp).
//
// Layout, version 3 (version 2 is the same with the azimuths of the ellipses
// in radians; version 1 is version 2 without the parts marked "v2"). Angles
// are degrees, as in the C entries (run/nexal.h), the CSV and the GeoJSON.
// Every integer and double is little-endian; doubles are IEEE 754 binary64
// bit for bit (NaN: no value, as in OutputNetwork); a "text" is a u32 byte
// count and the bytes as given (code-page bytes of the control file, no
// conversion); a "flag" is one byte, 0 or 1; "flags" are four bytes, the
// flags named and zero bytes after them.
//
//   header   8 bytes magic "NEXALRES", u32 version (3), u32 datum (0 connected,
//            1 free), flags model confirmed, i32 redundancy f,
//            doubles sigma0, s0, Omega, T, critical value of the global test,
//            u32 point count NP, u32 pair count, u32 session count,
//            text control file,
//            v2: flags map grid; when set: texts CRS (as the user named it),
//            CRS name (as PROJ names it), frame, double epoch (decimal
//            year), text operation (PROJ's name), double its accuracy (m)
//   point    text name, doubles X, Y, Z, flags datum point, rejected, MAX-DP,
//            i32 session count, accuracy prior, accuracy post,
//            doubles worst TPRIO, worst TPOST,
//            v2: flags grid; when set: doubles easting, northing, height
//            (the CRS's), latitude, longitude (degrees, the CRS's datum),
//            convergence (degrees), scale factor, 9 doubles Jacobian (row
//            by row), grid accuracy prior, grid accuracy post
//   pair     i32 from, i32 to (0-based point indices), flags baseline,
//            rejected, double distance, accuracy prior,
//            accuracy post, doubles sigma distance prior, post, TPRIO, TPOST,
//            v2: flags grid; when set: grid accuracy prior, post (of the
//            difference)
//   session  flags relative, u32 point count n, n × i32 point
//            (0-based, session order, the reference point of a relative
//            session last),
//            v2: doubles accuracy factor (the control file's), own sigma
//            (m, a posteriori), own accuracy factor (sigma / sigma0, as the
//            report prints it), u32 group count G, G groups
//   group    v2: i32 point (an absolute session's point, a baseline's end),
//            i32 from (a baseline's reference point; -1 in an absolute
//            session), flags controlled, rejected, gross error, doubles
//            TPRIO, TPOST (NaN when not controlled); when the gross error
//            flag is set: doubles GFX, GFY, GFZ (m), the same in N, E, H,
//            MAX-DP (m), i32 its point (0-based, -1: none)
//   accuracy 9 doubles: sigma X, Y, Z, sigma N, E, H, ellipse a, b and
//            azimuth (degrees from north, [0, 180); version 2: radians) —
//            analysis/RelativeAccuracy.h
//   grid accuracy  6 doubles: sigma easting, northing, height, ellipse a,
//            b and azimuth (degrees, grid bearing; version 2: radians) —
//            GridAccuracy, OutputNetwork.h
//
// A point holds every column of the point table (export/PointColumns.h;
// the geographic ones follow from X, Y, Z), so that the CSV written again
// from the file is the run's: a column added to the table whose value a
// point does not hold yet needs it here, in a new version.
//
// The file is the header, NP points, the pairs, the sessions, and nothing
// after. The pairs are those of analysis/RelativeAccuracy.h sessionPairs in
// its order, so that the writers find each pair where the run put it. The
// groups are the report's, in its order (session by session, group by group
// as the analysis lists them). Version 1 holds neither the map grid nor the
// sessions' analysis: a network read from it has no CRS and sessions without
// factors or groups, and outputs written again from it lack those columns.
// The writer writes version 3 only. The azimuths read from version 3 are
// the radians that print as the stored degrees (orientationRadians), so
// every output written again from the file prints what the run printed.
//
// Reading refuses what is not such a file, with an InputFailure
// (textio/RunFailure.h) naming the file, the byte offset, the item (point,
// pair or session, 1-based) and the value: another magic or version, a count
// larger than the bytes left could hold (nothing is allocated for it), a
// text running past the end, a flag other than 0 or 1, a point index outside
// the points or twice in a session (a group's point, reference point or
// MAX-DP point outside the points, a reference point in an absolute
// session), a grid record in a file without a map grid, non-finite
// coordinates, pairs that are not the sessions' pairs, bytes after the last
// session. Nothing is returned
// from a half-read file. Cost: one pass over the bytes, O(NP + pairs) memory
// beyond them.
#pragma once

#include "export/OutputNetwork.h"

#include <cstdint>
#include <filesystem>
#include <ostream>
#include <string>
#include <string_view>

namespace nexal {

inline constexpr std::string_view kResultsFileMagic{"NEXALRES", 8};
inline constexpr std::uint32_t kResultsFileVersion = 3;
inline constexpr std::uint32_t kOldestResultsFileVersion = 1;

void writeResultsFile(const OutputNetwork& network, std::ostream& out);

// `bytes` the whole file; `fileName` names it in messages.
OutputNetwork readResultsFile(std::string_view bytes, const std::string& fileName);

// The file at `path`; one that cannot be opened or read is an InputFailure
// with the system's reason.
OutputNetwork readResultsFile(const std::filesystem::path& path);

// The bytes of the file at `path`, read in one piece; InputFailure with the
// system's reason when it cannot be opened or read.
std::string readResultsFileBytes(const std::filesystem::path& path);

// What readResultsFileItems hands over, in file order: the header (the
// network without points, pairs and sessions, and their counts), then each
// point, pair and session. An item is valid during the call only. A false
// return stops the reading.
class ResultsFileItems {
public:
    virtual ~ResultsFileItems() = default;
    virtual bool header(const OutputNetwork& header, std::size_t points, std::size_t pairs,
                        std::size_t sessions) = 0;
    virtual bool point(std::size_t index, const OutputPoint& point) = 0;
    virtual bool pair(std::size_t index, const OutputPair& pair) = 0;
    virtual bool session(std::size_t index, const OutputSession& session) = 0;
};

// The file checked whole as readResultsFile checks it (the same failures,
// before the first item is handed over), then decoded a second time item by
// item into `items`, without the network: memory beyond the bytes is one
// item and 8 bytes a pair (the ends, for the check of the pairs against the
// sessions'), where readResultsFile holds the whole network (some 300 bytes
// a pair and 600 a point). Cost: two passes over the bytes. False when an
// item's call asked to stop.
bool readResultsFileItems(std::string_view bytes, const std::string& fileName, ResultsFileItems& items);

// True when `head` (the first bytes of a file) begins with the magic.
bool looksLikeResultsFile(std::string_view head);

}  // namespace nexal
