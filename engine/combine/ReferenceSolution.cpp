/*
 * Builds the datum's reference stations from a parsed SINEX file, and reads the list of station
 * codes that chooses them. referenceSolutionOf walks the file's station rows and keeps those whose
 * site code is in the list, or every station when the list is empty. For each it copies the three
 * position and three velocity estimates, then checks that their epochs agree and that each site
 * and point appears once. At the end it checks that every requested code was found.
 * parseStationList makes that code list in one pass over the bytes, counting lines for its
 * messages.
 */
#include "combine/ReferenceSolution.h"

#include "import/sinex/SinexError.h"
#include "import/sinex/SinexStations.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace nexal::combine {

using sinex::sinexError;

ReferenceSolution referenceSolutionOf(const sinex::SinexFile& f, const std::vector<std::string>& codes) {
    ReferenceSolution reference;
    reference.file = f.name;
    // An empty list keeps every station; otherwise each station costs one linear scan of `codes`.
    auto wanted = [&](const std::string& code) {
        return codes.empty() || std::find(codes.begin(), codes.end(), code) != codes.end();
    };
    for (const sinex::StationRows& s : sinex::stationsOf(f)) {
        if (!wanted(s.key.code))
            continue;
        if (!s.hasVelocity())
            throw sinexError(f.name, s.line,
                             "reference station " + sinex::describe(s.key) + " has no velocity (VELX..VELZ)");
        ReferenceStation station;
        station.line = s.line;
        // The epoch comes from the X row; the loop below refuses a Y or Z row that carries a
        // different epoch.
        station.epoch = f.estimate[s.pos[0]].epoch;
        for (int a = 0; a < 3; ++a) {
            station.position[a] = f.estimate[s.pos[a]].value;
            station.velocity[a] = f.estimate[s.vel[a]].value;
            if (f.estimate[s.pos[a]].epoch != station.epoch)
                throw sinexError(f.name, f.estimate[s.pos[a]].line,
                                 "the coordinates of reference station " + sinex::describe(s.key) +
                                     " have different reference epochs");
        }
        // Without an epoch, ReferenceStation::at has no point to move the position from.
        if (std::isnan(station.epoch))
            throw sinexError(f.name, s.line,
                             "reference station " + sinex::describe(s.key) + " has no REF_EPOCH");
        const SiteKey site{s.key.code, s.key.point};
        // The key holds only site code and point code, so a second solution number of the same
        // station lands on the same key and is refused; the message names the line of the entry
        // kept first.
        if (auto [it, fresh] = reference.stations.emplace(site, station); !fresh)
            throw sinexError(f.name, s.line,
                             "reference station " + site.code + " " + site.point +
                                 " is given with two solutions (the other on line " +
                                 std::to_string(it->second.line) + "); give the reference one each");
    }
    for (const std::string& code : codes) {
        // A code is satisfied by a kept station of any point code; a code listed twice is simply
        // checked twice.
        const bool found = std::any_of(reference.stations.begin(), reference.stations.end(),
                                       [&](const auto& entry) { return entry.first.code == code; });
        if (!found)
            throw sinexError(f.name, 0, "holds no reference station " + code);
    }
    // Reached only when `codes` is empty, because a non-empty list with no kept station already
    // threw in the loop above.
    if (reference.stations.empty())
        throw sinexError(f.name, 0, "holds no station with coordinates and velocities");
    return reference;
}

std::vector<std::string> parseStationList(std::string_view text, const std::string& name) {
    std::vector<std::string> codes;
    long line = 1;
    // `lineStart` marks a line's first byte; `comment` then holds for the rest of that line if
    // that byte is '*'. A '*' later in a line is part of a word.
    bool lineStart = true, comment = false;
    std::string word;
    const auto endWord = [&] {
        if (!word.empty())
            codes.push_back(std::move(word));
        word.clear();
    };
    for (const char c : text) {
        if (c == '\n') {
            endWord();
            // A line end also closes the current word, so a code never runs across lines; `line`
            // counts from 1 for messages.
            ++line;
            lineStart = true;
            comment = false;
            continue;
        }
        if (lineStart)
            comment = c == '*';
        lineStart = false;
        if (comment)
            continue;
        // Carriage returns count as separators, so lists with CRLF line ends read the same.
        if (c == ' ' || c == '\t' || c == '\r') {
            endWord();
            continue;
        }
        const unsigned char u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7f || c == ',' || c == '"' || c == '\'') {
            char shown[8];
            // The refused byte is shown in hex. Bytes at or above 0x80 are not refused and go into
            // the word.
            std::snprintf(shown, sizeof shown, "0x%02x", u);
            throw sinexError(name, line, std::string("byte ") + shown + " belongs to no station code");
        }
        word += c;
    }
    // Closes the last word when the text does not end in a line end.
    endWord();
    // An empty list is refused here, so a list file can never reach referenceSolutionOf as "every
    // station".
    if (codes.empty())
        throw sinexError(name, 0, "names no reference station");
    return codes;
}

} // namespace nexal::combine
