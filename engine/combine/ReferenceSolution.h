// The reference solution of a combination's datum: positions and velocities
// of reference stations from a SINEX file (STAX..STAZ with VELX..VELZ at
// their REF_EPOCH), against which the combination is held by minimum
// constraints (Combination.h).
//
// A station of the file with more than one solution number is refused: which
// of its segments the combination's segment continues cannot be told from
// the estimates alone. Reference stations without velocities are refused too.
#pragma once

#include "combine/Discontinuities.h"
#include "import/sinex/SinexModel.h"

#include <array>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace nexal::combine {

struct ReferenceStation {
    std::array<double, 3> position{};   // X, Y, Z (m) at `epoch`
    std::array<double, 3> velocity{};   // m/y
    double epoch = NAN;                 // decimal year
    long line = 0;

    // X, Y, Z at epoch t: position + velocity (t - epoch).
    std::array<double, 3> at(double t) const {
        return {position[0] + velocity[0] * (t - epoch), position[1] + velocity[1] * (t - epoch),
                position[2] + velocity[2] * (t - epoch)};
    }
};

struct ReferenceSolution {
    std::string file;
    std::map<SiteKey, ReferenceStation> stations;
};

// The stations of `f` whose site code is in `codes` (empty: every station).
// Throws sinex::SinexError naming the file and line: a station without
// velocities or epoch, a station given with two solutions, a named code the
// file does not hold.
ReferenceSolution referenceSolutionOf(const sinex::SinexFile& f, const std::vector<std::string>& codes);

// A list of reference stations (--reference-stations FILE): site codes
// separated by blanks, tabs or line ends; a line starting with '*' is a
// comment. `name` is the file's, for messages. Throws sinex::SinexError
// naming the file (and the line) when the list names no station or holds a
// byte that no code holds (a control character, a comma, a quote).
std::vector<std::string> parseStationList(std::string_view text, const std::string& name);

} // namespace nexal::combine
