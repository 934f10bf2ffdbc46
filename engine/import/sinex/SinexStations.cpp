/*
 * Groups a parsed SINEX file's coordinate and velocity rows by station, rejects stations with
 * duplicate, missing or partial components, and picks each station's reference epoch. stationEpoch
 * relies on the rows that stationsOf has already checked.
 */
#include "SinexStations.h"

#include "SinexError.h"

#include <cmath>
#include <map>

namespace nexal::sinex {

std::string describe(const StationKey& k) {
    return k.code + " " + (k.point.empty() ? "-" : k.point) + " " + k.solution;
}

std::vector<StationRows> stationsOf(const SinexFile& f) {
    std::vector<StationRows> out;
    std::map<StationKey, std::size_t> where;
    for (std::size_t i = 0; i < f.size(); ++i) {
        const SinexParameter& p = f.estimate[i];
        const bool sta = p.type == "STAX" || p.type == "STAY" || p.type == "STAZ";
        const bool vel = p.type == "VELX" || p.type == "VELY" || p.type == "VELZ";
        if (!sta && !vel)
            continue;   // EOPs, satellite, bias, troposphere: integrated out
        // emplace keeps the first index it sees for a key, so stations stay in the order of their
        // first parameter; fresh is true only for a new station.
        auto [it, fresh] = where.emplace(p.station, out.size());
        if (fresh) {
            out.emplace_back();
            out.back().key = p.station;
            out.back().line = p.line;
        }
        StationRows& s = out[it->second];
        // The fourth letter picks the component: for "STAY", 'Y' - 'X' is 1, so the row goes to
        // pos[1].
        std::size_t* slot = (sta ? s.pos : s.vel) + (p.type[3] - 'X');
        if (*slot != kNoRow)
            throw sinexError(f.name, p.line,
                             "station " + describe(p.station) + " has a second " + p.type +
                                 " (the first at line " + std::to_string(f.estimate[*slot].line) + ")");
        *slot = i;
    }
    for (const StationRows& s : out) {
        for (int c = 0; c < 3; ++c)
            if (s.pos[c] == kNoRow)
                throw sinexError(f.name, s.line,
                                 "station " + describe(s.key) + " has no " +
                                     std::string("STA") + static_cast<char>('X' + c) +
                                     " estimate: all three coordinates are needed");
        // Each comparison adds 1 when a component is present, so vels counts 0 to 3.
        const int vels = (s.vel[0] != kNoRow) + (s.vel[1] != kNoRow) + (s.vel[2] != kNoRow);
        if (vels != 0 && vels != 3)
            throw sinexError(f.name, s.line,
                             "station " + describe(s.key) + " has " + std::to_string(vels) +
                                 " of the three velocity components");
    }
    return out;
}

// The reference epoch of a station's coordinates: its estimates', else the
// mean epoch of its data (SOLUTION/EPOCHS); NaN when the file gives neither.
double stationEpoch(const SinexFile& f, const StationRows& st) {
    // pos[0] is always set here because stationsOf throws for a station without STAX; only the
    // STAX epoch is consulted.
    const double t0 = f.estimate[st.pos[0]].epoch;
    if (!std::isnan(t0)) return t0;
    const auto it = f.meanEpoch.find(st.key);
    return it == f.meanEpoch.end() ? NAN : it->second;
}

} // namespace nexal::sinex
