// Sources: Leick, Rapoport, Tatarnikov, GPS Satellite Surveying, 4th ed.,
// Wiley 2015, sec. 5.3 (seven-parameter similarity transformation, small
// angles) [Leick]; Koch, Parameter Estimation and Hypothesis Testing in Linear
// Models, 2nd ed., Springer 1999, sec. 3.2.4 (reduction of parameters) and 3.4
// (free networks, inner constraints) [Koch]; Niemeier, Ausgleichungsrechnung,
// 2nd ed., 2008, sec. 13.5 (3-D tests of groups) [Niemeier].
#include "combine/Combination.h"

#include "analysis/PointTest3D.h"
#include "analysis/SessionAnalysis.h"
#include "analysis/VarianceBalance.h"
#include "geodesy/LocalFrame.h"
#include "import/sinex/SinexCovariance.h"
#include "import/sinex/SinexError.h"
#include "linalg/BlasThreads.h"
#include "import/sinex/SinexStations.h"
#include "linalg/LapackDeclarations.h"
#include "stats/CriticalValue.h"

#include <algorithm>
#include <cstdio>
#include <future>
#include <memory>
#include <map>
#include <limits>
#include <numeric>

namespace nexal::combine {

using sinex::sinexError;

int helmertParameterCount(FileHelmert kind) {
    switch (kind) {
    case FileHelmert::None: return 0;
    case FileHelmert::Translation: return 3;
    case FileHelmert::Seven: return 7;
    }
    return 0;
}

namespace {

// Column-major n x n storage index.
inline std::size_t at(std::size_t i, std::size_t j, std::size_t n) { return i + j * n; }

// The Helmert columns of one station (3 x k, column-major, leading dimension
// ld) at X, Y, Z [Leick 5.3]: translation, scale, rotations about X, Y, Z.
void helmertRows(const std::array<double, 3>& p, int k, double* g, std::size_t ld) {
    const double x = p[0] / kHelmertRadius, y = p[1] / kHelmertRadius, z = p[2] / kHelmertRadius;
    const double columns[7][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {x, y, z},
                                  {0, -z, y}, {z, 0, -x}, {-y, x, 0}};
    for (int c = 0; c < k; ++c)
        for (int r = 0; r < 3; ++r)
            g[r + static_cast<std::size_t>(c) * ld] = columns[c][r];
}

// One file's stations, observations and weights.
struct FileObservations {
    std::string name;
    std::vector<SiteKey> sites;
    std::vector<double> epochs;
    std::vector<double> observed;   // 3n: X, Y, Z (m)
    std::vector<double> weight;     // P = C^-1, 3n x 3n
    std::size_t size() const { return sites.size(); }
};

FileObservations observationsOf(const sinex::SinexFile& f) {
    FileObservations obs;
    obs.name = f.name;
    const std::vector<sinex::StationRows> stations = sinex::stationsOf(f);
    std::vector<std::size_t> rows;
    std::map<SiteKey, long> lineOf;
    for (const sinex::StationRows& s : stations) {
        SiteKey site{s.key.code, s.key.point};
        if (auto [it, fresh] = lineOf.emplace(site, s.line); !fresh)
            throw sinexError(f.name, s.line,
                             "station " + site.code + " " + site.point +
                                 " is given twice (first on line " + std::to_string(it->second) + ")");
        // The epoch of the station's data: its mean epoch, else REF_EPOCH.
        const auto mean = f.meanEpoch.find(s.key);
        const double epoch = mean != f.meanEpoch.end() ? mean->second : f.estimate[s.pos[0]].epoch;
        if (std::isnan(epoch))
            throw sinexError(f.name, s.line,
                             "station " + sinex::describe(s.key) +
                                 " has neither a mean epoch (SOLUTION/EPOCHS) nor a REF_EPOCH");
        obs.sites.push_back(site);
        obs.epochs.push_back(epoch);
        rows.insert(rows.end(), {s.pos[0], s.pos[1], s.pos[2]});
    }
    if (stations.empty())
        throw sinexError(f.name, f.estimateLine, "holds no station coordinates (STAX, STAY, STAZ)");
    sinex::ParameterSolution m = sinex::marginal(sinex::publishedSolution(f), rows);
    const sinex::SpdOutcome o = sinex::invertSpd(m.cov, m.size());
    if (o.info != 0)
        throw sinexError(f.name, f.matrixEstimate.line,
                         "the covariance of the station coordinates is not positive definite (at " +
                             sinex::describe(stations[(static_cast<std::size_t>(o.info) - 1) / 3].key) +
                             ")");
    obs.observed = std::move(m.x);
    obs.weight = std::move(m.cov);
    return obs;
}

// Each file's observations and weights, kept between the two readings in an
// unnamed scratch file (std::tmpfile: the system removes it when it is
// closed, also after a crash), so that the second reading neither parses nor
// inverts again. Raw doubles in the machine's order, of the symmetric weight
// matrix its lower triangle column by column (the upper is its mirror, as
// the inversion made it); 4.5 n^2 + 5.5 n doubles and the names per file
// (3.3 MB for 300 stations). When the scratch file cannot be made or
// written, `usable()` turns false and the files are read again.
class ObservationSpill {
public:
    ObservationSpill() : file_(std::tmpfile()) {}
    ~ObservationSpill() {
        if (file_)
            std::fclose(file_);
    }
    ObservationSpill(const ObservationSpill&) = delete;
    ObservationSpill& operator=(const ObservationSpill&) = delete;

    bool usable() const { return file_ != nullptr && good_; }
    std::size_t count() const { return offsets_.size(); }

    void put(const FileObservations& obs) {
        if (!usable())
            return;
        if (std::fseek(file_, 0, SEEK_END) != 0) {
            good_ = false;
            return;
        }
        offsets_.push_back(std::ftell(file_));
        putText(obs.name);
        putCount(obs.size());
        for (const SiteKey& site : obs.sites) {
            putText(site.code);
            putText(site.point);
        }
        putDoubles(obs.epochs);
        putDoubles(obs.observed);
        const std::size_t n3 = 3 * obs.size();
        for (std::size_t j = 0; j < n3; ++j)
            putBytes(obs.weight.data() + j * n3 + j, (n3 - j) * sizeof(double));
    }

