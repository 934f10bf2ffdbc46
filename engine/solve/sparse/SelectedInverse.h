// Selected inversion: the entries of Z = M^-1 inside the pattern of the
// Cholesky factor L of P M P^T = L L^T (CholeskyFactor.h).
//
// Takahashi's recurrences (Takahashi, Fagan, Chen 1973; in supernodal block
// form as in Erisman, Tinney 1975 and Lin et al., ACM TOMS 37(4) 40, 2011):
// from Z L = L^-T, whose strict lower block part is zero, follows for each
// supernode J with diagonal block L_JJ and the block L_RJ of its rows R below
// (R = the supernode's row structure, a clique in the pattern of L):
//     Y    = L_RJ L_JJ^-1
//     Z_RJ = -Z_RR Y
//     Z_JJ = (L_JJ L_JJ^T)^-1 - Z_RJ^T Y
// Supernodes are processed from the last to the first; Z_RR lies in the
// pattern of later supernodes and is complete when J is reached. Each step is
// dense BLAS/LAPACK (dtrsm, dsymm, dgemm, dpotri), so the cost is of the
// order of the factorization's and the memory that of one more factor.
//
// J needs Z only of its ancestors in the supernodal elimination tree (the
// supernodes holding R), so the supernodes of one depth in that tree are
// independent: they are taken level by level from the root, the supernodes
// of a level side by side on `parallel`'s threads when there are at least
// kSelectedInversionLevelWidth of them (below that, the BLAS calls of the
// few wide supernodes near the root use BLAS's own threads). Each supernode
// is computed by the same calls whichever thread takes it: Z has the same
// bits for any number of threads. Work storage: four dense blocks of the
// widest supernode's rows per thread.
//
// Entries are addressed in M's own (unpermuted, 0-based) unknowns; entry(i, j)
// returns false when (i, j) lies outside the pattern.
#pragma once

#include "solve/sparse/CholeskyFactor.h"

#include <vector>

namespace nexal::sparse {

inline constexpr int kSelectedInversionLevelWidth = 4;

class SelectedInverse {
public:
    explicit SelectedInverse(const CholeskyFactor& factor, const ParallelWork& parallel = {});

    bool entry(long i, long j, double& value) const;
    // The 3 x 3 block of unknowns 3k..3k+2 (rows) and 3l..3l+2 (columns),
    // 0-based points k, l: out[r + 3c] = Z(3k + r, 3l + c). One search in the
    // factor's row list (none for k = l) when each point's three unknowns are
    // consecutive in one supernode (the point orderings keep them so), else
    // nine; false when the block lies outside the pattern.
    bool block(long k, long l, double* out) const;

private:
    struct SupernodeWork;
    // Z_JJ and Z_RJ of supernode s from L and the Z of its ancestors.
    void invertSupernode(long s, SupernodeWork& work);

    SupernodalFactor factor_;
    std::vector<double> z_;          // Z in the supernodal layout of L
    std::vector<long> supernodeOf_;  // supernode of each column of L
    std::vector<long> inversePerm_;  // position in L of each unknown of M
};

}  // namespace nexal::sparse
