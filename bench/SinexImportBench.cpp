// SINEX import of a solution of 1,000 stations: the full 3000 x 3000
// covariance, lower triangle, 4.5 million elements on 1.5 million lines.
//
// The file is generated once (deterministic) into the working directory as
// sinex1000.snx and kept, so that the command line can be timed on it too:
//   time build/bin/nexal-sinex -o /tmp/s1000 sinex1000.snx
// Covariance: compound symmetry per component, a I + b 1 1^T (a = 1e-5 m^2,
// b = 4e-6 m^2, common-mode as in a network solution), positive definite.
//
//   BM_ParseSinex1000   reading and parsing (fixed columns, from_chars)
//   BM_ImportSinex1000  the whole import: read, marginal, Cholesky check,
//                       writing NET.EIN and the 3000 x 3000 covariance file
#include "import/sinex/SinexImport.h"
#include "import/sinex/SinexReader.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr int kStations = 1000;
const char* const kFile = "sinex1000.snx";

void writeSolution() {
    if (fs::exists(kFile))
        return;
    const std::string temp = std::string(kFile) + ".part";
    std::FILE* f = std::fopen(temp.c_str(), "w");
    const int n = 3 * kStations;
    std::fprintf(f, "%%=SNX 2.02 TST 25:100:00000 TST 25:100:00000 25:100:86370 P %05d 2 S\n", n);
    std::fprintf(f, "+SOLUTION/ESTIMATE\n");
    for (int i = 0; i < n; ++i) {
        const int s = i / 3;
        char code[8];
        std::snprintf(code, sizeof code, "%c%03d", 'A' + s / 1000 % 26, s % 1000);
        const double value = (i % 3 == 0 ? -4.4e6 : i % 3 == 1 ? 2.6e6 : -3.6e6) + 37.0 * std::sin(i);
        std::fprintf(f, " %5d STA%c   %-4s  A    1 25:100:43200 m    2 %21.14E %11.5E\n", i + 1,
                     'X' + i % 3, code, value, 0.0037);
    }
    std::fprintf(f, "-SOLUTION/ESTIMATE\n+SOLUTION/MATRIX_ESTIMATE L COVA\n");
    for (int r = 0; r < n; ++r)
        for (int c = 0; c <= r; c += 3) {
            std::fprintf(f, " %5d %5d", r + 1, c + 1);
            for (int k = c; k < std::min(c + 3, r + 1); ++k) {
                const double v = (k % 3 == r % 3 ? 4e-6 : 0.0) + (k == r ? 1e-5 : 0.0);
                std::fprintf(f, " %21.14E", v);
            }
            std::fputc('\n', f);
        }
    std::fprintf(f, "-SOLUTION/MATRIX_ESTIMATE L COVA\n%%ENDSNX\n");
    std::fclose(f);
    fs::rename(temp, kFile);
}

void BM_ParseSinex1000(benchmark::State& state) {
    writeSolution();
    for (auto _ : state) {
        auto file = nexal::sinex::readSinexFile(kFile);
        benchmark::DoNotOptimize(file.matrixEstimate.values.data());
    }
}
BENCHMARK(BM_ParseSinex1000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_ImportSinex1000(benchmark::State& state) {
    writeSolution();
    const fs::path out = fs::temp_directory_path() / "nexal-sinex-bench";
    for (auto _ : state) {
        state.PauseTiming();
        fs::remove_all(out);
        state.ResumeTiming();
        nexal::sinex::ImportOptions options;
        options.outputFolder = out.string();
        options.files.push_back({kFile, 1.0});
        std::vector<std::string> notes;
        nexal::sinex::importSinex(options, notes);
    }
    fs::remove_all(out);
}
BENCHMARK(BM_ImportSinex1000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

} // namespace

BENCHMARK_MAIN();
