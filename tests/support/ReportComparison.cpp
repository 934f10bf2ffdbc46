#include "ReportComparison.h"

#include <cmath>
#include <cstdlib>
#include <sstream>
#include <vector>

namespace nexal::test {

namespace {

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

bool parseNumber(std::string text, PrintedNumber& number) {
    for (char& c : text)
        if (c == 'D' || c == 'd') c = 'E';
    char* end = nullptr;
    number.value = std::strtod(text.c_str(), &end);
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

bool withinLastDigit(const std::string& a, const std::string& b) {
    PrintedNumber x, y;
    if (!parseNumber(a, x) || !parseNumber(b, y)) return false;
    if (x.unit != y.unit) return false;
    // A hair of slack for the binary representation of the printed values.
    return std::fabs(x.value - y.value) <= x.unit * (1.0 + 1e-9);
}

} // namespace

std::string differenceBeyondRounding(const std::string& expected, const std::string& actual) {
    const auto a = splitLines(expected);
    const auto b = splitLines(actual);
    const std::size_t count = std::max(a.size(), b.size());
    for (std::size_t i = 0; i < count; ++i) {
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