    // The observations of file i as put; throws SinexError when the scratch
    // file cannot be read back.
    FileObservations get(std::size_t i) {
        if (i >= offsets_.size() || std::fseek(file_, offsets_[i], SEEK_SET) != 0)
            throw sinex::SinexError("the scratch file of the combination cannot be read back");
        FileObservations obs;
        obs.name = getText();
        const std::size_t n = getCount();
        obs.sites.resize(n);
        for (SiteKey& site : obs.sites) {
            site.code = getText();
            site.point = getText();
        }
        obs.epochs = getDoubles(n);
        obs.observed = getDoubles(3 * n);
        const std::size_t n3 = 3 * n;
        obs.weight.resize(n3 * n3);
        for (std::size_t j = 0; j < n3; ++j)
            getBytes(obs.weight.data() + j * n3 + j, (n3 - j) * sizeof(double));
        for (std::size_t j = 0; j < n3; ++j)
            for (std::size_t i = j + 1; i < n3; ++i)
                obs.weight[j + i * n3] = obs.weight[i + j * n3];
        return obs;
    }

private:
    void putBytes(const void* data, std::size_t size) {
        if (good_ && size > 0 && std::fwrite(data, 1, size, file_) != size)
            good_ = false;
    }
    void putCount(std::size_t n) { putBytes(&n, sizeof n); }
    void putText(const std::string& text) {
        putCount(text.size());
        putBytes(text.data(), text.size());
    }
    void putDoubles(const std::vector<double>& values) {
        putBytes(values.data(), values.size() * sizeof(double));
    }
    void getBytes(void* data, std::size_t size) {
        if (size > 0 && std::fread(data, 1, size, file_) != size)
            throw sinex::SinexError("the scratch file of the combination cannot be read back");
    }
    std::size_t getCount() {
        std::size_t n = 0;
        getBytes(&n, sizeof n);
        return n;
    }
    std::string getText() {
        std::string text(getCount(), '\0');
        getBytes(text.data(), text.size());
        return text;
    }
    std::vector<double> getDoubles(std::size_t n) {
        std::vector<double> values(n);
        getBytes(values.data(), n * sizeof(double));
        return values;
    }

    std::FILE* file_ = nullptr;
    bool good_ = true;
    std::vector<long> offsets_;
};

// The part of a file's normal equations the two readings share: the
// Helmert design, P G, the Cholesky factor of N_hh = G^T P G and P r for the
// reduced observations r.
struct FileHelmertPart {
    int k = 0;
    std::vector<double> weightedDesign;   // P G, 3n x k
    std::vector<double> factor;           // L of N_hh, k x k

    FileHelmertPart(const FileObservations& obs, int parameters) : k(parameters) {
        const std::size_t n3 = 3 * obs.size();
        if (k == 0)
            return;
        if (obs.size() * 3 < static_cast<std::size_t>(k) + (k == 7 ? 2u : 0u))
            throw sinexError(obs.name, 0,
                             std::to_string(obs.size()) + " stations are too few for " +
                                 std::to_string(k) + " Helmert parameters");
        std::vector<double> g(n3 * k);
        for (std::size_t s = 0; s < obs.size(); ++s)
            helmertRows({obs.observed[3 * s], obs.observed[3 * s + 1], obs.observed[3 * s + 2]}, k,
                        g.data() + 3 * s, n3);
        weightedDesign.assign(n3 * k, 0.0);
        const int n = static_cast<int>(n3);
        const double one = 1.0, zero = 0.0;
        dsymm_("L", "L", &n, &k, &one, obs.weight.data(), &n, g.data(), &n, &zero,
               weightedDesign.data(), &n, 1, 1);
        factor.assign(static_cast<std::size_t>(k) * k, 0.0);
        dgemm_("T", "N", &k, &k, &n, &one, g.data(), &n, weightedDesign.data(), &n, &zero,
               factor.data(), &k, 1, 1);
        int info = 0;
        dpotrf_("L", &k, factor.data(), &k, &info, 1);
        if (info != 0)
            throw sinexError(obs.name, 0,
                             "the stations' geometry does not determine " + std::to_string(k) +
                                 " Helmert parameters (too few or aligned stations)");
    }

    // b (k x columns, leading dimension k) := N_hh^-1 b.
    void solve(double* b, int columns) const {
        if (k == 0 || columns == 0)
            return;
        int info = 0;
        dpotrs_("L", &k, &columns, factor.data(), &k, b, &k, &info, 1);
    }
};

// Where a file's station s sits among the unknowns, and its epoch offset.
struct StationPlace {
    std::size_t position = 0;   // global index of X0's X
    std::size_t velocity = 0;   // global index of V's X
    double tau = 0.0;           // t - reference (years)
};

// The 6n x 6n local A^T P A of a file (A: per station [I | tau I]); every
// element is written, so `normals` needs no clearing between files.
void localNormals(const FileObservations& obs, const std::vector<StationPlace>& places,
                  std::vector<double>& normals) {
    const std::size_t n = obs.size(), n3 = 3 * n, n6 = 6 * n;
    normals.resize(n6 * n6);
    for (std::size_t r = 0; r < n; ++r)
        for (std::size_t b = 0; b < 3; ++b)
            for (std::size_t s = 0; s < n; ++s)
                for (std::size_t a = 0; a < 3; ++a) {
                    const double p = obs.weight[at(3 * s + a, 3 * r + b, n3)];
                    const double ts = places[s].tau, tr = places[r].tau;
                    normals[at(6 * s + a, 6 * r + b, n6)] = p;
                    normals[at(6 * s + 3 + a, 6 * r + b, n6)] = ts * p;
                    normals[at(6 * s + a, 6 * r + 3 + b, n6)] = tr * p;
                    normals[at(6 * s + 3 + a, 6 * r + 3 + b, n6)] = ts * tr * p;
                }
}

// The 6n x k A^T P G and the 6n-vector A^T P r of a file.
void localCrossAndRhs(const FileObservations& obs, const std::vector<StationPlace>& places,
                      const FileHelmertPart& helmert, const std::vector<double>& weightedObs,
                      std::vector<double>& cross, std::vector<double>& rhs) {
    const std::size_t n = obs.size(), n3 = 3 * n, n6 = 6 * n;
    const int k = helmert.k;
    cross.assign(n6 * k, 0.0);
    rhs.assign(n6, 0.0);
    for (std::size_t s = 0; s < n; ++s)
        for (std::size_t a = 0; a < 3; ++a) {
            for (int c = 0; c < k; ++c) {
                const double pg = helmert.weightedDesign[3 * s + a + c * n3];
                cross[6 * s + a + c * n6] = pg;
                cross[6 * s + 3 + a + c * n6] = places[s].tau * pg;
            }
            rhs[6 * s + a] = weightedObs[3 * s + a];
            rhs[6 * s + 3 + a] = places[s].tau * weightedObs[3 * s + a];
        }
}

// The global index of each local unknown of a file (6 per station: X0, V).
std::vector<std::size_t> globalIndices(const std::vector<StationPlace>& places) {
    std::vector<std::size_t> index(6 * places.size());
    for (std::size_t s = 0; s < places.size(); ++s)
        for (std::size_t c = 0; c < 3; ++c) {
            index[6 * s + c] = places[s].position + c;
            index[6 * s + 3 + c] = places[s].velocity + c;
        }
    return index;
}

// A dense symmetric system that grows as stations appear (column-major,
// capacity doubled, so the copies cost O(u^2) in all).
class GrowingNormals {
public:
    std::size_t size() const { return n_; }
    void grow(std::size_t n) {
        if (n <= capacity_) {
            n_ = n;
            return;
        }
        const std::size_t capacity = std::max(n, 2 * capacity_);
        std::vector<double> a(capacity * capacity, 0.0);
        for (std::size_t j = 0; j < n_; ++j)
            std::copy_n(a_.data() + j * capacity_, n_, a.data() + j * capacity);
        a_ = std::move(a);
        rhs_.resize(capacity, 0.0);
        capacity_ = capacity;
        n_ = n;
    }
    double& operator()(std::size_t i, std::size_t j) { return a_[i + j * capacity_]; }
    double& rhs(std::size_t i) { return rhs_[i]; }
    // The n x n matrix with leading dimension n, and the right-hand side.
    std::vector<double> matrix() const {
        std::vector<double> m(n_ * n_);
        for (std::size_t j = 0; j < n_; ++j)
            std::copy_n(a_.data() + j * capacity_, n_, m.data() + j * n_);
        return m;
    }
    std::vector<double> rightHandSide() const { return {rhs_.begin(), rhs_.begin() + n_}; }

private:
    std::size_t n_ = 0, capacity_ = 0;
    std::vector<double> a_, rhs_;
};

// The unknowns of one station while the files are read.
struct StationUnknowns {
    SiteKey site;
    std::array<double, 3> approximate{};
    std::map<int, PositionSegment> positions;   // by position segment
    std::map<int, std::size_t> velocities;      // by velocity segment: index of VX
    std::map<int, int> velocityOfPosition;      // position segment -> velocity segment
};

// Epochs closer than this are one epoch (a velocity needs two).
constexpr double kSameEpoch = 0.5 / 365.25;

class Combiner {
public:
    // `spill` (may be null): the scratch file of the files' observations,
    // filled by the first combination that reads the files and read by
    // every later one; `theta`: each file's variance component (empty: 1).
    Combiner(const CombineOptions& options, const SolutionSource& source, ObservationSpill* spill,
             const std::vector<double>& theta)
        : options_(options), source_(source), k_(helmertParameterCount(options.helmert)), spill_(spill),
          theta_(theta) {}

