#include "solve/sparse/SelectedInverse.h"

#include "linalg/LapackDeclarations.h"

#include <algorithm>
#include <cstddef>
#include <stdexcept>

namespace nexal::sparse {

// The dense blocks of one supernode's step, per thread.
struct SelectedInverse::SupernodeWork {
    std::vector<double> zrr, y, zrj, zjj;
    std::vector<long> position;  // position of the rows of R in the row list of a later supernode
};

SelectedInverse::SelectedInverse(const CholeskyFactor& factor, const ParallelWork& parallel)
    : factor_(factor.supernodal()) {
    const SupernodalFactor& f = factor_;
    const long nsuper = f.supernodeCount;
    z_.assign(static_cast<std::size_t>(f.valueStart[nsuper]), 0.0);
    supernodeOf_.resize(static_cast<std::size_t>(f.size));
    inversePerm_.resize(static_cast<std::size_t>(f.size));
    for (long s = 0; s < nsuper; ++s)
        for (long j = f.super[s]; j < f.super[s + 1]; ++j)
            supernodeOf_[static_cast<std::size_t>(j)] = s;
    for (long i = 0; i < f.size; ++i) inversePerm_[static_cast<std::size_t>(f.perm[i])] = i;
    // The lookups below rely on ascending row lists.
    for (long s = 0; s < nsuper; ++s)
        if (!std::is_sorted(f.rows + f.rowStart[s], f.rows + f.rowStart[s + 1]))
            throw std::logic_error("selected inversion: supernode row list not ascending");

    // Levels of the supernodal elimination tree: the parent of J is the
    // supernode of R's first row, always a later one.
    const auto at = [](long i) { return static_cast<std::size_t>(i); };
    std::vector<long> depth(at(nsuper), 0);
    long levels = 0;
    for (long s = nsuper - 1; s >= 0; --s) {
        const long nc = f.super[s + 1] - f.super[s];
        if (f.rowStart[s + 1] - f.rowStart[s] > nc)
            depth[at(s)] = depth[at(supernodeOf_[at(f.rows[f.rowStart[s] + nc])])] + 1;
        levels = std::max(levels, depth[at(s)] + 1);
    }
    std::vector<long> levelStart(at(levels + 1), 0);
    for (long s = 0; s < nsuper; ++s) ++levelStart[at(depth[at(s)] + 1)];
    for (long d = 0; d < levels; ++d) levelStart[at(d + 1)] += levelStart[at(d)];
    std::vector<long> byLevel(at(nsuper));  // the supernodes level by level, each from the last
    std::vector<long> next(levelStart.begin(), levelStart.end() - 1);
    for (long s = nsuper - 1; s >= 0; --s) byLevel[at(next[at(depth[at(s)])]++)] = s;

    std::vector<SupernodeWork> work(at(std::max(parallel.workers, 1)));
    for (long d = 0; d < levels; ++d) {
        const long first = levelStart[at(d)];
        const int width = static_cast<int>(levelStart[at(d + 1)] - first);
        const auto step = [&](int index, int worker) {
            invertSupernode(byLevel[at(first + index)], work[at(worker)]);
        };
        if (width >= kSelectedInversionLevelWidth)
            parallel(width, step);
        else
            for (int index = 0; index < width; ++index) step(index, 0);
    }
}

void SelectedInverse::invertSupernode(long s, SupernodeWork& work) {
    const SupernodalFactor& f = factor_;
    std::vector<double>& zrr = work.zrr;
    std::vector<double>& y = work.y;
    std::vector<double>& zrj = work.zrj;
    std::vector<double>& zjj = work.zjj;
    std::vector<long>& position = work.position;
    const long first = f.super[s];
    const int nc = static_cast<int>(f.super[s + 1] - first);
    const long ld = f.rowStart[s + 1] - f.rowStart[s];
    const int nr = static_cast<int>(ld - nc);
    const long* rowsR = f.rows + f.rowStart[s] + nc;
    const double* l = f.values + f.valueStart[s];
    double* z = z_.data() + f.valueStart[s];
    const int ldi = static_cast<int>(ld);

    // Z_JJ starts as (L_JJ L_JJ^T)^-1.
    zjj.assign(static_cast<std::size_t>(nc) * nc, 0.0);
    for (int c = 0; c < nc; ++c)
        for (int r = c; r < nc; ++r) zjj[static_cast<std::size_t>(r + c * nc)] = l[r + c * ld];
    int info = 0;
    dpotri_("L", &nc, zjj.data(), &nc, &info, 1);
    if (info != 0) throw std::logic_error("selected inversion: dpotri failed on a pivot block");

    if (nr > 0) {
        // Gather Z_RR (lower triangle) from the later supernodes: the
        // rows R[i..] of column R[j] lie in the row list of the supernode
        // K holding R[j]; their positions there are the same for every
        // column of R in K, so they are found once per run of columns.
        zrr.assign(static_cast<std::size_t>(nr) * nr, 0.0);
        position.resize(static_cast<std::size_t>(nr));
        int j = 0;
        while (j < nr) {
            const long k = supernodeOf_[static_cast<std::size_t>(rowsR[j])];
            const long* rowsK = f.rows + f.rowStart[k];
            const long ldk = f.rowStart[k + 1] - f.rowStart[k];
            long p = rowsR[j] - f.super[k];
            for (int i = j; i < nr; ++i) {
                while (p < ldk && rowsK[p] < rowsR[i]) ++p;
                if (p == ldk || rowsK[p] != rowsR[i])
                    throw std::logic_error("selected inversion: row outside the clique");
                position[static_cast<std::size_t>(i)] = p;
            }
            const double* zk = z_.data() + f.valueStart[k];
            for (; j < nr && rowsR[j] < f.super[k + 1]; ++j) {
                const long column = rowsR[j] - f.super[k];
                for (int i = j; i < nr; ++i)
                    zrr[static_cast<std::size_t>(i + j * nr)] =
                        zk[position[static_cast<std::size_t>(i)] + column * ldk];
            }
        }
        // Y = L_RJ L_JJ^-1
        y.resize(static_cast<std::size_t>(nr) * nc);
        for (int c = 0; c < nc; ++c)
            std::copy(l + nc + c * ld, l + ld + c * ld, y.begin() + static_cast<long>(c) * nr);
        const double one = 1.0, minusOne = -1.0, zero = 0.0;
        dtrsm_("R", "L", "N", "N", &nr, &nc, &one, l, &ldi, y.data(), &nr, 1, 1, 1, 1);
        // Z_RJ = -Z_RR Y
        zrj.resize(static_cast<std::size_t>(nr) * nc);
        dsymm_("L", "L", &nr, &nc, &minusOne, zrr.data(), &nr, y.data(), &nr, &zero, zrj.data(),
               &nr, 1, 1);
        // Z_JJ -= Z_RJ^T Y
        dgemm_("T", "N", &nc, &nc, &nr, &minusOne, zrj.data(), &nr, y.data(), &nr, &one,
               zjj.data(), &nc, 1, 1);
        for (int c = 0; c < nc; ++c)
            std::copy(zrj.begin() + static_cast<long>(c) * nr,
                      zrj.begin() + static_cast<long>(c + 1) * nr, z + nc + c * ld);
    }
    for (int c = 0; c < nc; ++c)
        for (int r = c; r < nc; ++r) z[r + c * ld] = zjj[static_cast<std::size_t>(r + c * nc)];
}

bool SelectedInverse::entry(long i, long j, double& value) const {
    long pi = inversePerm_[static_cast<std::size_t>(i)];
    long pj = inversePerm_[static_cast<std::size_t>(j)];
    if (pi < pj) std::swap(pi, pj);  // lower triangle: row pi >= column pj
    const long k = supernodeOf_[static_cast<std::size_t>(pj)];
    const long column = pj - factor_.super[k];
    const long* begin = factor_.rows + factor_.rowStart[k];
    const long* end = factor_.rows + factor_.rowStart[k + 1];
    const long* found = std::lower_bound(begin + column, end, pi);
    if (found == end || *found != pi) return false;
    const long ld = factor_.rowStart[k + 1] - factor_.rowStart[k];
    value = z_[static_cast<std::size_t>(factor_.valueStart[k] + column * ld + (found - begin))];
    return true;
}

bool SelectedInverse::block(long k, long l, double* out) const {
    // Positions in L of the two points' first unknowns; the three of each
    // must follow each other in one supernode for the single search.
    auto together = [&](long point, long& first) {
        first = inversePerm_[static_cast<std::size_t>(3 * point)];
        return inversePerm_[static_cast<std::size_t>(3 * point + 1)] == first + 1 &&
               inversePerm_[static_cast<std::size_t>(3 * point + 2)] == first + 2 &&
               supernodeOf_[static_cast<std::size_t>(first)] ==
                   supernodeOf_[static_cast<std::size_t>(first + 2)];
    };
    long rowFirst = 0, columnFirst = 0;
    if (k == l && together(k, rowFirst)) {
        // The point's own columns: rows column..column+2 of its supernode's
        // list, the lower triangle stored.
        const long s = supernodeOf_[static_cast<std::size_t>(rowFirst)];
        const long column = rowFirst - factor_.super[s];
        const long ld = factor_.rowStart[s + 1] - factor_.rowStart[s];
        const double* z = z_.data() + factor_.valueStart[s] + column * ld + column;
        for (int c = 0; c < 3; ++c)
            for (int r = 0; r < 3; ++r)
                out[r + 3 * c] = r >= c ? z[r + c * ld] : z[c + r * ld];
        return true;
    }
    if (k != l && together(k, rowFirst) && together(l, columnFirst)) {
        // Lower triangle: the later point gives the rows.
        const bool transposed = rowFirst < columnFirst;
        if (transposed) std::swap(rowFirst, columnFirst);
        const long s = supernodeOf_[static_cast<std::size_t>(columnFirst)];
        const long column = columnFirst - factor_.super[s];
        const long* begin = factor_.rows + factor_.rowStart[s];
        const long* end = factor_.rows + factor_.rowStart[s + 1];
        const long* found = std::lower_bound(begin + column, end, rowFirst);
        if (found + 2 >= end || found[0] != rowFirst || found[2] != rowFirst + 2) return false;
        const long ld = factor_.rowStart[s + 1] - factor_.rowStart[s];
        const double* z = z_.data() + factor_.valueStart[s] + column * ld + (found - begin);
        for (int c = 0; c < 3; ++c)
            for (int r = 0; r < 3; ++r)
                out[transposed ? c + 3 * r : r + 3 * c] = z[r + c * ld];
        return true;
    }
    for (int c = 0; c < 3; ++c)
        for (int r = 0; r < 3; ++r)
            if (!entry(3 * k + r, 3 * l + c, out[r + 3 * c])) return false;
    return true;
}

}  // namespace nexal::sparse
