// Helpers of the SINEX import tests: running the importer through its C
// entry and reading a written input set back (an independent reader of the
// control, coordinate and covariance files, in free format as nexal reads
// them).
#pragma once

#include "run/nexal.h"

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace nexal::test {

struct ImportRun {
    int code = -1;
    std::string message;
};

inline ImportRun importSinex(const std::vector<std::string>& words) {
    std::vector<const char*> argv;
    for (const std::string& w : words)
        argv.push_back(w.c_str());
    std::vector<char> message(1 << 16, '\0');
    ImportRun run;
    run.code = NEXALImportSinex(static_cast<int>(argv.size()), argv.data(), message.data(),
                                static_cast<int>(message.size()));
    run.message = message.data();
    return run;
}

struct ReadSession {
    int points = 0;
    int type = 0;
    double factor = 0.0;
    std::vector<std::string> names;
    std::vector<double> x;      // 3 per point
    std::vector<double> cov;    // (3n)^2 after the scale
    double scale = 0.0;
};

struct ReadSet {
    std::vector<std::string> names;
    std::vector<double> approx;
    std::vector<int> datum;
    std::vector<ReadSession> sessions;
};

inline ReadSet readInputSet(const std::filesystem::path& dir) {
    ReadSet set;
    std::ifstream in(dir / "NET.EIN");
    int np = 0, ns = 0;
    in >> np >> ns;
    std::string line;
    std::getline(in, line);
    for (int i = 0; i < np; ++i) {
        std::getline(in, line);
        set.names.push_back(line.substr(0, 11));
        std::istringstream rest(line.substr(11));
        double x, y, z;
        int flag;
        rest >> x >> y >> z >> flag;
        set.approx.insert(set.approx.end(), {x, y, z});
        set.datum.push_back(flag);
    }
    for (int s = 0; s < ns; ++s) {
        ReadSession r;
        std::string koo, kov;
        in >> r.points >> r.type >> r.factor >> koo >> kov;
        std::ifstream k(dir / koo);
        while (std::getline(k, line)) {
            if (line.empty())
                continue;
            r.names.push_back(line.substr(0, 11));
            std::istringstream rest(line.substr(11));
            double v;
            while (rest >> v)
                r.x.push_back(v);
        }
        std::ifstream c(dir / kov);
        c >> r.scale;
        double v;
        while (c >> v)
            r.cov.push_back(v);
        set.sessions.push_back(r);
    }
    return set;
}

// Largest |a - b| relative to the largest |b|.
inline double relativeDifference(const std::vector<double>& a, const std::vector<double>& b) {
    double diff = 0.0, scale = 0.0;
    for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) {
        diff = std::max(diff, std::abs(a[i] - b[i]));
        scale = std::max(scale, std::abs(b[i]));
    }
    return a.size() == b.size() ? diff / scale : 1e300;
}

} // namespace nexal::test
