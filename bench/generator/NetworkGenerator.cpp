// nexal-netgen: deterministic synthetic GPS session networks.
//
//   nexal-netgen --out DIR --points NP --sessions NS [options]   (--help lists them)
//
// The network. NP points lie in a disc of the given radius around a centre,
// uniformly in area, with ellipsoidal heights of 200 to 800 m; the true
// positions are the WGS 84 Cartesian coordinates of these latitudes,
// longitudes and heights (or, with --local-cartesian, plane coordinates
// X = north, Y = east, Z = height around X = 5,400,000 m, Y = 500,000 m, whose
// distance from the origin stays between 5,000,000 m and 6,300,000 m, so the
// points count as having approximate coordinates and are not rotated into a
// north-east-height frame).
//
// The sessions. A GPS campaign observes neighbouring points together, so a
// session is a cluster: a seed point (drawn among the points observed least
// often so far) and its nearest neighbours, min..max points in all. The seed
// is the session's last point, which is the reference point of a relative
// session. Afterwards every point is made to appear in at least two sessions
// and the sessions are made to tie the network together into one piece (a
// point is added to the nearest session with room), since a point seen once
// has no redundancy and a split network has a singular normal matrix.
//
// Covariances. Per point a 3 x 3 block in the local north-east-height frame
// (horizontal 0.8-3 mm, height 1.5-6 mm, small correlations between the three
// components), plus one common-mode block shared by all points of the session
// (0.5-2.5 mm horizontal, 1-5 mm height): the frame uncertainty that makes GPS
// coordinates of one session correlated. Both rotated into X, Y, Z at the
// point's (the session reference point's) latitude and longitude:
//     C = blockdiag(R_i C_i R_i^T) + J (x) R_0 C_0 R_0^T,   J = all-ones n x n,
// which is positive definite because the first term is. Standard deviations
// of a coordinate are then about 1 to 8 mm.
//
// Observations. The session's accuracy factor F (1.0 mostly, else 1.5 or 2.0)
// says the session is F times worse than its matrix; the matrix written is
// C / S^2 for the covariance scale S, so that the engine's cofactors
// (C / S^2) (S F / sigma0)^2 = C F^2 / sigma0^2 describe the noise exactly:
//     x_obs = x_true + K F L z,   L L^T = C (Cholesky),   z ~ N(0, I),
// and with K = 1 (the default) the a-posteriori variance factor of a network
// without gross errors has expectation 1. The B-method critical value of the global test is itself
// close to 1 (about 0.97 to 1.06 for 70 to 2000 degrees of freedom), so such
// a network passes the test only about half of the time; --noise-factor K
// draws the noise with K times the stated standard deviations (T then has
// expectation K^2), e.g. K = 0.85 for a network that passes dependably.
//
// A relative session of points 1..n with reference point n
// carries the same absolute noise, so its differences x_i - x_n carry the
// noise of cov(x_i - x_n); its file holds T C T^T with
//     T = [ I  -E ; 0  I ],  E = the column of n - 1 identity blocks,
// i.e. cov([x_i - x_n; x_n]) (only the leading 3(n-1) x 3(n-1) block is used
// as the covariance of the baselines).
//
// Gross errors are vectors of the given length in a uniformly random
// direction, added to one point of one session; in a relative session to a
// non-reference point, i.e. to one baseline endpoint. They are spread over
// distinct sessions and distinct points, preferring points that three or more
// sessions observe, so that each one is detectable.
//
// Random numbers: xoshiro256** (Blackman and Vigna 2018) seeded by splitmix64,
// one independent stream per purpose (geometry, sessions, noise, approximate
// coordinates, gross errors, datum and missing points), so that e.g. adding
// gross errors leaves the noise unchanged. Normal deviates by Box-Muller.
#include "NetworkGenerator.h"
#include "GeneratorRandom.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <numeric>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace nexal::bench {
namespace {

constexpr double kPi = 3.14159265358979323846;

// WGS 84 (NIMA TR8350.2)
constexpr double kSemiMajorAxis = 6378137.0;
constexpr double kFlattening = 1.0 / 298.257223563;
constexpr double kEccentricitySquared = kFlattening * (2.0 - kFlattening);

// Origin of the local plane system: X (north) 5,400,000 m, Y (east) 500,000 m,
// so that r = sqrt(X^2 + Y^2 + Z^2) lies between 5,000,000 m (below which a
// point counts as having no approximate coordinates) and 6,300,000 m (above
// which it would be taken for an Earth-centred position).
constexpr double kLocalNorthOrigin = 5400000.0;
constexpr double kLocalEastOrigin = 500000.0;
constexpr double kApproxMissingRadius = 5000000.0;
constexpr double kGeocentricBandLow = 6300000.0;

// The most points a session may hold: what nexal reads with
// --max-session-points (its default capacity is 50).
constexpr int kSessionCapacity = 10000;
constexpr double kApproxNoise = 0.02;  // metres, per coordinate

// ---------------------------------------------------------------- random numbers

enum class Stream : std::uint64_t {
    Geometry = 1,
    Sessions,
    Noise,
    Approximate,
    GrossErrors,
    Selection,
};

// ---------------------------------------------------------------- network model

struct Point {
    std::string name;       // 11 characters, blank-padded
    double north = 0.0;     // metres from the centre in the local plane
    double east = 0.0;
    double latitude = 0.0;  // radians
    double longitude = 0.0;
    std::array<double, 3> truth{};
    std::array<double, 3> approx{};
    int datumFlag = 0;      // 0 datum point, 1 other
    bool approxMissing = false;
};

struct Session {
    int type = 1;                  // 1 absolute, 2 relative
    double accuracyFactor = 1.0;
    std::vector<int> members;      // network point indices; the last is the reference point
};

struct GrossError {
    int session = 0;   // 0-based
    int position = 0;  // 0-based position in the session
    std::array<double, 3> vector{};
};

using Matrix3 = std::array<double, 9>;  // row-major 3 x 3

// Columns north, east, up expressed in X, Y, Z at latitude phi, longitude lambda.
Matrix3 localToCartesian(double phi, double lambda) {
    const double sp = std::sin(phi), cp = std::cos(phi);
    const double sl = std::sin(lambda), cl = std::cos(lambda);
    return {-sp * cl, -sl, cp * cl,
            -sp * sl, cl,  cp * sl,
            cp,       0.0, sp};
}

// R S R^T, computed for the upper triangle and mirrored so that it is exactly symmetric.
Matrix3 rotateCovariance(const Matrix3& r, const Matrix3& s) {
    Matrix3 rs{};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            for (int k = 0; k < 3; ++k) rs[3 * i + j] += r[3 * i + k] * s[3 * k + j];
    Matrix3 out{};
    for (int i = 0; i < 3; ++i)
        for (int j = i; j < 3; ++j) {
            double sum = 0.0;
            for (int k = 0; k < 3; ++k) sum += rs[3 * i + k] * r[3 * j + k];
            out[3 * i + j] = sum;
            out[3 * j + i] = sum;
        }
    return out;
}

// Covariance in north, east, up: standard deviations (metres) and small
// correlations; |rho| sums stay below 1 per row, so the matrix is diagonally
// dominant as a correlation matrix and hence positive definite.
Matrix3 localBlock(Random& rng, double sigmaHorizontalLow, double sigmaHorizontalHigh,
                   double sigmaHeightLow, double sigmaHeightHigh, bool correlated) {
    const double sn = rng.uniform(sigmaHorizontalLow, sigmaHorizontalHigh);
    const double se = rng.uniform(sigmaHorizontalLow, sigmaHorizontalHigh);
    const double su = rng.uniform(sigmaHeightLow, sigmaHeightHigh);
    double rne = 0.0, rnu = 0.0, reu = 0.0;
    if (correlated) {
        rne = rng.uniform(-0.3, 0.3);
        rnu = rng.uniform(-0.2, 0.2);
        reu = rng.uniform(-0.2, 0.2);
    }
    return {sn * sn,       rne * sn * se, rnu * sn * su,
            rne * sn * se, se * se,       reu * se * su,
            rnu * sn * su, reu * se * su, su * su};
}

// Lower Cholesky factor of the SPD matrix a (order m, column-major), in place.
bool cholesky(std::vector<double>& a, int m) {
    for (int j = 0; j < m; ++j) {
        double* colJ = &a[static_cast<std::size_t>(j) * m];
        double diag = colJ[j];
        for (int k = 0; k < j; ++k) {
            const double ljk = a[static_cast<std::size_t>(k) * m + j];
            diag -= ljk * ljk;
        }
        if (!(diag > 0.0)) return false;
        diag = std::sqrt(diag);
        colJ[j] = diag;
        for (int k = 0; k < j; ++k) {
            const double* colK = &a[static_cast<std::size_t>(k) * m];
            const double ljk = colK[j];
            for (int i = j + 1; i < m; ++i) colJ[i] -= colK[i] * ljk;
        }
        for (int i = j + 1; i < m; ++i) colJ[i] /= diag;
    }
    return true;
}

// ---------------------------------------------------------------- text output

void appendFixed(std::string& out, double value, int decimals, int width) {
    char buffer[64];
    const auto result =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, decimals);
    const auto length = static_cast<int>(result.ptr - buffer);
    if (length < width) out.append(static_cast<std::size_t>(width - length), ' ');
    out.append(buffer, result.ptr);
}

