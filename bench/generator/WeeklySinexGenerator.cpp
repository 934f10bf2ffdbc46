// nexal-sinexgen: a series of weekly SINEX solutions of one regional network,
// for the import and adjustment benchmark and the tests.
//
//   nexal-sinexgen --out DIR --weeks W --stations N [--seed S] [--first-week G]
//
// Writes DIR/wGGGG.snx for the GPS weeks G .. G + W - 1 (SINEX 2.02:
// SOLUTION/ESTIMATE with STAX/STAY/STAZ at mid-week, SOLUTION/MATRIX_ESTIMATE
// COVA, the full covariance of all stations), DIR/names.txt (the rename
// table of nexal-sinex that joins a renamed station's two codes) and
// DIR/TRUTH.txt (what was done). Everything is drawn from the seed, so a seed
// gives the same files byte for byte.
//
// The network: N stations on a cap of about 800 km radius, heights 50-1500 m,
// at rest (the coordinates are those of one epoch). A station misses a week
// with probability 0.03. Each week's covariance is that of a
// minimum-constraint network solution:
//   C = blockdiag(R_k diag(sN^2, sE^2, sU^2) R_k^T) + H diag(h^2) H^T,
// the station noise in the local north-east-up frame (sN, sE 1-2 mm,
// sU 3-6 mm, R_k the rotation to X, Y, Z, the week's quality a factor
// 0.8-1.3), and the common mode of the frame: H the 7 Helmert columns
// (translations 1 mm, rotations 1 mm at the surface, scale 0.15 ppb), so
// that every station is correlated with every other. The estimates are the
// truth plus a draw of that covariance.
//
// Events, for the importer to meet (with N >= 4 and W >= 4): station 2 is
// renamed (a new code from the middle week on; names.txt maps both codes to
// one point); station 3 has a discontinuity of 12 mm in its height from the
// second half on, with SOLN 2; the second file writes the upper triangle of
// the matrix, the third is gzip-compressed (wGGGG.snx.gz).
#include "GeneratorRandom.h"

#include <zlib.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using nexal::bench::Random;
namespace fs = std::filesystem;

constexpr double kPi = 3.14159265358979323846;
constexpr double kA = 6378137.0;                // GRS80
constexpr double kE2 = 0.00669438002290;
constexpr double kCentreLatitude = 50.0;        // degrees
constexpr double kCentreLongitude = 10.0;
constexpr double kCapRadius = 800e3;            // metres
constexpr double kMissingWeek = 0.03;
constexpr double kJump = 0.012;                 // metres, up, of the discontinuity
constexpr double kTranslationSigma = 0.001;     // metres
constexpr double kRotationSigma = 0.001 / kA;   // radians: 1 mm at the surface
constexpr double kScaleSigma = 0.15e-9;
constexpr int kRenamed = 1;                     // station indices (from 0)
constexpr int kDiscontinuity = 2;

enum Stream : std::uint64_t { Geometry = 11, Weeks, Quality, Noise };

struct Station {
    std::array<double, 3> xyz{};
    std::array<double, 9> rotation{};  // columns: north, east, up in X, Y, Z
    std::array<double, 3> sigma{};     // north, east, up (metres)
};

std::vector<Station> makeStations(int count, std::uint64_t seed) {
    Random random(seed, Geometry);
    std::vector<Station> stations(static_cast<std::size_t>(count));
    for (Station& s : stations) {
        // uniform on the cap: distance by sqrt, azimuth uniform
        const double distance = kCapRadius * std::sqrt(random.uniform());
        const double azimuth = 2.0 * kPi * random.uniform();
        const double lat = kCentreLatitude * kPi / 180.0 + distance * std::cos(azimuth) / kA;
        const double lon = kCentreLongitude * kPi / 180.0 +
                           distance * std::sin(azimuth) / (kA * std::cos(lat));
        const double h = random.uniform(50.0, 1500.0);
        const double sl = std::sin(lat), cl = std::cos(lat), so = std::sin(lon), co = std::cos(lon);
        const double n = kA / std::sqrt(1.0 - kE2 * sl * sl);
        s.xyz = {(n + h) * cl * co, (n + h) * cl * so, (n * (1.0 - kE2) + h) * sl};
        s.rotation = {-sl * co, -sl * so, cl, -so, co, 0.0, cl * co, cl * so, sl};
        const double horizontal = random.uniform(0.001, 0.002);
        s.sigma = {horizontal, horizontal * random.uniform(0.9, 1.1), random.uniform(0.003, 0.006)};
    }
    return stations;
}

