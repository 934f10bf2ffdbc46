// The failure of the sparse Cholesky factorization, in terms of the network:
// the points whose unknowns got a failed (not positive) or tiny pivot.
//
// The pivot of unknown j in the factorization P N P^T = L L^T is L_jj^2:
// what is left of the unknown's diagonal N_jj after the unknowns eliminated
// before it have explained their part. A pivot <= 0 stops the factorization
// (N is not positive definite); a pivot below `tinyPivotRatio` * N_jj means
// that the unknown is determined by the observations only to the last few
// of the 16 digits of double precision: numerically it is not determined,
// e.g. a point observed by no session, a group of points connected to the
// rest of a free network by nothing, or a group tied to the absolute
// sessions of a connected network by nothing. The unknown's position in L is
// mapped back through the fill-reducing permutation to its point and
// coordinate.
#pragma once

#include <stdexcept>
#include <string>
#include <vector>

namespace nexal::sparse {

struct PivotFailure {
    int point;        // 1-based network point
    int coordinate;   // 0 = X, 1 = Y, 2 = Z
    double pivot;     // L_jj^2; NaN where the factorization stopped
    double diagonal;  // N_jj of the matrix factorized
};

class UndeterminedPoints : public std::runtime_error {
public:
    // names: optional network point names (index k - 1); points without a
    // name are called by their number.
    UndeterminedPoints(std::vector<PivotFailure> failures, double tinyPivotRatio,
                       const std::vector<std::string>& names);

    const std::vector<PivotFailure>& failures() const { return failures_; }
    // The distinct points concerned, in order of first failure.
    std::vector<int> points() const;

private:
    std::vector<PivotFailure> failures_;
};

}  // namespace nexal::sparse
