#include "SinexImport.h"

#include "CovarianceSpill.h"
#include "SinexCovariance.h"
#include "SinexError.h"
#include "SinexReader.h"
#include "SinexStations.h"
#include "model/Network.h"
#include "textio/RunFailure.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <fstream>
#include <future>
#include <map>
#include <optional>
#include <set>

namespace nexal::sinex {

namespace {

// The frames the file's header and comments name, for the message that
// asks for --from: "; the file names IGS14 (line 12)", or "" when it names
// none.
std::string frameHint(const SinexFile& file) {
    if (file.frameMentions.empty()) return {};
    std::string hint = "; the file names ";
    for (std::size_t i = 0; i < file.frameMentions.size(); ++i) {
        const FrameMention& mention = file.frameMentions[i];
        if (i > 0) hint += ", ";
        hint += mention.name + " (line " + std::to_string(mention.line) + ")";
    }
    return hint;
}

constexpr std::size_t kNone = kNoRow;
// Half a day in years: an epoch closer than this to the published one is the
// same epoch (a decimal year with two digits, 2025.91, is good to 3.7 days;
// with three, to 9 hours).
constexpr double kSameEpoch = 0.5 / 365.25;
// The engine's default capacity of one session.
constexpr std::size_t kSessionCapacity = kDefaultSessionPointCapacity;
constexpr std::size_t kNameWidth = 11;

// A session before names are given: stations by identity key.
struct DraftSession {
    std::vector<StationKey> keys;
    std::vector<double> x;
    std::vector<double> cov;            // empty once spilled
    CovarianceSpill::Span spilled;      // where the covariance went, when spilled
    std::size_t reference = kNone;      // index in `keys` of the reference station (relative)
    double accuracyFactor = 1.0;
    std::string origin;
    std::string file;
};


// X, Y, Z and their covariance (3m, column-major) carried into another
// frame: x_k' = T(x_k) at the station's epoch, C' = J C J^T with J block
// diagonal (one Jacobian per station).
void changeFrame(DraftSession& d, const SinexFile& f,
                 const std::vector<const StationRows*>& stations, double epoch,
                 FrameChange& frames, std::vector<std::string>& notes) {
    const std::size_t m = stations.size(), n3 = 3 * m;
    std::vector<std::array<double, 3>> positions(m);
    for (std::size_t k = 0; k < m; ++k)
        positions[k] = {d.x[3 * k], d.x[3 * k + 1], d.x[3 * k + 2]};
    try {
        frames.chooseFor(positions);
    } catch (const InputFailure& failure) {
        throw sinexError(f.name, 0, failure.what());
    }
    std::vector<std::array<double, 9>> jacobians(m);
    for (std::size_t k = 0; k < m; ++k) {
        const double t = std::isnan(epoch) ? stationEpoch(f, *stations[k]) : epoch;
        const std::array<double, 3> moved = frames.transform(
            {d.x[3 * k], d.x[3 * k + 1], d.x[3 * k + 2]}, t, jacobians[k]);
        if (std::isnan(moved[0]))
            throw sinexError(f.name, stations[k]->line,
                             "station " + describe(stations[k]->key) + " cannot be carried by " +
                                 frames.describe() +
                                 (std::isnan(t) ? " (no epoch of its coordinates)" : ""));
        for (int c = 0; c < 3; ++c) d.x[3 * k + c] = moved[c];
    }
    // C'_kl = J_k C_kl J_l^T.
    std::vector<double> cov(n3 * n3, 0.0);
    for (std::size_t k = 0; k < m; ++k)
        for (std::size_t l = 0; l < m; ++l)
            for (int r = 0; r < 3; ++r)
                for (int c = 0; c < 3; ++c) {
                    double sum = 0.0;
                    for (int a = 0; a < 3; ++a)
                        for (int b = 0; b < 3; ++b)
                            sum += jacobians[k][3 * r + a] *
                                   d.cov[(3 * l + b) * n3 + 3 * k + a] * jacobians[l][3 * c + b];
                    cov[(3 * l + c) * n3 + 3 * k + r] = sum;
                }
    d.cov = std::move(cov);
    notes.push_back(d.origin + ": " + std::to_string(m) + " stations carried from " +
                    frames.describe());
}

// The rows of the station coordinates in a solution and, for the stations
// to be moved to another epoch, the rows of their velocities and the years
// to move each coordinate by.
struct EpochShift {
    std::vector<std::size_t> rows;     // 3 per station, then the velocities used
    std::vector<double> shift;         // years to move each coordinate row
    std::vector<std::size_t> velRow;   // index in `rows` of its velocity; kNone: not moved
    std::size_t moved = 0;             // stations moved
};

EpochShift epochShiftOf(const SinexFile& f, const std::vector<const StationRows*>& stations, double epoch) {
    const std::size_t m = stations.size();
    EpochShift e;
    e.shift.assign(3 * m, 0.0);
    e.velRow.assign(3 * m, kNone);
    for (const StationRows* st : stations)
        for (int c = 0; c < 3; ++c) e.rows.push_back(st->pos[c]);
    if (std::isnan(epoch)) return e;
    for (std::size_t k = 0; k < m; ++k) {
        const StationRows& st = *stations[k];
        const double t0 = stationEpoch(f, st);
        if (std::isnan(t0))
            throw sinexError(f.name, f.estimate[st.pos[0]].line,
                             "station " + describe(st.key) +
                                 " has no reference epoch (nor one in SOLUTION/EPOCHS); it cannot "
                                 "be moved to another epoch");
        if (std::fabs(epoch - t0) <= kSameEpoch) continue;
        if (!st.hasVelocity()) {
            char text[160];
            std::snprintf(text, sizeof text,
                          "station %s has no velocity; its coordinates refer to %.4f and cannot be "
                          "moved to the epoch %.4f",
                          describe(st.key).c_str(), t0, epoch);
            throw sinexError(f.name, f.estimate[st.pos[0]].line, text);
        }
        ++e.moved;
        for (int c = 0; c < 3; ++c) {
            const double tc = f.estimate[st.pos[c]].epoch;
            e.shift[3 * k + c] = epoch - (std::isnan(tc) ? t0 : tc);
            e.velRow[3 * k + c] = e.rows.size();
            e.rows.push_back(st.vel[c]);
        }
    }
    return e;
}

// The session's coordinates and covariance checked (finite, positive
// definite), its condition in the notes.
void checkSession(const DraftSession& d, const SinexFile& f, const std::vector<const StationRows*>& stations,
                  std::vector<std::string>& notes) {
    const std::size_t m = stations.size(), n3 = 3 * m;
    for (std::size_t k = 0; k < n3 * n3; ++k)
        if (!std::isfinite(d.cov[k]) || (k < n3 && !std::isfinite(d.x[k])))
            throw sinexError(f.name, 0,
                             "the station coordinates or their covariance (" + d.origin +
                                 ") overflow the range of numbers");
    const SpdOutcome o = checkSpd(d.cov, n3);
    if (o.info != 0)
        throw sinexError(f.name, 0,
                         "the covariance of the station coordinates (" + d.origin +
                             ") is not positive definite at station " +
                             describe(stations[(static_cast<std::size_t>(o.info) - 1) / 3]->key));
    char text[120];
    std::snprintf(text, sizeof text,
                  ": %zu stations, reciprocal condition number of their covariance %.2e", m, o.rcond);
    notes.push_back(d.origin + text);
}

// Marginal of the station coordinates, moved to `epoch` where asked, and
// carried into another frame when `frames` is given.
void fillSession(DraftSession& d, const SinexFile& f, const ParameterSolution& s,
                 const std::vector<const StationRows*>& stations, double epoch,
                 std::vector<std::string>& notes, FrameChange* frames) {
    const EpochShift e = epochShiftOf(f, stations, epoch);
    ParameterSolution g = marginal(s, e.rows);
    const std::size_t n3 = 3 * stations.size(), gn = e.rows.size();
    if (e.moved == 0) {
        d.x = std::move(g.x);
        d.cov = std::move(g.cov);
    } else {
        d.x.assign(n3, 0.0);
        d.cov.assign(n3 * n3, 0.0);
        // x(t) = x(t0) + (t - t0) v;  C(t) = J C J^T with J = [I  dt]:
        // C_ab + dt_b C_a,vb + dt_a C_va,b + dt_a dt_b C_va,vb
        const auto& velRow = e.velRow;
        const auto& shift = e.shift;
        for (std::size_t a = 0; a < n3; ++a) {
            d.x[a] = g.x[a] + (velRow[a] != kNone ? shift[a] * g.x[velRow[a]] : 0.0);
            for (std::size_t b = 0; b < n3; ++b) {
                double c = g.cov[b * gn + a];
                if (velRow[b] != kNone)
                    c += shift[b] * g.cov[velRow[b] * gn + a];
                if (velRow[a] != kNone) {
                    c += shift[a] * g.cov[b * gn + velRow[a]];
                    if (velRow[b] != kNone)
                        c += shift[a] * shift[b] * g.cov[velRow[b] * gn + velRow[a]];
                }
                d.cov[b * n3 + a] = c;
            }
        }
        char text[160];
        std::snprintf(text, sizeof text, "%zu stations moved to the epoch %.4f with their velocities",
                      e.moved, epoch);
        notes.push_back(d.origin + ": " + text);
    }
    if (frames != nullptr) changeFrame(d, f, stations, epoch, *frames, notes);
    checkSession(d, f, stations, notes);
}

std::string trimmed(std::string s) {
    const auto first = s.find_first_not_of(" \t\r");
    if (first == std::string::npos)
        return "";
    s.erase(0, first);
    s.erase(s.find_last_not_of(" \t\r") + 1);
    return s;
}

// Point names: the site code; the point code and "_solution" appended only
// where the code alone (or code and point code) would not be unique.
std::map<StationKey, std::string> generatedNames(const std::vector<StationKey>& keys) {
    std::map<std::string, std::set<std::string>> points, solutions;
    for (const StationKey& k : keys) {
        points[k.code].insert(k.point);
        solutions[k.code].insert(k.solution);
    }
    std::map<StationKey, std::string> names;
    for (const StationKey& k : keys) {
        std::string name = k.code;
        if (points[k.code].size() > 1)
            name += k.point;
        if (solutions[k.code].size() > 1)
            name += "_" + k.solution;
        names[k] = name;
    }
    return names;
}

std::map<std::string, std::string> readNameTable(const std::string& path) {
    std::ifstream in(path);
    if (!in)
        throw sinexError(path, 0, "the name table cannot be opened");
    std::map<std::string, std::string> table;
    std::string line;
    long number = 0;
    while (std::getline(in, line)) {
        ++number;
        const std::string t = trimmed(line);
        if (t.empty() || t[0] == '#')
            continue;
        const auto blank = t.find_first_of(" \t");
        if (blank == std::string::npos)
            throw sinexError(path, number, "'" + t + "' holds a station but no point name");
        const std::string key = t.substr(0, blank);
        const std::string name = trimmed(t.substr(blank));
        if (name.size() > kNameWidth)
            throw sinexError(path, number,
                             "point name '" + name + "' is longer than 11 characters");
        if (!table.emplace(key, name).second)
            throw sinexError(path, number, "station '" + key + "' is named twice");
    }
    return table;
}

// Relative form: reference point last; cov of [x_i - x_r; x_r].
void makeRelative(InputSession& s, std::size_t ref) {
    const std::size_t m = s.names.size(), n3 = 3 * m;
    std::vector<std::size_t> order;
    for (std::size_t k = 0; k < m; ++k)
        if (k != ref)
            order.push_back(k);
    order.push_back(ref);
    std::vector<std::string> names(m);
    std::vector<double> x(n3), c(n3 * n3);
    for (std::size_t k = 0; k < m; ++k) {
        names[k] = s.names[order[k]];
        for (int a = 0; a < 3; ++a)
            x[3 * k + a] = s.coordinates[3 * order[k] + a];
    }
    auto at = [&](std::size_t i, std::size_t j) {   // permuted covariance
        return s.covariance[(3 * order[j / 3] + j % 3) * n3 + 3 * order[i / 3] + i % 3];
    };
    const std::size_t r0 = n3 - 3;
    for (std::size_t j = 0; j < n3; ++j)
        for (std::size_t i = 0; i < n3; ++i) {
            const bool di = i < r0, dj = j < r0;
            const std::size_t ri = r0 + i % 3, rj = r0 + j % 3;
            double v = at(i, j);
            if (di)
                v -= at(ri, j);
            if (dj)
                v -= at(i, rj);
            if (di && dj)
                v += at(ri, rj);
            c[j * n3 + i] = v;
        }
    s.names = std::move(names);
    s.coordinates = std::move(x);
    s.covariance = std::move(c);
    s.type = SessionType::Relative;
}

bool parseNumber(const std::string& text, double& value) {
    const char* end = text.data() + text.size();
    const auto r = std::from_chars(text.data(), end, value);
    return r.ec == std::errc() && r.ptr == end && std::isfinite(value);
}

} // namespace

ImportOptions parseImportArguments(const std::vector<std::string>& words) {
    ImportOptions o;
    double factor = 1.0;
    std::string from;
    auto value = [&](std::size_t& i) -> const std::string& {
        if (i + 1 >= words.size())
            throw SinexError("option " + words[i] + " needs a value");
        return words[++i];
    };
    for (std::size_t i = 0; i < words.size(); ++i) {
        const std::string& w = words[i];
        if (w == "-o" || w == "--output") {
            o.outputFolder = value(i);
        } else if (w == "--relative") {
            o.relativeTo = value(i);
        } else if (w == "--remove-constraints") {
            o.removeConstraints = true;
        } else if (w == "--apriori-session") {
            o.aprioriSession = true;
        } else if (w == "--session-per-solution") {
            o.sessionPerSolution = true;
        } else if (w == "--merge-solutions") {
            o.mergeSolutions = true;
        } else if (w == "--progress") {
            o.progress = true;
        } else if (w == "--epoch") {
            const std::string& t = value(i);
            double epoch = NAN;
            if (!parseNumber(t, epoch) || epoch < 1950.0 || epoch > 2100.0)
                throw SinexError("--epoch '" + t + "' is not a decimal year between 1950 and 2100");
            if (!std::isnan(o.epoch) && o.epoch != epoch)
                throw SinexError("--epoch '" + t + "' and --to name two epochs");
            o.epoch = epoch;
        } else if (w == "--names") {
            o.namesFile = value(i);
        } else if (w == "--non-datum") {
            std::string list = value(i);
            std::size_t start = 0;
            while (start <= list.size()) {
                const std::size_t comma = std::min(list.find(',', start), list.size());
                const std::string name = trimmed(list.substr(start, comma - start));
                if (!name.empty())
                    o.nonDatum.push_back(name);
                start = comma + 1;
            }
        } else if (w == "--from") {
            from = value(i);
        } else if (w == "--to") {
            const std::string& t = value(i);
            const std::size_t at = t.find('@');
            o.toFrame = t.substr(0, at);
            if (o.toFrame.empty()) throw SinexError("--to '" + t + "' names no frame");
            if (at != std::string::npos) {
                double epoch = NAN;
                if (!parseNumber(t.substr(at + 1), epoch) || epoch < 1950.0 || epoch > 2100.0)
                    throw SinexError("--to '" + t +
                                     "': the epoch after @ is not a decimal year between 1950 "
                                     "and 2100");
                if (!std::isnan(o.epoch) && o.epoch != epoch)
                    throw SinexError("--to '" + t + "' and --epoch name two epochs");
                o.epoch = epoch;
            }
        } else if (w == "--accuracy-factor") {
            const std::string& t = value(i);
            if (!parseNumber(t, factor) || factor <= 0.0)
                throw SinexError("--accuracy-factor '" + t + "' is not a positive number");
        } else if (w.size() > 1 && w[0] == '-') {
            throw SinexError("unknown option " + w);
        } else {
            o.files.push_back({w, factor, from});
        }
    }
    if (o.outputFolder.empty())
        throw SinexError("no output folder (-o DIR)");
    if (o.files.empty())
        throw SinexError("no SINEX file given");
    return o;
}

namespace {

// The sessions of the files read so far, before names are given, and what
// the input set is told of their epochs.
struct Drafts {
    std::vector<DraftSession> sessions;
    std::map<std::string, std::unique_ptr<FrameChange>> frameTransforms;
    double commonEpoch = NAN;   // the first station's epoch
    bool epochShared = true;    // every station's epoch is commonEpoch
};

// --to: the transformation of file `fi`'s frame (its --from) into the
// target frame, one per distinct --from; nothing without --to.
FrameChange* frameChangeOf(const ImportOptions& options, const SinexFile& f, std::size_t fi, Drafts& all) {
    if (options.toFrame.empty()) return nullptr;
    const std::string from = fi < options.files.size() ? options.files[fi].frame : "";
    if (from.empty())
        throw sinexError(f.name, 0,
                         "no frame given for this file: --to " + options.toFrame +
                             " needs --from FRAME before it" + frameHint(f));
    if (!options.frameChange) throw SinexError("--to: no frame change available here");
    std::unique_ptr<FrameChange>& change = all.frameTransforms[from];
    if (!change) {
        try {
            change = options.frameChange(from, options.toFrame);
        } catch (const InputFailure& failure) {
            throw SinexError(failure.what());
        }
    }
    return change.get();
}

// The stations of a file in groups of one session each: one group, or one
// per solution number with --session-per-solution.
std::vector<std::vector<const StationRows*>> sessionGroups(const ImportOptions& options,
                                                           const std::vector<StationRows>& stations) {
    std::vector<std::vector<const StationRows*>> groups;
    std::map<std::string, std::size_t> groupOf;
    for (const StationRows& s : stations) {
        const std::string g = options.sessionPerSolution ? s.key.solution : "";
        auto [it, fresh] = groupOf.emplace(g, groups.size());
        if (fresh) groups.emplace_back();
        groups[it->second].push_back(&s);
    }
    return groups;
}

// The solution a file's sessions are taken from: as published or with its
// a-priori constraints removed, and the a-priori one for --apriori-session.
struct FileSolutions {
    ParameterSolution main;
    std::string what;  // how the main one was taken, for the sessions' origin
    std::optional<ParameterSolution> apriori;
};

FileSolutions solutionsOf(const ImportOptions& options, const SinexFile& f, std::vector<std::string>& notes) {
    FileSolutions solutions;
    if (!std::isnan(f.varianceFactor)) {
        char text[160];
        std::snprintf(text, sizeof text,
                      "variance factor %.6g; its covariances are used as published (already "
                      "scaled by it)", f.varianceFactor);
        notes.push_back(f.name + ": " + text);
    }
    if (options.removeConstraints) {
        double rcond = 0.0;
        solutions.main = unconstrainedSolution(f, rcond);
        char text[200];
        std::snprintf(text, sizeof text,
                      "a-priori constraints removed from %zu parameters; reciprocal condition "
                      "number of the unconstrained normal matrix %.2e",
                      f.size(), rcond);
        notes.push_back(f.name + ": " + text);
        solutions.what = "constraints removed";
    } else {
        solutions.main = publishedSolution(f);
        solutions.what = "as published";
    }
    if (options.aprioriSession) solutions.apriori = aprioriSolution(f);
    return solutions;
}

// The stations of `group` with a-priori information on all three
// coordinates; the others named in the notes.
std::vector<const StationRows*> aprioriHeld(const SinexFile& f, const ParameterSolution& apriori,
                                            const std::vector<const StationRows*>& group,
                                            std::vector<std::string>& notes) {
    std::vector<const StationRows*> held;
    const std::size_t n = f.size();
    for (const StationRows* s : group) {
        bool ok = true;
        for (int c = 0; c < 3; ++c) ok = ok && apriori.cov[s->pos[c] * n + s->pos[c]] > 0.0;
        if (ok)
            held.push_back(s);
        else
            notes.push_back(f.name + ": station " + describe(s->key) +
                            " has no a-priori constraint and is left out of the a-priori session");
    }
    return held;
}

// The sessions of file `fi` (index into options.files).
void addFileSessions(const ImportOptions& options, const SinexFile& f, std::size_t fi,
                     Drafts& all, std::vector<std::string>& notes) {
    const double factor = fi < options.files.size() ? options.files[fi].accuracyFactor : 1.0;
    FrameChange* frames = frameChangeOf(options, f, fi, all);
    const std::vector<StationRows> stations = stationsOf(f);
    if (stations.empty())
        throw sinexError(f.name, f.estimateLine, "SOLUTION/ESTIMATE holds no station coordinates");
    const std::vector<std::vector<const StationRows*>> groups = sessionGroups(options, stations);
    const FileSolutions solutions = solutionsOf(options, f, notes);

    auto identity = [&](StationKey k) {
        if (options.mergeSolutions) k.solution = "";
        return k;
    };
    auto addSession = [&](const std::string& origin, const ParameterSolution& solution,
                          const std::vector<const StationRows*>& held) {
        DraftSession d;
        d.origin = origin;
        d.file = f.name;
        d.accuracyFactor = factor;
        for (const StationRows* s : held) d.keys.push_back(identity(s->key));
        fillSession(d, f, solution, held, options.epoch, notes, frames);
        all.sessions.push_back(std::move(d));
    };
    for (const std::vector<const StationRows*>& group : groups) {
        std::set<StationKey> seen;
        for (const StationRows* s : group)
            if (!seen.insert(identity(s->key)).second)
                throw sinexError(f.name, s->line,
                                 "--merge-solutions: station " + describe(s->key) +
                                     " would be a second point " + s->key.code +
                                     " in one session; add --session-per-solution");
        const std::string tag = options.sessionPerSolution ? " solution " + group.front()->key.solution : "";
        addSession(f.name + tag + " (" + solutions.what + ")", solutions.main, group);
        if (!solutions.apriori) continue;
        const std::vector<const StationRows*> held = aprioriHeld(f, *solutions.apriori, group, notes);
        if (!held.empty()) addSession(f.name + tag + " (a priori)", *solutions.apriori, held);
    }
    for (const StationRows& st : stations) {
        const double t = stationEpoch(f, st);
        if (std::isnan(all.commonEpoch)) all.commonEpoch = t;
        all.epochShared = all.epochShared && !std::isnan(t) &&
                          std::fabs(t - all.commonEpoch) <= kSameEpoch;
    }
}

// The point names of the stations: generated from their codes, replaced
// through the name table (--names); two stations of one name are one point
// only when the table gave them that name.
struct PointNames {
    std::vector<StationKey> order;  // the stations in the order first met
    std::map<StationKey, std::string> generated, final;

