/*
 * Reads the SOLUTION/DISCONTINUITY block of a SINEX-style text into per-station lists of position
 * (P) and velocity (V) segments, and answers which segment an epoch falls in. parseDiscontinuities
 * checks each line and rejects repeated solutions. Afterwards, for each station it sorts each
 * type's segments, rejects overlaps and keeps the starts after the first as breaks. The position
 * breaks also hold the velocity breaks, so positionSegment and velocitySegment are both searches
 * over sorted break lists, and solutionLabel names the segment by its solution column.
 */
#include "combine/Discontinuities.h"

#include "import/sinex/SinexError.h"
#include "import/sinex/SinexReader.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <sstream>

namespace nexal::combine {

using sinex::sinexError;

namespace {

constexpr std::string_view kBlock = "SOLUTION/DISCONTINUITY";

std::string quoted(std::string_view text) { return "\"" + std::string(text) + "\""; }

// Open ends as infinities, for the ordering of segments.
double startOf(const DiscontinuityLine& d) {
    // A NaN epoch is taken as an open end, so an open start sorts first and an open end never
    // closes.
    return std::isnan(d.start) ? -std::numeric_limits<double>::infinity() : d.start;
}
double endOf(const DiscontinuityLine& d) {
    return std::isnan(d.end) ? std::numeric_limits<double>::infinity() : d.end;
}

// The breaks of one type: the starts of its segments after the first, once
// the segments are known not to overlap.
std::vector<double> breaksOf(std::vector<DiscontinuityLine> lines, const std::string& file,
                             const SiteKey& site) {
    // The lines come by value, so this sort leaves station.lines in file order.
    std::sort(lines.begin(), lines.end(),
              [](const auto& a, const auto& b) { return startOf(a) < startOf(b); });
    std::vector<double> breaks;
    for (std::size_t i = 1; i < lines.size(); ++i) {
        // Starts are sorted and each end lies after its start, so comparing each segment with the
        // one before is enough; a NaN start after the first is an open start and overlaps it.
        // Touching segments pass: one ending at 2005.3 and the next starting at 2005.3 give the
        // break 2005.3.
        if (startOf(lines[i]) < endOf(lines[i - 1]) || std::isnan(lines[i].start))
            throw sinexError(file, lines[i].line,
                             "segment " + lines[i].solution + " of " + site.code + " " + site.point +
                                 " overlaps segment " + lines[i - 1].solution + " (line " +
                                 std::to_string(lines[i - 1].line) + ")");
        breaks.push_back(lines[i].start);
    }
    return breaks;
}

int segmentOf(const std::vector<double>& breaks, double epoch) {
    // Counts the breaks at or before the epoch: with breaks {2005.3, 2010.0}, epoch 2004 gives 0,
    // 2005.3 gives 1 (a break belongs to the later segment) and 2012 gives 2.
    return static_cast<int>(std::upper_bound(breaks.begin(), breaks.end(), epoch) - breaks.begin());
}

} // namespace

int Discontinuities::positionSegment(const SiteKey& site, double epoch) const {
    const auto it = stations.find(site);
    // A station with no lines is a single segment, 0.
    return it == stations.end() ? 0 : segmentOf(it->second.positionBreaks, epoch);
}

int Discontinuities::velocitySegment(const SiteKey& site, double epoch) const {
    const auto it = stations.find(site);
    return it == stations.end() ? 0 : segmentOf(it->second.velocityBreaks, epoch);
}

std::string Discontinuities::solutionLabel(const SiteKey& site, double epoch) const {
    const auto it = stations.find(site);
    if (it != stations.end())
        for (const DiscontinuityLine& d : it->second.lines)
            if (d.type == 'P' && startOf(d) <= epoch && epoch < endOf(d))
                return d.solution;
    // When no P line covers the epoch, or the station is absent, the label is the 1-based segment
    // number: "1" for an unlisted station.
    return std::to_string(positionSegment(site, epoch) + 1);
}

Discontinuities parseDiscontinuities(std::string_view text, const std::string& name) {
    Discontinuities result;
    result.file = name;
    bool inBlock = false, seen = false;
    long lineNumber = 0;
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t stop = text.find('\n', at);
        if (stop == std::string_view::npos)
            stop = text.size();
        std::string_view line = text.substr(at, stop - at);
        at = stop + 1;
        ++lineNumber;
        // Drops the carriage return of CRLF line endings.
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        if (line.empty() || line[0] == '*')
            continue;
        // Only this block's markers change the state; the '+' and '-' lines of other blocks are
        // skipped, inside ours or not.
        if (line[0] == '+' || line[0] == '-') {
            const bool ours = line.substr(1, kBlock.size()) == kBlock;
            if (line[0] == '+' && ours) {
                if (inBlock)
                    throw sinexError(name, lineNumber, "block " + std::string(kBlock) + " opened twice");
                inBlock = seen = true;
            } else if (line[0] == '-' && ours) {
                if (!inBlock)
                    throw sinexError(name, lineNumber, "end of a block that was not opened");
                inBlock = false;
            }
            continue;
        }
        // Lines outside the block, or not starting with a blank, are ignored.
        if (!inBlock || line[0] != ' ')
            continue;
        std::istringstream words{std::string(line)};
        SiteKey site;
        DiscontinuityLine d;
        std::string type, start, end, model;
        if (!(words >> site.code >> site.point >> d.solution >> type >> start >> end))
            throw sinexError(name, lineNumber,
                             "a discontinuity needs code, point, solution, type, start and end: " +
                                 quoted(line));
        // The model word is optional and read only to be skipped; the rest of the line, without
        // its leading blanks, becomes the comment.
        words >> model;
        std::getline(words >> std::ws, d.comment);
        if (type != "P" && type != "V")
            throw sinexError(name, lineNumber, "type " + quoted(type) + " is neither P nor V");
        d.type = type[0];
        if (!sinex::parseSinexEpoch(start, d.start))
            throw sinexError(name, lineNumber, "start " + quoted(start) + " is not of the form YY:DDD:SSSSS");
        if (!sinex::parseSinexEpoch(end, d.end))
            throw sinexError(name, lineNumber, "end " + quoted(end) + " is not of the form YY:DDD:SSSSS");
        // Only when both bounds are given must the end lie strictly after the start; an open bound
        // skips this.
        if (!std::isnan(d.start) && !std::isnan(d.end) && d.end <= d.start)
            throw sinexError(name, lineNumber, "end " + quoted(end) + " is not after start " + quoted(start));
        d.line = lineNumber;
        StationDiscontinuities& station = result.stations[site];
        // A solution may appear once as P and once as V, but never twice with the same type.
        for (const DiscontinuityLine& other : station.lines)
            if (other.type == d.type && other.solution == d.solution)
                throw sinexError(name, lineNumber,
                                 "solution " + d.solution + " of " + site.code + " " + site.point +
                                     " (" + type + ") is given again; first on line " +
                                     std::to_string(other.line));
        station.lines.push_back(std::move(d));
    }
    if (inBlock)
        throw sinexError(name, lineNumber, "block " + std::string(kBlock) + " is not closed");
    if (!seen)
        throw sinexError(name, 0, "holds no " + std::string(kBlock) + " block");
    for (auto& [site, station] : result.stations) {
        std::vector<DiscontinuityLine> positions, velocities;
        for (const DiscontinuityLine& d : station.lines)
            (d.type == 'P' ? positions : velocities).push_back(d);
        const std::vector<double> p = breaksOf(positions, name, site);
        station.velocityBreaks = breaksOf(velocities, name, site);
        // A change of velocity starts a new position segment too.
        std::vector<double> all = p;
        all.insert(all.end(), station.velocityBreaks.begin(), station.velocityBreaks.end());
        // Merged, sorted and deduplicated: P breaks {2005.3} and V breaks {2005.3, 2010.0} give
        // the position breaks {2005.3, 2010.0}.
        std::sort(all.begin(), all.end());
        all.erase(std::unique(all.begin(), all.end()), all.end());
        station.positionBreaks = std::move(all);
    }
    return result;
}

Discontinuities readDiscontinuities(const std::string& path) {
    return parseDiscontinuities(sinex::readSinexText(path), path);
}

} // namespace nexal::combine
