// Writer of a NEXAL input set, in the layout of the converted real sets:
// control file with 4 decimals, coordinate files with 6 decimals (micrometres),
// covariance files with scale 1.0 and every row of the 3n x 3n matrix
// starting on a new line, 5 values a line, 16 significant digits (%.15e: the
// double reads back exactly). LF line ends.
#include "InputSet.h"

#include "SinexError.h"
#include "import/sinex/FrameFile.h"
#include "textio/BlocksInOrder.h"
#include "textio/ParallelIndices.h"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstdint>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>
#include <unistd.h>

namespace nexal::sinex {

namespace fs = std::filesystem;

namespace {

// " -1.234567890123456e-100": a blank and %.15e, 16 significant digits.
constexpr std::size_t kWidestScientific = 24;

// Writes " %.15e" of v to `out` (room for kWidestScientific characters, which
// every double fits); returns the length.
std::size_t formatScientific(double v, char* out) {
    out[0] = ' ';
    const auto r = std::to_chars(out + 1, out + kWidestScientific, v, std::chars_format::scientific, 15);
    return static_cast<std::size_t>(r.ptr - out);
}

void appendScientific(std::string& text, double v) {
    char b[kWidestScientific];
    text.append(b, formatScientific(v, b));
}

// The text of one matrix element as appendScientific writes it.
struct Field {
    unsigned char length = 0;
    char text[kWidestScientific];
    void appendTo(std::string& out) const { out.append(text, length); }
};

// Element (r, c), r <= c, of the upper triangle stored by columns.
std::size_t upperIndex(std::size_t r, std::size_t c) { return c * (c + 1) / 2 + r; }

// The texts of the upper triangle (rows r <= c) of the m x m matrix `a`
// (row r, column c at a[r * m + c]), formatted by column on `workers` threads.
std::vector<Field> upperTriangleFields(const std::vector<double>& a, std::size_t m, int workers) {
    std::vector<Field> fields(m * (m + 1) / 2);
    const IndexFailure failure = forEachIndex(static_cast<int>(m), workers, [&](int column, int) {
        const auto c = static_cast<std::size_t>(column);
        for (std::size_t r = 0; r <= c; ++r) {
            Field& field = fields[upperIndex(r, c)];
            field.length = static_cast<unsigned char>(formatScientific(a[r * m + c], field.text));
        }
    });
    if (failure.index >= 0) std::rethrow_exception(failure.error);
    return fields;
}

class Output {
public:
    explicit Output(const fs::path& path) : path_(path) {
        file_ = std::fopen(path.c_str(), "wb");
        if (!file_)
            throw sinexError(path.string(), 0, std::string("cannot be created: ") + std::strerror(errno));
        buffer_.reserve(1 << 16);
    }
    ~Output() {
        if (file_)
            std::fclose(file_);
    }
    void put(const char* s, std::size_t n) {
        buffer_.append(s, n);
        if (buffer_.size() > (1 << 16) - 256)
            flush();
    }
    void put(const std::string& s) { put(s.data(), s.size()); }
    void printf(const char* format, double a, double b, double c) {
        char s[128];
        const int n = std::snprintf(s, sizeof s, format, a, b, c);
        put(s, static_cast<std::size_t>(n));
    }
    void close() {
        flush();
        const bool bad = std::ferror(file_) != 0;
        const int rc = std::fclose(file_);
        file_ = nullptr;
        if (bad || rc != 0)
            throw sinexError(path_.string(), 0, std::string("cannot be written: ") + std::strerror(errno));
    }

private:
    void flush() {
        if (!buffer_.empty() && std::fwrite(buffer_.data(), 1, buffer_.size(), file_) != buffer_.size())
            throw sinexError(path_.string(), 0, std::string("cannot be written: ") + std::strerror(errno));
        buffer_.clear();
    }
    fs::path path_;
    std::FILE* file_ = nullptr;
    std::string buffer_;
};

std::string padded(const std::string& name) {
    std::string s = name;
    s.resize(11, ' ');
    return s;
}

std::string sessionFile(std::size_t k, const char* ext) {
    char s[32];
    std::snprintf(s, sizeof s, "S%02zu.%s", k + 1, ext);
    return s;
}

void writeFiles(const InputSet& set, const fs::path& dir, const SessionCompletion& complete) {
    {
        Output out(dir / "NET.EIN");
        out.put(std::to_string(set.points.size()) + " " + std::to_string(set.sessions.size()) + "\n");
        for (const InputPoint& p : set.points) {
            out.put(padded(p.name));
            out.printf("%16.4f%16.4f%16.4f", p.approx[0], p.approx[1], p.approx[2]);
            out.put("  " + std::to_string(p.datumFlag) + "\n");
        }
        for (std::size_t k = 0; k < set.sessions.size(); ++k) {
            const InputSession& s = set.sessions[k];
            char line[64];
            std::snprintf(line, sizeof line, "%zu %d %.6f\n", s.names.size(), static_cast<int>(s.type), s.accuracyFactor);
            out.put(line);
            out.put(sessionFile(k, "KOO") + "\n" + sessionFile(k, "KOV") + "\n");
        }
        out.close();
    }
    if (!set.frame.empty() || !std::isnan(set.epoch)) {
        Output side(dir / frameFileName("NET.EIN"));
        side.put(renderFrameFile({set.frame, set.epoch}));
        side.close();
    }
    // One session completed at a time; the copy keeps its covariance's
    // storage from one session to the next.
    InputSession completed;
    for (std::size_t k = 0; k < set.sessions.size(); ++k) {
        if (complete) {
            completed = set.sessions[k];
            complete(k, completed);
        }
        const InputSession& s = complete ? completed : set.sessions[k];
        Output koo(dir / sessionFile(k, "KOO"));
        for (std::size_t i = 0; i < s.names.size(); ++i) {
            koo.put(padded(s.names[i]));
            koo.printf("%17.6f%17.6f%17.6f\n", s.coordinates[3 * i], s.coordinates[3 * i + 1],
                       s.coordinates[3 * i + 2]);
        }
        koo.close();
        Output kov(dir / sessionFile(k, "KOV"));
        kov.put(" 1.0\n", 5);
        // The exact 16-digit form costs far more than writing it: each
        // element of the upper triangle is formatted once (on the worker
        // threads), and a lower element that equals its mirror bit for bit
        // takes the mirror's text; the rows are put together in blocks on
        // the worker threads and written in order.
        const std::size_t m = 3 * s.names.size();
        const int workers = workerThreadCount(0);
        const std::vector<Field> upper = upperTriangleFields(s.covariance, m, workers);
        const std::size_t blockRows = std::max<std::size_t>(1, (1 << 15) / std::max<std::size_t>(1, m));
        const std::size_t blocks = (m + blockRows - 1) / blockRows;
        formatBlocksInOrder(
            static_cast<int>(blocks), workers,
            [&](int block, std::string& text) {
                const std::size_t first = static_cast<std::size_t>(block) * blockRows;
                const std::size_t last = std::min(m, first + blockRows);
                text.reserve((last - first) * m * (kWidestScientific + 1));
                for (std::size_t r = first; r < last; ++r)
                    for (std::size_t c = 0; c < m; ++c) {
                        const double v = s.covariance[r * m + c];
                        if (c >= r)
                            upper[upperIndex(r, c)].appendTo(text);
                        else if (std::bit_cast<std::uint64_t>(v) ==
                                 std::bit_cast<std::uint64_t>(s.covariance[c * m + r]))
                            upper[upperIndex(c, r)].appendTo(text);
                        else
                            appendScientific(text, v);
                        if (c % 5 == 4 || c + 1 == m) text += '\n';
                    }
            },
            [&](int, std::string_view text) { kov.put(text.data(), text.size()); });
        kov.close();
    }
}

} // namespace

StagedFolder::StagedFolder(const std::string& folder) {
    std::error_code ec;
    // Absolute and without "." or "..", so that the temporary folder lands
    // beside the target whatever form the path was given in.
    target_ = fs::absolute(fs::path(folder), ec).lexically_normal();
    if (ec || folder.empty())
        throw sinexError(folder, 0, "is not a usable folder path");
    if (target_.filename().empty())
        target_ = target_.parent_path();
    const fs::file_status st = fs::status(target_, ec);
    if (fs::exists(st)) {
        if (!fs::is_directory(st))
            throw sinexError(target_.string(), 0, "exists and is not a folder");
        if (!fs::is_empty(target_, ec))
            throw sinexError(target_.string(), 0,
                             "the output folder exists and is not empty; the input set is written "
                             "only into a new or empty folder");
    }
    fs::path parent = target_.parent_path();
    if (parent.empty())
        parent = ".";
    std::string leaf = ".";
    leaf.append(target_.filename().string()).append(".tmp-XXXXXX");
    std::string pattern = (parent / leaf).string();
    if (!mkdtemp(pattern.data()))
        throw sinexError(parent.string(), 0,
                         std::string("cannot create a temporary folder here: ") + std::strerror(errno));
    temp_ = pattern;
}

StagedFolder::~StagedFolder() {
    if (committed_) return;
    std::error_code ec;
    fs::remove_all(temp_, ec);
}

void StagedFolder::commit() {
    fs::permissions(temp_, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                               fs::perms::others_read | fs::perms::others_exec,
                    fs::perm_options::replace);
    if (std::rename(temp_.c_str(), target_.c_str()) != 0)
        throw sinexError(target_.string(), 0,
                         std::string("cannot be put in place: ") + std::strerror(errno));
    committed_ = true;
}

void writeInputSet(const InputSet& set, const StagedFolder& folder,
                   const SessionCompletion& complete) {
    writeFiles(set, folder.path(), complete);
}

void writeInputSet(const InputSet& set, const std::string& folder) {
    StagedFolder staged(folder);
    writeFiles(set, staged.path(), {});
    staged.commit();
}

} // namespace nexal::sinex
