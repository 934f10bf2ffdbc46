// nexal-sparse-bench: the sparse solver back end (engine/solve/sparse) on a
// generated session network, phase by phase, in one process per network so
// that the peak memory is that network's.
//
//   nexal-sparse-bench NP connected|free [amd|metis|auto] [EFFECTS]
//
// The network is tests/solve/SyntheticNormalEquations (the layout of
// nexal-netgen: sessions of 4-12 neighbouring points, every point in two
// sessions); connected: one absolute session per 100 points; free: every
// tenth point a datum point. Phases: accumulation of the session blocks,
// assembly of the CHOLMOD matrix, ordering, numeric factorization, selected
// inversion, the datum solves and the solution, reading the blocks the
// analysis reads (diagonal and session blocks). One line of figures on
// standard output; bench/sparse-solver.sh runs the table of bench/README.md.
// With EFFECTS > 0 a second line: Qxx z for EFFECTS right-hand sides, each
// non-zero at the points of one session (as the effect of a gross error),
// one at a time (multiply) against blocks of kGrossErrorBlockColumns
// (multiplyBlock), CPU seconds of each and their largest relative difference.
#include "analysis/GrossErrorEffect.h"
#include "solve/sparse/SparseNetworkSolver.h"
#include "textio/Elapsed.h"

#include "SyntheticNormalEquations.h"


#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

double seconds(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

const char* name(nexal::sparse::Ordering ordering) {
    switch (ordering) {
        case nexal::sparse::Ordering::Amd:
            return "AMD";
        case nexal::sparse::Ordering::Metis:
            return "METIS";
        default:
            return "auto";
    }
}

}  // namespace

