// ReportWriter: writes records to the report file, the exchange files or the
// standard output stream.
//
// write(format, items) applies a RecordFormat to a list of items (texts,
// 32-bit integers, 64-bit numbers):
//  - literals, blanks and line ends are processed up to the first data
//    descriptor that finds no item left, or to the end of the format;
//  - when the format ends and items are left, the line ends and the format
//    starts again at its first descriptor;
//  - when processing stops, the current line is ended (even an empty one).
// Blanks at the end of a line that come only from nX are not written.
//
// Output forms (every character is one byte, lines end with LF):
//  - Iw: right-aligned decimal integer; w asterisks when it does not fit.
//  - Fw.d: rounded to d decimals, right-aligned; "0.5" keeps its leading 0
//    when the field has room, else ".5" / "-.25"; w asterisks when it does
//    not fit. A negative value whose rounded form is zero is shown without
//    sign. Not-a-number and infinities are written as "NaN", "Inf", "-Inf"
//    right-aligned (asterisks when even that does not fit); the engine's
//    square roots of negative values therefore appear as NaN in the report.
//  - Ew.d: 0.ddddE+xx form with d significant digits.
//  - A / Aw: the text item in full, or in w columns (cut, or blanks in front).
//
// Free-format records (writeFree): a blank, then each number in its shortest
// round-trip decimal form (that of std::to_chars, written by
// textio/ShortestDouble.h), separated by blanks, continued on further lines
// when a line would exceed kFreeLineWidth characters. Reading
// them back with FreeFormatReader gives every value bit for bit.
//
// Numbers are formatted independently of the C locale.
//
// Output is buffered; a failed write throws InputFailure naming the file.
#pragma once

#include "textio/AtomicFile.h"
#include "textio/RecordFormat.h"

#include <cstdio>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <variant>

namespace nexal {

using Item = std::variant<std::string_view, int, double>;

class ReportWriter {
public:
    static constexpr std::size_t kFreeLineWidth = 132;

    // Writes to an open C stream (not owned); `fileName` names it in error
    // messages.
    ReportWriter(std::FILE* file, std::string fileName);
    // Appends to a string (tests).
    explicit ReportWriter(std::string* memory);
    // Writes to an output that is renamed into place when complete (the
    // exchange files); the caller commits `file` after the last flush().
    explicit ReportWriter(AtomicFile& file);
    ~ReportWriter();  // flushes; errors on this last flush are swallowed

    ReportWriter(const ReportWriter&) = delete;
    ReportWriter& operator=(const ReportWriter&) = delete;

    void write(const RecordFormat& format, std::span<const Item> items);
    void write(const RecordFormat& format, std::initializer_list<Item> items = {}) {
        write(format, std::span<const Item>(items.begin(), items.size()));
    }

    void writeFree(std::span<const double> values);
    void writeFree(double value) { writeFree(std::span<const double>(&value, 1)); }

    // Passes buffered output to the stream and flushes it; throws
    // InputFailure when the write fails.
    void flush();

    const std::string& fileName() const { return fileName_; }

private:
    void endLine();
    void maybeFlush();

    std::FILE* file_ = nullptr;
    std::string* memory_ = nullptr;
    AtomicFile* atomic_ = nullptr;
    std::string fileName_;
    std::string buffer_;
    std::string line_;
};

} // namespace nexal
