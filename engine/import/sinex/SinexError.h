// The one error of the SINEX importer: what was wrong and where (file, line,
// value), thrown by the reader, the numerics of a session and the writer of
// the input set, caught at the C entry.
#pragma once

#include <stdexcept>
#include <string>

namespace nexal::sinex {

class SinexError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// "FILE, line N: WHAT" (line 0: no line).
inline SinexError sinexError(const std::string& file, long line, const std::string& what) {
    if (line > 0)
        return SinexError(file + ", line " + std::to_string(line) + ": " + what);
    return SinexError(file + ": " + what);
}

} // namespace nexal::sinex
