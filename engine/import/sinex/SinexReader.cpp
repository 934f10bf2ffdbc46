/*
 * Reads a SINEX 2.x file, plain or gzip-compressed, into a SinexFile. withFileText opens the file,
 * checks its first two bytes for the gzip signature, and hands the whole text (mapped, read or
 * inflated) to a caller's function once it holds no NUL byte. Parser::run first calls scanBlocks,
 * one pass over every line that checks the leading characters and the nesting of blocks and keeps
 * only the title and byte range of six SOLUTION blocks. It then reads the parameter lists, the
 * matrices, the statistics and the epochs from those ranges, estimate first, since every matrix is
 * sized by the estimate list. Frame names met in the header, comment lines and descriptive blocks
 * are gathered on the way as hints, and every structural or field error throws SinexError carrying
 * the file name and a line number.
 */
#include "SinexReader.h"

#include "SinexError.h"

#include <sys/mman.h>
#include <sys/stat.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <optional>

namespace nexal::sinex {

namespace {

// Order of the largest solution held: its two dense matrices take 2 x 1.8 GB.
constexpr long kMaxParameters = 15000;
// Frame names kept from the descriptive text for the hint of a message.
constexpr std::size_t kFrameMentions = 5;

// Blanks and tabs go at both ends, and a carriage return also goes at the back, so a CRLF line end
// never reaches a parsed field.
std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r'))
        s.remove_suffix(1);
    return s;
}

// Columns first..last (1-based, inclusive) of a line, shorter when the line
// ends earlier (trailing blanks are often cut).
std::string_view columns(std::string_view line, std::size_t first, std::size_t last) {
    if (line.size() < first)
        return {};
    // A line that ends inside the range gives what it has: columns 8 to 13 of a 10-character line
    // is substr(7, 3), columns 8 to 10.
    return line.substr(first - 1, std::min(last, line.size()) - (first - 1));
}

// Only a field that is wholly one base-10 integer after trimming passes: a blank field, trailing
// text, a leading '+' (from_chars takes none) or a value beyond long all return false.
bool parseInteger(std::string_view field, long& value) {
    field = trim(field);
    if (field.empty())
        return false;
    const auto [end, ec] = std::from_chars(field.data(), field.data() + field.size(), value);
    return ec == std::errc() && end == field.data() + field.size();
}

// At most 80 characters of the text go into a message, so a damaged or very long line keeps its
// error short.
std::string quoted(std::string_view s) {
    std::string out = "'";
    out.append(s.substr(0, 80));
    out += '\'';
    return out;
}

// Solution number as a number when it is one ("0001" -> "1").
std::string solutionNumber(std::string_view field) {
    field = trim(field);
    long n = 0;
    // Negative or non-numeric fields stay as written: " 0001" gives "1", "-1" stays "-1" and "A"
    // stays "A".
    if (parseInteger(field, n) && n >= 0)
        return std::to_string(n);
    return std::string(field);
}

// The frame name of a prefix and a number, or "" when they make none.
std::string frameName(std::string_view prefix, std::string_view digits) {
    // The digits must all be decimal; ITRF, ETRF and GDA take two digits or a year 1988 to 2100,
    // the IGS, IGb and IGB prefixes only two digits, ETRS only 89. So ("ITRF", "2014") gives
    // "ITRF2014" while ("IGS", "2014") gives "".
    if (digits.empty() || !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return {};
    const bool twoDigits = digits.size() == 2;
    const bool year = digits.size() == 4 && digits >= "1988" && digits <= "2100";
    const bool named = ((prefix == "ITRF" || prefix == "ETRF" || prefix == "GDA") && (twoDigits || year)) ||
                       ((prefix == "IGS" || prefix == "IGb" || prefix == "IGB") && twoDigits) ||
                       (prefix == "ETRS" && digits == "89");
    return named ? std::string(prefix) + std::string(digits) : std::string();
}

// One block of the file: its title words and where its data lines are.
struct Block {
    // These views point into the parsed text and stay valid only while it lives, which
    // withFileText ensures for the whole parse.
    std::string_view title;
    std::string_view words;   // the rest of the title line (triangle, form)
    long line = 0;            // of the title
    // begin to end is the half-open byte range of the data, title and closing line both excluded.
    std::size_t begin = 0;    // offset of the first line after the title
    std::size_t end = 0;      // offset of the closing line
};

// Blocks of free text in which a frame may be named.
bool describesTheFile(std::string_view title) {
    return title == "FILE/REFERENCE" || title == "FILE/COMMENT" || title == "INPUT/ACKNOWLEDGMENTS";
}

// Holds a view of the whole text and the SinexFile being filled; run moves file_ out, so each
// Parser serves one run.
class Parser {
public:
    Parser(std::string_view text, const std::string& name) : text_(text) { file_.name = name; }

    // The estimate list is read before any matrix because readMatrix sizes its n x n array from
    // file_.estimate.size().
    SinexFile run() {
        scanBlocks();
        if (!estimate_)
            throw sinexError(file_.name, 0, "no SOLUTION/ESTIMATE block");
        readParameters(*estimate_, file_.estimate, file_.estimateLine);
        if (apriori_)
            readParameters(*apriori_, file_.apriori, file_.aprioriLine);
        const std::size_t n = file_.estimate.size();
        if (!file_.apriori.empty()) {
            if (file_.apriori.size() > n)
                throw sinexError(file_.name, file_.apriori.back().line,
                                 "a-priori index " + std::to_string(file_.apriori.size()) +
                                     " is outside the estimate list (" + std::to_string(n) +
                                     " parameters)");
            // A shorter a-priori list is padded to n with parameters whose present flag is false,
            // so both lists share every index.
            file_.apriori.resize(n);
        }
        if (!matrixEstimate_)
            throw sinexError(file_.name, 0, "no SOLUTION/MATRIX_ESTIMATE block");
        readMatrix(*matrixEstimate_, file_.matrixEstimate);
        if (matrixApriori_)
            readMatrix(*matrixApriori_, file_.matrixApriori);
        if (statistics_)
            readStatistics(*statistics_);
        if (epochs_)
            readEpochs(*epochs_);
        return std::move(file_);
    }

private:
    // Next line from `pos`: without its line end and trailing blanks.
    bool nextLine(std::size_t& pos, std::string_view& line) {
        // pos is a byte offset that moves past the newline; a last line without a newline still
        // counts, and an empty remainder yields no line.
        if (pos >= text_.size())
            return false;
        const char* start = text_.data() + pos;
        const void* nl = std::memchr(start, '\n', text_.size() - pos);
        const std::size_t len =
            nl ? static_cast<const char*>(nl) - start : text_.size() - pos;
        line = std::string_view(start, len);
        while (!line.empty() && (line.back() == ' ' || line.back() == '\r' || line.back() == '\t'))
            line.remove_suffix(1);
        pos += len + (nl ? 1 : 0);
        return true;
    }

    // Calls fn(line, number) for each data line (column 1 blank) of a block.
    template <class Fn>
    void forEachDataLine(const Block& b, Fn fn) {
        // Counting starts at the title's number, so the first line after the title is b.line + 1;
        // comment and empty lines are skipped but still counted, and reading stops at b.end, the
        // start of the closing line.
        std::size_t pos = b.begin;
        std::string_view line;
        long number = b.line;
        while (pos < b.end && nextLine(pos, line)) {
            ++number;
            if (!line.empty() && line[0] == ' ')
                fn(line, number);
        }
    }

    void scanBlocks() {
        std::size_t pos = 0;
        std::string_view line;
        long number = 0;
        // The header must open the file; its columns 7 to 10 give the version, so "%=SNX 2.02 ..."
        // records "2.02".
        if (!nextLine(pos, line) || line.substr(0, 5) != "%=SNX")
            throw sinexError(file_.name, 1,
                             "not a SINEX file: the first line " + quoted(line.substr(0, 20)) +
                                 " does not begin with %=SNX");
        number = 1;
        file_.version = std::string(trim(columns(line, 7, 10)));
        noteFrames(line, number);
        std::optional<Block> open;
        bool ended = false;
        // lineStart is updated only at the end of each step, so when a '-' line arrives it still
        // holds that line's own start, which becomes the block's end.
        std::size_t lineStart = pos;
        while (nextLine(pos, line)) {
            ++number;
            // Once %ENDSNX is seen, only blank lines may follow.
            if (ended) {
                if (!trim(line).empty())
                    throw sinexError(file_.name, number, "text after %ENDSNX: " + quoted(line));
                continue;
            }
            const char c = line.empty() ? ' ' : line[0];
            // Blocks do not nest: a '+' line while one is open is an error.
            if (c == '+') {
                if (open)
                    throw sinexError(file_.name, number,
                                     "block " + std::string(open->title) + " opened at line " +
                                         std::to_string(open->line) + " is not closed before " +
                                         quoted(line));
                Block b;
                // The title is the first word after '+' and the rest stays in words:
                // "+SOLUTION/MATRIX_ESTIMATE L COVA" gives the title SOLUTION/MATRIX_ESTIMATE and
                // the words "L COVA".
                const std::string_view rest = trim(line.substr(1));
                const std::size_t blank = rest.find(' ');
                b.title = rest.substr(0, blank);
                b.words = blank == std::string_view::npos ? std::string_view{}
                                                          : trim(rest.substr(blank));
                b.line = number;
                b.begin = pos;
                open = b;
            } else if (c == '-') {
                const std::string_view rest = trim(line.substr(1));
                const std::string_view title = rest.substr(0, rest.find(' '));
                if (!open || title != open->title)
                    throw sinexError(file_.name, number,
                                     "block end " + quoted(line) +
                                         (open ? " does not close block " + std::string(open->title) +
                                                     " opened at line " + std::to_string(open->line)
                                               : std::string(" without a block start")));
                open->end = lineStart;
                // Blocks with any other title are checked for structure here and then dropped by
                // keep.
                keep(*open, number);
                open.reset();
            } else if (c == '%') {
                // The %=SNX line was consumed before the loop, so any '%' line here other than
                // %ENDSNX, a second header included, is rejected.
                if (line.substr(0, 7) != "%ENDSNX")
                    throw sinexError(file_.name, number, "unknown header line " + quoted(line));
                if (open)
                    throw sinexError(file_.name, number,
                                     "block " + std::string(open->title) + " opened at line " +
                                         std::to_string(open->line) + " is not closed (truncated?)");
                ended = true;
            } else if (c == '*' || trim(line).empty()) {
                // comment or empty line
                if (c == '*') noteFrames(line, number);
            } else if (c != ' ') {
                throw sinexError(file_.name, number,
                                 "a line must begin with '%', '*', '+', '-' or a blank: " +
                                     quoted(line));
            } else if (!open) {
                throw sinexError(file_.name, number, "data line outside any block: " + quoted(line));
            } else if (describesTheFile(open->title)) {
                // Data lines of FILE/REFERENCE, FILE/COMMENT and INPUT/ACKNOWLEDGMENTS are read
                // only for frame names.
                noteFrames(line, number);
            }
            lineStart = pos;
        }
        // Both checks catch truncation: an open block or a missing trailer at the end of the text.
        if (open)
            throw sinexError(file_.name, number,
                             "the file ends inside block " + std::string(open->title) +
                                 " opened at line " + std::to_string(open->line) + " (truncated)");
        if (!ended)
            throw sinexError(file_.name, number, "the file ends without the %ENDSNX trailer (truncated)");
    }

    // At most kFrameMentions distinct names: a hint, not an inventory (a
    // file could name hundreds).
    void noteFrames(std::string_view line, long number) {
        // The count is checked before and inside the loop, so a line with many names stops at
        // five; a repeated name keeps the line of its first mention.
        if (file_.frameMentions.size() >= kFrameMentions) return;
        for (std::string& name : frameNamesIn(line)) {
            if (file_.frameMentions.size() >= kFrameMentions) return;
            const bool known = std::any_of(file_.frameMentions.begin(), file_.frameMentions.end(),
                                           [&](const FrameMention& m) { return m.name == name; });
            if (!known) file_.frameMentions.push_back({std::move(name), number});
        }
    }

    void keep(const Block& b, long endLine) {
        std::optional<Block>* slot = nullptr;
        if (b.title == "SOLUTION/ESTIMATE")
            slot = &estimate_;
        else if (b.title == "SOLUTION/APRIORI")
            slot = &apriori_;
        else if (b.title == "SOLUTION/MATRIX_ESTIMATE")
            slot = &matrixEstimate_;
        else if (b.title == "SOLUTION/MATRIX_APRIORI")
            slot = &matrixApriori_;
        else if (b.title == "SOLUTION/STATISTICS")
            slot = &statistics_;
        else if (b.title == "SOLUTION/EPOCHS")
            slot = &epochs_;
        if (!slot)
            return;
        // A second block with one of the six titles throws rather than replacing the first.
        if (*slot)
            throw sinexError(file_.name, b.line,
                             "second block " + std::string(b.title) + " (the first at line " +
                                 std::to_string((*slot)->line) + ", ending at line " +
                                 std::to_string(endLine) + ")");
        *slot = b;
    }

    // Each line's index in columns 2 to 6 places it at index - 1, so lines may come in any order,
    // but the indices must run densely from 1; for indices 1, 2 and 4 the list grows to 4 and the
    // final check throws naming index 3.
    void readParameters(const Block& b, std::vector<SinexParameter>& params, long& titleLine) {
        titleLine = b.line;
        forEachDataLine(b, [&](std::string_view line, long number) {
            if (trim(line).empty())
                return;
            long index = 0;
            if (!parseInteger(columns(line, 2, 6), index) || index < 1)
                throw sinexError(file_.name, number,
                                 "parameter index " + quoted(columns(line, 2, 6)) +
                                     " is not a positive number");
            // The bound is checked before resize, so a huge index cannot make the list allocate
            // beyond the largest solution held.
            if (index > kMaxParameters)
                throw sinexError(file_.name, number,
                                 "parameter index " + std::to_string(index) + " is above " +
                                     std::to_string(kMaxParameters) +
                                     ", the most the importer holds (two dense matrices of that order)");
            if (static_cast<std::size_t>(index) > params.size())
                params.resize(index);
            SinexParameter& p = params[index - 1];
            if (p.present)
                throw sinexError(file_.name, number,
                                 "duplicate parameter index " + std::to_string(index) +
                                     " (first at line " + std::to_string(p.line) + ")");
            p.present = true;
            p.line = number;
            p.type = std::string(trim(columns(line, 8, 13)));
            if (p.type.empty())
                throw sinexError(file_.name, number, "parameter " + std::to_string(index) +
                                                         " has no type (columns 8-13)");
            const std::string_view code = trim(columns(line, 15, 18));
            // Four-character types beginning STA or VEL (STAX, VELZ) need a site code, and "----"
            // counts as none; other parameters may leave it blank.
            const bool station = p.type.size() == 4 &&
                                 (p.type.compare(0, 3, "STA") == 0 || p.type.compare(0, 3, "VEL") == 0);
            if (station && (code.empty() || code == "----"))
                throw sinexError(file_.name, number,
                                 "station parameter " + p.type + " without a site code");
            p.station.code = std::string(code);
            p.station.point = std::string(trim(columns(line, 20, 21)));
            // The normalised solution number makes these keys match those built in readEpochs.
            p.station.solution = solutionNumber(columns(line, 23, 26));
            const std::string_view epoch = columns(line, 28, 39);
            // An epoch of 00:000:00000 is accepted and leaves NaN, meaning not given.
            if (!parseSinexEpoch(epoch, p.epoch))
                throw sinexError(file_.name, number,
                                 "reference epoch " + quoted(epoch) + " is not of the form YY:DDD:SSSSS");
            const std::string_view flag = trim(columns(line, 46, 46));
            // A blank constraint column gives -1, a digit its value.
            p.constraint = flag.empty() ? -1 : flag[0] - '0';
            const std::string_view value = columns(line, 48, 68);
            if (!parseSinexReal(value, p.value))
                throw sinexError(file_.name, number, "value " + quoted(value) + " of parameter " +
                                                         std::to_string(index) + " is not a number");
            const std::string_view sigma = columns(line, 70, 80);
            // A blank standard deviation leaves sigma at 0.0.
            if (!trim(sigma).empty() && !parseSinexReal(sigma, p.sigma))
                throw sinexError(file_.name, number,
                                 "standard deviation " + quoted(sigma) + " is not a number");
        });
        for (std::size_t i = 0; i < params.size(); ++i)
            if (!params[i].present)
                throw sinexError(file_.name, b.line,
                                 "block " + std::string(b.title) + " has no parameter of index " +
                                     std::to_string(i + 1) + " (the indices must run 1.." +
                                     std::to_string(params.size()) + ")");
    }

    void readMatrix(const Block& b, SinexMatrix& m) {
        const std::size_t n = file_.estimate.size();
        m.present = true;
        m.line = b.line;
        // The first word of the title's rest is the triangle and what follows is the form: words
        // "L COVA" give "L" and "COVA"; empty words give an empty triangle, which throws.
        const std::string_view triangle = b.words.substr(0, b.words.find(' '));
        const std::string_view form = trim(b.words.substr(std::min(b.words.size(), triangle.size())));
        if (triangle != "L" && triangle != "U")
            throw sinexError(file_.name, b.line,
                             "matrix triangle " + quoted(triangle) + " is neither L nor U");
        m.triangle = triangle[0];
        if (form == "COVA")
            m.form = MatrixForm::Covariance;
        else if (form == "CORR")
            m.form = MatrixForm::Correlation;
        else if (form == "INFO")
            m.form = MatrixForm::Information;
        else
            throw sinexError(file_.name, b.line,
                             "matrix type " + quoted(form) + " is none of COVA, CORR, INFO");
        // NaN marks an element not yet given: a second one is a duplicate;
        // the ones never given are zero.
        m.values.assign(n * n, NAN);
        // Each data line holds a row, a first column and one to three values for columns col, col
        // + 1 and col + 2, so "3 1 a b c" fills (3,1), (3,2) and (3,3).
        forEachDataLine(b, [&](std::string_view line, long number) {
            // Blank-separated words, by hand: find_first_not_of with a set
            // costs a library call per character on 1.5 million lines.
            std::string_view words[5];
            int count = 0;
            const char* p = line.data();
            const char* const end = p + line.size();
            for (;;) {
                while (p != end && (*p == ' ' || *p == '\t'))
                    ++p;
                if (p == end)
                    break;
                const char* start = p;
                while (p != end && *p != ' ' && *p != '\t')
                    ++p;
                // Five words fill the array, so a sixth throws before anything is written out of
                // bounds.
                if (count == 5)
                    throw sinexError(file_.name, number,
                                     "more than three values on a matrix line: " + quoted(line));
                words[count++] = std::string_view(start, static_cast<std::size_t>(p - start));
            }
            if (count == 0)
                return;
            if (count < 3)
                throw sinexError(file_.name, number, "matrix line without a value: " + quoted(line));
            long row = 0, col = 0;
            if (!parseInteger(words[0], row) || !parseInteger(words[1], col))
                throw sinexError(file_.name, number,
                                 "matrix indices " + quoted(columns(line, 1, 12)) + " are not numbers");
            for (int k = 2; k < count; ++k) {
                const long c = col + (k - 2);
                if (row < 1 || c < 1 || static_cast<std::size_t>(row) > n ||
                    static_cast<std::size_t>(c) > n)
                    throw sinexError(file_.name, number,
                                     "matrix element (" + std::to_string(row) + "," +
                                         std::to_string(c) + ") is outside the estimate list (" +
                                         std::to_string(n) + " parameters)");
                double v = 0.0;
                if (!parseSinexReal(words[k], v))
                    throw sinexError(file_.name, number,
                                     "matrix value " + quoted(words[k]) + " is not a number");
                // Only the (row, c) slot is tested for a duplicate; because the mirror write fills
                // (c, row), an element given in both triangles also throws as given twice, while a
                // diagonal element writes one slot twice.
                double& a = m.values[(row - 1) * n + (c - 1)];
                if (!std::isnan(a))
                    throw sinexError(file_.name, number,
                                     "matrix element (" + std::to_string(row) + "," +
                                         std::to_string(c) + ") is given twice");
                a = v;
                m.values[(c - 1) * n + (row - 1)] = v;
            }
        });
        // Elements never given become zero, so a file may list only the nonzero elements of its
        // triangle.
        for (double& v : m.values)
            if (std::isnan(v))
                v = 0.0;
    }

    void readStatistics(const Block& b) {
        forEachDataLine(b, [&](std::string_view line, long number) {
            // Only the VARIANCE FACTOR line is read; a repeated one overwrites the earlier value,
            // and without it varianceFactor stays NaN.
            if (trim(columns(line, 2, 31)) != "VARIANCE FACTOR")
                return;
            const std::string_view value = columns(line, 32, 54);
            if (!parseSinexReal(value, file_.varianceFactor))
                throw sinexError(file_.name, number,
                                 "variance factor " + quoted(value) + " is not a number");
        });
    }

    // code 2-5, point code 7-8, solution 10-13, mean epoch 43-54.
    void readEpochs(const Block& b) {
        forEachDataLine(b, [&](std::string_view line, long number) {
            if (trim(line).empty())
                return;
            StationKey key{std::string(trim(columns(line, 2, 5))), std::string(trim(columns(line, 7, 8))),
                           solutionNumber(columns(line, 10, 13))};
            const std::string_view mean = columns(line, 43, 54);
            double year = NAN;
            if (!parseSinexEpoch(mean, year))
                throw sinexError(file_.name, number,
                                 "mean epoch " + quoted(mean) + " is not of the form YY:DDD:SSSSS");
            // A key that comes again overwrites its earlier mean epoch.
            file_.meanEpoch[key] = year;
        });
    }

    std::string_view text_;
    SinexFile file_;
    std::optional<Block> estimate_, apriori_, matrixEstimate_, matrixApriori_, statistics_, epochs_;
};

} // namespace

bool parseSinexReal(std::string_view field, double& value) {
    field = trim(field);
    // The 40-character bound keeps the rewritten text inside the 48-byte buffer below.
    if (field.empty() || field.size() > 40)
        return false;
    // Only digits, '.', signs and an exponent letter: no "nan", "inf", hex.
    bool fortran = field[0] == '+';
    for (const char c : field) {
        if (c == 'D' || c == 'd')
            fortran = true;
        else if (!((c >= '0' && c <= '9') || c == '.' || c == '-' || c == '+' || c == 'E' || c == 'e'))
            return false;
    }
    const char* first = field.data();
    const char* last = first + field.size();
    char buffer[48];
    // from_chars takes neither a leading '+' nor a D exponent, so "+1.5D-03" is copied as
    // "1.5E-03"; only the first character is dropped as a sign.
    if (fortran) {   // D exponent or leading plus: rewrite for from_chars
        std::size_t n = 0;
        for (std::size_t i = field[0] == '+' ? 1 : 0; i < field.size(); ++i)
            buffer[n++] = field[i] == 'D' || field[i] == 'd' ? 'E' : field[i];
        first = buffer;
        last = buffer + n;
    }
    const auto [end, ec] = std::from_chars(first, last, value);
    // The whole field must be consumed, and an out-of-range or non-finite result fails.
    return ec == std::errc() && end == last && std::isfinite(value);
}

// Words are runs of letters and digits; a word of letters then digits is split at its first digit
// ("IGb14" to "IGb" and "14"), and a four-digit word right after the word ITRF, ETRF or GDA joins
// it, so "ITRF 2014" and "ITRF-2014" both give ITRF2014 while "ITRF 96" gives nothing.
std::vector<std::string> frameNamesIn(std::string_view line) {
    auto isAlpha = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); };
    auto isDigit = [](char c) { return c >= '0' && c <= '9'; };
    std::vector<std::string> names;
    // The prefix is replaced by each letter-only word and cleared after any word holding digits,
    // so it joins only an adjacent number.
    std::string_view pendingPrefix; // a prefix word waiting for its year ("ITRF 2014")
    std::size_t i = 0;
    while (i < line.size()) {
        if (!isAlpha(line[i]) && !isDigit(line[i])) {
            ++i;
            continue;
        }
        std::size_t end = i;
        while (end < line.size() && (isAlpha(line[end]) || isDigit(line[end]))) ++end;
        const std::string_view word = line.substr(i, end - i);
        i = end;
        const std::size_t digitsAt = word.find_first_of("0123456789");
        std::string name;
        if (digitsAt == std::string_view::npos) {
            pendingPrefix = word;
            continue;
        }
        if (digitsAt > 0) {
            name = frameName(word.substr(0, digitsAt), word.substr(digitsAt));
        } else if (word.size() == 4 && (pendingPrefix == "ITRF" || pendingPrefix == "ETRF" ||
                                        pendingPrefix == "GDA")) {
            name = frameName(pendingPrefix, word);
        }
        pendingPrefix = {};
        if (!name.empty()) names.push_back(std::move(name));
    }
    return names;
}

