// The four result outputs of a 3,000-point network (cofactor matrix of
// order 9,000, 648 MB, stored dense as the engine keeps it): relative and
// absolute accuracies, the network plot (SVG and PNG), GeoJSON, CSV and
// SINEX (the full lower covariance triangle, and the point blocks only).
// Values are generated: points scattered over 100 km x 100 km near 48 N
// 11 E, 600 sessions of 10 neighbouring points (every third relative), a
// cofactor matrix with unit-order diagonal and small correlations. The
// outputs go to a stream that counts and discards the bytes, so the figures
// are the rendering; writing the bytes to disk comes on top.
#include "export/CsvWriter.h"
#include "export/GeoJsonReader.h"
#include "export/GeoJsonWriter.h"
#include "export/NetworkPlot.h"
#include "export/ResultsFile.h"
#include "export/SinexWriter.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <ostream>
#include <random>
#include <sstream>
#include <streambuf>
#include <vector>

namespace {

using namespace nexal;

class CountingBuffer : public std::streambuf {
public:
    std::size_t count = 0;

protected:
    std::streamsize xsputn(const char*, std::streamsize n) override {
        count += static_cast<std::size_t>(n);
        return n;
    }
    int_type overflow(int_type c) override {
        ++count;
        return traits_type::not_eof(c);
    }
};

struct BenchNetwork {
    OutputNetwork network;
    int n = 0;
    std::vector<double> q;  // n x n, column-major
    CofactorBlock block() const {
        return [this](int k, int l, double* out) {
            for (int c = 0; c < 3; ++c)
                for (int r = 0; r < 3; ++r)
                    out[r + 3 * c] =
                        q[static_cast<std::size_t>(3 * k + r) +
                          static_cast<std::size_t>(n) * static_cast<std::size_t>(3 * l + c)];
        };
    }
};

const BenchNetwork& benchNetwork() {
    static const BenchNetwork bench = [] {
        constexpr int np = 3000;
        BenchNetwork b;
        b.n = 3 * np;
        std::mt19937_64 random(11);
        std::uniform_real_distribution<double> uniform(0.0, 1.0);
        const double a = 6378137.0, e2 = 0.00669437999014;
        OutputNetwork& net = b.network;
        net.controlFile = "BENCH3000.EIN";
        net.s0 = 0.0012;
        net.redundancy = 12000;
        net.omega = 12000 * 0.0012 * 0.0012;
        net.testValue = 1.44;
        net.criticalValue = 1.05;
        net.modelConfirmed = false;
        for (int k = 0; k < np; ++k) {
            const double lat = (48.0 + 0.9 * uniform(random)) * M_PI / 180.0;
            const double lon = (11.0 + 1.35 * uniform(random)) * M_PI / 180.0;
            const double h = 500.0 + 300.0 * uniform(random);
            const double nu = a / std::sqrt(1.0 - e2 * std::sin(lat) * std::sin(lat));
            OutputPoint p;
            p.name = std::to_string(100000 + k);
            p.name[0] = 'P';
            p.xyz = {(nu + h) * std::cos(lat) * std::cos(lon),
                     (nu + h) * std::cos(lat) * std::sin(lon),
                     (nu * (1.0 - e2) + h) * std::sin(lat)};
            p.datumPoint = k % 5 != 0;
            p.sessionCount = 2;
            p.worstTestPrior = 3.0 * uniform(random);
            p.worstTestPosterior = 2.0 * uniform(random);
            p.rejected = k % 500 == 7;
            p.maxDp = k == 1234;
            net.points.push_back(p);
        }
        for (int s = 0; s < 600; ++s) {
            SessionPoints session;
            session.relative = s % 3 == 0;
            for (int i = 0; i < 10; ++i) session.points.push_back((s * 5 + i) % np);
            net.sessions.push_back({session});
        }
        b.q.assign(static_cast<std::size_t>(b.n) * static_cast<std::size_t>(b.n), 0.0);
        for (int j = 0; j < b.n; ++j)
            for (int i = 0; i < b.n; ++i)
                b.q[static_cast<std::size_t>(i) + static_cast<std::size_t>(b.n) * j] =
                    i == j ? 1.0 + 0.5 * ((i * 7919) % 13) / 13.0 : 0.05 * std::cos(0.37 * (i - j));
        computeAccuracies(net, b.block());
        for (std::size_t i = 0; i < net.pairs.size(); ++i) {
            net.pairs[i].testPrior = 1.0;
            net.pairs[i].testPosterior = 0.8;
            net.pairs[i].rejected = i % 400 == 3 && net.pairs[i].baseline;
        }
        return b;
    }();
    return bench;
}

template <typename Render>
void runOutput(benchmark::State& state, Render render) {
    const BenchNetwork& b = benchNetwork();
    std::size_t bytes = 0;
    for (auto _ : state) {
        CountingBuffer buffer;
        std::ostream out(&buffer);
        render(b, out);
        bytes = buffer.count;
    }
    state.counters["MB"] = static_cast<double>(bytes) / 1e6;
}

void BM_Accuracies3000(benchmark::State& state) {
    const BenchNetwork& b = benchNetwork();
    OutputNetwork copy = b.network;
    for (auto _ : state) {
        computeAccuracies(copy, b.block());
        benchmark::DoNotOptimize(copy.pairs.data());
    }
    state.counters["pairs"] = static_cast<double>(copy.pairs.size());
}
BENCHMARK(BM_Accuracies3000)->Unit(benchmark::kMillisecond);

void BM_PlotSvg3000(benchmark::State& state) {
    runOutput(state, [](const BenchNetwork& b, std::ostream& out) {
        writeNetworkPlot(b.network, PlotOptions{}, PlotFormat::Svg, out);
    });
}
BENCHMARK(BM_PlotSvg3000)->Unit(benchmark::kMillisecond);

void BM_PlotPng3000(benchmark::State& state) {
    runOutput(state, [](const BenchNetwork& b, std::ostream& out) {
        writeNetworkPlot(b.network, PlotOptions{}, PlotFormat::Png, out);
    });
}
BENCHMARK(BM_PlotPng3000)->Unit(benchmark::kMillisecond);

void BM_GeoJson3000(benchmark::State& state) {
    runOutput(state,
              [](const BenchNetwork& b, std::ostream& out) { writeGeoJson(b.network, out); });
}
BENCHMARK(BM_GeoJson3000)->Unit(benchmark::kMillisecond);

// The bench network written by `write`, then read back by `read` in each
// iteration; "MB" the size of the file.
template <typename Write, typename Read>
void readBack(benchmark::State& state, Write write, Read read) {
    std::ostringstream written;
    write(benchNetwork().network, written);
    const std::string text = std::move(written).str();
    for (auto _ : state) {
        const OutputNetwork network = read(text);
        benchmark::DoNotOptimize(network.pairs.data());
    }
    state.counters["MB"] = static_cast<double>(text.size()) / 1e6;
}

// The export of the results window: the GeoJSON read back into the
// network (nlohmann-json holds the whole tree) before a writer runs.
void BM_ReadGeoJson3000(benchmark::State& state) {
    readBack(
        state, [](const OutputNetwork& network, std::ostream& out) { writeGeoJson(network, out); },
        [](const std::string& text) {
        std::istringstream in(text);
        return readGeoJson(in, "BENCH.geojson");
    });
}
BENCHMARK(BM_ReadGeoJson3000)->Unit(benchmark::kMillisecond);

// The results file, what the results window reads instead.
void BM_ResultsFile3000(benchmark::State& state) {
    runOutput(state,
              [](const BenchNetwork& b, std::ostream& out) { writeResultsFile(b.network, out); });
}
BENCHMARK(BM_ResultsFile3000)->Unit(benchmark::kMillisecond);

void BM_ReadResultsFile3000(benchmark::State& state) {
    readBack(state, writeResultsFile,
             [](const std::string& bytes) { return readResultsFile(bytes, "BENCH.nxr"); });
}
BENCHMARK(BM_ReadResultsFile3000)->Unit(benchmark::kMillisecond);

void BM_Csv3000(benchmark::State& state) {
    runOutput(state, [](const BenchNetwork& b, std::ostream& out) { writeCsv(b.network, out); });
}
BENCHMARK(BM_Csv3000)->Unit(benchmark::kMillisecond);

void BM_SinexPointBlocks3000(benchmark::State& state) {
    runOutput(state, [](const BenchNetwork& b, std::ostream& out) {
        SinexOptions options;
        options.covariance = CovarianceExtent::PointBlocks;
        writeSinex(b.network, b.block(), options, out);
    });
}
BENCHMARK(BM_SinexPointBlocks3000)->Unit(benchmark::kMillisecond);

void BM_SinexFull3000(benchmark::State& state) {
    runOutput(state, [](const BenchNetwork& b, std::ostream& out) {
        writeSinex(b.network, b.block(), SinexOptions{}, out);
    });
}
BENCHMARK(BM_SinexFull3000)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace

BENCHMARK_MAIN();
