#include "solve/sparse/BlockNormalEquations.h"

#include <algorithm>
#include <cmath>
#include <sstream>
#include <stdexcept>

namespace nexal::sparse {

namespace {

void requireFinite(const double* values, int count, const char* what, int k, int l) {
    for (int i = 0; i < count; ++i)
        if (!std::isfinite(values[i])) {
            std::ostringstream message;
            message << "normal equations: " << what << " of points (" << k << ", " << l
                    << ") holds the non-finite value " << values[i] << " at position " << i;
            throw std::invalid_argument(message.str());
        }
}

}  // namespace

BlockNormalEquations::BlockNormalEquations(int pointCount)
    : pointCount_(pointCount),
      columns_(static_cast<std::size_t>(std::max(pointCount, 0))),
      rhs_(static_cast<std::size_t>(3 * std::max(pointCount, 0)), 0.0) {
    if (pointCount < 1)
        throw std::invalid_argument("normal equations: the network has " +
                                    std::to_string(pointCount) + " points, at least 1 is needed");
}

Block3& BlockNormalEquations::entry(int row, int column) {
    if (row < 1 || row > pointCount_ || column < 1 || column > pointCount_) {
        std::ostringstream message;
        message << "normal equations: block of points (" << row << ", " << column
                << ") outside the network of " << pointCount_ << " points";
        throw std::invalid_argument(message.str());
    }
    std::vector<Entry>& list = columns_[static_cast<std::size_t>(column - 1)];
    for (Entry& e : list)
        if (e.row == row) return e.block;
    if (list.empty() && row != column) list.push_back(Entry{column, Block3{}});  // diagonal first
    list.push_back(Entry{row, Block3{}});
    return list.back().block;
}

void BlockNormalEquations::addBlock(int k, int l, const double* block) {
    requireFinite(block, 9, "block", k, l);
    if (k >= l) {
        Block3& target = entry(k, l);
        for (int i = 0; i < 9; ++i) target[static_cast<std::size_t>(i)] += block[i];
    } else {
        Block3& target = entry(l, k);
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c)
                target[static_cast<std::size_t>(c + 3 * r)] += block[r + 3 * c];
    }
}

void BlockNormalEquations::addRightHandSide(int k, const double* values) {
    requireFinite(values, 3, "right-hand side", k, k);
    if (k < 1 || k > pointCount_)
        throw std::invalid_argument("normal equations: right-hand side of point " +
                                    std::to_string(k) + " outside the network of " +
                                    std::to_string(pointCount_) + " points");
    for (int c = 0; c < 3; ++c) rhs_[static_cast<std::size_t>(3 * (k - 1) + c)] += values[c];
}

std::vector<BlockNormalEquations::Entry> BlockNormalEquations::sortedColumn(int l) const {
    std::vector<Entry> list = columns_[static_cast<std::size_t>(l - 1)];
    if (list.empty() || list.front().row != l) list.insert(list.begin(), Entry{l, Block3{}});
    std::sort(list.begin() + 1, list.end(),
              [](const Entry& a, const Entry& b) { return a.row < b.row; });
    return list;
}

long long BlockNormalEquations::blockCount() const {
    long long count = 0;
    for (const auto& list : columns_) count += static_cast<long long>(list.size());
    return count;
}

}  // namespace nexal::sparse
