// The exported C entries. Nothing thrown inside the engine crosses them.
#include "run/nexal.h"

#include "run/RunDriver.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

int outcomeCode(nexal::RunResult result) {
    switch (result) {
    case nexal::RunResult::Completed: return NEXAL_COMPLETED;
    case nexal::RunResult::Stopped: return NEXAL_STOPPED;
    case nexal::RunResult::InputFailed: return NEXAL_INPUT_FAILURE;
    }
    return NEXAL_INPUT_FAILURE;
}

void copyMessage(const std::string& text, char* message, int capacity) {
    if (message == nullptr || capacity <= 0) return;
    const std::size_t count = std::min(text.size(), static_cast<std::size_t>(capacity - 1));
    std::memcpy(message, text.data(), count);
    message[count] = '\0';
}

// Passes the run's progress on to a C callback.
class CallbackProgress final : public nexal::ProgressObserver {
public:
    CallbackProgress(NexalProgressCallback callback, void* user) : callback_(callback), user_(user) {}
    void phase(const char* name) override {
        current_ = name;
        callback_(user_, current_.c_str(), -1, -1);
    }
    void step(long done, long total) override { callback_(user_, current_.c_str(), done, total); }

private:
    NexalProgressCallback callback_;
    void* user_;
    std::string current_;
};

} // namespace

extern "C" void NEXAL(const char* text, int length) {
    const nexal::RunOutcome outcome = nexal::runComputation(text, length);
    if (outcome.result != nexal::RunResult::Completed && !outcome.message.empty()) {
        std::fwrite(outcome.message.data(), 1, outcome.message.size(), stdout);
        std::fputc('\n', stdout);
        std::fflush(stdout);
    }
}

extern "C" int NEXALOutcome(const char* text, int length, char* message, int capacity) {
    const nexal::RunOutcome outcome = nexal::runComputation(text, length);
    copyMessage(outcome.message, message, capacity);
    return outcomeCode(outcome.result);
}

extern "C" int NEXALOutcomeProgress(const char* text, int length, char* message, int capacity,
                                    NexalProgressCallback callback, void* user) {
    nexal::RunOptions options;
    CallbackProgress progress(callback, user);
    if (callback != nullptr) options.progress = &progress;
    const nexal::RunOutcome outcome = nexal::runComputation(text, length, options);
    copyMessage(outcome.message, message, capacity);
    return outcomeCode(outcome.result);
}