// The 7 Helmert columns of station s (row c = X, Y, Z), scaled by their sigmas.
std::array<double, 7> helmertRow(const Station& s, int c) {
    const auto& x = s.xyz;
    std::array<double, 7> row{};
    row[static_cast<std::size_t>(c)] = kTranslationSigma;
    // rotation about X, Y, Z: d = w x r
    const std::array<std::array<double, 3>, 3> cross = {{{0.0, -x[2], x[1]},    // dX
                                                         {x[2], 0.0, -x[0]},    // dY
                                                         {-x[1], x[0], 0.0}}};  // dZ
    for (int a = 0; a < 3; ++a)
        row[static_cast<std::size_t>(3 + a)] = cross[static_cast<std::size_t>(c)][static_cast<std::size_t>(a)] * kRotationSigma;
    row[6] = x[static_cast<std::size_t>(c)] * kScaleSigma;
    return row;
}

std::string code(int station, bool renamed) {
    char text[8];
    std::snprintf(text, sizeof text, "%c%03d", renamed ? 'R' : 'S', station % 1000);
    return text;
}

// "YY:DDD:SSSSS" of the day `offset` of GPS week `week`.
std::string sinexEpoch(int week, int offset, int seconds) {
    // days from 1980-01-06 (GPS week 0) to the day, then civil date
    long days = 7L * week + offset + 3657;  // 3657 = days from 1970-01-01 to 1980-01-06
    // civil from days (H. Hinnant's algorithm)
    days += 719468;
    const long era = (days >= 0 ? days : days - 146096) / 146097;
    const long doe = days - era * 146097;
    const long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    long year = yoe + era * 400;
    const long doy0 = doe - (365 * yoe + yoe / 4 - yoe / 100);  // from March 1
    const long mp = (5 * doy0 + 2) / 153;
    const long month = mp < 10 ? mp + 3 : mp - 9;
    if (month <= 2) ++year;
    static const int kBefore[12] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};
    const long day = doy0 - (153 * mp + 2) / 5 + 1;
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    const long doy = kBefore[month - 1] + day + (leap && month > 2 ? 1 : 0);
    char text[48];
    std::snprintf(text, sizeof text, "%02ld:%03ld:%05d", year % 100, doy, seconds);
    return text;
}

class Output {
public:
    Output(const fs::path& path, bool gzip) : gzip_(gzip) {
        if (gzip_)
            gz_ = gzopen(path.c_str(), "wb6");
        else
            file_ = std::fopen(path.c_str(), "wb");
        if (gz_ == nullptr && file_ == nullptr) {
            std::fprintf(stderr, "nexal-sinexgen: cannot write %s\n", path.c_str());
            std::exit(1);
        }
        buffer_.reserve(1 << 20);
    }
    ~Output() {
        flush();
        if (gzip_)
            gzclose(gz_);
        else
            std::fclose(file_);
    }
    void add(const char* text) {
        buffer_ += text;
        if (buffer_.size() >= (1 << 20)) flush();
    }

private:
    void flush() {
        if (buffer_.empty()) return;
        if (gzip_)
            gzwrite(gz_, buffer_.data(), static_cast<unsigned>(buffer_.size()));
        else
            std::fwrite(buffer_.data(), 1, buffer_.size(), file_);
        buffer_.clear();
    }
    bool gzip_;
    gzFile gz_ = nullptr;
    std::FILE* file_ = nullptr;
    std::string buffer_;
};

struct Options {
    std::string out;
    int weeks = 0;
    int stations = 0;
    std::uint64_t seed = 1;
    int firstWeek = 2200;
};

