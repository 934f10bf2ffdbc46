// Texts of the input in outputs that need UTF-8 (JSON, Cairo's text).
//
// Point names and paths are the bytes the control file gave: ASCII, UTF-8,
// or a single-byte code page (the German letters of DOS code page 437 or
// Latin-1). Valid UTF-8 is that of RFC 3629: no overlong forms, no
// surrogates, nothing above U+10FFFF.
#pragma once

#include <string>
#include <string_view>

namespace nexal {

bool isUtf8(std::string_view text);

// `text` with every byte that starts no valid UTF-8 sequence replaced by
// U+FFFD; valid UTF-8 is returned unchanged.
std::string utf8WithReplacement(std::string_view text);

// Every byte of `text` as the character of the same number (U+0000 to
// U+00FF) in UTF-8: code-page bytes kept exactly in a UTF-8 text (the
// "_bytes" twins of the GeoJSON and the GeoPackage).
std::string bytesAsCharacters(std::string_view text);

}  // namespace nexal
