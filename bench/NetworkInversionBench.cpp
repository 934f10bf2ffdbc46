// Inversion of a network normal matrix of order 6000 (2000 points): bare
// LAPACK Cholesky inverse (dpotrf + dpotri) against invertNormalMatrix, which
// adds the norms of the matrix and its inverse, the saved diagonal and the
// mirroring of the triangle. The two should lie within a few percent.
//
// Run: build-*/bin/NetworkInversionBench. Times are wall-clock, since
// OpenBLAS works in threads of its own; on a shared machine
// OPENBLAS_NUM_THREADS=1 gives steadier figures, and then the CPU column
// holds the whole work.
#include "linalg/MatrixKernels.h"
#include "linalg/NetworkInversion.h"

#include <benchmark/benchmark.h>

#include <cstddef>
#include <random>
#include <string>
#include <vector>

#include "linalg/LapackDeclarations.h"

namespace {

constexpr int kOrder = 6000;

// Symmetric, strictly diagonally dominant (hence positive definite) matrix
// with random couplings, built once.
const std::vector<double>& normalMatrix() {
    static const std::vector<double> matrix = [] {
        std::vector<double> a(static_cast<std::size_t>(kOrder) * kOrder);
        std::mt19937_64 rng(42);
        std::uniform_real_distribution<double> uniform(-1.0, 1.0);
        for (int j = 0; j < kOrder; ++j) {
            for (int i = j + 1; i < kOrder; ++i) {
                const double v = uniform(rng);
                a[i + static_cast<std::size_t>(j) * kOrder] = v;
                a[j + static_cast<std::size_t>(i) * kOrder] = v;
            }
            a[j + static_cast<std::size_t>(j) * kOrder] = kOrder + 1.0 + uniform(rng);
        }
        return a;
    }();
    return matrix;
}

#if defined(NEXAL_HAVE_LAPACK)
void BM_BareCholeskyInverse(benchmark::State& state) {
    const std::vector<double>& original = normalMatrix();
    std::vector<double> a(original.size());
    const int n = kOrder;
    const char uplo = 'L';
    for (auto _ : state) {
        state.PauseTiming();
        a = original;
        state.ResumeTiming();
        int info = 0;
        dpotrf_(&uplo, &n, a.data(), &n, &info, 1);
        dpotri_(&uplo, &n, a.data(), &n, &info, 1);
        if (info != 0) {
            state.SkipWithError("dpotrf/dpotri failed");
        }
        benchmark::DoNotOptimize(a.data());
    }
}
BENCHMARK(BM_BareCholeskyInverse)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
#endif

void BM_InvertNormalMatrix(benchmark::State& state) {
    const std::vector<double>& original = normalMatrix();
    std::vector<double> a(original.size());
    nexal::PivotWork work(kOrder);
    nexal::PivotEvents pivots;
    for (auto _ : state) {
        state.PauseTiming();
        a = original;
        state.ResumeTiming();
        const nexal::InversionPath path =
            nexal::invertNormalMatrix(a.data(), kOrder, kOrder, true, work, pivots);
        if (path != nexal::InversionPath::Cholesky) {
            state.SkipWithError("fast path not taken");
        }
        benchmark::DoNotOptimize(a.data());
    }
}
BENCHMARK(BM_InvertNormalMatrix)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
