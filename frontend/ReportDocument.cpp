/*
 * Reads a report's bytes and indexes them in one pass: index splits at each '\n', records each
 * line's start offset and the longest line, and feeds every line to a SectionScanner, which turns
 * headings into the jump list. Lines become text only on request, through bytesOfLine and
 * decodeReport; text joins a range of lines, and find compares case-folded characters against the
 * raw bytes, then maps a hit back to its line with a binary search over the starts.
 */
#include "ReportDocument.h"

#include "ReportText.h"

#include <QFile>

#include <algorithm>
#include <array>
#include <climits>
#include <cstring>
#include <functional>

namespace nexalwin {

namespace {

bool isBlank(char c) {
    switch (c) {
    case ' ': case '\t': case '\r': case '\n': case '\v': case '\f': return true;
    default: return false;
    }
}

std::string_view trimmed(std::string_view line) {
    while (!line.empty() && isBlank(line.front())) line.remove_prefix(1);
    while (!line.empty() && isBlank(line.back())) line.remove_suffix(1);
    return line;
}

// `line` holds "ENDGUELTIGE", blanks, "KOORDINATEN". (A searcher, not
// string_view::find: that looks for the first letter with memchr at every
// "E" of a line, which on 3 million lines of German costs a second.)
bool holdsFinalHeading(std::string_view line) {
    static constexpr std::string_view first = "ENDGUELTIGE";
    static constexpr std::string_view second = "KOORDINATEN";
    // Built once and kept for every later call.
    static const std::boyer_moore_horspool_searcher searcher(first.begin(), first.end());
    for (auto at = std::search(line.begin(), line.end(), searcher); at != line.end();
         at = std::search(at + 1, line.end(), searcher)) {
        std::size_t next = static_cast<std::size_t>(at - line.begin()) + first.size();
        const std::size_t blanksStart = next;
        while (next < line.size() && isBlank(line[next])) ++next;
        // At least one blank must separate the words: "ENDGUELTIGE   KOORDINATEN" matches,
        // "ENDGUELTIGEKOORDINATEN" does not; on a miss the loop searches again one byte further
        // on.
        if (next > blanksStart && line.substr(next).starts_with(second)) return true;
    }
    return false;
}

// The session number of a heading "ABSOLUTE SESSION-NR.  12" or "RELATIVE
// SESSION-NR. 3" (blanks before it allowed); 0 when the line is none.
int sessionOfHeading(std::string_view line) {
    while (!line.empty() && isBlank(line.front())) line.remove_prefix(1);
    constexpr std::string_view tail = " SESSION-NR.";
    if (!line.starts_with("ABSOLUTE") && !line.starts_with("RELATIVE")) return 0;
    // Both "ABSOLUTE" and "RELATIVE" are eight letters long.
    line.remove_prefix(8);
    if (!line.starts_with(tail)) return 0;
    line.remove_prefix(tail.size());
    std::size_t at = 0;
    while (at < line.size() && isBlank(line[at])) ++at;
    // The number must follow at least one blank: "ABSOLUTE SESSION-NR.12" gives 0.
    if (at == 0) return 0;
    int number = 0;
    std::size_t digits = 0;
    // At most nine digits are read, so the number stays below INT_MAX; a heading numbered 0 reads
    // as no heading.
    for (; at < line.size() && line[at] >= '0' && line[at] <= '9' && digits < 9; ++at, ++digits)
        number = 10 * number + (line[at] - '0');
    return digits > 0 ? number : 0;
}

} // namespace

// Checks run in this order for each trimmed line: the analysis title opens the session range, the
// global test, "ABRISSE" and the first final-coordinates heading close it, and only inside it are
// session headings taken. Only the first final-coordinates heading becomes a section.
void SectionScanner::scan(std::string_view line, int lineNumber) {
    const std::string_view text = trimmed(line);
    if (text.starts_with("ANALYSE DER BEOBACHTUNGSDATEN DER SESSIONS")) {
        inAnalysis_ = true;
    } else if (text == "GLOBALTEST") {
        sections_.append({QStringLiteral("Global test"), lineNumber});
        inAnalysis_ = false;
    } else if (text.starts_with("ABRISSE")) {
        inAnalysis_ = false;
    } else if (!finalFound_ && holdsFinalHeading(text)) {
        sections_.append({QStringLiteral("Final coordinates"), lineNumber});
        finalFound_ = true;
        inAnalysis_ = false;
    } else if (inAnalysis_) {
        // The untrimmed line is passed; sessionOfHeading skips leading blanks itself.
        if (const int session = sessionOfHeading(line); session > 0)
            sections_.append({QStringLiteral("Analysis of session %1").arg(session), lineNumber, session});
    }
}

ReportDocument::ReportDocument() = default;

ReportDocument::ReportDocument(QByteArray bytes) : bytes_(std::move(bytes)) {
    index();
}

std::optional<ReportDocument> ReportDocument::open(const QString& path, QString* error) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        if (error != nullptr) *error = QStringLiteral("%1: %2").arg(path, file.errorString());
        return std::nullopt;
    }
    return ReportDocument(file.readAll());
}

