// The argument text of the entry: control-file path, a comma, report-file
// path, a comma (anything after the second comma is ignored).
#pragma once

#include "textio/PathField.h"

#include <string>
#include <string_view>

namespace nexal {

// Only the first 806 characters are examined, and never more than `length`.
inline constexpr int kArgumentTextExamined = 806;

struct ArgumentPaths {
    std::string controlFilePath;  // 400 characters, cut or blank-padded
    std::string reportFilePath;   // 400 characters, cut or blank-padded
};

// Splits the text: a text that begins with a blank, or holds no comma,
// yields two empty (all-blank) paths; with one comma the report path is
// empty. `text` may be null when `length` is 0 or less.
ArgumentPaths splitArgumentText(const char* text, int length);

} // namespace nexal