    // The final name of the station `name` names (generated or final);
    // `what` names the option in the message when none has it.
    std::string lookup(const std::string& name, const char* what) const {
        for (const StationKey& k : order)
            if (final.at(k) == name || generated.at(k) == name) return final.at(k);
        throw SinexError(std::string(what) + " '" + name + "' is none of the stations imported");
    }
};

PointNames pointNames(const ImportOptions& options, const std::vector<DraftSession>& drafts,
                      std::vector<std::string>& notes) {
    PointNames names;
    std::set<StationKey> known;
    for (const DraftSession& d : drafts)
        for (const StationKey& k : d.keys)
            if (known.insert(k).second) names.order.push_back(k);
    names.generated = generatedNames(names.order);
    names.final = names.generated;
    if (!options.namesFile.empty()) {
        const std::map<std::string, std::string> table = readNameTable(options.namesFile);
        std::set<std::string> used;
        for (auto& [key, name] : names.final) {
            const auto it = table.find(name);
            if (it != table.end()) {
                name = it->second;
                used.insert(it->first);
            }
        }
        for (const auto& [from, to] : table)
            if (!used.count(from))
                notes.push_back(options.namesFile + ": station '" + from +
                                "' of the name table is in none of the files");
    }
    // Two stations of one point name are one point when the name table
    // gave them that name (a renamed site, its old and its new code); they
    // must then never meet in one session.
    std::map<std::string, StationKey> byName;
    for (const StationKey& k : names.order) {
        const std::string& name = names.final[k];
        if (name.empty() || name.size() > kNameWidth || name[0] == ' ')
            throw SinexError("point name '" + name + "' of station " + describe(k) +
                             " is empty, begins with a blank or is longer than 11 characters");
        const auto [first, fresh] = byName.emplace(name, k);
        if (fresh) continue;
        if (names.generated[first->second] == name && names.generated[k] == name)
            throw SinexError("two stations get the point name '" + name + "' (" +
                             describe(first->second) + " and " + describe(k) + ")");
        notes.push_back("stations " + describe(first->second) + " and " + describe(k) +
                        " are one point " + name + " (the name table gives both that name)");
    }
    return names;
}

// The note on sessions beyond nexal's default capacity (none when there are
// none).
void noteLargeSessions(const std::vector<InputSession>& sessions, std::vector<std::string>& notes) {
    const InputSession* first = nullptr;
    std::size_t count = 0, largest = 0;
    for (const InputSession& s : sessions) {
        if (s.names.size() <= kSessionCapacity) continue;
        if (first == nullptr) first = &s;
        ++count;
        largest = std::max(largest, s.names.size());
    }
    if (count == 1)
        notes.push_back("the session " + first->origin + " holds " + std::to_string(largest) +
                        " points; nexal reads more than " + std::to_string(kSessionCapacity) +
                        " points a session with --max-session-points " + std::to_string(largest));
    else if (count > 1)
        notes.push_back(std::to_string(count) + " sessions (the first " + first->origin +
                        ") hold more than " + std::to_string(kSessionCapacity) +
                        " points, the largest " + std::to_string(largest) +
                        "; nexal reads them with --max-session-points " + std::to_string(largest));
}

// Names and points; the sessions as read (absolute order): a relative
// session has its type and `reference` in its draft, and is made relative by
// completeSession when its covariance is at hand.
InputSet finishInputSet(const ImportOptions& options, Drafts& all, std::vector<std::string>& notes) {
    const PointNames names = pointNames(options, all.sessions, notes);
    InputSet set;
    std::set<std::string> nonDatum;
    for (const std::string& n : options.nonDatum) nonDatum.insert(names.lookup(n, "--non-datum station"));
    const std::string reference =
        options.relativeTo.empty() ? "" : names.lookup(options.relativeTo, "--relative station");
    std::set<std::string> placed;
    for (DraftSession& d : all.sessions) {
        InputSession s;
        s.accuracyFactor = d.accuracyFactor;
        s.origin = d.origin;
        s.coordinates = d.x;
        s.covariance = std::move(d.cov);
        std::size_t ref = kNone;
        std::set<std::string> inSession;
        for (std::size_t k = 0; k < d.keys.size(); ++k) {
            const std::string& name = names.final.at(d.keys[k]);
            if (!inSession.insert(name).second)
                throw sinexError(d.file, 0,
                                 "the session " + d.origin + " holds two stations of the point " + name +
                                     " (the name table gives both that name)");
            s.names.push_back(name);
            if (name == reference) ref = k;
            if (!placed.insert(name).second) continue;
            InputPoint p;
            p.name = name;
            for (int c = 0; c < 3; ++c) p.approx[c] = d.x[3 * k + c];
            p.datumFlag = nonDatum.count(name) ? 1 : 0;
            set.points.push_back(p);
        }
        if (!reference.empty()) {
            if (ref == kNone)
                throw sinexError(d.file, 0,
                                 "the session " + d.origin + " does not hold the reference station " +
                                     reference);
            d.reference = ref;
            s.type = SessionType::Relative;
        }
        set.sessions.push_back(std::move(s));
    }
    noteLargeSessions(set.sessions, notes);
    // What nexal is told of the set (the side file): the frame reached, or
    // the one all files were named in; the epoch reached, or the one all
    // stations share.
    set.frame = options.toFrame;
    if (set.frame.empty() && !options.files.empty()) {
        set.frame = options.files.front().frame;
        for (const SinexSource& source : options.files)
            if (source.frame != set.frame) set.frame.clear();
    }
    set.epoch = options.epoch;
    if (std::isnan(set.epoch) && all.epochShared) set.epoch = all.commonEpoch;
    return set;
}

// The written form of a session whose covariance is in `s`.
void completeSession(InputSession& s, const DraftSession& d) {
    if (d.reference != kNone) makeRelative(s, d.reference);
}

// Moves the covariances of drafts [first, end) to the scratch file.
void spillSessions(Drafts& all, std::size_t first, CovarianceSpill& spill) {
    for (std::size_t k = first; k < all.sessions.size(); ++k) {
        DraftSession& d = all.sessions[k];
        d.spilled = spill.put(d.cov);
        std::vector<double>().swap(d.cov);
    }
}

} // namespace

InputSet buildInputSet(const ImportOptions& options, const std::vector<SinexFile>& files,
                       std::vector<std::string>& notes) {
    Drafts drafts;
    for (std::size_t fi = 0; fi < files.size(); ++fi) addFileSessions(options, files[fi], fi, drafts, notes);
    InputSet set = finishInputSet(options, drafts, notes);
    for (std::size_t k = 0; k < set.sessions.size(); ++k) completeSession(set.sessions[k], drafts.sessions[k]);
    return set;
}

void importSinex(const ImportOptions& options, std::vector<std::string>& notes) {
    // The sessions are taken out of each file as it is read; the next file
    // is read on a thread of its own meanwhile, so at most two files are in
    // memory at a time. Each file's session covariances go to a scratch
    // file in the temporary output folder once the file is done, and come
    // back one session at a time as the sessions are written: the names,
    // which depend on every file's stations, are given in between.
    StagedFolder folder(options.outputFolder);
    CovarianceSpill spill(folder.path() / ".covariances.scratch");
    Drafts drafts;
    const std::size_t count = options.files.size();
    auto read = [&](std::size_t fi) {
        return std::async(std::launch::async, readSinexFile, options.files[fi].path);
    };
    std::future<SinexFile> next = read(0);
    for (std::size_t fi = 0; fi < count; ++fi) {
        if (options.fileProgress) options.fileProgress(fi + 1, count, options.files[fi].path);
        const SinexFile file = next.get();
        if (fi + 1 < count) next = read(fi + 1);
        const std::size_t first = drafts.sessions.size();
        addFileSessions(options, file, fi, drafts, notes);
        spillSessions(drafts, first, spill);
    }
    const InputSet set = finishInputSet(options, drafts, notes);
    writeInputSet(set, folder, [&](std::size_t k, InputSession& session) {
        const DraftSession& d = drafts.sessions[k];
        spill.take(d.spilled, session.covariance);
        completeSession(session, d);
    });
    spill.remove();
    folder.commit();
    notes.push_back("written: " + options.outputFolder + "/NET.EIN with " +
                    std::to_string(set.points.size()) + " points and " +
                    std::to_string(set.sessions.size()) + " sessions");
}

} // namespace nexal::sinex