// Shortest text that reads back as the same double.
void appendShortest(std::string& out, double value) {
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    out.append(buffer, result.ptr);
}

void appendInt(std::string& out, long value, int width = 0, char fill = ' ') {
    char buffer[32];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    const auto length = static_cast<int>(result.ptr - buffer);
    if (length < width) out.append(static_cast<std::size_t>(width - length), fill);
    out.append(buffer, result.ptr);
}

int decimalDigits(long value) {
    int digits = 1;
    while (value >= 10) {
        value /= 10;
        ++digits;
    }
    return digits;
}

// "P" and the number with leading zeros to `digits` digits, blank-padded to 11 characters.
std::string pointName(int number, int digits) {
    std::string name(11, ' ');
    name[0] = 'P';
    for (int k = digits; k >= 1; --k, number /= 10)
        name[static_cast<std::size_t>(k)] = static_cast<char>('0' + number % 10);
    return name;
}

bool writeFile(const std::filesystem::path& path, const std::string& text, std::string& error) {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    if (file) file.write(text.data(), static_cast<std::streamsize>(text.size()));
    if (!file) {
        error = "cannot write " + path.string();
        return false;
    }
    return true;
}

// ---------------------------------------------------------------- generator

class Generator {
public:
    Generator(const GeneratorOptions& options, GeneratorSummary& summary)
        : opt_(options), summary_(summary) {}

    bool run(std::string& error) {
        if (!checkOptions(error)) return false;
        placePoints();
        formSessions();
        const PlaneGrid sessionGrid = makeSessionGrid();
        if (!repairCoverage(sessionGrid, error) || !repairConnection(sessionGrid, error))
            return false;
        chooseDatumAndMissing();
        if (!planGrossErrors(error)) return false;
        std::error_code ec;
        std::filesystem::create_directories(opt_.outputFolder, ec);
        if (ec) {
            error = "cannot create " + opt_.outputFolder + ": " + ec.message();
            return false;
        }
        if (!writeSessions(error)) return false;
        return writeControlFile(error) && writeTruth(error);
    }

private:
    bool checkOptions(std::string& error) const {
        const auto fail = [&error](const char* text) {
            error = text;
            return false;
        };
        if (opt_.outputFolder.empty()) return fail("--out is required");
        if (opt_.pointCount < 2) return fail("--points must be at least 2");
        if (opt_.sessionCount < 2) return fail("--sessions must be at least 2 (every point is observed twice)");
        if (opt_.sessionCount > 9999999) return fail("--sessions is too large");
        if (opt_.minSessionSize < 2) return fail("--min-size must be at least 2");
        if (opt_.maxSessionSize > kSessionCapacity) return fail("--max-size must be at most 10000");
        if (opt_.minSessionSize > opt_.maxSessionSize) return fail("--min-size exceeds --max-size");
        if (static_cast<long>(opt_.sessionCount) * std::min(opt_.maxSessionSize, opt_.pointCount) <
            2L * opt_.pointCount)
            return fail("sessions * max-size must be at least 2 * points (each point in two sessions)");
        if (!(opt_.relativeShare >= 0.0 && opt_.relativeShare <= 1.0))
            return fail("--relative-share must lie in 0..1");
        if (!(opt_.datumShare >= 0.0 && opt_.datumShare <= 1.0))
            return fail("--datum-share must lie in 0..1");
        if (opt_.grossErrorCount < 0) return fail("--gross-errors must not be negative");
        if (!(opt_.grossErrorSize >= 0.0 && std::isfinite(opt_.grossErrorSize)))
            return fail("--gross-size must not be negative");
        if (opt_.missingApproxCount < 0 || opt_.missingApproxCount > opt_.pointCount)
            return fail("--missing-approx must lie in 0..points");
        if (!(opt_.covarianceScale > 0.0 && std::isfinite(opt_.covarianceScale)))
            return fail("--scale must be positive");
        if (!(opt_.noiseFactor >= 0.0 && std::isfinite(opt_.noiseFactor)))
            return fail("--noise-factor must not be negative");
        if (!(opt_.radiusKm > 0.0 && opt_.radiusKm <= 1000.0))
            return fail("--radius-km must lie in (0, 1000]");
        if (!(std::abs(opt_.centerLatitude) <= 80.0))
            return fail("--center-lat must lie in -80..80 degrees");
        if (!(std::abs(opt_.centerLongitude) <= 360.0)) return fail("--center-lon is out of range");
        if (opt_.localCartesian) {
            const double reach = opt_.radiusKm * 1000.0;
            const double low = std::hypot(kLocalNorthOrigin - reach, kLocalEastOrigin - reach);
            const double high = std::hypot(kLocalNorthOrigin + reach, kLocalEastOrigin + reach, 800.0);
            if (!(low > kApproxMissingRadius && high < kGeocentricBandLow))
                return fail("--radius-km is too large for a local Cartesian network");
        }
        return true;
    }