// The text must be exactly YY:DDD:SSSSS, 12 characters with colons at positions 3 and 7.
bool parseSinexEpoch(std::string_view text, double& year) {
    text = trim(text);
    if (text.size() != 12 || text[2] != ':' || text[6] != ':')
        return false;
    long yy = 0, doy = 0, sec = 0;
    if (!parseInteger(text.substr(0, 2), yy) || !parseInteger(text.substr(3, 3), doy) ||
        !parseInteger(text.substr(7, 5), sec) || yy < 0 || doy < 0 || sec < 0)
        return false;
    // The all-zero epoch means not given and returns true with NaN, before the range checks.
    if (yy == 0 && doy == 0 && sec == 0) {
        year = NAN;
        return true;
    }
    if (doy > 366 || sec > 86400)
        return false;
    // Two-digit years 00 to 50 fall in 2000 to 2050 and 51 to 99 in 1951 to 1999.
    const long y = yy <= 50 ? 2000 + yy : 1900 + yy;
    const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
    const double days = leap ? 366.0 : 365.0;
    // Day 0 counts as day 1; "14:182:43200" gives 2014 + (181 + 0.5) / 365, about 2014.4973.
    year = static_cast<double>(y) + (std::max(doy, 1L) - 1 + sec / 86400.0) / days;
    return true;
}

