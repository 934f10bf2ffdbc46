// The stations of a SINEX solution: which rows of SOLUTION/ESTIMATE hold each
// station's coordinates (STAX, STAY, STAZ) and velocities (VELX, VELY, VELZ),
// shared by the importer and the multi-year combination.
#pragma once

#include "SinexModel.h"

#include <cstddef>
#include <string>
#include <vector>

namespace nexal::sinex {

inline constexpr std::size_t kNoRow = static_cast<std::size_t>(-1);

// The parameters of one station in a file (0-based rows of the estimate).
struct StationRows {
    StationKey key;
    std::size_t pos[3] = {kNoRow, kNoRow, kNoRow};
    std::size_t vel[3] = {kNoRow, kNoRow, kNoRow};
    long line = 0;   // of its first parameter
    bool hasVelocity() const { return vel[0] != kNoRow; }
};

// "CODE POINT SOLUTION" ("-" for a blank point code), for messages.
std::string describe(const StationKey& k);

// The stations in the order of their first parameter. Throws SinexError
// (file, line) for a parameter given twice, a station without all three
// coordinates, or with one or two of the three velocity components.
std::vector<StationRows> stationsOf(const SinexFile& f);

// The reference epoch of a station's coordinates: its estimates', else the
// mean epoch of its data (SOLUTION/EPOCHS); NaN when the file gives neither.
double stationEpoch(const SinexFile& f, const StationRows& st);

} // namespace nexal::sinex