    // Points uniform in area in a disc; latitude and longitude from the
    // offsets by the meridian and prime-vertical radii of curvature at the
    // centre (a local approximation; the result is the truth by definition).
    void placePoints() {
        Random rng(opt_.seed, static_cast<std::uint64_t>(Stream::Geometry));
        const int np = opt_.pointCount;
        const int digits = std::max(4, decimalDigits(np));
        const double phi0 = opt_.centerLatitude * kPi / 180.0;
        const double lambda0 = opt_.centerLongitude * kPi / 180.0;
        const double w = std::sqrt(1.0 - kEccentricitySquared * std::sin(phi0) * std::sin(phi0));
        const double meridianRadius = kSemiMajorAxis * (1.0 - kEccentricitySquared) / (w * w * w);
        const double primeVerticalRadius = kSemiMajorAxis / w;
        const double radius = opt_.radiusKm * 1000.0;

        points_.resize(static_cast<std::size_t>(np));
        for (int i = 0; i < np; ++i) {
            Point& p = points_[static_cast<std::size_t>(i)];
            p.name = pointName(i + 1, digits);
            const double r = radius * std::sqrt(rng.uniform());
            const double azimuth = 2.0 * kPi * rng.uniform();
            const double height = rng.uniform(200.0, 800.0);
            p.north = r * std::cos(azimuth);
            p.east = r * std::sin(azimuth);
            if (opt_.localCartesian) {
                p.truth = {kLocalNorthOrigin + p.north, kLocalEastOrigin + p.east, height};
                continue;
            }
            p.latitude = phi0 + p.north / meridianRadius;
            p.longitude = lambda0 + p.east / (primeVerticalRadius * std::cos(phi0));
            const double sp = std::sin(p.latitude), cp = std::cos(p.latitude);
            const double n = kSemiMajorAxis / std::sqrt(1.0 - kEccentricitySquared * sp * sp);
            p.truth = {(n + height) * cp * std::cos(p.longitude),
                       (n + height) * cp * std::sin(p.longitude),
                       (n * (1.0 - kEccentricitySquared) + height) * sp};
        }
    }

    double planeDistanceSquared(int a, int b) const {
        const Point& p = points_[static_cast<std::size_t>(a)];
        const Point& q = points_[static_cast<std::size_t>(b)];
        const double dn = p.north - q.north, de = p.east - q.east;
        return dn * dn + de * de;
    }

    // The points of least coverage in index order, as a Fenwick tree of
    // 0/1 flags: the k-th of them in O(log NP), so that drawing a session's
    // seed does not scan all points (formSessions was O(NS NP) before: 80 s
    // at NP = 100,000).
    struct LeastCovered {
        std::vector<int> tree;  // 1-based Fenwick tree
        int count = 0;
        void reset(const std::vector<int>& coverage, int least) {
            const int n = static_cast<int>(coverage.size());
            tree.assign(static_cast<std::size_t>(n) + 1, 0);
            count = 0;
            for (int i = 0; i < n; ++i)
                if (coverage[static_cast<std::size_t>(i)] == least) add(i, 1);
        }
        void add(int index, int delta) {
            count += delta;
            for (int i = index + 1; i < static_cast<int>(tree.size()); i += i & -i)
                tree[static_cast<std::size_t>(i)] += delta;
        }
        int kth(int k) const {  // 0-based k-th flagged index
            int position = 0;
            int step = 1;
            while (step * 2 < static_cast<int>(tree.size())) step *= 2;
            for (; step > 0; step /= 2)
                if (position + step < static_cast<int>(tree.size()) &&
                    tree[static_cast<std::size_t>(position + step)] <= k) {
                    position += step;
                    k -= tree[static_cast<std::size_t>(position)];
                }
            return position;  // 0-based index of the (k+1)-th flag
        }
    };

    // A uniform grid over the plane positions of the points, about four items
    // a cell; a cell holds item numbers (points for the nearest neighbours of
    // a session's seed, sessions by their reference point for the repairs).
    struct PlaneGrid {
        double north0 = 0, east0 = 0, cell = 1;
        int cellsNorth = 1, cellsEast = 1;
        std::vector<std::vector<int>> cells;
        int cellOf(double v, double v0, int cellsAlong) const {
            return std::clamp(static_cast<int>((v - v0) / cell), 0, cellsAlong - 1);
        }
        int rings() const { return std::max(cellsNorth, cellsEast); }
        // Calls visit(item) for the items of the cells exactly `ring` cells
        // (in the larger of the two directions) from cell (cn, ce), row by row.
        template <class Visit>
        void forEachInRing(int cn, int ce, int ring, Visit&& visit) const {
            for (int a = std::max(0, cn - ring); a <= std::min(cellsNorth - 1, cn + ring); ++a)
                for (int b = std::max(0, ce - ring); b <= std::min(cellsEast - 1, ce + ring); ++b) {
                    if (std::max(std::abs(a - cn), std::abs(b - ce)) != ring) continue;
                    for (int item : cells[static_cast<std::size_t>(a) * cellsEast + b]) visit(item);
                }
        }
    };