SinexFile parseSinex(std::string_view text, const std::string& name) {
    return Parser(text, name).run();
}

namespace {

// A plain file mapped into memory (no copy, no zero fill of a buffer); read
// when it cannot be mapped (a pipe, an empty file).
class PlainText {
public:
    // Only a regular, non-empty file is mapped, read-only and private, with its pages loaded up
    // front; anything else, or a failed mapping, is read into copy_.
    PlainText(std::FILE* in, const std::string& path) {
        struct stat st {};
        const int fd = fileno(in);
        if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) {
            void* map = mmap(nullptr, static_cast<std::size_t>(st.st_size), PROT_READ,
                             MAP_PRIVATE | MAP_POPULATE, fd, 0);
            if (map != MAP_FAILED) {
                map_ = map;
                size_ = static_cast<std::size_t>(st.st_size);
                return;
            }
        }
        // The rewind is needed because withFileText has already read the first two bytes.
        std::rewind(in);
        char chunk[1 << 16];
        for (std::size_t got; (got = std::fread(chunk, 1, sizeof chunk, in)) > 0;)
            copy_.append(chunk, got);
        if (std::ferror(in))
            throw sinexError(path, 0, std::string("cannot be read: ") + std::strerror(errno));
    }
    ~PlainText() {
        if (map_)
            munmap(map_, size_);
    }
    // Copying is deleted so no two objects ever unmap the same mapping.
    PlainText(const PlainText&) = delete;
    PlainText& operator=(const PlainText&) = delete;
    // The view lives only as long as this object.
    std::string_view text() const {
        return map_ ? std::string_view(static_cast<const char*>(map_), size_) : std::string_view(copy_);
    }

private:
    void* map_ = nullptr;
    std::size_t size_ = 0;
    std::string copy_;
};

