// Free-format and line reading of the control file, the coordinate files and
// the covariance files.
//
// The whole file is read at construction and split into lines; readings then
// walk over the lines. A value is a maximal run of characters other than
// blank, tab and comma, so a run of separators ("3 , ,1") counts as one
// separator and an empty value between two commas does not exist. Values are
// checked against the form of their item before they are converted, so that
// texts such as "inf", "nan" or "0x1p3", which the conversion routines would
// accept, are rejected like any other text.
#include "textio/FreeFormatReader.h"

#include "textio/RunFailure.h"

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <memory>
#include <stdexcept>
#include <system_error>

#include <sys/stat.h>

namespace nexal {

namespace {

enum class Parse { Ok, Form, Range };

bool isSeparator(char c) { return c == ' ' || c == '\t' || c == ','; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Optional sign and decimal digits, within the 32-bit range.
Parse parseInteger(std::string_view token, int& value) {
    std::string_view digits = token;
    if (!digits.empty() && (digits.front() == '+' || digits.front() == '-'))
        digits.remove_prefix(1);
    if (digits.empty()) return Parse::Form;
    for (const char c : digits)
        if (!isDigit(c)) return Parse::Form;
    // from_chars takes a leading '-' but not a '+'.
    const char* first = token.front() == '+' ? token.data() + 1 : token.data();
    const char* last = token.data() + token.size();
    const auto result = std::from_chars(first, last, value);
    if (result.ec == std::errc::result_out_of_range) return Parse::Range;
    return result.ec == std::errc() && result.ptr == last ? Parse::Ok : Parse::Form;
}

// Optional sign, digits with or without a decimal point (at least one digit),
// optional exponent of E, e, D or d with optional sign and digits. The D of
// a double-precision exponent is turned into E for std::from_chars; a value
// that over- or underflows a double is out of range.
Parse parseNumber(std::string_view token, double& value) {
    constexpr std::size_t kLocalLength = 64;
    char local[kLocalLength];
    std::string longToken;
    char* text = local;
    if (token.size() > kLocalLength) {
        longToken.resize(token.size());
        text = longToken.data();
    }

    std::size_t pos = 0;
    std::size_t n = 0;
    const std::size_t size = token.size();
    if (pos < size && (token[pos] == '+' || token[pos] == '-')) {
        if (token[pos] == '-') text[n++] = '-';
        ++pos;
    }
    std::size_t mantissaDigits = 0;
    while (pos < size && isDigit(token[pos])) {
        text[n++] = token[pos++];
        ++mantissaDigits;
    }
    if (pos < size && token[pos] == '.') {
        text[n++] = token[pos++];
        while (pos < size && isDigit(token[pos])) {
            text[n++] = token[pos++];
            ++mantissaDigits;
        }
    }
    if (mantissaDigits == 0) return Parse::Form;
    if (pos < size) {
        const char e = token[pos];
        if (e != 'E' && e != 'e' && e != 'D' && e != 'd') return Parse::Form;
        text[n++] = 'e';
        ++pos;
        if (pos < size && (token[pos] == '+' || token[pos] == '-')) text[n++] = token[pos++];
        std::size_t exponentDigits = 0;
        while (pos < size && isDigit(token[pos])) {
            text[n++] = token[pos++];
            ++exponentDigits;
        }
        if (exponentDigits == 0 || pos != size) return Parse::Form;
    }
    const auto result = std::from_chars(text, text + n, value, std::chars_format::general);
    if (result.ec == std::errc::result_out_of_range) return Parse::Range;
    return result.ec == std::errc() && result.ptr == text + n ? Parse::Ok : Parse::Form;
}

// Calls take(token, offset) for each value of `line` until take returns
// false (all items filled) or the line ends.
template <typename Take>
void forEachValue(std::string_view line, Take&& take) {
    std::size_t pos = 0;
    while (pos < line.size()) {
        while (pos < line.size() && isSeparator(line[pos])) ++pos;
        if (pos == line.size()) return;
        const std::size_t start = pos;
        while (pos < line.size() && !isSeparator(line[pos])) ++pos;
        if (!take(line.substr(start, pos - start), start)) return;
    }
}

std::string formFailure(const std::string& where, bool integer, std::string_view what,
                        std::string_view token, Parse status) {
    if (status == Parse::Range)
        return where + ": the value '" + std::string(token) + "' for " + std::string(what) +
               (integer ? " is outside the range of a 32-bit integer"
                        : " is outside the range of a 64-bit floating-point number");
    return where + ": expected " + (integer ? "an integer" : "a number") + " for " +
           std::string(what) + ", found '" + std::string(token) + "'";
}

// Stores one value into its item; returns the parse status.
Parse store(const ReadItem& item, std::string_view token) {
    if (item.kind == ReadItem::Kind::Integer)
        return parseInteger(token, *static_cast<int*>(item.target));
    return parseNumber(token, *static_cast<double*>(item.target));
}

std::string describeValue(std::string_view what, std::size_t index, std::size_t count) {
    if (count == 1) return std::string(what);
    return std::string(what) + " (value " + std::to_string(index + 1) + " of " +
           std::to_string(count) + ")";
}

std::string systemReason(int error) { return std::generic_category().message(error); }

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};

} // namespace

FreeFormatReader::FreeFormatReader(const std::string& path, Missing missing) : fileName_(path) {
    std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "rb"));
    if (!file) {
        const int error = errno;
        if (error == ENOENT && missing == Missing::AsEmpty) return;
        throw InputFailure("cannot open " + path + ": " + systemReason(error));
    }
    struct stat status {};
    if (fstat(fileno(file.get()), &status) != 0)
        throw InputFailure("cannot read " + path + ": " + systemReason(errno));
    if (S_ISDIR(status.st_mode)) throw InputFailure("cannot read " + path + ": it is a directory");

    // The size from fstat is only a first guess (a file may grow, or a device
    // report 0); read on until the end of the stream.
    std::size_t length = status.st_size > 0 ? static_cast<std::size_t>(status.st_size) : 0;
    content_.resize(length + 1);
    std::size_t used = 0;
    for (;;) {
        used += std::fread(content_.data() + used, 1, content_.size() - used, file.get());
        if (used < content_.size()) break;
        content_.resize(content_.size() * 2);
    }
    if (std::ferror(file.get()))
        throw InputFailure("cannot read " + path + ": " + systemReason(errno));
    content_.resize(used);
    splitLines();
}