    // The grid of `itemPoints` (item i at the position of point
    // itemPoints[i]); its extent is that of all points, so that every point
    // lies inside it.
    PlaneGrid makeGrid(const std::vector<int>& itemPoints) const {
        PlaneGrid grid;
        double n1 = 0, e1 = 0;
        grid.north0 = grid.east0 = 0;
        bool first = true;
        for (const Point& p : points_) {
            if (first || p.north < grid.north0) grid.north0 = p.north;
            if (first || p.east < grid.east0) grid.east0 = p.east;
            if (first || p.north > n1) n1 = p.north;
            if (first || p.east > e1) e1 = p.east;
            first = false;
        }
        const double extent = std::max({n1 - grid.north0, e1 - grid.east0, 1.0});
        const int perSide =
            std::max(1, static_cast<int>(std::sqrt(static_cast<double>(itemPoints.size()) / 4.0)));
        grid.cell = extent / perSide * (1.0 + 1e-9);
        grid.cellsNorth = std::max(1, static_cast<int>((n1 - grid.north0) / grid.cell) + 1);
        grid.cellsEast = std::max(1, static_cast<int>((e1 - grid.east0) / grid.cell) + 1);
        grid.cells.resize(static_cast<std::size_t>(grid.cellsNorth) * grid.cellsEast);
        for (int i = 0; i < static_cast<int>(itemPoints.size()); ++i) {
            const Point& p =
                points_[static_cast<std::size_t>(itemPoints[static_cast<std::size_t>(i)])];
            const int cn = grid.cellOf(p.north, grid.north0, grid.cellsNorth);
            const int ce = grid.cellOf(p.east, grid.east0, grid.cellsEast);
            grid.cells[static_cast<std::size_t>(cn) * grid.cellsEast + ce].push_back(i);
        }
        return grid;
    }

    // The seed and its size - 1 nearest neighbours: the `size` smallest
    // points under (plane distance, index), the seed first at -1. Rings of
    // cells are added around the seed's cell until the size-th distance is
    // below that of anything outside them; the set is the one a selection
    // over all points gives.
    void nearestPoints(const PlaneGrid& grid, int seedPoint, int size,
                       std::vector<int>& candidates, std::vector<double>& distance,
                       std::vector<int>& chosen) const {
        const Point& seed = points_[static_cast<std::size_t>(seedPoint)];
        const int cn = grid.cellOf(seed.north, grid.north0, grid.cellsNorth);
        const int ce = grid.cellOf(seed.east, grid.east0, grid.cellsEast);
        candidates.clear();
        const auto closer = [&distance](int a, int b) {
            const double da = distance[static_cast<std::size_t>(a)];
            const double db = distance[static_cast<std::size_t>(b)];
            return da < db || (da == db && a < b);
        };
        const int maxRing = grid.rings();
        for (int ring = 0; ring <= maxRing; ++ring) {
            grid.forEachInRing(cn, ce, ring, [&](int i) {
                distance[static_cast<std::size_t>(i)] =
                    i == seedPoint ? -1.0 : planeDistanceSquared(i, seedPoint);
                candidates.push_back(i);
            });
            if (static_cast<int>(candidates.size()) < size) continue;
            std::nth_element(candidates.begin(), candidates.begin() + (size - 1), candidates.end(),
                             closer);
            // Anything outside the rings so far is more than `ring` cells away.
            const double reach = ring * grid.cell;
            if (distance[static_cast<std::size_t>(candidates[static_cast<std::size_t>(size - 1)])] <
                    reach * reach ||
                ring == maxRing)
                break;
        }
        chosen.assign(candidates.begin(), candidates.begin() + size);
    }

    void formSessions() {
        Random rng(opt_.seed, static_cast<std::uint64_t>(Stream::Sessions));
        const int np = opt_.pointCount;
        coverage_.assign(static_cast<std::size_t>(np), 0);
        pointSessions_.assign(static_cast<std::size_t>(np), {});
        sessions_.resize(static_cast<std::size_t>(opt_.sessionCount));
        std::vector<int> candidates;
        std::vector<double> distance(static_cast<std::size_t>(np));
        std::vector<int> everyPoint(static_cast<std::size_t>(np));
        std::iota(everyPoint.begin(), everyPoint.end(), 0);
        const PlaneGrid grid = makeGrid(everyPoint);
        LeastCovered leastCovered;
        int least = 0;
        leastCovered.reset(coverage_, least);

        for (int s = 0; s < opt_.sessionCount; ++s) {
            Session& session = sessions_[static_cast<std::size_t>(s)];
            const int span = opt_.maxSessionSize - opt_.minSessionSize + 1;
            const int size = std::min(
                np, opt_.minSessionSize + static_cast<int>(rng.below(static_cast<std::size_t>(span))));

            if (leastCovered.count == 0) {
                least = *std::min_element(coverage_.begin(), coverage_.end());
                leastCovered.reset(coverage_, least);
            }
            const int seedPoint = leastCovered.kth(
                static_cast<int>(rng.below(static_cast<std::size_t>(leastCovered.count))));

            // The seed and its size - 1 nearest neighbours; ties go to the lower
            // index, so the chosen set does not depend on the sort's internals.
            nearestPoints(grid, seedPoint, size, candidates, distance, session.members);
            std::sort(session.members.begin(), session.members.end());
            session.members.erase(
                std::find(session.members.begin(), session.members.end(), seedPoint));
            session.members.push_back(seedPoint);
            for (int m : session.members) {
                if (coverage_[static_cast<std::size_t>(m)] == least) leastCovered.add(m, -1);
                addCoverage(m, s);
            }

            session.type = opt_.freeNetwork || rng.uniform() < opt_.relativeShare ? 2 : 1;
            const double u = rng.uniform();
            session.accuracyFactor = u < 0.7 ? 1.0 : (u < 0.9 ? 1.5 : 2.0);
        }
        // A connected network needs at least one absolute session.
        if (!opt_.freeNetwork &&
            std::none_of(sessions_.begin(), sessions_.end(),
                         [](const Session& s) { return s.type == 1; }))
            sessions_.front().type = 1;
    }

