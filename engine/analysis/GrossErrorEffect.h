// Effect of an estimated gross error on the adjusted network (the report
// block that shows it: report/GrossErrorWriter.h).
//
// An error e left in the observations moves the least-squares solution by
//   dx = Qxx A^T P e
// (the solution is linear in the observations, x = Qxx A^T P l). For the
// gross error of a rejected observation group p, e holds grossError in rows
// 3p-2..3p and zero elsewhere. The block reports the largest displacement of
// a network point, sqrt(dX^2 + dY^2 + dZ^2), the point where it occurs and
// its three components (Baarda's external reliability, evaluated for the
// estimated rather than the minimal detectable error; Niemeier, sec. 13.6).
#pragma once

#include "model/SessionDesign.h"
#include "analysis/CofactorProducts.h"

#include <array>
#include <vector>

namespace nexal {

struct GrossErrorEffect {
    double maxDisplacement = 0.0;        // metres
    int point = 1;                       // i*, 1-based network point of the largest displacement
    std::array<double, 3> components{};  // DPX, DPY, DPZ = dx(3i*-2..3i*)
};

// group: the rejected observation group p (1-based); weight: P of the
// session (leading dimension ldp); qxx: the cofactor matrix of the
// coordinates (order 3 NP); z and displacement:
// work vectors of 3 NP elements, displacement returns dx.
//
// The search over the network points takes a point only when its squared
// displacement is strictly larger than the best so far, starting from 0, so
// the first of equal displacements wins. When no point moves at all (every
// squared displacement 0, or not a number) the search finds nothing; the
// result then names network point 1 with its (zero) components and a
// maximum of 0. With no network point at all (NP = 0) nothing is read and
// `point` is 0.
GrossErrorEffect grossErrorEffect(const SessionDesign& design, const double* weight, int ldp,
                                  int group, const std::array<double, 3>& grossError,
                                  const CofactorMatrix& qxx, int networkPointCount,
                                  const CofactorProducts& products, double* z,
                                  double* displacement);

// The parts of the same computation for many rejected groups at once: e of
// the group and z = A^T P e (3 NP elements, written in full) with the
// unknowns where z can be non-zero, for CofactorMatrix::multiplyBlock; then
// the search above over its result dx.
void grossErrorRightHandSide(const SessionDesign& design, const double* weight, int ldp, int group,
                             const std::array<double, 3>& grossError, int unknowns, double* z,
                             std::vector<int>& columns);
GrossErrorEffect largestDisplacement(const double* displacement, int networkPointCount);

// How many groups' dx = Qxx z are formed together: as many as fit
// kGrossErrorBlockBytes at 16 bytes per unknown and column (the block of z
// and dx in place, and the solver's work block in its own order; its panels
// of the widest supernode's rows are small beside them), at most
// kGrossErrorBlockColumns (wider blocks gain little more from level-3 BLAS).
// Where fewer than kGrossErrorBlockLeastColumns fit, the block takes that
// many as long as it stays within kGrossErrorBlockMostBytes: every block
// reads the whole factor twice, so that a block of a few columns spends its
// time on memory traffic, not on flops (in a network that large the factor
// itself holds several times the block). At least one column. A block of k
// columns costs about 2 k nnz(L) flops in the backward solves plus the
// forward solves along the groups' elimination-tree paths
// (solve/sparse/SupernodalBlockSolve.h). NP = 20,000: 128 columns (123 MB);
// 100,000: 55 (264 MB); 1,000,000: 32 (1.5 GB).
inline constexpr double kGrossErrorBlockBytes = 256.0 * 1024 * 1024;
inline constexpr double kGrossErrorBlockMostBytes = 2048.0 * 1024 * 1024;
inline constexpr int kGrossErrorBlockColumns = 128;
inline constexpr int kGrossErrorBlockLeastColumns = 32;
int grossErrorBlockColumns(int unknowns);

}  // namespace nexal
