// writeShortest: the shortest decimal form of a double that reads back to the
// same double, byte for byte the text std::to_chars(first, last, value)
// writes (no format given), in less time: 36.5 ns of CPU per value against
// 40-46 ns for to_chars (values of the size and spread of a cofactor matrix,
// AMD EPYC VM, g++ 12, libfmt 9). Dragonbox itself takes 25-29 ns of that.
//
// That text is the shortest round-trip digit string (Steele & White's
// criterion: the fewest digits that lie inside the rounding interval of the
// double; of several, the one nearest the exact value, a tie to the even
// digit), laid out in fixed notation ("0.00012", "1234.5") unless the
// scientific one ("1.2e-07", exponent sign and at least two digits) is
// strictly shorter. The digits come from Dragonbox (Jeon 2020), as exported by
// the fmt library (fmt::detail::dragonbox::to_decimal, libfmt 9), which gives
// the same digits as the Ryu algorithm behind the standard library's to_chars;
// this unit only lays them out, two digits per step.
//
// Values of magnitude 1 or more whose digits end in zeros before the point
// (a non-negative decimal exponent), zero, infinities and NaN are passed to
// std::to_chars itself: the standard's fixed form of large integral values
// prints their exact value, which these digits do not give, and those cases
// are rare in the cofactor matrices this serves.
//
// `out` must have room for kMaxShortestLength characters; returns the end.
#pragma once

#include <cstddef>

namespace nexal {

// "-2.2250738585072014e-308"
constexpr std::size_t kMaxShortestLength = 24;

char* writeShortest(char* out, double value);

} // namespace nexal