    void addCoverage(int point, int session) {
        ++coverage_[static_cast<std::size_t>(point)];
        pointSessions_[static_cast<std::size_t>(point)].push_back(session);
    }

    bool inSession(int point, int session) const {
        const auto& list = pointSessions_[static_cast<std::size_t>(point)];
        return std::find(list.begin(), list.end(), session) != list.end();
    }

    // Adds the point to a session as a non-reference point, keeping the
    // others in index order and the reference point last.
    void insertIntoSession(int point, int s) {
        auto& members = sessions_[static_cast<std::size_t>(s)].members;
        const auto end = members.end() - 1;
        members.insert(std::upper_bound(members.begin(), end, point), point);
        addCoverage(point, s);
    }

    // The sessions on a grid by their reference points (the last member,
    // which the repairs never change), for nearestSessionWithRoom.
    PlaneGrid makeSessionGrid() const {
        std::vector<int> referencePoints;
        referencePoints.reserve(sessions_.size());
        for (const Session& session : sessions_) referencePoints.push_back(session.members.back());
        return makeGrid(referencePoints);
    }

    // Nearest session (by its reference point; of equal distances the
    // lowest number) that has room, does not hold the point and satisfies
    // `accept`; -1 if none. Rings of cells of `sessionGrid` are searched
    // around the point until the best distance is below that of anything
    // outside them, so the session is the one a scan over all sessions
    // gives (the scan made the repairs quadratic: a fifth of the points of
    // the benchmark networks is repaired, 80 s at NP = 100,000).
    template <class Accept>
    int nearestSessionWithRoom(const PlaneGrid& sessionGrid, int point, Accept accept) const {
        const Point& p = points_[static_cast<std::size_t>(point)];
        const int cn = sessionGrid.cellOf(p.north, sessionGrid.north0, sessionGrid.cellsNorth);
        const int ce = sessionGrid.cellOf(p.east, sessionGrid.east0, sessionGrid.cellsEast);
        int best = -1;
        double bestDistance = 0.0;
        const int maxRing = sessionGrid.rings();
        for (int ring = 0; ring <= maxRing; ++ring) {
            sessionGrid.forEachInRing(cn, ce, ring, [&](int s) {
                const Session& session = sessions_[static_cast<std::size_t>(s)];
                if (static_cast<int>(session.members.size()) >= opt_.maxSessionSize) return;
                if (inSession(point, s) || !accept(s)) return;
                const double d = planeDistanceSquared(point, session.members.back());
                if (best < 0 || d < bestDistance || (d == bestDistance && s < best)) {
                    best = s;
                    bestDistance = d;
                }
            });
            // Anything outside the rings so far is more than `ring` cells away.
            const double reach = ring * sessionGrid.cell;
            if (best >= 0 && bestDistance < reach * reach) break;
        }
        return best;
    }

    bool repairCoverage(const PlaneGrid& sessionGrid, std::string& error) {
        for (int p = 0; p < opt_.pointCount; ++p) {
            while (coverage_[static_cast<std::size_t>(p)] < 2) {
                const int s = nearestSessionWithRoom(sessionGrid, p, [](int) { return true; });
                if (s < 0) {
                    error = "no session has room left to observe " +
                            points_[static_cast<std::size_t>(p)].name + " twice";
                    return false;
                }
                insertIntoSession(p, s);
                ++summary_.repairedCoverage;
            }
        }
        return true;
    }

    int findRoot(std::vector<int>& parent, int i) const {
        while (parent[static_cast<std::size_t>(i)] != i) {
            auto& up = parent[static_cast<std::size_t>(i)];
            up = parent[static_cast<std::size_t>(up)];
            i = up;
        }
        return i;
    }

    std::vector<int> components() const {
        std::vector<int> parent(static_cast<std::size_t>(opt_.pointCount));
        std::iota(parent.begin(), parent.end(), 0);
        for (const Session& session : sessions_) {
            const int root = findRoot(parent, session.members.back());
            for (int m : session.members) {
                const int other = findRoot(parent, m);
                if (other != root) parent[static_cast<std::size_t>(other)] = root;
            }
        }
        for (int i = 0; i < opt_.pointCount; ++i)
            parent[static_cast<std::size_t>(i)] = findRoot(parent, i);
        return parent;
    }

    // Sessions share points only inside a connected part of the network; a
    // network in several parts gets one point of a detached part added to the
    // nearest session of another part, until it is in one piece.
    bool repairConnection(const PlaneGrid& sessionGrid, std::string& error) {
        for (;;) {
            const std::vector<int> root = components();
            const int mainRoot = root[0];
            int detached = -1;
            for (int i = 0; i < opt_.pointCount && detached < 0; ++i)
                if (root[static_cast<std::size_t>(i)] != mainRoot)
                    detached = root[static_cast<std::size_t>(i)];
            if (detached < 0) return true;

            int bestPoint = -1, bestSession = -1;
            double bestDistance = 0.0;
            for (int p = 0; p < opt_.pointCount; ++p) {
                if (root[static_cast<std::size_t>(p)] != detached) continue;
                const int s = nearestSessionWithRoom(sessionGrid, p, [&](int t) {
                    const int ref = sessions_[static_cast<std::size_t>(t)].members.back();
                    return root[static_cast<std::size_t>(ref)] != detached;
                });
                if (s < 0) continue;
                const double d =
                    planeDistanceSquared(p, sessions_[static_cast<std::size_t>(s)].members.back());
                if (bestPoint < 0 || d < bestDistance) {
                    bestPoint = p;
                    bestSession = s;
                    bestDistance = d;
                }
            }
            if (bestPoint < 0) {
                error = "the sessions have no room left to connect all parts of the network";
                return false;
            }
            insertIntoSession(bestPoint, bestSession);
            ++summary_.repairedConnections;
        }
    }

    // Partial Fisher-Yates: `count` distinct point indices.
    static std::vector<int> drawDistinct(Random& rng, int population, int count) {
        std::vector<int> pool(static_cast<std::size_t>(population));
        std::iota(pool.begin(), pool.end(), 0);
        for (int i = 0; i < count; ++i) {
            const auto j = static_cast<std::size_t>(i) +
                           rng.below(static_cast<std::size_t>(population - i));
            std::swap(pool[static_cast<std::size_t>(i)], pool[j]);
        }
        pool.resize(static_cast<std::size_t>(count));
        return pool;
    }