FreeFormatReader FreeFormatReader::fromText(std::string text, std::string name) {
    FreeFormatReader reader;
    reader.fileName_ = std::move(name);
    reader.content_ = std::move(text);
    reader.splitLines();
    return reader;
}

FreeFormatReader::FreeFormatReader(const FreeFormatReader& other)
    : fileName_(other.fileName_), content_(other.content_), nextLine_(other.nextLine_) {
    splitLines();
}

FreeFormatReader::FreeFormatReader(FreeFormatReader&& other) noexcept { takeOver(other); }

FreeFormatReader& FreeFormatReader::operator=(const FreeFormatReader& other) {
    if (this != &other) {
        fileName_ = other.fileName_;
        content_ = other.content_;
        nextLine_ = other.nextLine_;
        splitLines();
    }
    return *this;
}

FreeFormatReader& FreeFormatReader::operator=(FreeFormatReader&& other) noexcept {
    if (this != &other) takeOver(other);
    return *this;
}

// Moving a short string copies its characters (small-string storage), so the
// line views are shifted to wherever the characters now are.
void FreeFormatReader::takeOver(FreeFormatReader& other) noexcept {
    const char* oldText = other.content_.data();
    fileName_ = std::move(other.fileName_);
    content_ = std::move(other.content_);
    lines_ = std::move(other.lines_);
    nextLine_ = other.nextLine_;
    const char* newText = content_.data();
    if (newText != oldText)
        for (std::string_view& line : lines_)
            line = std::string_view(newText + (line.data() - oldText), line.size());
    other.lines_.clear();
    other.nextLine_ = 0;
}

