// Cost of the critical values one run needs: the global test (f, 500) and
// the two point tests (3, f) and (3, f - 3), all against the reference test
// (1, 500) with alpha0 = 0.001 and power 0.8; plus the chi-square limit the
// global test uses from f = 500 on.
#include "stats/CriticalValue.h"

#include <benchmark/benchmark.h>

namespace {

using namespace nexal;

KritwertResult systemCall(int m2, int n2)
{
    return KRITWERT(TestSignificanceLevel, TestPower, 1, KnownVarianceDegrees, m2, n2, 1.0);
}

// The three calls of a run with redundancy f (a typical session network of
// some 20 points has f of the order of 100).
void BM_CriticalValuesOfARun(benchmark::State& state)
{
    const int f = static_cast<int>(state.range(0));
    for (auto _ : state) {
        benchmark::DoNotOptimize(systemCall(f, KnownVarianceDegrees));
        benchmark::DoNotOptimize(systemCall(3, f));
        benchmark::DoNotOptimize(systemCall(3, f - 3));
    }
}
BENCHMARK(BM_CriticalValuesOfARun)->Arg(30)->Arg(120)->Arg(450)->Unit(benchmark::kMicrosecond);

// The global critical value beyond the 500 stand-in degrees (chi-square limit).
void BM_GlobalCriticalValueLimit(benchmark::State& state)
{
    const int f = static_cast<int>(state.range(0));
    for (auto _ : state)
        benchmark::DoNotOptimize(globalCriticalValue(f));
}
BENCHMARK(BM_GlobalCriticalValueLimit)->Arg(5000)->Arg(1000000)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