    void chooseDatumAndMissing() {
        Random rng(opt_.seed, static_cast<std::uint64_t>(Stream::Selection));
        const int np = opt_.pointCount;
        if (opt_.freeNetwork) {
            // flag 0 marks a datum point, 1 a point outside the datum; at least
            // one datum point, or the translation conditions are empty.
            const int datumCount = std::clamp(
                static_cast<int>(std::lround(opt_.datumShare * np)), 1, np);
            for (Point& p : points_) p.datumFlag = 1;
            for (int i : drawDistinct(rng, np, datumCount))
                points_[static_cast<std::size_t>(i)].datumFlag = 0;
        }
        for (int i : drawDistinct(rng, np, opt_.missingApproxCount))
            points_[static_cast<std::size_t>(i)].approxMissing = true;

        Random noise(opt_.seed, static_cast<std::uint64_t>(Stream::Approximate));
        for (Point& p : points_)
            for (int c = 0; c < 3; ++c)
                p.approx[static_cast<std::size_t>(c)] =
                    p.truth[static_cast<std::size_t>(c)] + kApproxNoise * noise.normal();
    }

    bool planGrossErrors(std::string& error) {
        if (opt_.grossErrorCount == 0) return true;
        Random rng(opt_.seed, static_cast<std::uint64_t>(Stream::GrossErrors));
        const int ns = opt_.sessionCount;
        std::vector<int> sessionOrder = drawDistinct(rng, ns, ns);
        std::vector<char> pointHit(static_cast<std::size_t>(opt_.pointCount), 0);
        const auto used = [this](int s, int position) {
            return std::any_of(grossErrors_.begin(), grossErrors_.end(), [&](const GrossError& g) {
                return g.session == s && g.position == position;
            });
        };

        long cursor = 0;
        std::vector<int> preferred, allowed;
        for (int g = 0; g < opt_.grossErrorCount; ++g) {
            bool placed = false;
            for (int attempt = 0; attempt < ns && !placed; ++attempt, ++cursor) {
                const int s = sessionOrder[static_cast<std::size_t>(cursor % ns)];
                const Session& session = sessions_[static_cast<std::size_t>(s)];
                const int n = static_cast<int>(session.members.size());
                const int eligible = session.type == 2 ? n - 1 : n;
                preferred.clear();
                allowed.clear();
                for (int j = 0; j < eligible; ++j) {
                    if (used(s, j)) continue;
                    allowed.push_back(j);
                    const int point = session.members[static_cast<std::size_t>(j)];
                    if (coverage_[static_cast<std::size_t>(point)] >= 3 &&
                        !pointHit[static_cast<std::size_t>(point)])
                        preferred.push_back(j);
                }
                const auto& pick = preferred.empty() ? allowed : preferred;
                if (pick.empty()) continue;
                GrossError ge;
                ge.session = s;
                ge.position = pick[rng.below(pick.size())];
                double norm = 0.0;
                do {
                    for (double& v : ge.vector) v = rng.normal();
                    norm = std::hypot(ge.vector[0], ge.vector[1], ge.vector[2]);
                } while (norm < 1e-6);
                for (double& v : ge.vector) v *= opt_.grossErrorSize / norm;
                pointHit[static_cast<std::size_t>(
                    session.members[static_cast<std::size_t>(ge.position)])] = 1;
                grossErrors_.push_back(ge);
                placed = true;
            }
            if (!placed) {
                error = "more gross errors than observed points";
                return false;
            }
        }
        return true;
    }

    Matrix3 rotationAt(int point) const {
        if (opt_.localCartesian) return {1, 0, 0, 0, 1, 0, 0, 0, 1};
        const Point& p = points_[static_cast<std::size_t>(point)];
        return localToCartesian(p.latitude, p.longitude);
    }

    std::string sessionFileStem(int s) const {
        std::string stem = "S";
        appendInt(stem, s + 1, std::max(5, decimalDigits(opt_.sessionCount)), '0');
        return stem;
    }

