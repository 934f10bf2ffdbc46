// Writing records: fixed-column report lines and free-format number records.
//
// Rounding: Fw.d and Ew.d round the exact binary value of the double
// (std::to_chars with a precision); a value exactly halfway between two
// rounded forms, which only happens for binary fractions such as 0.125 or
// 12.25, goes to the even last digit ("0.12", "12.2").
// Exponents beyond two digits (|x| < 1e-100, or |x| >= 1e99 after rounding) are
// written in full, e.g. 0.1500E-149.
#include "textio/ReportWriter.h"

#include "textio/RunFailure.h"
#include "textio/ShortestDouble.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <stdexcept>
#include <system_error>

namespace nexal {

namespace {

// Output is collected in memory and passed to the stream in pieces of about
// this size: the exchange file of a large network holds tens of millions of
// values, and one fwrite per record would dominate the run time.
constexpr std::size_t kFlushThreshold = std::size_t{1} << 20;

// A fixed-point form of the largest double with the largest number of
// decimals the format parser admits (255): sign, 309 digits, point, decimals.
constexpr std::size_t kNumberBuffer = 600;

void appendAsterisks(std::string& line, int width) {
    line.append(static_cast<std::size_t>(width), '*');
}

void appendRightAligned(std::string& line, std::string_view text, int width) {
    if (text.size() > static_cast<std::size_t>(width)) {
        appendAsterisks(line, width);
        return;
    }
    line.append(static_cast<std::size_t>(width) - text.size(), ' ');
    line.append(text);
}

// NaN, Inf and -Inf in a numeric field.
void appendNonFinite(std::string& line, double value, int width) {
    appendRightAligned(line, std::isnan(value) ? "NaN" : (value < 0 ? "-Inf" : "Inf"), width);
}

bool allZeroDigits(std::string_view text) {
    for (const char c : text)
        if (c >= '1' && c <= '9') return false;
    return true;
}

// Assembles a number field from its sign, a leading "0" that may be dropped
// when the field is too narrow for it, and the rest of the form.
void appendNumberField(std::string& line, bool negative, bool optionalZero, std::string_view rest,
                       int width) {
    std::size_t length = (negative ? 1 : 0) + (optionalZero ? 1 : 0) + rest.size();
    const std::size_t w = static_cast<std::size_t>(width);
    bool keepZero = optionalZero;
    if (length > w && optionalZero) {
        keepZero = false;
        --length;
    }
    if (length > w) {
        appendAsterisks(line, width);
        return;
    }
    line.append(w - length, ' ');
    if (negative) line += '-';
    if (keepZero) line += '0';
    line.append(rest);
}

// Fw.d: rounded to d decimals; integer part, point, d digits.
void appendFixed(std::string& line, double value, int width, int decimals) {
    if (!std::isfinite(value)) {
        appendNonFinite(line, value, width);
        return;
    }
    char buffer[kNumberBuffer];
    const auto result =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, decimals);
    if (result.ec != std::errc()) {
        appendAsterisks(line, width);
        return;
    }
    std::string_view text(buffer, static_cast<std::size_t>(result.ptr - buffer));
    bool negative = false;
    if (!text.empty() && text.front() == '-') {
        text.remove_prefix(1);
        // A value that rounds to zero is shown without sign.
        negative = !allZeroDigits(text);
    }
    // to_chars writes no point for d = 0; the field form always has one.
    char withPoint[kNumberBuffer + 1];
    if (decimals == 0) {
        text.copy(withPoint, text.size());
        withPoint[text.size()] = '.';
        text = std::string_view(withPoint, text.size() + 1);
    }
    // An integer part of 0 is shown when the field has room for it; "0." of
    // F w.0 keeps it always (a lone point would show nothing).
    const bool optionalZero = decimals > 0 && text.size() > 1 && text[0] == '0' && text[1] == '.';
    if (optionalZero) text.remove_prefix(1);
    appendNumberField(line, negative, optionalZero, text, width);
}

// Ew.d: 0.<d significant digits>E<sign><two or more exponent digits>.
void appendExponent(std::string& line, double value, int width, int decimals) {
    if (!std::isfinite(value)) {
        appendNonFinite(line, value, width);
        return;
    }
    // Scientific form d.ddd...e±xx with d significant digits, rounded once.
    char buffer[kNumberBuffer];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value,
                                      std::chars_format::scientific, decimals - 1);
    if (result.ec != std::errc()) {
        appendAsterisks(line, width);
        return;
    }
    std::string_view text(buffer, static_cast<std::size_t>(result.ptr - buffer));
    bool negative = false;
    if (text.front() == '-') {
        negative = true;
        text.remove_prefix(1);
    }
    const std::size_t e = text.find('e');
    const std::string_view mantissa = text.substr(0, e);
    int exponent = 0;
    const std::string_view exponentText = text.substr(e + 1);
    std::from_chars(exponentText.data() + (exponentText.front() == '+' ? 1 : 0),
                    exponentText.data() + exponentText.size(), exponent);

