#include "textio/BlocksInOrder.h"

#include <algorithm>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace nexal {

namespace {

// Block b is formatted in slot b % slots, which is free once block b - slots
// has been consumed.
struct Slot {
    std::string text;
    bool ready = false;
};

class BlockPipeline {
public:
    BlockPipeline(int blockCount, int slots,
                  const std::function<void(int, std::string&)>& format)
        : blockCount_(blockCount), slots_(static_cast<std::size_t>(slots)), format_(format) {}

    // Stops and joins the workers, whatever ended the consumer.
    ~BlockPipeline() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stop_ = true;
        }
        changed_.notify_all();
        for (std::thread& worker : workers_) worker.join();
    }

    // Starts up to `count` workers; returns how many run.
    int start(int count) {
        for (int i = 0; i < count; ++i) {
            try {
                workers_.emplace_back([this] { work(); });
            } catch (const std::system_error&) {
                break;  // fewer threads than asked: the ones started do all blocks
            }
        }
        return static_cast<int>(workers_.size());
    }

    // The text of `block` once it is formatted; rethrows a worker's fault.
    std::string_view await(int block) {
        Slot& slot = slots_[static_cast<std::size_t>(block) % slots_.size()];
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [&] { return slot.ready || fault_; });
        if (fault_) std::rethrow_exception(fault_);
        return slot.text;
    }

    // The slot of `block` may take the next block.
    void release(int block) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            slots_[static_cast<std::size_t>(block) % slots_.size()].ready = false;
            consumed_ = block + 1;
        }
        changed_.notify_all();
    }

private:
    void work() {
        const int slotCount = static_cast<int>(slots_.size());
        std::unique_lock<std::mutex> lock(mutex_);
        for (;;) {
            changed_.wait(lock, [&] {
                return stop_ || fault_ || taken_ >= blockCount_ || taken_ < consumed_ + slotCount;
            });
            if (stop_ || fault_ || taken_ >= blockCount_) return;
            const int block = taken_++;
            Slot& slot = slots_[static_cast<std::size_t>(block % slotCount)];
            lock.unlock();
            std::exception_ptr fault;
            try {
                slot.text.clear();
                format_(block, slot.text);
            } catch (...) {
                fault = std::current_exception();
            }
            lock.lock();
            if (fault && !fault_) fault_ = fault;
            slot.ready = true;
            changed_.notify_all();
        }
    }

    const int blockCount_;
    std::vector<Slot> slots_;
    const std::function<void(int, std::string&)>& format_;
    std::vector<std::thread> workers_;
    std::mutex mutex_;
    std::condition_variable changed_;
    int taken_ = 0;     // blocks handed to workers
    int consumed_ = 0;  // blocks consumed
    bool stop_ = false;
    std::exception_ptr fault_;
};

} // namespace

void formatBlocksInOrder(int blockCount, int workers,
                         const std::function<void(int block, std::string& text)>& format,
                         const std::function<void(int block, std::string_view text)>& consume) {
    if (blockCount <= 0) return;
    workers = std::clamp(workers, 1, blockCount);
    BlockPipeline pipeline(blockCount, 2 * workers, format);
    if (pipeline.start(workers) == 0) {
        std::string text;
        for (int block = 0; block < blockCount; ++block) {
            text.clear();
            format(block, text);
            consume(block, text);
        }
        return;
    }
    for (int block = 0; block < blockCount; ++block) {
        consume(block, pipeline.await(block));
        pipeline.release(block);
    }
}

} // namespace nexal