    bool writeSessions(std::string& error) {
        Random rng(opt_.seed, static_cast<std::uint64_t>(Stream::Noise));
        const std::filesystem::path folder(opt_.outputFolder);
        const double inverseScaleSquared = 1.0 / (opt_.covarianceScale * opt_.covarianceScale);
        std::vector<double> cov, factor, written, observed;
        std::string koo, kov;

        for (int s = 0; s < opt_.sessionCount; ++s) {
            const Session& session = sessions_[static_cast<std::size_t>(s)];
            const int n = static_cast<int>(session.members.size());
            const int m = 3 * n;
            const auto at = [m](int row, int col) {
                return static_cast<std::size_t>(col) * static_cast<std::size_t>(m) +
                       static_cast<std::size_t>(row);
            };

            // C = blockdiag(point blocks) + J (x) common block
            const Matrix3 common = rotateCovariance(
                rotationAt(session.members.back()),
                localBlock(rng, 0.5e-3, 2.5e-3, 1.0e-3, 5.0e-3, false));
            cov.assign(static_cast<std::size_t>(m) * static_cast<std::size_t>(m), 0.0);
            for (int i = 0; i < n; ++i)
                for (int j = 0; j < n; ++j)
                    for (int a = 0; a < 3; ++a)
                        for (int b = 0; b < 3; ++b)
                            cov[at(3 * i + a, 3 * j + b)] = common[static_cast<std::size_t>(3 * a + b)];
            for (int i = 0; i < n; ++i) {
                const Matrix3 own = rotateCovariance(
                    rotationAt(session.members[static_cast<std::size_t>(i)]),
                    localBlock(rng, 0.8e-3, 3.0e-3, 1.5e-3, 6.0e-3, true));
                for (int a = 0; a < 3; ++a)
                    for (int b = 0; b < 3; ++b)
                        cov[at(3 * i + a, 3 * i + b)] += own[static_cast<std::size_t>(3 * a + b)];
            }

            // x_obs = x_true + K F L z
            factor = cov;
            if (!cholesky(factor, m)) {
                error = "internal: session covariance not positive definite";
                return false;
            }
            std::vector<double> z(static_cast<std::size_t>(m));
            for (double& v : z) v = rng.normal();
            observed.assign(static_cast<std::size_t>(m), 0.0);
            for (int k = 0; k < m; ++k) {
                double sum = 0.0;
                for (int l = 0; l <= k; ++l) sum += factor[at(k, l)] * z[static_cast<std::size_t>(l)];
                const int point = session.members[static_cast<std::size_t>(k / 3)];
                observed[static_cast<std::size_t>(k)] =
                    points_[static_cast<std::size_t>(point)].truth[static_cast<std::size_t>(k % 3)] +
                    opt_.noiseFactor * session.accuracyFactor * sum;
            }
            for (const GrossError& g : grossErrors_)
                if (g.session == s)
                    for (int c = 0; c < 3; ++c)
                        observed[static_cast<std::size_t>(3 * g.position + c)] +=
                            g.vector[static_cast<std::size_t>(c)];

            // The matrix of the file: C, or T C T^T for a relative session,
            //   (T C T^T)(k,l) = C(k,l) - [k not ref] C(rk,l) - [l not ref] C(k,rl)
            //                    + [both not ref] C(rk,rl),
            // rk being the reference point's row of k's coordinate; the lower
            // triangle is computed and mirrored, then divided by S^2.
            written.assign(cov.size(), 0.0);
            const int refRow = m - 3;
            for (int l = 0; l < m; ++l)
                for (int k = l; k < m; ++k) {
                    double value = cov[at(k, l)];
                    if (session.type == 2) {
                        const bool kDiff = k < refRow, lDiff = l < refRow;
                        const int rk = refRow + k % 3, rl = refRow + l % 3;
                        if (kDiff) value -= cov[at(rk, l)];
                        if (lDiff) value -= cov[at(k, rl)];
                        if (kDiff && lDiff) value += cov[at(rk, rl)];
                    }
                    value *= inverseScaleSquared;
                    written[at(k, l)] = value;
                    written[at(l, k)] = value;
                }

            koo.clear();
            for (int j = 0; j < n; ++j) {
                koo += points_[static_cast<std::size_t>(session.members[static_cast<std::size_t>(j)])].name;
                for (int c = 0; c < 3; ++c)
                    appendFixed(koo, observed[static_cast<std::size_t>(3 * j + c)], 6, 17);
                koo += '\n';
            }
            kov.clear();
            kov += ' ';
            appendScale(kov);
            kov += '\n';
            for (int k = 0; k < m; ++k)
                for (int l = 0; l < m; ++l) {
                    kov += ' ';
                    appendShortest(kov, written[at(k, l)]);
                    if (l % 5 == 4 || l == m - 1) kov += '\n';
                }

            const std::string stem = sessionFileStem(s);
            if (!writeFile(folder / (stem + ".KOO"), koo, error) ||
                !writeFile(folder / (stem + ".KOV"), kov, error))
                return false;
            if (session.type == 1) {
                ++summary_.absoluteSessions;
                summary_.observationCount += m;
            } else {
                ++summary_.relativeSessions;
                summary_.observationCount += m - 3;
            }
        }
        summary_.unknownCount = 3L * opt_.pointCount;
        return true;
    }

    // S as written on the first line of every covariance file (1 as "1.0").
    void appendScale(std::string& out) const {
        const std::size_t start = out.size();
        appendShortest(out, opt_.covarianceScale);
        if (out.find_first_of(".e", start) == std::string::npos) out += ".0";
    }

    bool writeControlFile(std::string& error) const {
        std::string text;
        appendInt(text, opt_.pointCount);
        text += ' ';
        appendInt(text, opt_.sessionCount);
        text += '\n';
        for (const Point& p : points_) {
            text += p.name;
            for (int c = 0; c < 3; ++c)
                appendFixed(text, p.approxMissing ? 0.0 : p.approx[static_cast<std::size_t>(c)], 4, 16);
            text += "  ";
            appendInt(text, p.datumFlag);
            text += '\n';
        }
        for (int s = 0; s < opt_.sessionCount; ++s) {
            const Session& session = sessions_[static_cast<std::size_t>(s)];
            appendInt(text, static_cast<long>(session.members.size()));
            text += ' ';
            appendInt(text, session.type);
            text += ' ';
            appendFixed(text, session.accuracyFactor, 4, 0);
            text += '\n';
            const std::string stem = sessionFileStem(s);
            text += stem + ".KOO\n" + stem + ".KOV\n";
        }
        return writeFile(std::filesystem::path(opt_.outputFolder) / "NET.EIN", text, error);
    }

    bool writeTruth(std::string& error) const {
        std::string text = "# nexal-netgen truth: true coordinates, sessions and gross errors\n";
        text += "# NETWORK points sessions seed free local-cartesian scale noise-factor\n";
        text += "NETWORK ";
        appendInt(text, opt_.pointCount);
        text += ' ';
        appendInt(text, opt_.sessionCount);
        text += ' ';
        text += std::to_string(opt_.seed);
        text += opt_.freeNetwork ? " 1" : " 0";
        text += opt_.localCartesian ? " 1 " : " 0 ";
        appendShortest(text, opt_.covarianceScale);
        text += ' ';
        appendShortest(text, opt_.noiseFactor);
        text += "\n# POINT name X Y Z (true, m) datum-flag approx-missing\n";
        for (const Point& p : points_) {
            text += "POINT ";
            text += std::string_view(p.name).substr(0, p.name.find_last_not_of(' ') + 1);
            for (int c = 0; c < 3; ++c) {
                text += ' ';
                appendFixed(text, p.truth[static_cast<std::size_t>(c)], 6, 0);
            }
            text += p.datumFlag == 0 ? " 0" : " 1";
            text += p.approxMissing ? " 1\n" : " 0\n";
        }
        text += "# SESSION number type(1 ABS, 2 REL) accuracy-factor n points (last = reference)\n";
        for (int s = 0; s < opt_.sessionCount; ++s) {
            const Session& session = sessions_[static_cast<std::size_t>(s)];
            text += "SESSION ";
            appendInt(text, s + 1);
            text += ' ';
            appendInt(text, session.type);
            text += ' ';
            appendFixed(text, session.accuracyFactor, 4, 0);
            text += ' ';
            appendInt(text, static_cast<long>(session.members.size()));
            for (int m : session.members) {
                const std::string& name = points_[static_cast<std::size_t>(m)].name;
                text += ' ';
                text += std::string_view(name).substr(0, name.find_last_not_of(' ') + 1);
            }
            text += '\n';
        }
        text += "# GROSS session position-in-session point dX dY dZ (m, added to the observation)\n";
        for (const GrossError& g : grossErrors_) {
            const Session& session = sessions_[static_cast<std::size_t>(g.session)];
            const std::string& name =
                points_[static_cast<std::size_t>(session.members[static_cast<std::size_t>(g.position)])].name;
            text += "GROSS ";
            appendInt(text, g.session + 1);
            text += ' ';
            appendInt(text, g.position + 1);
            text += ' ';
            text += std::string_view(name).substr(0, name.find_last_not_of(' ') + 1);
            for (double v : g.vector) {
                text += ' ';
                appendFixed(text, v, 6, 0);
            }
            text += '\n';
        }
        return writeFile(std::filesystem::path(opt_.outputFolder) / "TRUTH.txt", text, error);
    }