    CombinationResult run() {
        if (!options_.reference.stations.empty() && k_ == 0)
            throw sinex::SinexError(options_.reference.file +
                                    ": a reference solution holds the datum only against Helmert "
                                    "parameters per file (translation or 7); without them the files "
                                    "carry it");
        stack();
        result_.helmert = options_.helmert;
        leaveOutUndeterminedVelocities();
        moveToReferenceEpoch();
        solve();
        statistics();
        if (options_.stationWeekTests) {
            testStationWeeks();
            markHelmertOutliers(result_.files, k_, std::sqrt(result_.covarianceFactor()));
        }
        return std::move(result_);
    }

private:
    // ---- first reading: the normal equations, file by file ----
    void stack() {
        if (source_.count == 0)
            throw sinex::SinexError("no SINEX file to combine");
        result_.fileNames.resize(source_.count);
        if (spillHolds()) {
            for (std::size_t i = 0; i < source_.count; ++i) {
                if (source_.progress)
                    source_.progress(1, i);
                FileObservations obs = spill_->get(i);
                result_.fileNames[i] = obs.name;
                scaleWeights(obs, i);
                addFile(obs, placesOf(obs, true));
            }
            return;
        }
        forEachFile(1, [&](std::size_t i, FileObservations obs) {
            result_.fileNames[i] = obs.name;
            if (spill_)
                spill_->put(obs);
            scaleWeights(obs, i);
            addFile(obs, placesOf(obs, true));
        });
    }

    bool spillHolds() const { return spill_ && spill_->usable() && spill_->count() == source_.count; }

    // P = (theta_f C_f)^-1.
    void scaleWeights(FileObservations& obs, std::size_t i) const {
        if (i < theta_.size() && theta_[i] != 1.0)
            for (double& w : obs.weight) w /= theta_[i];
    }

    // Hands each file's observations to `use` in order, on the calling
    // thread; the next file is read and parsed on a thread of its own
    // meanwhile (the parsing is a third to a half of a file's time at 300
    // stations). Its covariance is inverted here, not there: OpenBLAS called
    // from two threads at once spins its own threads against each other (a
    // hundred times slower on the 2 shared cores, bench/README). Progress is
    // told on the calling thread as each file's turn comes.
    template <class Use>
    void forEachFile(int pass, Use use) {
        auto read = [this](std::size_t i) { return source_.read(i); };
        std::future<sinex::SinexFile> next = std::async(std::launch::async, read, 0);
        for (std::size_t i = 0; i < source_.count; ++i) {
            if (source_.progress)
                source_.progress(pass, i);
            const sinex::SinexFile file = next.get();
            if (pass == 1) noteFrames(file);
            if (i + 1 < source_.count)
                next = std::async(std::launch::async, read, i + 1);
            use(i, observationsOf(file));
        }
    }

    // A file is taken in the frame it is in: one that names only frames the
    // first naming file does not name is noted, not refused (a header may
    // name the frame its numbers are aligned to under another name, IGS20
    // and ITRF2020).
    void noteFrames(const sinex::SinexFile& file) {
        if (file.frameMentions.empty() || !result_.frameDisagreement.empty()) return;
        if (firstFrames_.empty()) {
            firstFrames_ = file.frameMentions;
            firstFramesFile_ = file.name;
            return;
        }
        for (const sinex::FrameMention& m : file.frameMentions)
            for (const sinex::FrameMention& f : firstFrames_)
                if (m.name == f.name) return;
        const sinex::FrameMention& m = file.frameMentions.front();
        const sinex::FrameMention& f = firstFrames_.front();
        result_.frameDisagreement = file.name + " (line " + std::to_string(m.line) + ") names " + m.name + ", " +
                                    firstFramesFile_ + " (line " + std::to_string(f.line) + ") " + f.name +
                                    ": the files are combined as one frame";
    }