int main(int argc, char** argv) {
    using namespace nexal;
    if (argc < 3 || (std::strcmp(argv[2], "connected") != 0 && std::strcmp(argv[2], "free") != 0)) {
        std::fprintf(stderr,
                     "usage: nexal-sparse-bench NP connected|free [amd|metis|auto] [EFFECTS]\n");
        return 2;
    }
    const int np = std::atoi(argv[1]);
    const bool free = std::strcmp(argv[2], "free") == 0;
    sparse::FactorOptions options;
    if (argc > 3) {
        const std::string o = argv[3];
        options.ordering = o == "metis"  ? sparse::Ordering::Metis
                           : o == "auto" ? sparse::Ordering::Automatic
                                         : sparse::Ordering::Amd;
    }
    test::NetworkShape shape;
    shape.points = np;
    shape.absoluteSessions = free ? 0 : std::max(1, np / 100);
    shape.seed = 2026;
    auto start = std::chrono::steady_clock::now();
    test::SyntheticNetwork network = test::generateNetwork(shape);
    const double generation = seconds(start);
    const double generatedMegabytes = nexal::residentMegabytes();

    start = std::chrono::steady_clock::now();
    sparse::BlockNormalEquations normal(network.pointCount);
    test::forEachNormalBlock(
        network, [&](int k, int l, const double* b) { normal.addBlock(k, l, b); },
        [&](int k, const double* v) { normal.addRightHandSide(k, v); });
    const double accumulation = seconds(start);
    std::vector<std::vector<int>> sessionPoints;
    for (const auto& s : network.sessions) sessionPoints.push_back(s.points);
    const std::size_t sessions = network.sessions.size();
    network = {};

    std::vector<int> datum;
    if (free)
        for (int k = 1; k <= np; k += 10) datum.push_back(k);
    const double cpuBefore = nexal::processCpuSeconds();
    start = std::chrono::steady_clock::now();
    const sparse::SparseNetworkSolver solver =
        free ? sparse::SparseNetworkSolver(normal, datum, options)
             : sparse::SparseNetworkSolver(normal, options);
    const double solve = seconds(start);
    const double solveCpu = nexal::processCpuSeconds() - cpuBefore;

    // What the analysis reads: every diagonal block and the blocks among the
    // points of each session.
    start = std::chrono::steady_clock::now();
    double trace = 0.0;
    long blocks = 0;
    sparse::Block3 q{};
    for (int k = 1; k <= np; ++k)
        if (solver.block(k, k, q)) trace += q[0] + q[4] + q[8], ++blocks;
    for (const auto& points : sessionPoints)
        for (int k : points)
            for (int l : points)
                if (k != l && solver.block(k, l, q)) ++blocks;
    const double reading = seconds(start);

    const auto& s = solver.statistics();
    std::printf(
        "NP %d %s sessions %zu ordering %s blocks(N) %lld nnz(L) %.0f stored(L) %.0f "
        "flops %.3g supernodes %ld min pivot/diagonal %.1e | generate %.2f accumulate %.2f "
        "assemble %.2f "
        "order %.2f factor %.2f selinv %.2f datum+x %.2f read %.2f | solver %.2f s (cpu %.2f s) "
        "| rss-after-generation %.0f MB peak %.0f MB | mean point factor %.4g\n",
        np, free ? "free" : "connected", sessions, name(s.ordering), normal.blockCount(),
        s.factorNonzeros, s.storedFactorEntries, s.factorFlops, s.supernodes, s.smallestPivotRatio,
        generation, accumulation, s.assemblySeconds, s.orderingSeconds, s.factorizationSeconds,
        s.selectedInversionSeconds, s.datumSeconds, reading, solve, solveCpu, generatedMegabytes,
        nexal::peakResidentMegabytes(), std::sqrt(trace / np));

    const int effects = argc > 4 ? std::atoi(argv[4]) : 0;
    if (effects <= 0) return 0;
    const long n = 3L * np;
    const auto un = static_cast<std::size_t>(n);
    std::mt19937_64 random(7);
    std::uniform_real_distribution<double> unit(-1.0, 1.0);
    std::vector<std::vector<long>> rows;
    std::vector<double> given;
    for (int c = 0; c < effects; ++c) {
        const auto& points = sessionPoints[static_cast<std::size_t>(c) * 7919 % sessionPoints.size()];
        rows.emplace_back();
        given.resize(given.size() + un, 0.0);
        double* column = given.data() + given.size() - un;
        for (int k : points)
            for (int r = 0; r < 3; ++r) {
                rows.back().push_back(3L * (k - 1) + r);
                column[3L * (k - 1) + r] = unit(random);
            }
    }
    std::vector<double> one(given.size());
    double before = nexal::processCpuSeconds();
    for (int c = 0; c < effects; ++c)
        solver.multiply(given.data() + static_cast<std::size_t>(c) * un,
                        one.data() + static_cast<std::size_t>(c) * un);
    const double oneByOne = nexal::processCpuSeconds() - before;
    std::vector<double> block = given;
    const int width = kGrossErrorBlockColumns;
    before = nexal::processCpuSeconds();
    for (int first = 0; first < effects; first += width) {
        const int count = std::min(width, effects - first);
        solver.multiplyBlock(block.data() + static_cast<std::size_t>(first) * un, count,
                             std::span<const std::vector<long>>(rows.data() + first,
                                                                static_cast<std::size_t>(count)));
    }
    const double blocked = nexal::processCpuSeconds() - before;
    double worst = 0.0;
    for (int c = 0; c < effects; ++c) {
        double size = 0.0, difference = 0.0;
        for (std::size_t i = 0; i < un; ++i) {
            const std::size_t at = static_cast<std::size_t>(c) * un + i;
            size = std::max(size, std::fabs(one[at]));
            difference = std::max(difference, std::fabs(one[at] - block[at]));
        }
        worst = std::max(worst, size > 0.0 ? difference / size : difference);
    }
    std::printf("NP %d %s effects %d | one by one cpu %.2f s | blocks of %d cpu %.2f s | "
                "largest relative difference %.1e\n",
                np, free ? "free" : "connected", effects, oneByOne, width, blocked, worst);
    return 0;
}