void writeWeek(const Options& o, const std::vector<Station>& stations, int w) {
    const int week = o.firstWeek + w;
    const bool secondHalf = w >= o.weeks / 2;
    Random present(o.seed ^ static_cast<std::uint64_t>(week) << 20, Weeks);
    Random quality(o.seed ^ static_cast<std::uint64_t>(week) << 20, Quality);
    Random noise(o.seed ^ static_cast<std::uint64_t>(week) << 20, Noise);
    std::vector<int> held;
    for (int s = 0; s < o.stations; ++s)
        if (s <= kDiscontinuity || present.uniform() >= kMissingWeek) held.push_back(s);
    const double factor = quality.uniform(0.8, 1.3);
    const std::size_t m = held.size(), n = 3 * m;

    // Covariance (lower triangle needed only) and the draw of the estimates.
    std::vector<double> cov(n * n, 0.0);
    std::vector<std::array<double, 7>> h(n);
    for (std::size_t k = 0; k < m; ++k)
        for (int c = 0; c < 3; ++c) h[3 * k + static_cast<std::size_t>(c)] = helmertRow(stations[static_cast<std::size_t>(held[k])], c);
    for (std::size_t j = 0; j < n; ++j)
        for (std::size_t i = j; i < n; ++i) {
            double sum = 0.0;
            for (int a = 0; a < 7; ++a) sum += h[i][static_cast<std::size_t>(a)] * h[j][static_cast<std::size_t>(a)];
            cov[i + j * n] = sum;
        }
    std::vector<double> value(n);
    std::array<double, 7> common{};
    for (double& z : common) z = noise.normal();
    for (std::size_t k = 0; k < m; ++k) {
        const Station& s = stations[static_cast<std::size_t>(held[k])];
        std::array<double, 3> sigma = s.sigma;
        for (double& v : sigma) v *= factor;
        std::array<double, 3> local = {sigma[0] * noise.normal(), sigma[1] * noise.normal(),
                                       sigma[2] * noise.normal()};
        if (held[k] == kDiscontinuity && secondHalf) local[2] += kJump;
        for (int r = 0; r < 3; ++r) {
            const std::size_t i = 3 * k + static_cast<std::size_t>(r);
            double x = s.xyz[static_cast<std::size_t>(r)];
            for (int a = 0; a < 3; ++a) x += s.rotation[static_cast<std::size_t>(3 * a + r)] * local[static_cast<std::size_t>(a)];
            for (int a = 0; a < 7; ++a) x += h[i][static_cast<std::size_t>(a)] * common[static_cast<std::size_t>(a)];
            value[i] = x;
            for (int c = 0; c <= r; ++c) {
                double sum = 0.0;
                for (int a = 0; a < 3; ++a)
                    sum += s.rotation[static_cast<std::size_t>(3 * a + r)] * sigma[static_cast<std::size_t>(a)] * sigma[static_cast<std::size_t>(a)] *
                           s.rotation[static_cast<std::size_t>(3 * a + c)];
                cov[i + (3 * k + static_cast<std::size_t>(c)) * n] += sum;
            }
        }
    }

    const bool upper = o.weeks > 1 && w == 1;
    const bool gzip = o.weeks > 2 && w == 2;
    char name[32];
    std::snprintf(name, sizeof name, "w%04d.snx%s", week, gzip ? ".gz" : "");
    Output out(fs::path(o.out) / name, gzip);
    char line[256];
    const std::string start = sinexEpoch(week, 0, 0), end = sinexEpoch(week, 6, 86399),
                      middle = sinexEpoch(week, 3, 43200);
    std::snprintf(line, sizeof line, "%%=SNX 2.02 GEN %s GEN %s %s P %05zu 2 S\n", start.c_str(),
                  start.c_str(), end.c_str(), n);
    out.add(line);
    std::snprintf(line, sizeof line,
                  "*weekly solution of GPS week %d: %zu stations, full covariance\n", week, m);
    out.add(line);
    out.add("+SOLUTION/ESTIMATE\n*INDEX TYPE__ CODE PT SOLN _REF_EPOCH__ UNIT S __ESTIMATED VALUE____ _STD_DEV___\n");
    for (std::size_t i = 0; i < n; ++i) {
        const int s = held[i / 3];
        const bool renamed = s == kRenamed && secondHalf;
        const int solution = s == kDiscontinuity && secondHalf ? 2 : 1;
        std::snprintf(line, sizeof line, " %5zu STA%c   %s  A %4d %s m    2 %21.14E %11.5E\n", i + 1,
                      static_cast<char>('X' + i % 3), code(s, renamed).c_str(), solution,
                      middle.c_str(), value[i], std::sqrt(cov[i + i * n]));
        out.add(line);
    }
    out.add("-SOLUTION/ESTIMATE\n");
    const char* title = upper ? "SOLUTION/MATRIX_ESTIMATE U COVA" : "SOLUTION/MATRIX_ESTIMATE L COVA";
    std::snprintf(line, sizeof line, "+%s\n", title);
    out.add(line);
    // Lower: rows r, columns 1..r; upper: rows r, columns r..n (the same
    // numbers, cov(r, c) = cov(c, r)), three to a line.
    for (std::size_t r = 0; r < n; ++r) {
        const std::size_t first = upper ? r : 0, last = upper ? n : r + 1;
        for (std::size_t c = first; c < last; c += 3) {
            int used = std::snprintf(line, sizeof line, " %5zu %5zu", r + 1, c + 1);
            for (std::size_t k = c; k < std::min(c + 3, last); ++k) {
                const double v = upper ? cov[k + r * n] : cov[r + k * n];
                used += std::snprintf(line + used, sizeof line - static_cast<std::size_t>(used), " %21.14E", v);
            }
            std::snprintf(line + used, sizeof line - static_cast<std::size_t>(used), "\n");
            out.add(line);
        }
    }
    std::snprintf(line, sizeof line, "-%s\n%%ENDSNX\n", title);
    out.add(line);
}