    std::vector<StationPlace> placesOf(const FileObservations& obs, bool create) {
        std::vector<StationPlace> places(obs.size());
        for (std::size_t s = 0; s < obs.size(); ++s) {
            const SiteKey& site = obs.sites[s];
            const double t = obs.epochs[s];
            auto [it, fresh] = stationIndex_.emplace(site, stations_.size());
            if (fresh) {
                stations_.push_back({site, {obs.observed[3 * s], obs.observed[3 * s + 1],
                                            obs.observed[3 * s + 2]}, {}, {}, {}});
            }
            StationUnknowns& st = stations_[it->second];
            const int ps = options_.discontinuities.positionSegment(site, t);
            const int vs = options_.discontinuities.velocitySegment(site, t);
            if (create) {
                if (std::isnan(anchor_))
                    anchor_ = t;
                if (!st.velocities.count(vs)) {
                    st.velocities[vs] = normals_.size();
                    normals_.grow(normals_.size() + 3);
                }
                auto [pit, pfresh] = st.positions.emplace(ps, PositionSegment{});
                PositionSegment& seg = pit->second;
                if (pfresh) {
                    seg.unknown = normals_.size();
                    seg.velocity = st.velocities[vs];
                    seg.solution = options_.discontinuities.solutionLabel(site, t);
                    normals_.grow(normals_.size() + 3);
                    st.velocityOfPosition[ps] = vs;
                }
                seg.firstEpoch = seg.observations ? std::min(seg.firstEpoch, t) : t;
                seg.lastEpoch = seg.observations ? std::max(seg.lastEpoch, t) : t;
                ++seg.observations;
                epochSum_ += t;
                ++epochCount_;
            }
            const PositionSegment& seg = st.positions.at(ps);
            places[s] = {seg.unknown, seg.velocity, t - (create ? anchor_ : result_.referenceEpoch)};
        }
        return places;
    }

    // The reduced observations r = x_obs - X_approx - A dx (dx: the solution,
    // zero in the first reading) and P r.
    std::vector<double> reducedObservations(const FileObservations& obs,
                                            const std::vector<StationPlace>& places,
                                            const std::vector<double>* dx) const {
        std::vector<double> r(3 * obs.size());
        for (std::size_t s = 0; s < obs.size(); ++s) {
            const StationUnknowns& st = stations_[stationIndex_.at(obs.sites[s])];
            for (std::size_t a = 0; a < 3; ++a) {
                r[3 * s + a] = obs.observed[3 * s + a] - st.approximate[a];
                if (dx)
                    r[3 * s + a] -= (*dx)[places[s].position + a] +
                                    places[s].tau * (*dx)[places[s].velocity + a];
            }
        }
        return r;
    }

    static std::vector<double> times(const std::vector<double>& symmetric, const std::vector<double>& v) {
        const int n = static_cast<int>(v.size()), one = 1;
        const double alpha = 1.0, beta = 0.0;
        std::vector<double> out(v.size());
        dsymm_("L", "L", &n, &one, &alpha, symmetric.data(), &n, v.data(), &n, &beta, out.data(), &n, 1, 1);
        return out;
    }

    void addFile(const FileObservations& obs, const std::vector<StationPlace>& places) {
        const FileHelmertPart helmert(obs, k_);
        const std::vector<double> r = reducedObservations(obs, places, nullptr);
        const std::vector<double> pr = times(obs.weight, r);
        std::vector<double>& normals = work_.normals;
        std::vector<double> cross, rhs;
        localNormals(obs, places, normals);
        localCrossAndRhs(obs, places, helmert, pr, cross, rhs);
        const std::size_t n6 = 6 * obs.size();
        double rPr = std::inner_product(r.begin(), r.end(), pr.begin(), 0.0);
        if (k_ > 0) {
            // [Koch 3.2.4]: N -= N_xh N_hh^-1 N_hx, u -= N_xh N_hh^-1 u_h.
            const int n = static_cast<int>(n6), n3 = static_cast<int>(3 * obs.size()), k = k_;
            std::vector<double> reduced(static_cast<std::size_t>(k) * n6);   // N_hh^-1 N_hx
            for (std::size_t j = 0; j < n6; ++j)
                for (int c = 0; c < k; ++c)
                    reduced[c + j * k] = cross[j + c * n6];
            helmert.solve(reduced.data(), n);
            const double minus = -1.0, one = 1.0, zero = 0.0;
            dgemm_("N", "N", &n, &n, &k, &minus, cross.data(), &n, reduced.data(), &k, &one,
                   normals.data(), &n, 1, 1);
            std::vector<double> uh(k), solved(k);
            const int inc = 1;
            dgemm_("T", "N", &k, &inc, &n3, &one, helmert.weightedDesign.data(), &n3, r.data(), &n3,
                   &zero, uh.data(), &k, 1, 1);
            solved = uh;
            helmert.solve(solved.data(), 1);
            dgemm_("N", "N", &n, &inc, &k, &minus, cross.data(), &n, solved.data(), &k, &one,
                   rhs.data(), &n, 1, 1);
            rPr -= std::inner_product(uh.begin(), uh.end(), solved.begin(), 0.0);
        }
        const std::vector<std::size_t> index = globalIndices(places);
        for (std::size_t j = 0; j < n6; ++j) {
            const std::size_t gj = index[j];
            normals_.rhs(gj) += rhs[j];
            for (std::size_t i = 0; i < n6; ++i)
                normals_(index[i], gj) += normals[at(i, j, n6)];
        }
        reducedSquareSum_ += rPr;
        result_.observations += static_cast<long>(3 * obs.size());
        result_.helmertParameters += k_;
    }

    // A velocity needs a position segment observed at two epochs or more;
    // a velocity without one is left out, its segments' positions kept at
    // their own epochs.
    void leaveOutUndeterminedVelocities() {
        for (StationUnknowns& st : stations_)
            for (const auto& [vs, index] : st.velocities) {
                bool determined = false;
                for (const auto& [ps, seg] : st.positions)
                    determined |= st.velocityOfPosition.at(ps) == vs &&
                                  seg.lastEpoch - seg.firstEpoch > kSameEpoch;
                if (determined)
                    continue;
                leftOut_.push_back(index);
                for (auto& [ps, seg] : st.positions)
                    if (st.velocityOfPosition.at(ps) == vs)
                        seg.velocityEstimated = false;
            }
        result_.unknownsLeftOut = 3 * leftOut_.size();
    }

    bool leftOut(std::size_t velocity) const {
        return std::find(leftOut_.begin(), leftOut_.end(), velocity) != leftOut_.end();
    }

