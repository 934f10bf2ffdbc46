// The normal equations N x = n of a GPS network, accumulated as 3 x 3 blocks
// of network points, without any dense (3 NP)^2 storage.
//
// Unknowns: the corrections dX, dY, dZ of the NP network points, point k
// (1-based, as in the engine) owning unknowns 3k-2, 3k-1, 3k. A session
// couples only its own points, so N is sparse with a dense 3 x 3 block for
// every pair of points observed together in one session (and the diagonal
// blocks). The blocks are kept per point column for the points k >= l of the
// lower triangle, each column a short list (a point shares sessions with a
// few dozen others), so memory is 72 bytes per stored block.
//
// Contract:
//  - addBlock(k, l, b): adds the 3 x 3 block b (column-major, b[r + 3c])
//    to N at points (k, l) and, for k != l, its transpose at (l, k): each
//    unordered pair of distinct points is added once per session, in either
//    order. For k == l only the lower triangle of b is read (b is symmetric).
//  - addRightHandSide(k, v): adds v[0..2] to n at point k.
//  - Point indices outside 1..NP and non-finite values throw
//    std::invalid_argument naming the point(s) and the value; nothing is
//    added then.
#pragma once

#include <array>
#include <vector>

namespace nexal::sparse {

using Block3 = std::array<double, 9>;  // column-major 3 x 3

class BlockNormalEquations {
public:
    explicit BlockNormalEquations(int pointCount);

    void addBlock(int k, int l, const double* block);
    void addRightHandSide(int k, const double* values);

    int pointCount() const { return pointCount_; }
    const std::vector<double>& rightHandSide() const { return rhs_; }

    // Block of points (row, column) with row >= column, as stored.
    struct Entry {
        int row;
        Block3 block;
    };
    // The stored blocks of point column l (1-based), rows >= l, sorted by
    // row; the diagonal block first.
    std::vector<Entry> sortedColumn(int l) const;
    // Number of stored point blocks (lower triangle with diagonal).
    long long blockCount() const;

private:
    Block3& entry(int row, int column);
    int pointCount_;
    std::vector<std::vector<Entry>> columns_;
    std::vector<double> rhs_;
};

}  // namespace nexal::sparse