    // ".ddddE+xx" is assembled after the optional leading 0.
    char form[kNumberBuffer];
    std::size_t n = 0;
    form[n++] = '.';
    for (const char c : mantissa)
        if (c != '.') form[n++] = c;
    if (allZeroDigits(mantissa)) {
        negative = false;
        exponent = 0;
    } else {
        ++exponent;  // d.ddd * 10^x == 0.dddd * 10^(x+1)
    }
    form[n++] = 'E';
    form[n++] = exponent < 0 ? '-' : '+';
    const int magnitude = exponent < 0 ? -exponent : exponent;
    if (magnitude < 10) form[n++] = '0';
    n = static_cast<std::size_t>(std::to_chars(form + n, form + sizeof form, magnitude).ptr - form);
    appendNumberField(line, negative, true, std::string_view(form, n), width);
}

void appendInteger(std::string& line, int value, int width) {
    char buffer[16];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    const auto length = static_cast<std::size_t>(result.ptr - buffer);
    appendRightAligned(line, std::string_view(buffer, length), width);
}

void appendText(std::string& line, std::string_view text, int width) {
    if (width == 0) {
        line.append(text);
        return;
    }
    const std::size_t w = static_cast<std::size_t>(width);
    if (text.size() >= w) {
        line.append(text.substr(0, w));
    } else {
        line.append(w - text.size(), ' ');
        line.append(text);
    }
}

std::string descriptorName(const FormatDescriptor& d) {
    using Kind = FormatDescriptor::Kind;
    switch (d.kind) {
    case Kind::Text: return d.width == 0 ? "A" : "A" + std::to_string(d.width);
    case Kind::Integer: return "I" + std::to_string(d.width);
    case Kind::Fixed: return "F" + std::to_string(d.width) + "." + std::to_string(d.decimals);
    case Kind::Exponent: return "E" + std::to_string(d.width) + "." + std::to_string(d.decimals);
    default: return "?";
    }
}

const char* itemKindName(const Item& item) {
    switch (item.index()) {
    case 0: return "a text";
    case 1: return "an integer";
    default: return "a number";
    }
}

[[noreturn]] void mismatch(const RecordFormat& format, const FormatDescriptor& d,
                           const Item& item) {
    throw std::logic_error("record format " + format.notation() + ": " + descriptorName(d) +
                           " was given " + itemKindName(item) + " item");
}

} // namespace

ReportWriter::ReportWriter(std::FILE* file, std::string fileName)
    : file_(file), fileName_(std::move(fileName)) {
    buffer_.reserve(kFlushThreshold + kFlushThreshold / 4);
}

ReportWriter::ReportWriter(std::string* memory) : memory_(memory), fileName_("memory") {}

ReportWriter::ReportWriter(AtomicFile& file) : atomic_(&file), fileName_(file.path()) {}

ReportWriter::~ReportWriter() {
    try {
        flush();
    } catch (...) {
        // A destructor must not throw; a caller that cares calls flush().
    }
}

