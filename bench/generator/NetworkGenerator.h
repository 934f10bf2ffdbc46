// Synthetic GPS session networks for tests and benchmarks.
//
// generateNetwork writes a complete input set of the adjustment into one
// folder: the control file NET.EIN, one coordinate file Snnnnn.KOO and one
// covariance file Snnnnn.KOV per session, and TRUTH.txt with the true
// coordinates, the session make-up and the gross errors that were added.
//
// Everything is drawn from one seed through the generator's own PRNG
// (xoshiro256** seeded by splitmix64, normal deviates by Box-Muller), so the
// files are identical byte for byte on every machine with IEEE doubles and the
// same libm, whatever the standard library's <random> distributions do.
#pragma once

#include <cstdint>
#include <string>

namespace nexal::bench {

struct GeneratorOptions {
    std::string outputFolder;
    int pointCount = 0;           // NP network points
    int sessionCount = 0;         // NS sessions
    std::uint64_t seed = 1;
    int minSessionSize = 3;       // points per session, drawn uniformly in min..max
    int maxSessionSize = 50;      // at most 50: the engine's per-session capacity
    double relativeShare = 0.3;   // share of relative sessions in a connected network
    bool freeNetwork = false;     // all sessions relative, datum by translation conditions
    double datumShare = 0.8;      // share of datum points (flag 0) in a free network
    int grossErrorCount = 0;
    double grossErrorSize = 0.05;     // metres, length of each gross-error vector
    int missingApproxCount = 0;       // points written as 0 0 0 in the control file
    double covarianceScale = 1.0;     // S on the first line of every .KOV
    double noiseFactor = 1.0;         // actual noise sigma / stated sigma
    double centerLatitude = 48.78;    // degrees
    double centerLongitude = 9.18;    // degrees
    double radiusKm = 60.0;           // the points lie in a disc of this radius
    bool localCartesian = false;      // X north, Y east, Z height, r below 6,300,000 m
};

struct GeneratorSummary {
    int absoluteSessions = 0;
    int relativeSessions = 0;
    long observationCount = 0;    // 3n per absolute, 3n - 3 per relative session
    long unknownCount = 0;        // 3 NP
    int repairedCoverage = 0;     // points added to a session so that each has two
    int repairedConnections = 0;  // points added to join separate parts of the network
};

// Writes the input set; returns false and sets `error` when the options
// cannot be met (e.g. too few session slots to observe every point twice).
bool generateNetwork(const GeneratorOptions& options, GeneratorSummary& summary,
                     std::string& error);

} // namespace nexal::bench