    // N' = K^T N K, u' = K^T u with X0(t_a) = X0(t0) + c V, c = t_a - t0.
    void moveToReferenceEpoch() {
        result_.referenceEpochIsMean = std::isnan(options_.referenceEpoch);
        result_.referenceEpoch = result_.referenceEpochIsMean
                                     ? epochSum_ / static_cast<double>(epochCount_)
                                     : options_.referenceEpoch;
        const double c = anchor_ - result_.referenceEpoch;
        const std::size_t u = normals_.size();
        for (const StationUnknowns& st : stations_)
            for (const auto& [ps, seg] : st.positions)
                for (std::size_t a = 0; a < 3; ++a) {
                    const std::size_t p = seg.unknown + a, v = seg.velocity + a;
                    for (std::size_t i = 0; i < u; ++i)
                        normals_(i, v) += c * normals_(i, p);
                    for (std::size_t j = 0; j < u; ++j)
                        normals_(v, j) += c * normals_(p, j);
                    normals_.rhs(v) += c * normals_.rhs(p);
                }
    }

    // ---- the solve: inner constraints [Koch 3.4] ----
    void solve() {
        const std::size_t u = normals_.size();
        const int m = options_.helmert == FileHelmert::None ? 0 : 2 * k_;
        std::vector<double> nb = normals_.matrix();
        std::vector<double> rhs = normals_.rightHandSide();
        // A velocity left out: its rows and columns made those of a unit
        // unknown apart from the rest, which keeps it at zero.
        for (const std::size_t v : leftOut_)
            for (std::size_t a = v; a < v + 3; ++a) {
                for (std::size_t i = 0; i < u; ++i)
                    nb[at(i, a, u)] = nb[at(a, i, u)] = 0.0;
                nb[at(a, a, u)] = 1.0;
                rhs[a] = 0.0;
            }
        std::vector<double> e(u * static_cast<std::size_t>(m), 0.0);
        std::vector<double> c(static_cast<std::size_t>(m), 0.0);   // E^T (x_ref - x_approx)
        if (options_.reference.stations.empty()) {
            for (const StationUnknowns& st : stations_) {
                for (const auto& [ps, seg] : st.positions)
                    helmertRows(st.approximate, k_, e.data() + seg.unknown, u);
                for (const auto& [vs, index] : st.velocities)
                    if (!leftOut(index))
                        helmertRows(st.approximate, k_, e.data() + index + static_cast<std::size_t>(k_) * u, u);
            }
        } else {
            referenceConditions(e, c);
        }
        double scale = 0.0;
        for (std::size_t i = 0; i < u; ++i)
            scale += nb[at(i, i, u)];
        scale /= static_cast<double>(u);
        const int n = static_cast<int>(u), one = 1;
        const double dOne = 1.0, zero = 0.0;
        if (m > 0)   // Nb = N + l E E^T
            dsyrk_("L", "N", &n, &m, &scale, e.data(), &n, &dOne, nb.data(), &n, 1, 1);
        int info = 0;
        dpotrf_("L", &n, nb.data(), &n, &info, 1);
        if (info != 0)
            throw sinex::SinexError("the normal equations are singular at the unknowns of " +
                                    describeUnknown(static_cast<std::size_t>(info) - 1) +
                                    ": a station without enough observations or a datum defect");
        dpotri_("L", &n, nb.data(), &n, &info, 1);
        for (std::size_t j = 0; j < u; ++j)
            for (std::size_t i = j + 1; i < u; ++i)
                nb[at(j, i, u)] = nb[at(i, j, u)];
        // Nb^-1 E (u x m) and (E^T Nb^-1 E)^-1 by Cholesky.
        std::vector<double> ne(u * m), ene(static_cast<std::size_t>(m) * m);
        if (m > 0) {
            dsymm_("L", "L", &n, &m, &dOne, nb.data(), &n, e.data(), &n, &zero, ne.data(), &n, 1, 1);
            dgemm_("T", "N", &m, &m, &n, &dOne, e.data(), &n, ne.data(), &n, &zero, ene.data(), &m, 1, 1);
            dpotrf_("L", &m, ene.data(), &m, &info, 1);
            if (info != 0)
                throw sinex::SinexError("the datum conditions are dependent: too few stations");
            // Q = Nb^-1 - (Nb^-1 E) L^-T L^-1 (Nb^-1 E)^T
            std::vector<double> w = ne;
            dtrsm_("R", "L", "T", "N", &n, &m, &dOne, ene.data(), &m, w.data(), &n, 1, 1, 1, 1);
            const double minus = -1.0;
            dsyrk_("L", "N", &n, &m, &minus, w.data(), &n, &dOne, nb.data(), &n, 1, 1);
            for (std::size_t j = 0; j < u; ++j)
                for (std::size_t i = j + 1; i < u; ++i)
                    nb[at(j, i, u)] = nb[at(i, j, u)];
        }
        // x = Q (u + l E c) + Nb^-1 E (E^T Nb^-1 E)^-1 c; with inner
        // constraints c = 0 and x = Q u.
        std::vector<double> shifted = rhs;
        if (m > 0)
            dgemm_("N", "N", &n, &one, &m, &scale, e.data(), &n, c.data(), &m, &dOne, shifted.data(), &n, 1, 1);
        dx_.assign(u, 0.0);
        dsymm_("L", "L", &n, &one, &dOne, nb.data(), &n, shifted.data(), &n, &zero, dx_.data(), &n, 1, 1);
        if (m > 0 && !options_.reference.stations.empty()) {
            dpotrs_("L", &m, &one, ene.data(), &m, c.data(), &m, &info, 1);
            dgemm_("N", "N", &n, &one, &m, &dOne, ne.data(), &n, c.data(), &m, &dOne, dx_.data(), &n, 1, 1);
        }
        for (const std::size_t v : leftOut_)
            for (std::size_t a = v; a < v + 3; ++a)
                for (std::size_t i = 0; i < u; ++i)
                    nb[at(i, a, u)] = nb[at(a, i, u)] = 0.0;
        result_.unknowns = u;
        result_.datumConditions = m;
        result_.omega = reducedSquareSum_ - std::inner_product(dx_.begin(), dx_.end(), rhs.begin(), 0.0);
        result_.cofactor = std::move(nb);
        result_.x = dx_;
        for (const StationUnknowns& st : stations_)
            for (const auto& [ps, seg] : st.positions)
                for (std::size_t a = 0; a < 3; ++a)
                    result_.x[seg.unknown + a] += st.approximate[a];
        // the stations in the order of their sites, segments in the order of time
        std::vector<std::size_t> order(stations_.size());
        std::iota(order.begin(), order.end(), 0);
        std::sort(order.begin(), order.end(),
                  [&](std::size_t a, std::size_t b) { return stations_[a].site < stations_[b].site; });
        resultStation_.assign(stations_.size(), 0);
        for (std::size_t i = 0; i < order.size(); ++i) {
            const StationUnknowns& st = stations_[order[i]];
            resultStation_[order[i]] = i;
            CombinedStation out{st.site, st.approximate, {}};
            for (const auto& [ps, seg] : st.positions)
                out.segments.push_back(seg);
            result_.stations.push_back(std::move(out));
        }
    }

