// forEachIndex: independent pieces of work (the sessions of a phase) on a
// small number of threads, each piece writing only its own result, so that
// the outcome does not depend on the number of threads or on which thread
// ran which piece. Sums over the pieces are then formed by the caller, in
// index order, on its own thread.
//
// workerThreadCount is the one policy for the engine's threads: the number
// asked for (RunOptions::threads), or the hardware's when 0, at most
// kMaxWorkerThreads (the engine's work per session is small; more threads
// than this gain nothing on the machines it runs on and multiply the work
// storage).
#pragma once

#include <exception>
#include <functional>

namespace nexal {

inline constexpr int kMaxWorkerThreads = 4;

// Sessions handed to the threads at a time by the per-session phases
// (reading, accumulation, analysis): enough to keep the threads busy, few
// enough that the results waiting for their turn stay small and that the
// run checks for cancellation and reports progress between two waves.
inline constexpr int kSessionsPerWave = 64;

int workerThreadCount(int requested);

struct IndexFailure {
    int index = -1;  // the lowest index whose work threw; -1 when none did
    std::exception_ptr error;
};

// Runs work(i, worker) for i = 0..count-1 on `threads` threads (the calling
// thread is one of them; worker = 0..threads-1 names the thread, for work
// storage of its own). Every index below the returned failure has been run
// to its end; indices above it may not have been run. Every thread has ended
// when the function returns. When a thread cannot be started the others do
// its share.
IndexFailure forEachIndex(int count, int threads, const std::function<void(int index, int worker)>& work);

}  // namespace nexal
