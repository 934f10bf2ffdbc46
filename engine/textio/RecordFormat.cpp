// Parser of the record-format notation.
//
// Grammar (blanks between descriptors are ignored, blanks inside a literal
// are kept):
//   format     = "(" [ descriptor { "," descriptor } ] ")"
//   descriptor = n "X" | "'" text "'" | "/" | [r] "A" [w] | [r] "I" w
//              | [r] "F" w "." d | [r] "E" w "." d
// where n, r, w >= 1, d >= 0 for F and d >= 1 for E, and a doubled quote
// inside a literal stands for one quote. Letters are upper case only.
#include "textio/RecordFormat.h"

#include <stdexcept>

namespace nexal {

namespace {

// Numeric fields are formatted in fixed stack buffers (ReportWriter); this
// bound keeps them small. No report field comes near it.
constexpr int kMaxNumericWidth = 255;
// Upper bound for counts, blanks and text widths: only there to keep a typo
// from asking for gigabytes.
constexpr int kMaxCount = 100000;

class Parser {
public:
    explicit Parser(std::string_view notation) : text_(notation) {}

    std::vector<FormatDescriptor> parse() {
        std::vector<FormatDescriptor> result;
        skipBlanks();
        expect('(');
        skipBlanks();
        if (peek() == ')') {
            ++pos_;
        } else {
            for (;;) {
                parseDescriptor(result);
                skipBlanks();
                const char c = next();
                if (c == ')') break;
                if (c != ',') fail("expected ',' or ')'");
                skipBlanks();
            }
        }
        skipBlanks();
        if (pos_ != text_.size()) fail("text after the closing parenthesis");
        return result;
    }

private:
    void parseDescriptor(std::vector<FormatDescriptor>& out) {
        const char c = peek();
        if (c == '\'') {
            FormatDescriptor d;
            d.kind = FormatDescriptor::Kind::Literal;
            d.literal = parseLiteral();
            out.push_back(std::move(d));
            return;
        }
        if (c == '/') {
            ++pos_;
            FormatDescriptor d;
            d.kind = FormatDescriptor::Kind::NewLine;
            out.push_back(d);
            return;
        }
        int count = 1;
        const bool hasCount = isDigit(c);
        if (hasCount) count = parseNumber(1, kMaxCount, "count");

        FormatDescriptor d;
        const char letter = peek();
        ++pos_;
        switch (letter) {
        case 'X':
            if (!hasCount) fail("X needs a number of blanks in front");
            d.kind = FormatDescriptor::Kind::Blanks;
            d.width = count;
            out.push_back(d);
            return;
        case 'A':
            d.kind = FormatDescriptor::Kind::Text;
            d.width = isDigit(peek()) ? parseNumber(1, kMaxCount, "width") : 0;
            break;
        case 'I':
            d.kind = FormatDescriptor::Kind::Integer;
            d.width = parseNumber(1, kMaxNumericWidth, "width");
            break;
        case 'F':
        case 'E':
            d.kind = letter == 'F' ? FormatDescriptor::Kind::Fixed
                                   : FormatDescriptor::Kind::Exponent;
            d.width = parseNumber(1, kMaxNumericWidth, "width");
            expect('.');
            d.decimals = parseNumber(letter == 'F' ? 0 : 1, kMaxNumericWidth, "decimals");
            break;
        default:
            --pos_;
            fail("unknown descriptor");
        }
        out.insert(out.end(), static_cast<std::size_t>(count), d);
    }

    std::string parseLiteral() {
        expect('\'');
        std::string literal;
        for (;;) {
            if (pos_ >= text_.size()) fail("literal without closing quote");
            const char c = text_[pos_++];
            if (c != '\'') {
                literal += c;
            } else if (peek() == '\'') {
                literal += '\'';
                ++pos_;
            } else {
                return literal;
            }
        }
    }

    int parseNumber(int minimum, int maximum, const char* what) {
        if (!isDigit(peek())) fail(std::string("expected a ") + what);
        long value = 0;
        while (isDigit(peek())) {
            value = value * 10 + (next() - '0');
            if (value > maximum) fail(std::string(what) + " too large");
        }
        if (value < minimum) fail(std::string(what) + " too small");
        return static_cast<int>(value);
    }

    static bool isDigit(char c) { return c >= '0' && c <= '9'; }
    char peek() const { return pos_ < text_.size() ? text_[pos_] : '\0'; }
    char next() { return pos_ < text_.size() ? text_[pos_++] : '\0'; }
    void skipBlanks() {
        while (pos_ < text_.size() && text_[pos_] == ' ') ++pos_;
    }
    void expect(char c) {
        if (peek() != c) fail(std::string("expected '") + c + "'");
        ++pos_;
    }
    [[noreturn]] void fail(const std::string& why) const {
        throw std::invalid_argument("record format \"" + std::string(text_) + "\": " + why +
                                    " at position " + std::to_string(pos_ + 1));
    }

    std::string_view text_;
    std::size_t pos_ = 0;
};

} // namespace

RecordFormat::RecordFormat(std::string_view notation)
    : notation_(notation), descriptors_(Parser(notation).parse()) {}

} // namespace nexal