// gzopen reopens the file by its path; the read buffer of 128 KiB and the reservation from the
// packed size only shape allocation, not the result.
std::string readCompressed(const std::string& path, std::size_t packedSize) {
    gzFile in = gzopen(path.c_str(), "rb");
    if (!in)
        throw sinexError(path, 0, "cannot be opened");
    gzbuffer(in, 1 << 17);
    std::string text;
    text.reserve(packedSize * 5);   // SINEX text packs about 5:1
    char chunk[1 << 16];
    for (;;) {
        const int got = gzread(in, chunk, sizeof chunk);
        if (got < 0) {
            int code = 0;
            const std::string what = gzerror(in, &code);
            gzclose(in);
            throw sinexError(path, 0, "cannot be read: " + what);
        }
        if (got == 0)
            break;
        text.append(chunk, static_cast<std::size_t>(got));
    }
    // gzclose reports a stream that ends early or fails its integrity check, so damage shows even
    // after every read succeeded.
    if (gzclose(in) != Z_OK)
        throw sinexError(path, 0, "compressed data are damaged or truncated");
    return text;
}

} // namespace

namespace {

// Hands the text of the file at `path` (plain or gzip-compressed, checked
// for binary data) to `use` and returns what it returns.
template <class Use>
auto withFileText(const std::string& path, Use use) {
    std::FILE* in = std::fopen(path.c_str(), "rb");
    if (!in)
        throw sinexError(path, 0, std::string("cannot be opened: ") + std::strerror(errno));
    // Fewer than two bytes (an empty or one-byte file) are not an error here: they fall through to
    // the plain path.
    unsigned char magic[2] = {0, 0};
    const std::size_t got = std::fread(magic, 1, 2, in);
    if (std::ferror(in)) {
        const int error = errno;
        std::fclose(in);
        throw sinexError(path, 0, std::string("cannot be read: ") + std::strerror(error));
    }
    // A NUL byte anywhere rejects the text before any parsing, so the parser only sees text.
    auto checked = [&](std::string_view text) {
        if (text.find('\0') != std::string_view::npos)
            throw sinexError(path, 0, "not a SINEX file: it holds binary data");
        return use(text);
    };
    if (got == 2 && magic[0] == 0x1f && magic[1] == 0x8b) {   // gzip (RFC 1952)
        // The file's size on disk serves only as the reservation hint, and the FILE is closed
        // before gzopen opens the path again.
        std::fseek(in, 0, SEEK_END);
        const long packed = std::ftell(in);
        std::fclose(in);
        return checked(readCompressed(path, packed > 0 ? static_cast<std::size_t>(packed) : 0));
    }
    // The constructor may throw after a failed read; the catch closes the FILE and rethrows.
    try {
        const PlainText plain(in, path);
        // Closing the descriptor leaves a mapping in place, so plain.text() stays readable.
        std::fclose(in);
        in = nullptr;
        return checked(plain.text());
    } catch (...) {
        if (in)
            std::fclose(in);
        throw;
    }
}

} // namespace

// The parse copies every field it keeps into strings of the SinexFile, so the result outlives the
// text.
SinexFile readSinexFile(const std::string& path) {
    return withFileText(path, [&](std::string_view text) { return parseSinex(text, path); });
}

// The text is copied into a string because the view handed to the function does not outlive the
// call.
std::string readSinexText(const std::string& path) {
    return withFileText(path, [](std::string_view text) { return std::string(text); });
}

} // namespace nexal::sinex