const char* const kUsage =
    "usage: nexal-sinexgen --out DIR --weeks W --stations N [--seed S] [--first-week G]\n"
    "writes W weekly SINEX solutions of N stations (full covariance) into DIR, with a\n"
    "renamed station, a discontinuity, one file in the upper triangle and one gzipped,\n"
    "and DIR/names.txt (nexal-sinex --names) joining the renamed station's codes\n";

}  // namespace

int main(int argc, char** argv) {
    Options o;
    for (int i = 1; i < argc; ++i) {
        const std::string word = argv[i];
        const char* next = i + 1 < argc ? argv[i + 1] : nullptr;
        if (word == "--help") {
            std::fputs(kUsage, stdout);
            return 0;
        }
        if (next == nullptr) {
            std::fprintf(stderr, "nexal-sinexgen: %s needs a value\n%s", word.c_str(), kUsage);
            return 2;
        }
        if (word == "--out") o.out = next;
        else if (word == "--weeks") o.weeks = std::atoi(next);
        else if (word == "--stations") o.stations = std::atoi(next);
        else if (word == "--seed") o.seed = std::strtoull(next, nullptr, 10);
        else if (word == "--first-week") o.firstWeek = std::atoi(next);
        else {
            std::fprintf(stderr, "nexal-sinexgen: unknown option %s\n%s", word.c_str(), kUsage);
            return 2;
        }
        ++i;
    }
    if (o.out.empty() || o.weeks < 1 || o.weeks > 10000 || o.stations < 4 || o.stations > 1000 ||
        o.firstWeek < 0 || o.firstWeek > 9000) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    std::error_code error;
    fs::create_directories(o.out, error);
    const std::vector<Station> stations = makeStations(o.stations, o.seed);
    for (int w = 0; w < o.weeks; ++w) writeWeek(o, stations, w);
    {
        Output names(fs::path(o.out) / "names.txt", false);
        std::string text = "# the renamed station: both codes are one point\n" +
                           code(kRenamed, false) + " " + code(kRenamed, false) + "\n" +
                           code(kRenamed, true) + " " + code(kRenamed, false) + "\n";
        names.add(text.c_str());
        Output truth(fs::path(o.out) / "TRUTH.txt", false);
        char line[200];
        for (int s = 0; s < o.stations; ++s) {
            const Station& st = stations[static_cast<std::size_t>(s)];
            std::snprintf(line, sizeof line, "%s %.4f %.4f %.4f\n", code(s, false).c_str(),
                          st.xyz[0], st.xyz[1], st.xyz[2]);
            truth.add(line);
        }
        std::snprintf(line, sizeof line,
                      "# %s renamed %s from GPS week %d; %s SOLN 2 (%.0f mm up) from week %d\n",
                      code(kRenamed, false).c_str(), code(kRenamed, true).c_str(),
                      o.firstWeek + o.weeks / 2, code(kDiscontinuity, false).c_str(),
                      kJump * 1000.0, o.firstWeek + o.weeks / 2);
        truth.add(line);
    }
    return 0;
}
