// Weekly SINEX solutions generated in memory for the combination tests:
// stations with known positions, velocities, a jump and per-file Helmert
// offsets, with white noise of the published sigmas.
#pragma once

#include "import/sinex/SinexReader.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

namespace nexal::combine::test {

struct WeekStation {
    std::string code;
    std::array<double, 3> xyz;
    double sigma;   // of each coordinate (m), no correlations
};

// YY:DDD:SSSSS of a decimal year, to the second.
inline std::string sinexEpochText(double year) {
    const int y = static_cast<int>(std::floor(year));
    const double length = (y % 4 == 0) ? 366.0 : 365.0;
    const double days = (year - y) * length;
    const int doy = static_cast<int>(days) + 1;
    const int seconds = static_cast<int>(std::lround((days - (doy - 1)) * 86400.0));
    char text[40];
    std::snprintf(text, sizeof text, "%02d:%03d:%05d", y % 100, doy, std::min(seconds, 86399));
    return text;
}

// The epoch as the reader gets it back from its text.
inline double readBack(double year) {
    double epoch = NAN;
    sinex::parseSinexEpoch(sinexEpochText(year), epoch);
    return epoch;
}

// A weekly solution as SINEX text: estimates at `epoch`, a diagonal COVA.
inline std::string weeklySinex(const std::vector<WeekStation>& stations, double epoch) {
    const std::string t = sinexEpochText(epoch);
    std::string text = "%=SNX 2.02 TST " + t + " TST " + t + " " + t + " P 00000 2 S\n";
    char line[160];
    text += "+SOLUTION/EPOCHS\n";
    for (const WeekStation& s : stations) {
        std::snprintf(line, sizeof line, " %-4s  A    1 P %s %s %s\n", s.code.c_str(), t.c_str(), t.c_str(), t.c_str());
        text += line;
    }
    text += "-SOLUTION/EPOCHS\n+SOLUTION/ESTIMATE\n";
    std::size_t index = 0;
    for (const WeekStation& s : stations)
        for (int a = 0; a < 3; ++a) {
            std::snprintf(line, sizeof line, " %5zu STA%c   %-4s  A    1 %s m    2 %21.14E %11.5E\n",
                          ++index, 'X' + a, s.code.c_str(), t.c_str(), s.xyz[a], s.sigma);
            text += line;
        }
    text += "-SOLUTION/ESTIMATE\n+SOLUTION/MATRIX_ESTIMATE L COVA\n";
    index = 0;
    for (const WeekStation& s : stations)
        for (int a = 0; a < 3; ++a) {
            ++index;
            std::snprintf(line, sizeof line, " %5zu %5zu %21.14E\n", index, index, s.sigma * s.sigma);
            text += line;
        }
    return text + "-SOLUTION/MATRIX_ESTIMATE L COVA\n%ENDSNX\n";
}

// The generated truth: stations on several continents with velocities of a
// few centimetres a year, a jump at one of them, per-file Helmert offsets
// (centimetres, and millimetres of scale and rotation at the surface) and
// white noise of the published sigmas.
struct Series {
    std::vector<std::string> texts;
    std::vector<std::array<double, 3>> position, velocity;   // truth at t0
    std::array<double, 3> jump{};                            // of station 0 at kJumpEpoch
    double t0 = 2016.0;
};

constexpr double kJumpEpoch = 2016.5;
inline const char* const kDiscontinuityText =
    "+SOLUTION/DISCONTINUITY\n"
    " S000  A    1 P 00:000:00000 16:183:00000 - generated jump\n"
    " S000  A    2 P 16:183:00000 00:000:00000 -\n"
    "-SOLUTION/DISCONTINUITY\n";

// `noisyFiles`: files whose noise is kNoisyFactor times their published sigmas.
constexpr double kNoisyFactor = 3.0;
inline Series generate(unsigned seed, bool helmertOffsets, int stationCount = 8, int files = 40,
                       const std::vector<int>& noisyFiles = {}) {
    std::mt19937_64 random(seed);
    std::normal_distribution<double> normal(0.0, 1.0);
    Series s;
    const double radius = 6371000.0;
    for (int i = 0; i < stationCount; ++i) {
        const double lat = (-60.0 + 120.0 * i / stationCount + 7.0 * normal(random)) * M_PI / 180.0;
        const double lon = (360.0 * i / stationCount + 11.0 * normal(random)) * M_PI / 180.0;
        s.position.push_back({radius * std::cos(lat) * std::cos(lon), radius * std::cos(lat) * std::sin(lon),
                              radius * std::sin(lat)});
        s.velocity.push_back({0.02 * normal(random), 0.02 * normal(random), 0.02 * normal(random)});
    }
    s.jump = {0.031, -0.017, 0.024};
    for (int f = 0; f < files; ++f) {
        const double t = readBack(2014.0 + 5.0 * (f + 0.5) / files);
        std::array<double, 7> h{};
        if (helmertOffsets)
            for (int c = 0; c < 7; ++c) h[c] = (c < 3 ? 0.02 : 0.005) * normal(random);
        std::vector<WeekStation> week;
        for (int i = 0; i < stationCount; ++i) {
            char code[8];
            std::snprintf(code, sizeof code, "S%03d", i);
            const double sigma = 0.002 + 0.001 * (i % 3);
            std::array<double, 3> x;
            for (int a = 0; a < 3; ++a)
                x[a] = s.position[i][a] + s.velocity[i][a] * (t - s.t0) +
                       (i == 0 && t >= kJumpEpoch ? s.jump[a] : 0.0);
            const double X = x[0] / radius, Y = x[1] / radius, Z = x[2] / radius;
            const std::array<double, 3> offset = {h[0] + h[3] * X - h[5] * Z + h[6] * Y,
                                                  h[1] + h[3] * Y + h[4] * Z - h[6] * X,
                                                  h[2] + h[3] * Z - h[4] * Y + h[5] * X};
            const bool noisy = std::find(noisyFiles.begin(), noisyFiles.end(), f) != noisyFiles.end();
            for (int a = 0; a < 3; ++a) x[a] += offset[a] + (noisy ? kNoisyFactor : 1.0) * sigma * normal(random);
            week.push_back({code, x, sigma});
        }
        s.texts.push_back(weeklySinex(week, t));
    }
    return s;
}

} // namespace nexal::combine::test