void ReportWriter::write(const RecordFormat& format, std::span<const Item> items) {
    using Kind = FormatDescriptor::Kind;
    const auto& descriptors = format.descriptors();
    std::size_t next = 0;
    // Blanks of nX are held back until something is written after them, so
    // that a line never ends in blanks that only come from nX.
    std::size_t pendingBlanks = 0;
    auto releaseBlanks = [&] {
        line_.append(pendingBlanks, ' ');
        pendingBlanks = 0;
    };
    line_.clear();

    for (;;) {
        bool itemsExhausted = false;
        for (const FormatDescriptor& d : descriptors) {
            switch (d.kind) {
            case Kind::Blanks:
                pendingBlanks += static_cast<std::size_t>(d.width);
                continue;
            case Kind::Literal:
                if (!d.literal.empty()) releaseBlanks();
                line_ += d.literal;
                continue;
            case Kind::NewLine:
                pendingBlanks = 0;
                endLine();
                continue;
            default:
                break;
            }
            if (next == items.size()) {
                itemsExhausted = true;
                break;
            }
            const Item& item = items[next++];
            switch (d.kind) {
            case Kind::Text: {
                const auto* text = std::get_if<std::string_view>(&item);
                if (text == nullptr) mismatch(format, d, item);
                if (!text->empty()) releaseBlanks();
                appendText(line_, *text, d.width);
                break;
            }
            case Kind::Integer: {
                const int* value = std::get_if<int>(&item);
                if (value == nullptr) mismatch(format, d, item);
                releaseBlanks();
                appendInteger(line_, *value, d.width);
                break;
            }
            default: {
                // A number field also takes an integer item (converted exactly).
                double value = 0;
                if (const double* number = std::get_if<double>(&item))
                    value = *number;
                else if (const int* integer = std::get_if<int>(&item))
                    value = *integer;
                else
                    mismatch(format, d, item);
                releaseBlanks();
                if (d.kind == Kind::Fixed)
                    appendFixed(line_, value, d.width, d.decimals);
                else
                    appendExponent(line_, value, d.width, d.decimals);
                break;
            }
            }
        }
        if (itemsExhausted || next == items.size()) break;
        // Items are left: the line ends and the format starts again. A format
        // without data descriptors would never take them.
        if (next == 0)
            throw std::logic_error("record format " + format.notation() +
                                   " has no data descriptor for its items");
        pendingBlanks = 0;
        endLine();
    }
    endLine();
    maybeFlush();
}

void ReportWriter::writeFree(std::span<const double> values) {
    std::string& out = memory_ != nullptr ? *memory_ : buffer_;
    // The values are formatted straight into the output string: room for a
    // chunk of them is made first and the unused rest cut off afterwards, so
    // that each value costs one conversion and hardly a copy.
    constexpr std::size_t kChunk = 8192;
    constexpr std::size_t kRoomPerValue = kMaxShortestLength + 2;  // "\n " or " " before it
    out += ' ';
    std::size_t lineLength = 1;
    std::size_t onLine = 0;
    std::size_t index = 0;
    while (index < values.size()) {
        const std::size_t count = std::min(kChunk, values.size() - index);
        std::size_t used = out.size();
        out.resize(used + count * kRoomPerValue);
        char* p = out.data() + used;
        for (const double value : values.subspan(index, count)) {
            // Written where it goes after a blank, the usual case; moved one
            // place on for a line break, back one for the first on a line.
            char* number = p + 1;
            std::size_t length;
            if (std::isfinite(value)) {
                // Shortest decimal form that reads back to the same double.
                length = static_cast<std::size_t>(writeShortest(number, value) - number);
            } else {
                const std::string_view text =
                    std::isnan(value) ? "NaN" : (value < 0 ? "-Inf" : "Inf");
                text.copy(number, text.size());
                length = text.size();
            }
            if (onLine == 0) {
                std::memmove(p, number, length);
            } else if (lineLength + 1 + length > kFreeLineWidth) {
                std::memmove(number + 1, number, length);
                *p++ = '\n';
                *p++ = ' ';
                lineLength = 1;
            } else {
                *p++ = ' ';
                ++lineLength;
            }
            p += length;
            lineLength += length;
            ++onLine;
        }
        used = static_cast<std::size_t>(p - out.data());
        out.resize(used);
        index += count;
        if (index < values.size()) maybeFlush();
    }
    out += '\n';
    maybeFlush();
}

void ReportWriter::flush() {
    if (atomic_ != nullptr) {
        // OutputFileError names the file and the system's reason.
        if (!buffer_.empty()) atomic_->write(buffer_);
        buffer_.clear();
        return;
    }
    if (file_ == nullptr) return;
    if (!buffer_.empty()) {
        const std::size_t written = std::fwrite(buffer_.data(), 1, buffer_.size(), file_);
        const int error = errno;
        const bool complete = written == buffer_.size();
        buffer_.clear();
        if (!complete)
            throw InputFailure("cannot write " + fileName_ + ": " +
                               std::generic_category().message(error));
    }
    if (std::fflush(file_) != 0)
        throw InputFailure("cannot write " + fileName_ + ": " +
                           std::generic_category().message(errno));
}

void ReportWriter::endLine() {
    std::string& out = memory_ != nullptr ? *memory_ : buffer_;
    out += line_;
    out += '\n';
    line_.clear();
}

void ReportWriter::maybeFlush() {
    if ((file_ != nullptr || atomic_ != nullptr) && buffer_.size() >= kFlushThreshold) flush();
}

} // namespace nexal
