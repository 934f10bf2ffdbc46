#include "run/EntryMessage.h"

#include <algorithm>
#include <cstring>

namespace nexal {

void copyEntryMessage(const std::string& text, char* message, int capacity) {
    if (message == nullptr || capacity <= 0) return;
    const std::size_t count = std::min(text.size(), static_cast<std::size_t>(capacity - 1));
    std::memcpy(message, text.data(), count);
    message[count] = '\0';
}

}  // namespace nexal