    // The minimum constraints on the reference stations: rows of E at the
    // segments valid at t0, and c = E^T (x_ref - x_approx).
    void referenceConditions(std::vector<double>& e, std::vector<double>& c) {
        const ReferenceSolution& reference = options_.reference;
        const std::size_t u = normals_.size(), k = static_cast<std::size_t>(k_);
        const double t0 = result_.referenceEpoch;
        int used = 0;
        for (const StationUnknowns& st : stations_) {
            const auto ref = reference.stations.find(st.site);
            if (ref == reference.stations.end())
                continue;
            const auto seg = st.positions.find(options_.discontinuities.positionSegment(st.site, t0));
            const auto vel = st.velocities.find(options_.discontinuities.velocitySegment(st.site, t0));
            if (seg == st.positions.end() || vel == st.velocities.end() || leftOut(vel->second))
                continue;   // no segment of the station at t0, or no velocity of it
            const std::array<double, 3> x = ref->second.at(t0);
            double g[21] = {};
            helmertRows(st.approximate, k_, g, 3);
            for (std::size_t col = 0; col < k; ++col)
                for (std::size_t a = 0; a < 3; ++a) {
                    e[seg->second.unknown + a + col * u] = g[a + 3 * col];
                    e[vel->second + a + (k + col) * u] = g[a + 3 * col];
                    c[col] += g[a + 3 * col] * (x[a] - st.approximate[a]);
                    c[k + col] += g[a + 3 * col] * ref->second.velocity[a];
                }
            ++used;
        }
        const int needed = k_ == 7 ? 3 : 1;
        if (used < needed)
            throw sinex::SinexError(reference.file + ": " + std::to_string(used) +
                                    " of its stations are in the combination at the reference epoch; " +
                                    std::to_string(needed) + " are needed for its datum");
        result_.referenceStations = used;
        result_.referenceFile = reference.file;
    }

    std::string describeUnknown(std::size_t index) const {
        for (const StationUnknowns& st : stations_) {
            for (const auto& [ps, seg] : st.positions)
                if (index >= seg.unknown && index < seg.unknown + 3)
                    return st.site.code + " " + st.site.point + " (position, segment " + seg.solution + ")";
            for (const auto& [vs, v] : st.velocities)
                if (index >= v && index < v + 3)
                    return st.site.code + " " + st.site.point + " (velocity, segment " +
                           std::to_string(vs + 1) + ")";
        }
        return "unknown " + std::to_string(index);
    }

    void statistics() {
        result_.redundancy =
            result_.observations - static_cast<long>(result_.unknowns - result_.unknownsLeftOut) -
            result_.helmertParameters +
            result_.datumConditions;
        if (result_.redundancy > 0) {
            result_.globalTest = result_.omega / static_cast<double>(result_.redundancy);
            const long f = std::min<long>(result_.redundancy, std::numeric_limits<int>::max());
            result_.globalCritical = globalCriticalValue(static_cast<int>(f)).valueOr(NAN);
            const PointTestCriticalValues critical = pointTestCriticalValues(static_cast<int>(f));
            result_.criticalPrior = critical.prior;
            result_.criticalPosterior = critical.posterior;
        }
    }

    // ---- second reading: Helmert parameters, residuals, 3-D tests ----
    void testStationWeeks() {
        const PointTestCriticalValues critical{result_.criticalPrior, result_.criticalPosterior};
        PivotWork pivots(3);
        if (spillHolds()) {
            for (std::size_t i = 0; i < source_.count; ++i) {
                if (source_.progress)
                    source_.progress(2, i);
                FileObservations obs = spill_->get(i);
                scaleWeights(obs, i);
                testFile(i, obs, placesOf(obs, false), critical, pivots);
            }
            return;
        }
        forEachFile(2, [&](std::size_t i, FileObservations obs) {
            scaleWeights(obs, i);
            testFile(i, obs, placesOf(obs, false), critical, pivots);
        });
    }