void ReportDocument::index() {
    const char* data = bytes_.constData();
    const auto size = static_cast<std::size_t>(bytes_.size());
    starts_.clear();
    // A first guess of one line per 64 bytes, to spare most reallocations.
    starts_.reserve(size / 64 + 1);
    SectionScanner scanner;
    std::size_t start = 0;
    while (start < size) {
        const void* found = std::memchr(data + start, '\n', size - start);
        const std::size_t end = found != nullptr ? static_cast<const char*>(found) - data : size;
        std::string_view line(data + start, end - start);
        // The '\r' is dropped only for the scanner and longest_; the start offset is unaffected.
        if (line.ends_with('\r')) line.remove_suffix(1);
        const auto number = static_cast<qsizetype>(starts_.size());
        starts_.push_back(static_cast<qint64>(start));
        longest_ = std::max(longest_, static_cast<qsizetype>(line.size()));
        // Sections store int line numbers, so numbers past INT_MAX are clamped.
        scanner.scan(line, static_cast<int>(std::min<qsizetype>(number, INT_MAX)));
        // After a final '\n' start equals size and the loop ends, so "a\nb\n" gives the starts {0,
        // 2} and no empty third line.
        start = end + 1;
    }
    sections_ = scanner.take();
}

// The line runs to the next line's start, or to the end of the bytes for the last line; the index
// is not checked.
std::string_view ReportDocument::bytesOfLine(qsizetype index) const {
    const auto i = static_cast<std::size_t>(index);
    const auto start = static_cast<std::size_t>(starts_[i]);
    const auto end = i + 1 < starts_.size() ? static_cast<std::size_t>(starts_[i + 1])
                                            : static_cast<std::size_t>(bytes_.size());
    std::string_view line(bytes_.constData() + start, end - start);
    if (line.ends_with('\n')) line.remove_suffix(1);
    if (line.ends_with('\r')) line.remove_suffix(1);
    return line;
}

QString ReportDocument::line(qsizetype index) const {
    const std::string_view bytes = bytesOfLine(index);
    return decodeReport(QByteArrayView(bytes.data(), static_cast<qsizetype>(bytes.size())));
}

QString ReportDocument::text(ReportPosition from, ReportPosition to) const {
    QString text;
    if (lineCount() == 0) return text;
    // Lines are clamped into range and columns cut to each line's length; from {0,2} to {1,3} over
    // "abcd" and "efgh" gives "cd\nefg".
    from.line = std::clamp<qsizetype>(from.line, 0, lineCount() - 1);
    to.line = std::clamp<qsizetype>(to.line, 0, lineCount() - 1);
    for (qsizetype i = from.line; i <= to.line; ++i) {
        const QString whole = line(i);
        const qsizetype start = i == from.line ? std::min(from.column, whole.size()) : 0;
        const qsizetype end = i == to.line ? std::min(to.column, whole.size()) : whole.size();
        if (i > from.line) text += QLatin1Char('\n');
        if (end > start) text += QStringView(whole).mid(start, end - start);
    }
    return text;
}

QString ReportDocument::text() const {
    if (lineCount() == 0) return {};
    // longest_ as the end column is at least the last line's length, so that line is taken whole.
    return text({0, 0}, {lineCount() - 1, longest_});
}

std::optional<ReportDocument::Match> ReportDocument::find(const QString& needle, ReportPosition from) const {
    if (needle.isEmpty() || needle.contains(QLatin1Char('\n')) || needle.contains(QLatin1Char('\r')) ||
        lineCount() == 0)
        return std::nullopt;
    // Compared byte by byte through the characters they show, case-folded:
    // the report's text is never decoded for a search.
    static const std::array<char16_t, 256> folded = [] {
        std::array<char16_t, 256> table{};
        for (int b = 0; b < 256; ++b)
            table[b] = reportCharacter(static_cast<unsigned char>(b)).toCaseFolded().unicode();
        return table;
    }();
    const QString wanted = needle.toCaseFolded();
    const auto* bytes = reinterpret_cast<const unsigned char*>(bytes_.constData());
    const auto size = static_cast<std::size_t>(bytes_.size());
    const std::size_t length = static_cast<std::size_t>(wanted.size());
    const char16_t* text = reinterpret_cast<const char16_t*>(wanted.utf16());
    // The first match starting in [begin, end); line ends match no
    // character of the needle, so a match never spans lines.
    const auto search = [&](std::size_t begin, std::size_t end) -> std::optional<std::size_t> {
        if (size < length) return std::nullopt;
        // The last offset where the whole needle still fits.
        end = std::min(end, size - length + 1);
        for (std::size_t at = begin; at < end; ++at) {
            if (folded[bytes[at]] != text[0]) continue;
            std::size_t k = 1;
            while (k < length && folded[bytes[at + k]] == text[k]) ++k;
            if (k == length) return at;
        }
        return std::nullopt;
    };
    from.line = std::clamp<qsizetype>(from.line, 0, lineCount() - 1);
    from.column = std::clamp<qsizetype>(from.column, 0, lineLength(from.line));
    const auto start = static_cast<std::size_t>(starts_[static_cast<std::size_t>(from.line)] + from.column);
    std::optional<std::size_t> at = search(start, size);
    // A match that starts before the cursor is found only when nothing lies between the cursor and
    // the end.
    if (!at) at = search(0, start); // round from the start
    if (!at) return std::nullopt;
    const auto line = static_cast<qsizetype>(
        std::upper_bound(starts_.begin(), starts_.end(), static_cast<qint64>(*at)) - starts_.begin() - 1);
    return Match{{line, static_cast<qsizetype>(*at) - starts_[static_cast<std::size_t>(line)]},
                 static_cast<qsizetype>(length)};
}

} // namespace nexalwin
