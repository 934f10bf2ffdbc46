// nexal-mumps-selinv: the other candidate for the selected inversion, MUMPS's
// computation of selected entries of A^-1 (ICNTL(30) = 1, sparse right-hand
// sides; sequential library libmumps-seq), on the same generated connected
// network as nexal-sparse-bench, for the comparison in bench/README.md.
//
//   nexal-mumps-selinv NP [amd|metis]
//
// The entries requested are those the analysis reads: the lower triangle of
// the diagonal blocks and of the blocks among the points of each session
// (the pattern of N). Prints the phase times, the peak memory, and the
// largest relative difference of the diagonal of Qxx to the CHOLMOD and
// Takahashi back end.
#include "solve/sparse/SparseNetworkSolver.h"

#include "SyntheticNormalEquations.h"

#include <dmumps_c.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

double seconds(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
    using namespace nexal;
    if (argc < 2) {
        std::fprintf(stderr, "usage: nexal-mumps-selinv NP [amd|metis]\n");
        return 2;
    }
    const int np = std::atoi(argv[1]);
    const bool metis = argc > 2 && std::strcmp(argv[2], "metis") == 0;
    test::NetworkShape shape;
    shape.points = np;
    shape.absoluteSessions = std::max(1, np / 100);
    shape.seed = 2026;
    sparse::BlockNormalEquations normal(np);
    {
        const test::SyntheticNetwork network = test::generateNetwork(shape);
        test::forEachNormalBlock(
            network, [&](int k, int l, const double* b) { normal.addBlock(k, l, b); },
            [&](int k, const double* v) { normal.addRightHandSide(k, v); });
    }
    // Lower triangle, 1-based triplets; the requested entries are the same
    // pattern, column by column.
    const int n = 3 * np;
    std::vector<int> irn, jcn, requestPtr(1, 1), requestRow;
    std::vector<double> a;
    for (int l = 1; l <= np; ++l) {
        const auto column = normal.sortedColumn(l);
        for (int c = 0; c < 3; ++c) {
            for (const auto& e : column)
                for (int r = (e.row == l ? c : 0); r < 3; ++r) {
                    irn.push_back(3 * (e.row - 1) + r + 1);
                    jcn.push_back(3 * (l - 1) + c + 1);
                    a.push_back(e.block[static_cast<std::size_t>(r + 3 * c)]);
                    requestRow.push_back(3 * (e.row - 1) + r + 1);
                }
            requestPtr.push_back(static_cast<int>(requestRow.size()) + 1);
        }
    }
    std::vector<double> requested(requestRow.size());

    DMUMPS_STRUC_C id{};
    id.comm_fortran = -987654;  // USE_COMM_WORLD of the sequential library
    id.par = 1;
    id.sym = 1;  // symmetric positive definite
    id.job = -1;
    dmumps_c(&id);
    id.icntl[0] = -1, id.icntl[1] = -1, id.icntl[2] = -1, id.icntl[3] = 0;  // silent
    id.icntl[6] = metis ? 5 : 0;  // ICNTL(7): the ordering
    id.n = n;
    id.nnz = static_cast<MUMPS_INT8>(a.size());
    id.irn = irn.data();
    id.jcn = jcn.data();
    id.a = a.data();

    // One MUMPS phase, timed; false (after a message) when MUMPS failed.
    auto phase = [&id](int job, double& time) {
        const auto start = std::chrono::steady_clock::now();
        id.job = job;
        dmumps_c(&id);
        time = seconds(start);
        if (id.infog[0] >= 0) return true;
        std::fprintf(stderr, "MUMPS failed: INFOG(1) = %d, INFOG(2) = %d\n", id.infog[0],
                     id.infog[1]);
        return false;
    };
    double analysis = 0, factorization = 0, selected = 0;
    if (!phase(1, analysis) || !phase(2, factorization)) return 1;
    id.icntl[29] = 1;  // ICNTL(30): selected entries of A^-1
    id.nrhs = n;
    id.lrhs = n;
    id.nz_rhs = static_cast<int>(requestRow.size());
    id.irhs_ptr = requestPtr.data();
    id.irhs_sparse = requestRow.data();
    id.rhs_sparse = requested.data();
    if (!phase(3, selected)) return 1;
    const double factorEntries = id.infog[28];  // INFOG(29): entries in the factors
    id.job = -2;
    dmumps_c(&id);
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const double peak = usage.ru_maxrss / 1024.0;

    // The diagonal against the Takahashi back end.
    const sparse::SparseNetworkSolver solver(normal);
    double worst = 0.0;
    for (int j = 1; j <= n; ++j) {
        const int first =
            requestPtr[static_cast<std::size_t>(j - 1)] - 1;  // the diagonal comes first
        const double q = solver.element(j, j);
        worst = std::max(worst, std::fabs(requested[static_cast<std::size_t>(first)] - q) / q);
    }
    std::printf(
        "NP %d MUMPS %s entries requested %zu factor entries %.0f | analysis %.2f "
        "factor %.2f selected inverse %.2f | total %.2f s | peak %.0f MB (MUMPS alone) "
        "| diagonal vs Takahashi %.1e\n",
        np, metis ? "METIS" : "AMD", requestRow.size(), factorEntries, analysis, factorization,
        selected, analysis + factorization + selected, peak, worst);
    return 0;
}
