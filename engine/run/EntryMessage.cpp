#include "run/EntryMessage.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace nexal {

namespace {

// One per thread: a caller's threads may call entries side by side (a
// results file read while a run goes on), each asking for its own message.
thread_local std::string lastMessage;

}  // namespace

NEXALStatus finishEntry(NEXALStatus status, std::string text) {
    lastMessage = std::move(text);
    return status;
}

std::size_t lastEntryMessage(char* buffer, std::size_t capacity) {
    if (buffer != nullptr && capacity > 0) {
        const std::size_t count = std::min(lastMessage.size(), capacity - 1);
        std::memcpy(buffer, lastMessage.data(), count);
        buffer[count] = '\0';
    }
    return lastMessage.size();
}

int legacyOutcome(NEXALStatus status, char* message, int capacity) {
    if (capacity > 0) lastEntryMessage(message, static_cast<std::size_t>(capacity));
    switch (status) {
    case NEXAL_CANCELLED: return NEXAL_STOPPED;
    case NEXAL_BAD_ARGUMENT: return NEXAL_INPUT_FAILURE;
    default: return status;
    }
}

}  // namespace nexal

extern "C" size_t NEXALMessage(char* buffer, size_t capacity) {
    return nexal::lastEntryMessage(buffer, capacity);
}