    void testFile(std::size_t file, const FileObservations& obs, const std::vector<StationPlace>& places,
                  const PointTestCriticalValues& critical, PivotWork& pivots) {
        const std::size_t ns = obs.size(), n3 = 3 * ns, n6 = 6 * ns, u = result_.unknowns;
        const int k = k_, n3i = static_cast<int>(n3), n6i = static_cast<int>(n6);
        const double one = 1.0, zero = 0.0, minus = -1.0;
        const int inc = 1;
        const FileHelmertPart helmert(obs, k_);
        // r = l - A x;  h = N_hh^-1 (P G)^T r;  v = G h - r.
        const std::vector<double> r = reducedObservations(obs, places, &dx_);
        std::vector<double> h(k, 0.0);
        if (k > 0) {
            dgemm_("T", "N", &k, &inc, &n3i, &one, helmert.weightedDesign.data(), &n3i, r.data(),
                   &n3i, &zero, h.data(), &k, 1, 1);
            helmert.solve(h.data(), 1);
        }
        std::vector<double> v(n3);
        for (std::size_t s = 0; s < ns; ++s) {
            double g[21] = {};
            helmertRows({obs.observed[3 * s], obs.observed[3 * s + 1], obs.observed[3 * s + 2]}, k, g, 3);
            for (std::size_t a = 0; a < 3; ++a) {
                double gh = 0.0;
                for (int c = 0; c < k; ++c)
                    gh += g[a + 3 * c] * h[c];
                v[3 * s + a] = gh - r[3 * s + a];
            }
        }
        const std::vector<double> pv = times(obs.weight, v);
        HelmertEstimate estimate;
        estimate.file = obs.name;
        estimate.stations = static_cast<int>(ns);
        estimate.varianceComponent = file < theta_.size() ? theta_[file] : 1.0;
        estimate.epoch = std::accumulate(obs.epochs.begin(), obs.epochs.end(), 0.0) / static_cast<double>(ns);
        estimate.omega = std::inner_product(v.begin(), v.end(), pv.begin(), 0.0);
        // Q of the file's unknowns (6n x 6n, gathered) and A Q A^T (3n x 3n).
        std::vector<double>& q = work_.normals;   // every element written
        q.resize(n6 * n6);
        const std::vector<std::size_t> index = globalIndices(places);
        for (std::size_t j = 0; j < n6; ++j)
            for (std::size_t i = 0; i < n6; ++i)
                q[at(i, j, n6)] = result_.cofactor[at(index[i], index[j], u)];
        std::vector<double>& aqa = work_.observationCofactor;
        aqa.resize(n3 * n3);
        for (std::size_t rr = 0; rr < ns; ++rr)
            for (std::size_t s = 0; s < ns; ++s)
                for (std::size_t b = 0; b < 3; ++b)
                    for (std::size_t a = 0; a < 3; ++a) {
                        const double ts = places[s].tau, tr = places[rr].tau;
                        aqa[at(3 * s + a, 3 * rr + b, n3)] =
                            q[at(6 * s + a, 6 * rr + b, n6)] + ts * q[at(6 * s + 3 + a, 6 * rr + b, n6)] +
                            tr * q[at(6 * s + a, 6 * rr + 3 + b, n6)] +
                            ts * tr * q[at(6 * s + 3 + a, 6 * rr + 3 + b, n6)];
                    }
        // T = P - P G N_hh^-1 G^T P = P - W W^T, W = P G L^-T.
        std::vector<double> t = obs.weight;
        if (k > 0) {
            std::vector<double> w = helmert.weightedDesign;
            dtrsm_("R", "L", "T", "N", &n3i, &k, &one, helmert.factor.data(), &k, w.data(), &n3i, 1, 1, 1, 1);
            dsyrk_("L", "N", &n3i, &k, &minus, w.data(), &n3i, &one, t.data(), &n3i, 1, 1);
            for (std::size_t j = 0; j < n3; ++j)
                for (std::size_t i = j + 1; i < n3; ++i)
                    t[at(j, i, n3)] = t[at(i, j, n3)];
            // Q_hh = N_hh^-1 + Y Q Y^T, Y = N_hh^-1 N_hx.
            std::vector<double> cross, rhsUnused;
            localCrossAndRhs(obs, places, helmert, pv, cross, rhsUnused);
            std::vector<double> y(static_cast<std::size_t>(k) * n6);
            for (std::size_t j = 0; j < n6; ++j)
                for (int c = 0; c < k; ++c)
                    y[c + j * k] = cross[j + c * n6];
            helmert.solve(y.data(), n6i);
            std::vector<double> yq(static_cast<std::size_t>(k) * n6), qhh(static_cast<std::size_t>(k) * k, 0.0);
            dgemm_("N", "N", &k, &n6i, &n6i, &one, y.data(), &k, q.data(), &n6i, &zero, yq.data(), &k, 1, 1);
            dgemm_("N", "T", &k, &k, &n6i, &one, yq.data(), &k, y.data(), &k, &zero, qhh.data(), &k, 1, 1);
            std::vector<double> inverse(static_cast<std::size_t>(k) * k, 0.0);
            for (int c = 0; c < k; ++c)
                inverse[c + c * k] = 1.0;
            helmert.solve(inverse.data(), k);
            for (int c = 0; c < k; ++c) {
                estimate.value[c] = h[c];
                estimate.sigma[c] = std::sqrt(inverse[c + c * k] + qhh[c + c * k]);
            }
        }
        // r_f = tr(Qvv P) = 3n - k - tr((A Q A^T) T), both symmetric.
        double trace = 0.0;
        for (std::size_t i = 0; i < n3 * n3; ++i)
            trace += aqa[i] * t[i];
        estimate.redundancy = static_cast<double>(n3) - k - trace;
        if (estimate.redundancy > 0.0)
            estimate.varianceFactor = estimate.omega / estimate.redundancy;
        // P Qvv P = T - T (A Q A^T) T  [Niemeier 13.5 with the Helmert part
        // reduced], of which the 3 x 3 diagonal blocks are wanted.
        const std::vector<double>& blocks = diagonalBlocksOfTst(obs, t, aqa);
        const int f = static_cast<int>(std::min<long>(result_.redundancy, std::numeric_limits<int>::max()));
        for (std::size_t s = 0; s < ns; ++s) {
            double m[9];
            for (std::size_t b = 0; b < 3; ++b)
                for (std::size_t a = 0; a < 3; ++a)
                    m[a + 3 * b] = t[at(3 * s + a, 3 * s + b, n3)] - blocks[9 * s + a + 3 * b];
            PivotEvents events;
            const PointTest test = pointTest3D(m, 3, pv.data() + 3 * s, result_.omega, f, 1.0, pivots, events);
            StationWeek week;
            week.file = file;
            const std::size_t station = stationIndex_.at(obs.sites[s]);
            week.station = resultStation_[station];
            const int ps = options_.discontinuities.positionSegment(obs.sites[s], obs.epochs[s]);
            week.segment = static_cast<std::size_t>(
                std::distance(stations_[station].positions.begin(), stations_[station].positions.find(ps)));
            week.epoch = obs.epochs[s];
            const double* p = obs.observed.data() + 3 * s;
            week.residual = {v[3 * s], v[3 * s + 1], v[3 * s + 2]};
            week.residualNeu = localVector(p[0], p[1], p[2], v[3 * s], v[3 * s + 1], v[3 * s + 2]);
            week.testPrior = test.testPrior;
            week.testPosterior = test.testPosterior;
            week.grossErrorNeu =
                localVector(p[0], p[1], p[2], test.grossError[0], test.grossError[1], test.grossError[2]);
            week.controlled = test.controlled();
            week.rejected = groupRejected(test, critical);
            result_.stationWeeks.push_back(week);
        }
        result_.files.push_back(std::move(estimate));
    }

