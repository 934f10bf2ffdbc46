/*
 * Compares two report texts in one of two ways, each returning an empty string on agreement or
 * else a message with the line number and both lines. differenceBeyondTolerance walks both texts
 * in step. Where numberLength finds a number starting at the current position of both texts, agree
 * compares the two by value and both are skipped; every other byte must be equal.
 * differenceBeyondRounding instead splits both texts into lines and blank-separated fields. A
 * differing field passes only when withinLastDigit finds both printed to the same last-digit unit
 * and at most one unit apart.
 */
#include "ReportComparison.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <sstream>
#include <vector>

namespace nexal::test {

namespace {

// A final newline adds no empty line: "a\nb\n" gives {"a", "b"}, "a\n\nb" gives {"a", "", "b"},
// and an empty text gives no lines.
std::vector<std::string> splitLines(const std::string& text) {
    std::vector<std::string> lines;
    std::string::size_type start = 0;
    while (start < text.size()) {
        const auto end = text.find('\n', start);
        if (end == std::string::npos) {
            lines.push_back(text.substr(start));
            break;
        }
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

// Reading with operator>> treats any run of blanks or tabs as one separator and drops leading and
// trailing blanks.
std::vector<std::string> fields(const std::string& line) {
    std::istringstream in(line);
    std::vector<std::string> result;
    std::string field;
    while (in >> field) result.push_back(field);
    return result;
}

// A printed number: its value and one unit of its last printed digit.
struct PrintedNumber {
    double value = 0;
    double unit = 0;
};

// Fortran exponent letters D and d become E so that strtod reads them. The unit is 10^(exponent -
// decimals): "1.234D+02" has 3 decimals and exponent 2, so its unit is 0.1; "12.50" gives 0.01 and
// "7" gives 1.
bool parseNumber(std::string text, PrintedNumber& number) {
    for (char& c : text)
        if (c == 'D' || c == 'd') c = 'E';
    char* end = nullptr;
    number.value = std::strtod(text.c_str(), &end);
    // Fails on empty text and on any trailing characters, such as "12m".
    if (end == text.c_str() || *end != '\0') return false;
    const auto point = text.find('.');
    const auto exponentAt = text.find_first_of("Ee");
    const auto mantissaEnd = exponentAt == std::string::npos ? text.size() : exponentAt;
    const int decimals =
        point == std::string::npos ? 0 : static_cast<int>(mantissaEnd - point - 1);
    const int exponent =
        exponentAt == std::string::npos ? 0 : std::atoi(text.c_str() + exponentAt + 1);
    number.unit = std::pow(10.0, exponent - decimals);
    return true;
}

// Fields printed with different units never pass, e.g. "1.23" against "1.2", or "1.2E+01" (unit 1)
// against "12.0" (unit 0.1). "0.125" and "0.126" pass, at a difference of 0.001; "0.124" and
// "0.126" fail.
bool withinLastDigit(const std::string& a, const std::string& b) {
    PrintedNumber x, y;
    if (!parseNumber(a, x) || !parseNumber(b, y)) return false;
    if (x.unit != y.unit) return false;
    // A hair of slack for the binary representation of the printed values.
    return std::fabs(x.value - y.value) <= x.unit * (1.0 + 1e-9);
}

// Where a number starts at `at` (not continuing a name or another number),
// the length of its text; else 0.
std::size_t numberLength(const std::string& text, std::size_t at) {
    // A number cannot begin right after a letter, digit, underscore or point, so the digits of
    // "P0007" are never taken as a number.
    if (at > 0) {
        const unsigned char before = static_cast<unsigned char>(text[at - 1]);
        if (std::isalnum(before) || before == '_' || before == '.') return 0;
    }
    std::size_t i = at;
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) ++i;
    const std::size_t digitsFrom = i;
    while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) ++i;
    // Digits are needed on one side of the point at least: "-.5" and "3." are numbers, a lone "-"
    // or "." is not.
    bool digits = i > digitsFrom;
    if (i < text.size() && text[i] == '.') {
        const std::size_t fractionFrom = ++i;
        while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) ++i;
        digits = digits || i > fractionFrom;
    }
    if (!digits) return 0;
    // An exponent is taken only when digits follow its letter. Otherwise the 'e' stays, and the
    // check below then rejects the run as part of a name.
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        std::size_t j = i + 1;
        if (j < text.size() && (text[j] == '-' || text[j] == '+')) ++j;
        const std::size_t exponentFrom = j;
        while (j < text.size() && std::isdigit(static_cast<unsigned char>(text[j]))) ++j;
        if (j > exponentFrom) i = j;
    }
    if (i < text.size() && (std::isalpha(static_cast<unsigned char>(text[i])) || text[i] == '_'))
        return 0;  // part of a name: "7P"
    return i - at;
}

