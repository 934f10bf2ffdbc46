// Path fields: a path travels through the engine in a field of
// NEXAL_PATH_LENGTH (400) characters, blank-padded.
#pragma once

#include <string>
#include <string_view>

namespace nexal {

// A path field without its trailing blanks (a path cannot end in a blank).
std::string trimmedPath(std::string_view field);

} // namespace nexal