    const GeneratorOptions& opt_;
    GeneratorSummary& summary_;
    std::vector<Point> points_;
    std::vector<Session> sessions_;
    std::vector<int> coverage_;
    std::vector<std::vector<int>> pointSessions_;
    std::vector<GrossError> grossErrors_;
};

} // namespace

bool generateNetwork(const GeneratorOptions& options, GeneratorSummary& summary,
                     std::string& error) {
    summary = GeneratorSummary{};
    Generator generator(options, summary);
    return generator.run(error);
}

} // namespace nexal::bench

// ---------------------------------------------------------------- command line

namespace {

const char* const kUsage =
    "usage: nexal-netgen --out DIR --points NP --sessions NS [options]\n"
    "\n"
    "Writes a synthetic GPS session network: DIR/NET.EIN, DIR/Snnnnn.KOO and\n"
    "DIR/Snnnnn.KOV per session, and DIR/TRUTH.txt (true coordinates, sessions,\n"
    "gross errors). The same arguments give the same files, byte for byte.\n"
    "\n"
    "  --seed N              random seed (default 1)\n"
    "  --min-size N          fewest points per session (default 3, at least 2)\n"
    "  --max-size N          most points per session (default 50, at most 10000;\n"
    "                        nexal reads more than 50 with --max-session-points)\n"
    "  --relative-share P    share of relative sessions (default 0.3)\n"
    "  --free                free network: all sessions relative\n"
    "  --datum-share P       share of datum points in a free network (default 0.8)\n"
    "  --gross-errors K      number of gross errors (default 0)\n"
    "  --gross-size M        length of each gross error in metres (default 0.05)\n"
    "  --missing-approx K    points written without approximate coordinates (default 0)\n"
    "  --scale S             covariance scale on the first line of each .KOV (default 1)\n"
    "  --noise-factor K      noise K times the stated standard deviations (default 1);\n"
    "                        the global test's critical value is close to 1, so a\n"
    "                        network without gross errors passes it dependably only\n"
    "                        with K below 1, e.g. 0.85\n"
    "  --center-lat DEG      centre latitude (default 48.78)\n"
    "  --center-lon DEG      centre longitude (default 9.18)\n"
    "  --radius-km KM        radius of the network (default 60)\n"
    "  --local-cartesian     X north, Y east, Z height in a local plane system\n";

template <class T>
bool parseNumber(std::string_view text, T& value) {
    const char* end = text.data() + text.size();
    const auto result = std::from_chars(text.data(), end, value);
    return result.ec == std::errc() && result.ptr == end;
}

} // namespace

int main(int argc, char** argv) {
    nexal::bench::GeneratorOptions options;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            std::cout << kUsage;
            return 0;
        }
        if (arg == "--free") {
            options.freeNetwork = true;
            continue;
        }
        if (arg == "--local-cartesian") {
            options.localCartesian = true;
            continue;
        }
        if (i + 1 >= argc) {
            std::cerr << "nexal-netgen: " << arg << " needs a value\n\n" << kUsage;
            return 2;
        }
        const std::string_view value = argv[++i];
        bool ok = true;
        if (arg == "--out") options.outputFolder = std::string(value);
        else if (arg == "--points") ok = parseNumber(value, options.pointCount);
        else if (arg == "--sessions") ok = parseNumber(value, options.sessionCount);
        else if (arg == "--seed") ok = parseNumber(value, options.seed);
        else if (arg == "--min-size") ok = parseNumber(value, options.minSessionSize);
        else if (arg == "--max-size") ok = parseNumber(value, options.maxSessionSize);
        else if (arg == "--relative-share") ok = parseNumber(value, options.relativeShare);
        else if (arg == "--datum-share") ok = parseNumber(value, options.datumShare);
        else if (arg == "--gross-errors") ok = parseNumber(value, options.grossErrorCount);
        else if (arg == "--gross-size") ok = parseNumber(value, options.grossErrorSize);
        else if (arg == "--missing-approx") ok = parseNumber(value, options.missingApproxCount);
        else if (arg == "--scale") ok = parseNumber(value, options.covarianceScale);
        else if (arg == "--noise-factor") ok = parseNumber(value, options.noiseFactor);
        else if (arg == "--center-lat") ok = parseNumber(value, options.centerLatitude);
        else if (arg == "--center-lon") ok = parseNumber(value, options.centerLongitude);
        else if (arg == "--radius-km") ok = parseNumber(value, options.radiusKm);
        else {
            std::cerr << "nexal-netgen: unknown option " << arg << "\n\n" << kUsage;
            return 2;
        }
        if (!ok) {
            std::cerr << "nexal-netgen: " << arg << ": '" << value << "' is not a valid number\n";
            return 2;
        }
    }

    nexal::bench::GeneratorSummary summary;
    std::string error;
    if (!nexal::bench::generateNetwork(options, summary, error)) {
        std::cerr << "nexal-netgen: " << error << '\n';
        return 1;
    }
    std::cout << "nexal-netgen: " << options.pointCount << " points, " << options.sessionCount
              << " sessions (" << summary.absoluteSessions << " absolute, "
              << summary.relativeSessions << " relative), " << summary.observationCount
              << " observations, " << summary.unknownCount << " unknowns, "
              << options.grossErrorCount << " gross errors";
    if (summary.repairedCoverage + summary.repairedConnections > 0)
        std::cout << "; " << summary.repairedCoverage << " points added for double coverage, "
                  << summary.repairedConnections << " to connect the network";
    std::cout << " -> " << options.outputFolder << '\n';
    return 0;
}
