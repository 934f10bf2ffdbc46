// The BLAS's own threads: one policy for the engine.
//
// OpenBLAS runs a level-3 call on as many threads as it was started with
// (one per core, or OPENBLAS_NUM_THREADS). For small work its threads cost
// more than they give: they are woken, spin and wait for each other around
// calls of a few microseconds. Measured on the 2-core machine of
// bench/README.md ("Threads of the BLAS"): the sparse factorization of a
// 3,000-point network (3.7e7 flops in 594 supernodes) took 0.26-0.27 s of
// system time with two BLAS threads against 0.13-0.14 s with one, and the
// whole run 0.36 s against 0.33 s of wall time; at 1,000 points 0.144 s
// against 0.130 s.
//
// BlasThreadLimit holds the BLAS to at most `threads` threads while it
// lives and gives the former number back at its end; blasThreadsFor(flops)
// is the rule for a piece of work: one thread below kBlasParallelFlops, the
// BLAS's own number above it. Where the BLAS is not OpenBLAS (its thread
// functions absent), both do nothing. Not for nesting across threads: the
// number is the process's. Header only: the sparse solver's library
// (solve/sparse) and the programs that link it without the linalg layer
// use it too.
#pragma once

// OpenBLAS's thread count, where the BLAS is OpenBLAS (weak: null otherwise).
extern "C" {
int openblas_get_num_threads(void) __attribute__((weak));
void openblas_set_num_threads(int) __attribute__((weak));
}

namespace nexal {

// The work (flops) from which the BLAS's threads pay: about 0.1 s of one
// core; the 20,000-point factorization (3.6e8 flops) and everything larger
// keeps every thread.
inline constexpr double kBlasParallelFlops = 1e8;

// 1 below kBlasParallelFlops, else 0 (the BLAS's own number).
inline int blasThreadsFor(double flops) {
    return flops < kBlasParallelFlops ? 1 : 0;
}

class BlasThreadLimit {
public:
    // threads <= 0: no limit.
    explicit BlasThreadLimit(int threads) {
        if (threads <= 0 || openblas_get_num_threads == nullptr || openblas_set_num_threads == nullptr) return;
        const int current = openblas_get_num_threads();
        if (current <= threads) return;
        former_ = current;
        openblas_set_num_threads(threads);
    }
    ~BlasThreadLimit() {
        if (former_ > 0) openblas_set_num_threads(former_);
    }
    BlasThreadLimit(const BlasThreadLimit&) = delete;
    BlasThreadLimit& operator=(const BlasThreadLimit&) = delete;

private:
    int former_ = 0;  // the number to give back; 0: nothing changed
};

}  // namespace nexal
