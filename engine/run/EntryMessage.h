// The message and the outcome of every C entry (nexal.h): the entry's text
// is kept as the calling thread's last message, which NEXALMessage copies
// out; the entries before 2.3 also copy it into their buffer and fold the
// outcomes of 2.3 into the ones they always returned.
#pragma once

#include "run/nexal.h"

#include <cstddef>
#include <string>

namespace nexal {

// Keeps `text` as the calling thread's last message and returns `status`.
NEXALStatus finishEntry(NEXALStatus status, std::string text);

// NEXALMessage: the last message into `buffer` (at most capacity - 1 bytes
// and a NUL; nothing when it is NULL or capacity is 0); its full length.
std::size_t lastEntryMessage(char* buffer, std::size_t capacity);

// An entry before 2.3: the last message into `message` as they copied it (at
// most capacity - 1 bytes and a NUL; nothing when it is NULL or capacity is
// not positive), and `status` as they returned it: a cancel as
// NEXAL_STOPPED (its message "cancelled"), a bad argument as
// NEXAL_INPUT_FAILURE.
int legacyOutcome(NEXALStatus status, char* message, int capacity);

}  // namespace nexal
