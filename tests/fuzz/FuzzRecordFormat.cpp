// libFuzzer target: the record-format parser and the report writer.
//
// Input: a format notation up to the first line end, then the bytes from
// which the items are drawn. The notation is parsed; a malformed one throws
// std::invalid_argument by design (formats are programmers' texts) and ends
// the input. The items are then made to match the data descriptors in
// order, cycling over the format as the writer does: a text of up to 47
// bytes for A/Aw, a 32-bit integer for Iw, a double of any bit pattern
// (NaN, infinities, subnormals included) or now and then an integer for
// Fw.d and Ew.d. Nothing may escape the writer.
//
// Oracles beyond "no crash, no sanitizer report":
//  - every numeric item written alone in its field gives exactly w
//    characters, and unless the field is asterisks the text reads back to a
//    value within half a unit of its last decimal (Fw.d, Ew.d) or to the
//    integer itself (Iw);
//  - a free-format record of the finite numbers, read back by
//    FreeFormatReader, gives every value bit for bit.
#include "textio/FreeFormatReader.h"
#include "textio/RecordFormat.h"
#include "textio/ReportWriter.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <limits>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace {

using nexal::FormatDescriptor;
using nexal::Item;
using nexal::RecordFormat;
using nexal::ReportWriter;

class Bytes {
public:
    Bytes(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
    std::uint8_t byte() { return pos_ < size_ ? data_[pos_++] : 0; }
    template <typename T>
    T value() {
        T result{};
        unsigned char raw[sizeof(T)] = {};
        for (unsigned char& b : raw) b = byte();
        std::memcpy(&result, raw, sizeof(T));
        return result;
    }
    std::string text(std::size_t length) {
        std::string result;
        for (std::size_t i = 0; i < length; ++i) result += static_cast<char>(byte());
        return result;
    }

private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t pos_ = 0;
};

[[noreturn]] void fault(const std::string& what) {
    std::fprintf(stderr, "fuzz_record_format: %s\n", what.c_str());
    std::abort();
}

std::string fieldOf(std::string_view line) {
    // One record of one field is one line.
    if (line.empty() || line.back() != '\n') fault("a record does not end with a line end");
    line.remove_suffix(1);
    if (line.find('\n') != std::string_view::npos) fault("one field gave several lines");
    return std::string(line);
}

bool allAsterisks(std::string_view field) {
    return field.find_first_not_of('*') == std::string_view::npos;
}

std::string_view trimmedLeft(std::string_view field) {
    const std::size_t first = field.find_first_not_of(' ');
    return first == std::string_view::npos ? std::string_view() : field.substr(first);
}

// Writes `item` alone in the data descriptor `d` and checks the field.
void checkField(const FormatDescriptor& d, const Item& item) {
    using Kind = FormatDescriptor::Kind;
    std::string notation;
    switch (d.kind) {
    case Kind::Integer: notation = "(I" + std::to_string(d.width) + ")"; break;
    case Kind::Fixed:
        notation = "(F" + std::to_string(d.width) + "." + std::to_string(d.decimals) + ")";
        break;
    case Kind::Exponent:
        notation = "(E" + std::to_string(d.width) + "." + std::to_string(d.decimals) + ")";
        break;
    default: return;
    }
    const RecordFormat single(notation);
    std::string out;
    {
        ReportWriter writer(&out);
        writer.write(single, {item});
    }
    const std::string field = fieldOf(out);
    if (field.size() != static_cast<std::size_t>(d.width))
        fault(notation + " gave a field of " + std::to_string(field.size()) + " characters: '" +
              field + "'");
    if (allAsterisks(field)) return;
    const std::string_view text = trimmedLeft(field);

    if (d.kind == Kind::Integer) {
        int back = 0;
        const auto r = std::from_chars(text.data(), text.data() + text.size(), back);
        const bool whole = r.ec == std::errc() && r.ptr == text.data() + text.size();
        if (!whole || back != std::get<int>(item))
            fault(notation + " wrote '" + field + "' for " + std::to_string(std::get<int>(item)));
        return;
    }
    const double value =
        std::holds_alternative<double>(item) ? std::get<double>(item) : std::get<int>(item);
    if (!std::isfinite(value)) {
        const std::string_view expected = std::isnan(value) ? "NaN" : (value < 0 ? "-Inf" : "Inf");
        if (text != expected) fault(notation + " wrote '" + field + "' for a non-finite value");
        return;
    }
    // Half a unit of the last printed digit, plus the rounding of reading
    // the decimal text back into a double.
    double unit = 0;
    if (d.kind == Kind::Fixed) {
        unit = std::pow(10.0, -d.decimals);
    } else {
        const std::size_t e = text.find('E');
        if (e == std::string_view::npos || e + 2 >= text.size())
            fault(notation + " wrote '" + field + "' without an exponent");
        int exponent = 0;
        const std::string_view digits = text.substr(e + 2);
        const auto r = std::from_chars(digits.data(), digits.data() + digits.size(), exponent);
        if (r.ec != std::errc() || r.ptr != digits.data() + digits.size())
            fault(notation + " wrote '" + field + "' with a malformed exponent");
        if (text[e + 1] == '-') exponent = -exponent;
        // Near the ends of the double range the rounded form itself (e.g.
        // .2E+309 for -1.8e308 in E8.1) or its unit is no double: the check
        // of the value is left out there.
        if (exponent > 300 || exponent - d.decimals < -300) return;
        unit = std::pow(10.0, exponent - d.decimals);
    }
    double back = 0;
    const auto r = std::from_chars(text.data(), text.data() + text.size(), back);
    if (r.ec != std::errc() || r.ptr != text.data() + text.size())
        fault(notation + " wrote '" + field + "', which is not a number");
    const double tolerance = 0.5 * unit * (1 + 1e-12) +
                             8 * std::numeric_limits<double>::epsilon() * std::fabs(value) +
                             std::numeric_limits<double>::denorm_min();
    if (!(std::fabs(back - value) <= tolerance))
        fault(notation + " wrote '" + field + "' for " + std::to_string(value));
}

// A free-format record reads back bit for bit.
void checkFreeRoundTrip(const std::vector<double>& values) {
    if (values.empty()) return;
    std::string out;
    {
        ReportWriter writer(&out);
        writer.writeFree(values);
    }
    for (std::size_t start = 0; start < out.size();) {
        const std::size_t end = out.find('\n', start);
        if (end - start > ReportWriter::kFreeLineWidth) fault("a free-format line is too long");
        start = end + 1;
    }
    std::vector<double> back(values.size());
    nexal::FreeFormatReader reader = nexal::FreeFormatReader::fromText(out, "free record");
    reader.readNumbers(back, "a written value");
    if (std::memcmp(back.data(), values.data(), values.size() * sizeof(double)) != 0)
        fault("a free-format record did not read back bit for bit: " + out);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const std::size_t lineEnd = input.find('\n');
    const std::string_view notation = input.substr(0, lineEnd);
    if (notation.size() > 400) return 0;
    const std::size_t rest = lineEnd == std::string_view::npos ? size : lineEnd + 1;
    Bytes bytes(data + rest, size - rest);

    std::vector<FormatDescriptor> dataDescriptors;
    try {
        const RecordFormat format(notation);
        for (const FormatDescriptor& d : format.descriptors())
            if (d.isData()) dataDescriptors.push_back(d);

        // Items that match the data descriptors, cycling over the format.
        const std::size_t count = dataDescriptors.empty() ? 0 : bytes.byte() % 24;
        std::deque<std::string> texts;  // storage of the text items
        std::vector<Item> items;
        std::vector<double> finite;
        for (std::size_t i = 0; i < count; ++i) {
            const FormatDescriptor& d = dataDescriptors[i % dataDescriptors.size()];
            switch (d.kind) {
            case FormatDescriptor::Kind::Text:
                texts.push_back(bytes.text(bytes.byte() % 48));
                items.emplace_back(std::string_view(texts.back()));
                break;
            case FormatDescriptor::Kind::Integer: items.emplace_back(bytes.value<int>()); break;
            default:
                if (bytes.byte() % 8 == 0) {
                    items.emplace_back(bytes.value<int>());
                } else {
                    const double value = bytes.value<double>();
                    items.emplace_back(value);
                    if (std::isfinite(value)) finite.push_back(value);
                }
            }
        }

        std::string out;
        {
            ReportWriter writer(&out);
            writer.write(format, items);
        }
        if (out.empty() || out.back() != '\n') fault("a record does not end with a line end");
        for (std::size_t i = 0; i < items.size(); ++i)
            checkField(dataDescriptors[i % dataDescriptors.size()], items[i]);
        checkFreeRoundTrip(finite);
    } catch (const std::invalid_argument&) {
        // A malformed notation: refused by design.
    }
    return 0;
}
