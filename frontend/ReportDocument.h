// The report as the results window shows it, without holding its text.
//
// A report of a national network runs to hundreds of megabytes (183 MB at
// 100,000 points). The document keeps the file's bytes as they are (one byte a
// character) and builds, in one pass over them, an index of the line starts
// and the sections a reader jumps to. A line becomes text (ReportText.h: code
// page 437 and ISO 8859-1 bytes) only when it is asked for, so that the window
// holds the bytes and 8 bytes a line of index (about 18 MB at 100,000
// points), not the text (two bytes a character) and its layout. The file is
// read, not memory-mapped: a run writes its report in place, and a mapping of
// a file that another run cuts short faults when the view reads the lost
// part.
//
// Lines end with "\n" or "\r\n"; neither end is part of a line. A last line
// without an end is a line; a file that ends with a line end has no empty
// line after it (as the old view showed it: the text's last "\n" ended the
// last line).
//
// Cost: opening reads every byte once (about 0.1 s per 100 MB); a line costs
// its length; find() decodes line by line from where it starts and stops at
// the first match, so a search costs the lines it passes, never a copy of the
// whole text. Not thread safe for one object; the bytes are read only.
#pragma once

#include <QByteArray>
#include <QString>
#include <QVector>

#include <optional>
#include <string_view>
#include <vector>

namespace nexalwin {

struct ReportSection {
    QString title; // as the jump list shows it
    int line = 0;  // 0-based line of its heading
    int session = 0; // the analysed session's number (1-based); 0 for other sections
};

// The sections of a report, found line by line: the global test, the
// analysis of each session (the sessions' headings between the analysis
// title and the next section; the summaries before it are not sections), the
// final coordinates, in the order of the report. Feed every line in order
// (bytes as in the file, without the line end).
class SectionScanner {
public:
    void scan(std::string_view line, int lineNumber);
    QVector<ReportSection> take() { return std::move(sections_); }

private:
    QVector<ReportSection> sections_;
    bool inAnalysis_ = false; // between the analysis title and the next section
    bool finalFound_ = false;
};

// A place in the report: a line and a column (0-based, in characters = bytes).
struct ReportPosition {
    qsizetype line = 0;
    qsizetype column = 0;
    friend bool operator==(const ReportPosition&, const ReportPosition&) = default;
    friend auto operator<=>(const ReportPosition&, const ReportPosition&) = default;
};

class ReportDocument {
public:
    // An empty report.
    ReportDocument();
    // The report of these bytes (kept as they are, a shallow copy).
    explicit ReportDocument(QByteArray bytes);

    // The report file at `path`; nothing and `*error` the reason when it
    // cannot be read.
    static std::optional<ReportDocument> open(const QString& path, QString* error = nullptr);

    qsizetype lineCount() const { return static_cast<qsizetype>(starts_.size()); }
    // Line `index` (0 <= index < lineCount()) as text, without its end.
    QString line(qsizetype index) const;
    // Its length in characters.
    qsizetype lineLength(qsizetype index) const { return bytesOfLine(index).size(); }
    qsizetype longestLine() const { return longest_; }
    const QVector<ReportSection>& sections() const { return sections_; }

    // The text from `from` up to `to` (positions within the report, from <=
    // to), lines joined by "\n".
    QString text(ReportPosition from, ReportPosition to) const;
    // The whole text, lines joined by "\n" (for small reports and tests).
    QString text() const;

    struct Match {
        ReportPosition at;
        qsizetype length = 0;
    };
    // The first match of `needle` (letters of either case) at or after
    // `from`, continuing at the start when the end is reached; nothing when
    // the report holds none or the needle is empty or spans lines.
    std::optional<Match> find(const QString& needle, ReportPosition from) const;

private:
    std::string_view bytesOfLine(qsizetype index) const;
    void index();

    QByteArray bytes_;
    std::vector<qint64> starts_; // offset of each line's first byte
    qsizetype longest_ = 0;
    QVector<ReportSection> sections_;
};

} // namespace nexalwin
