#include "solve/sparse/CholeskyFactor.h"

#include "solve/sparse/UndeterminedPoints.h"
#include "textio/Elapsed.h"

#include <cholmod.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <stdexcept>
#include <type_traits>

namespace nexal::sparse {

static_assert(std::is_same_v<SuiteSparse_long, long>, "CHOLMOD's long interface uses long");

struct CholeskyFactor::Cholmod {
    cholmod_common common{};
    cholmod_factor* factor = nullptr;
    cholmod_sparse* matrix = nullptr;
    Cholmod() {
        cholmod_l_start(&common);
        common.print = 0;  // failures are reported through exceptions, not printed
    }
    ~Cholmod() {
        if (matrix != nullptr) cholmod_l_free_sparse(&matrix, &common);
        if (factor != nullptr) cholmod_l_free_factor(&factor, &common);
        cholmod_l_finish(&common);
    }
    void check(const char* what) const {
        if (common.status < CHOLMOD_OK)
            throw std::runtime_error(
                std::string("sparse Cholesky: ") + what + " failed (CHOLMOD status " +
                std::to_string(common.status) +
                (common.status == CHOLMOD_OUT_OF_MEMORY ? ", out of memory" : "") + ")");
    }
};

namespace {

// The lower triangle of M in compressed columns, unknown by unknown. Column
// 3(l-1)+c holds the rows r >= c of the diagonal block of point l, then the
// three rows of every point k > l coupled with l, ascending.
using PointColumns = std::vector<std::vector<BlockNormalEquations::Entry>>;

cholmod_sparse* assembleLowerTriangle(const PointColumns& columns, int heldPoint,
                                      std::vector<double>& diagonal, cholmod_common* common) {
    const int np = static_cast<int>(columns.size());
    const long n = 3L * np;
    long nonzeros = 0;
    for (const auto& list : columns) nonzeros += 6 + 9 * static_cast<long>(list.size() - 1);
    cholmod_sparse* a = cholmod_l_allocate_sparse(
        static_cast<std::size_t>(n), static_cast<std::size_t>(n),
        static_cast<std::size_t>(nonzeros), 1, 1, -1, CHOLMOD_REAL, common);
    if (a == nullptr) return nullptr;
    auto* colStart = static_cast<long*>(a->p);
    auto* rowIndex = static_cast<long*>(a->i);
    auto* value = static_cast<double*>(a->x);
    diagonal.assign(static_cast<std::size_t>(n), 0.0);
    long next = 0;
    for (int l = 1; l <= np; ++l) {
        const auto& list = columns[static_cast<std::size_t>(l - 1)];
        for (int c = 0; c < 3; ++c) {
            const long j = 3L * (l - 1) + c;
            colStart[j] = next;
            for (const auto& e : list) {
                // The held point keeps its pattern with zero couplings and
                // an identity diagonal block.
                const bool held = heldPoint != 0 && (e.row == heldPoint || l == heldPoint);
                for (int r = (e.row == l ? c : 0); r < 3; ++r) {
                    rowIndex[next] = 3L * (e.row - 1) + r;
                    double v = e.block[static_cast<std::size_t>(r + 3 * c)];
                    if (held) v = (e.row == l && r == c) ? 1.0 : 0.0;
                    value[next++] = v;
                }
            }
            diagonal[static_cast<std::size_t>(j)] = value[colStart[j]];
        }
    }
    colStart[n] = next;
    return a;
}

// The fill-reducing ordering of the points: AMD or METIS on the graph of the
// NP points (an edge for every pair observed together), expanded to the
// three unknowns of each point. The graph of the unknowns is that of the
// points with every node tripled (a 3 x 3 block is dense), so nothing is lost
// against ordering the 3NP unknowns, at a ninth of the edges; and the three
// unknowns of a point stay together in one supernode.
std::vector<long> pointOrdering(const PointColumns& columns, Ordering ordering,
                                cholmod_common* common) {
    const long np = static_cast<long>(columns.size());
    long edges = 0;
    for (const auto& list : columns) edges += static_cast<long>(list.size());
    cholmod_sparse* graph = cholmod_l_allocate_sparse(
        static_cast<std::size_t>(np), static_cast<std::size_t>(np), static_cast<std::size_t>(edges),
        1, 1, -1, CHOLMOD_PATTERN, common);
    if (graph == nullptr) return {};
    auto* colStart = static_cast<long*>(graph->p);
    auto* rowIndex = static_cast<long*>(graph->i);
    long next = 0;
    for (long l = 0; l < np; ++l) {
        colStart[l] = next;
        for (const auto& e : columns[static_cast<std::size_t>(l)]) rowIndex[next++] = e.row - 1;
    }
    colStart[np] = next;
    std::vector<long> perm(static_cast<std::size_t>(np));
    const int ok = ordering == Ordering::Amd
                       ? cholmod_l_amd(graph, nullptr, 0, perm.data(), common)
                       : cholmod_l_metis(graph, nullptr, 0, 0, perm.data(), common);
    cholmod_l_free_sparse(&graph, common);
    if (!ok) return {};
    std::vector<long> unknowns(static_cast<std::size_t>(3 * np));
    for (long i = 0; i < np; ++i)
        for (long c = 0; c < 3; ++c)
            unknowns[static_cast<std::size_t>(3 * i + c)] =
                3 * perm[static_cast<std::size_t>(i)] + c;
    return unknowns;
}

}  // namespace

CholeskyFactor::CholeskyFactor(const BlockNormalEquations& normal, int heldPoint,
                               const FactorOptions& options)
    : cholmod_(std::make_unique<Cholmod>()) {
    cholmod_common& c = cholmod_->common;
    auto announce = [&](const char* name) {
        if (options.phase) options.phase(name);
    };
    announce("assembling the sparse normal matrix");
    auto start = std::chrono::steady_clock::now();
    std::vector<double> diagonal;
    PointColumns columns(static_cast<std::size_t>(normal.pointCount()));
    for (int l = 1; l <= normal.pointCount(); ++l)
        columns[static_cast<std::size_t>(l - 1)] = normal.sortedColumn(l);
    cholmod_->matrix = assembleLowerTriangle(columns, heldPoint, diagonal, &c);
    cholmod_->check("assembling the normal matrix");
    statistics_.assemblySeconds = secondsSince(start);

    announce("ordering the unknowns");
    start = std::chrono::steady_clock::now();
    c.supernodal = CHOLMOD_SUPERNODAL;
    c.postorder = 1;
    if (options.ordering == Ordering::Automatic) {
        // CHOLMOD's own choice on the graph of the unknowns.
        c.nmethods = 2;
        c.method[0].ordering = CHOLMOD_AMD;
        c.method[1].ordering = CHOLMOD_METIS;
        cholmod_->factor = cholmod_l_analyze(cholmod_->matrix, &c);
        statistics_.ordering =
            c.method[c.selected].ordering == CHOLMOD_AMD ? Ordering::Amd : Ordering::Metis;
    } else {
        std::vector<long> perm = pointOrdering(columns, options.ordering, &c);
        cholmod_->check("ordering the points");
        c.nmethods = 1;
        c.method[0].ordering = CHOLMOD_GIVEN;
        cholmod_->factor = cholmod_l_analyze_p(cholmod_->matrix, perm.data(), nullptr, 0, &c);
        statistics_.ordering = options.ordering;
    }
    columns = {};
    cholmod_->check("ordering the unknowns");
    statistics_.orderingSeconds = secondsSince(start);
    statistics_.factorNonzeros = c.lnz;
    statistics_.factorFlops = c.fl;

    announce("sparse Cholesky factorization");
    start = std::chrono::steady_clock::now();
    blasThreads_ = std::make_unique<BlasThreadLimit>(blasThreadsFor(c.fl));
    cholmod_l_factorize(cholmod_->matrix, cholmod_->factor, &c);
    cholmod_->check("factorizing the normal matrix");
    statistics_.factorizationSeconds = secondsSince(start);
    // The matrix is not needed any more: the factor holds all.
    cholmod_l_free_sparse(&cholmod_->matrix, &c);

    const cholmod_factor* f = cholmod_->factor;
    const auto* perm = static_cast<const long*>(f->Perm);
    auto failureAt = [&](long j, double pivot) {
        const long unknown = perm[j];
        return PivotFailure{static_cast<int>(unknown / 3) + 1, static_cast<int>(unknown % 3), pivot,
                            diagonal[static_cast<std::size_t>(unknown)]};
    };
    if (c.status == CHOLMOD_NOT_POSDEF || !f->is_super) {
        // The factorization stopped at column `minor` (in the permuted order).
        throw UndeterminedPoints({failureAt(static_cast<long>(f->minor), std::nan(""))},
                                 options.tinyPivotRatio, options.pointNames);
    }
    const SupernodalFactor s = supernodal();
    statistics_.supernodes = s.supernodeCount;
    statistics_.storedFactorEntries = static_cast<double>(s.valueStart[s.supernodeCount]);
    std::vector<PivotFailure> failures;
    statistics_.smallestPivotRatio = 1.0;
    for (long k = 0; k < s.supernodeCount; ++k) {
        const long ld = s.rowStart[k + 1] - s.rowStart[k];
        for (long j = s.super[k]; j < s.super[k + 1]; ++j) {
            const long local = j - s.super[k];
            const double ljj = s.values[s.valueStart[k] + local * ld + local];
            const double pivot = ljj * ljj;
            const double d = diagonal[static_cast<std::size_t>(perm[j])];
            statistics_.smallestPivotRatio = std::min(statistics_.smallestPivotRatio, pivot / d);
            if (!std::isfinite(ljj) || !(pivot > options.tinyPivotRatio * d))
                failures.push_back(failureAt(j, pivot));
        }
    }
    if (!failures.empty())
        throw UndeterminedPoints(std::move(failures), options.tinyPivotRatio, options.pointNames);
}

CholeskyFactor::~CholeskyFactor() = default;

long CholeskyFactor::size() const {
    return static_cast<long>(cholmod_->factor->n);
}

SupernodalFactor CholeskyFactor::supernodal() const {
    const cholmod_factor* f = cholmod_->factor;
    SupernodalFactor s;
    s.size = static_cast<long>(f->n);
    s.supernodeCount = static_cast<long>(f->nsuper);
    s.super = static_cast<const long*>(f->super);
    s.rowStart = static_cast<const long*>(f->pi);
    s.valueStart = static_cast<const long*>(f->px);
    s.rows = static_cast<const long*>(f->s);
    s.values = static_cast<const double*>(f->x);
    s.perm = static_cast<const long*>(f->Perm);
    return s;
}

void CholeskyFactor::solve(double* b, int columns) const {
    cholmod_common& c = cholmod_->common;
    const long n = size();
    cholmod_dense rhs{};
    rhs.nrow = static_cast<std::size_t>(n);
    rhs.ncol = static_cast<std::size_t>(columns);
    rhs.nzmax = rhs.nrow * rhs.ncol;
    rhs.d = rhs.nrow;
    rhs.x = b;
    rhs.xtype = CHOLMOD_REAL;
    rhs.dtype = CHOLMOD_DOUBLE;
    cholmod_dense* x = cholmod_l_solve(CHOLMOD_A, cholmod_->factor, &rhs, &c);
    cholmod_->check("solving with the factor");
    std::memcpy(b, x->x, sizeof(double) * rhs.nzmax);
    cholmod_l_free_dense(&x, &c);
}

}  // namespace nexal::sparse
