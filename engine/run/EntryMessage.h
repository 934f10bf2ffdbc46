// The message buffer of the C entries: `message` receives at most
// capacity - 1 bytes of `text` and a terminating NUL; nothing when it is
// NULL or capacity is not positive (nexal.h).
#pragma once

#include <string>

namespace nexal {

void copyEntryMessage(const std::string& text, char* message, int capacity);

}  // namespace nexal
