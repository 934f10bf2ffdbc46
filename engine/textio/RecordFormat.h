// Record formats: the notation in which every report line is given.
//
// A record format is a parenthesised list of descriptors, e.g.
// "(1X,A11,3F15.4,5X,I5)". It is parsed once into descriptors (typically a
// `static const RecordFormat` next to the code that writes the line) and then
// applied to many item lists by ReportWriter.
//
// Descriptors: nX (n blanks), 'text' (literal), / (new line), A, Aw, Iw,
// Fw.d, Ew.d, each data descriptor with an optional repeat count r (3F15.4 ==
// F15.4,F15.4,F15.4; 1A == A). A format whose first descriptor is the literal
// '1' puts the page mark '1' into column 1.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace nexal {

struct FormatDescriptor {
    enum class Kind {
        Blanks,   // nX: `width` blanks
        Literal,  // 'text': `literal`
        NewLine,  // /
        Text,     // A (width 0: the item's full length) or Aw
        Integer,  // Iw
        Fixed,    // Fw.d
        Exponent  // Ew.d
    };
    Kind kind = Kind::Blanks;
    int width = 0;
    int decimals = 0;
    std::string literal;

    bool isData() const {
        return kind == Kind::Text || kind == Kind::Integer || kind == Kind::Fixed ||
               kind == Kind::Exponent;
    }
};

class RecordFormat {
public:
    // Parses the notation; throws std::invalid_argument on a malformed format
    // (a programming error, never caused by input data).
    explicit RecordFormat(std::string_view notation);

    const std::vector<FormatDescriptor>& descriptors() const { return descriptors_; }
    const std::string& notation() const { return notation_; }

private:
    std::string notation_;
    std::vector<FormatDescriptor> descriptors_;  // repeat counts expanded
};

} // namespace nexal