void FreeFormatReader::splitLines() {
    lines_.clear();
    const std::string_view text(content_);
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        const std::size_t next = end == std::string_view::npos ? text.size() : end + 1;
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        lines_.push_back(line);
        start = next;
    }
}

void FreeFormatReader::readValues(std::span<const ReadItem> items) {
    if (items.empty()) return;
    std::size_t filled = 0;
    std::size_t line = nextLine_;
    for (;; ++line) {
        if (line >= lines_.size()) {
            nextLine_ = lines_.size();
            const std::string what(items[filled].what);
            if (lines_.empty())
                throw InputFailure(fileName_ + ": the file is empty; " + what + " is missing");
            throw InputFailure(fileName_ + ": the file ends at line " +
                               std::to_string(lines_.size()) + " before " + what + " was read");
        }
        forEachValue(lines_[line], [&](std::string_view token, std::size_t) {
            const ReadItem& item = items[filled];
            const Parse status = store(item, token);
            if (status != Parse::Ok)
                throw InputFailure(formFailure(fileName_ + ", line " + std::to_string(line + 1),
                                               item.kind == ReadItem::Kind::Integer, item.what,
                                               token, status));
            return ++filled < items.size();
        });
        if (filled == items.size()) break;
    }
    nextLine_ = line + 1;
}

void FreeFormatReader::readNumbers(std::span<double> values, std::string_view what) {
    if (values.empty()) return;
    std::size_t filled = 0;
    std::size_t line = nextLine_;
    for (;; ++line) {
        if (line >= lines_.size()) {
            nextLine_ = lines_.size();
            const std::string value = describeValue(what, filled, values.size());
            if (lines_.empty())
                throw InputFailure(fileName_ + ": the file is empty; " + value + " is missing");
            throw InputFailure(fileName_ + ": the file ends at line " +
                               std::to_string(lines_.size()) + " before " + value + " was read");
        }
        forEachValue(lines_[line], [&](std::string_view token, std::size_t) {
            const Parse status = parseNumber(token, values[filled]);
            if (status != Parse::Ok)
                throw InputFailure(formFailure(fileName_ + ", line " + std::to_string(line + 1),
                                               false, describeValue(what, filled, values.size()),
                                               token, status));
            return ++filled < values.size();
        });
        if (filled == values.size()) break;
    }
    nextLine_ = line + 1;
}

std::string FreeFormatReader::readLine(int width, std::string_view what) {
    if (nextLine_ >= lines_.size()) {
        if (lines_.empty())
            throw InputFailure(fileName_ + ": the file is empty; " + std::string(what) +
                               " is missing");
        throw InputFailure(fileName_ + ": the file ends at line " + std::to_string(lines_.size()) +
                           " before " + std::string(what) + " was read");
    }
    const std::string_view line = lines_[nextLine_++];
    const std::size_t w = width > 0 ? static_cast<std::size_t>(width) : 0;
    std::string text(line.substr(0, w));
    text.resize(w, ' ');
    return text;
}

void FreeFormatReader::readFromText(std::string_view text, std::span<const ReadItem> items,
                                    const TextOrigin& origin) {
    std::string where(origin.fileName);
    if (origin.lineNumber > 0) where += ", line " + std::to_string(origin.lineNumber);
    std::size_t filled = 0;
    if (!items.empty()) {
        forEachValue(text, [&](std::string_view token, std::size_t offset) {
            const ReadItem& item = items[filled];
            const Parse status = store(item, token);
            if (status != Parse::Ok)
                throw InputFailure(formFailure(
                    where + ", column " +
                        std::to_string(origin.firstColumn + static_cast<int>(offset)),
                    item.kind == ReadItem::Kind::Integer, item.what, token, status));
            return ++filled < items.size();
        });
    }
    if (filled < items.size()) {
        const int first = origin.firstColumn;
        const int last = first + static_cast<int>(text.size()) - 1;
        throw InputFailure(where + ": no value for " + std::string(items[filled].what) +
                           " in columns " + std::to_string(first) + " to " +
                           std::to_string(last) + " ('" + std::string(text) + "')");
    }
}

} // namespace nexal
