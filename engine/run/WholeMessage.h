// The calling thread's last message of a C entry, whole (NEXALMessage asked
// for its size, then for the text): for the programs that call the entries
// in C++ — the command lines, the Python module, the tests. Header only.
#pragma once

#include "run/nexal.h"

#include <string>

namespace nexal {

inline std::string wholeEntryMessage() {
    std::string text(NEXALMessage(nullptr, 0), '\0');
    NEXALMessage(text.data(), text.size() + 1);  // the NUL lands on the string's own
    return text;
}

} // namespace nexal