// No point and no exponent: "-5" and "0007" count as integers.
bool isInteger(const std::string& number) {
    return number.find_first_of(".eE") == std::string::npos;
}

// Identical texts agree outright, which is the only way two integers agree. A mixed pair such as
// "1" and "1.0" is compared by value. With kKernelTolerance, 100.0 against 100.000000005 differs
// by 5e-9, within 1e-10 * 100.000000005 + 1e-14 ≈ 1e-8.
bool agree(const std::string& a, const std::string& b, NumberTolerance tolerance) {
    if (a == b) return true;
    if (isInteger(a) && isInteger(b)) return false;  // counts, numbers, flags
    const double x = std::strtod(a.c_str(), nullptr);
    const double y = std::strtod(b.c_str(), nullptr);
    if (std::isnan(x) || std::isnan(y)) return std::isnan(x) && std::isnan(y);
    return std::fabs(x - y) <=
           tolerance.relative * std::max(std::fabs(x), std::fabs(y)) + tolerance.absolute;
}

// Searching back from at - 1 lets a newline at `at` belong to the line it ends; `at` may equal the
// text's size when one text has ended. A line over 240 characters is cut to a 240-character window
// starting 120 before the column: column 500 shows characters 380 to 619 between "...".
std::string lineAround(const std::string& text, std::size_t at) {
    const std::size_t from = text.rfind('\n', at == 0 ? 0 : at - 1);
    const std::size_t start = from == std::string::npos || at == 0 ? 0 : from + 1;
    std::size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    if (line.size() > 240) {  // a GeoJSON is one long line a feature
        const std::size_t column = at - start;
        const std::size_t first = column > 120 ? column - 120 : 0;
        line = "..." + line.substr(first, 240) + "...";
    }
    return line;
}

} // namespace

std::string differenceBeyondTolerance(const std::string& expected, const std::string& actual,
                                      NumberTolerance tolerance) {
    // i and j move independently, because numbers that agree may have different lengths ("1.5"
    // against "1.50000001"). `line` counts newlines of expected, which match those of actual as
    // long as the text agrees.
    std::size_t i = 0, j = 0;
    int line = 1;
    auto difference = [&](const std::string& what) {
        return what + " at line " + std::to_string(line) + ":\n  expected: " +
               lineAround(expected, i) + "\n  actual:   " + lineAround(actual, j);
    };
    while (i < expected.size() && j < actual.size()) {
        const std::size_t a = numberLength(expected, i);
        const std::size_t b = numberLength(actual, j);
        // When only one side starts a number, the bytes are compared as plain text, so a number
        // against a name fails as a text difference.
        if (a > 0 && b > 0) {
            const std::string x = expected.substr(i, a);
            const std::string y = actual.substr(j, b);
            if (!agree(x, y, tolerance))
                return difference("numbers " + x + " and " + y + " differ beyond the tolerance");
            i += a;
            j += b;
            continue;
        }
        if (expected[i] != actual[j]) return difference("text differs");
        if (expected[i] == '\n') ++line;
        ++i;
        ++j;
    }
    // Bytes left on either side after the loop mean one text is longer.
    if (i < expected.size() || j < actual.size()) return difference("one text ends early");
    return {};
}

std::string differenceBeyondRounding(const std::string& expected, const std::string& actual) {
    const auto a = splitLines(expected);
    const auto b = splitLines(actual);
    const std::size_t count = std::max(a.size(), b.size());
    for (std::size_t i = 0; i < count; ++i) {
        // A line missing from one text shows as "(no line)" and always fails, since `same` needs
        // both lines to exist.
        const std::string left = i < a.size() ? a[i] : "(no line)";
        const std::string right = i < b.size() ? b[i] : "(no line)";
        if (left == right) continue;
        const auto fa = fields(left);
        const auto fb = fields(right);
        bool same = i < a.size() && i < b.size() && fa.size() == fb.size();
        for (std::size_t f = 0; same && f < fa.size(); ++f)
            same = fa[f] == fb[f] || withinLastDigit(fa[f], fb[f]);
        if (!same)
            return "line " + std::to_string(i + 1) + ":\n  expected: " + left +
                   "\n  actual:   " + right;
    }
    return {};
}

} // namespace nexal::test