    // The 3 x 3 diagonal blocks of T S T (S = A Q A^T, both symmetric, T
    // with T G = 0), station by station, column-major. T S T = Z^T Z with
    // Z = L^T T for S + l G G^T = L L^T: the added term vanishes in the
    // product and makes S regular where the datum leaves it singular (a
    // file of all stations under inner constraints: S G = 0). n^3 / 3 for
    // the factor and n^3 for Z, where the product S T costs 2 n^3; S T
    // nonetheless when the factor fails. `aqa` is left as it was.
    const std::vector<double>& diagonalBlocksOfTst(const FileObservations& obs, const std::vector<double>& t,
                                                   const std::vector<double>& aqa) {
        const std::size_t ns = obs.size(), n3 = 3 * ns;
        const int n = static_cast<int>(n3), k = k_;
        const double one = 1.0, zero = 0.0;
        std::vector<double>& factor = work_.factor;
        factor = aqa;
        if (k > 0) {
            double l = 0.0;
            for (std::size_t i = 0; i < n3; ++i) l += aqa[at(i, i, n3)];
            l /= static_cast<double>(n3);
            std::vector<double> g(n3 * static_cast<std::size_t>(k));
            for (std::size_t s = 0; s < ns; ++s)
                helmertRows({obs.observed[3 * s], obs.observed[3 * s + 1], obs.observed[3 * s + 2]}, k,
                            g.data() + 3 * s, n3);
            dsyrk_("L", "N", &n, &k, &l, g.data(), &n, &one, factor.data(), &n, 1, 1);
        }
        int info = 0;
        dpotrf_("L", &n, factor.data(), &n, &info, 1);
        std::vector<double>& z = work_.product;
        std::vector<double>& blocks = work_.blocks;
        blocks.assign(9 * ns, 0.0);
        const std::vector<double>* right = &t;   // blocks = Z^T right
        if (info == 0) {
            z = t;
            dtrmm_("L", "L", "T", "N", &n, &n, &one, factor.data(), &n, z.data(), &n, 1, 1, 1, 1);
            right = &z;
        } else {   // (A Q A^T) T, whose column i is row i of T (A Q A^T): both symmetric
            z.resize(n3 * n3);
            dsymm_("R", "L", &n, &n, &one, t.data(), &n, aqa.data(), &n, &zero, z.data(), &n, 1, 1);
        }
        for (std::size_t s = 0; s < ns; ++s)
            for (std::size_t b = 0; b < 3; ++b)
                for (std::size_t a = 0; a < 3; ++a) {
                    double sum = 0.0;
                    for (std::size_t j = 0; j < n3; ++j)
                        sum += z[at(j, 3 * s + a, n3)] * (*right)[at(j, 3 * s + b, n3)];
                    blocks[9 * s + a + 3 * b] = sum;
                }
        return blocks;
    }

    const CombineOptions& options_;
    const SolutionSource& source_;
    const int k_;
    ObservationSpill* spill_;   // the first reading's observations for the later ones
    const std::vector<double>& theta_;
    std::map<SiteKey, std::size_t> stationIndex_;
    std::vector<StationUnknowns> stations_;
    std::vector<std::size_t> resultStation_;   // stations_ index -> result index
    GrowingNormals normals_;
    double anchor_ = NAN;
    double epochSum_ = 0.0;
    long epochCount_ = 0;
    double reducedSquareSum_ = 0.0;
    std::vector<std::size_t> leftOut_;   // index of VX of each velocity left out
    std::vector<double> dx_;   // corrections to the approximate positions, and velocities
    CombinationResult result_;
    std::vector<sinex::FrameMention> firstFrames_;  // of the first file that names a frame
    std::string firstFramesFile_;
    // Work storage of one file, kept from file to file: the large arrays are
    // written whole, so reusing them spares the clearing and the page faults
    // of fresh allocations (a fifth of the time at 300 stations).
    struct FileWork {
        std::vector<double> normals;              // 6n x 6n: A^T P A, then Q of the file's unknowns
        std::vector<double> observationCofactor;  // 3n x 3n: A Q A^T
        std::vector<double> product;              // 3n x 3n: L^T T (or A Q A^T T)
        std::vector<double> factor;               // 3n x 3n: L of A Q A^T + l G G^T
        std::vector<double> blocks;               // 9n: the diagonal blocks of T A Q A^T T
    } work_;
};

} // namespace

void markHelmertOutliers(std::vector<HelmertEstimate>& files, int parameters, double sigmaFactor) {
    for (HelmertEstimate& f : files) f.outlierParameter = -1;
    if (files.size() < kHelmertOutlierFiles)
        return;
    auto median = [](std::vector<double> v) {
        const auto middle = v.begin() + static_cast<long>(v.size() / 2);
        std::nth_element(v.begin(), middle, v.end());
        return *middle;
    };
    std::vector<double> excess(files.size(), 0.0);
    for (int c = 0; c < parameters; ++c) {
        std::vector<double> values;
        for (const HelmertEstimate& f : files) values.push_back(f.value[c]);
        const double centre = median(values);
        for (double& v : values) v = std::abs(v - centre);
        const double spread = 1.4826 * median(values);
        if (!(spread > 0.0))
            continue;
        for (std::size_t i = 0; i < files.size(); ++i) {
            const double off = std::abs(files[i].value[c] - centre);
            const double robust = off / spread;
            if (robust > kHelmertOutlierSpread && off > kHelmertOutlierSigmas * sigmaFactor * files[i].sigma[c] &&
                robust > excess[i]) {
                excess[i] = robust;
                files[i].outlierParameter = c;
            }
        }
    }
}

CombinationResult combineSolutions(const CombineOptions& options, const SolutionSource& source) {
    // The BLAS on the calling thread alone while a combination runs: the
    // next file is parsed on a thread of its own meanwhile, and OpenBLAS's
    // threads beside it yield the processor to each other in a loop, which
    // cost a third of the CPU time on 2 cores (bench/README). The count is
    // the process's: a caller's BLAS on other threads runs on one thread too
    // until the combination ends.
    const BlasThreadLimit blas(1);
    std::unique_ptr<ObservationSpill> spill;
    if (options.stationWeekTests && options.keepObservations)
        spill = std::make_unique<ObservationSpill>();
    if (!options.fileVarianceComponents)
        return Combiner(options, source, spill.get(), {}).run();
    if (!options.stationWeekTests)
        throw sinex::SinexError("variance components per file need the station-week tests' second reading");
    // [Koch 3.6.3], as the sessions' estimate (run/VarianceEstimation.h)
    std::vector<double> theta(source.count, 1.0);
    std::string frameDisagreement;
    for (int iteration = 1;; ++iteration) {
        CombinationResult r = Combiner(options, source, spill.get(), theta).run();
        // The later iterations read the scratch file, not the files' headers.
        if (iteration == 1) frameDisagreement = r.frameDisagreement;
        r.frameDisagreement = frameDisagreement;
        double largestChange = 0.0;
        std::vector<double> next = theta;
        for (std::size_t i = 0; i < r.files.size() && i < theta.size(); ++i) {
            const HelmertEstimate& f = r.files[i];
            if (!(f.redundancy > kVarianceMinimumRedundancy))
                continue;   // keeps its factor
            const double updated = theta[i] * f.omega / f.redundancy;
            if (!(updated > 0.0) || !std::isfinite(updated))
                throw sinex::SinexError(f.file + ": variance components, iteration " + std::to_string(iteration) +
                                        ": the file gives no variance factor (v'Pv " + std::to_string(f.omega) +
                                        ", redundancy " + std::to_string(f.redundancy) + ")");
            largestChange = std::max(largestChange, std::abs(updated / theta[i] - 1.0));
            next[i] = updated;
        }
        r.varianceIterations = iteration;
        r.varianceConverged = largestChange < kVarianceTolerance;
        if (r.varianceConverged || iteration >= kVarianceMaximumIterations)
            return r;
        theta = std::move(next);
    }
}

} // namespace nexal::combine
