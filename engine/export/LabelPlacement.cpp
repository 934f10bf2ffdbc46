/*
 * Keeps the boxes placed so far in a uniform grid of 32-unit cells over the bounds, each cell
 * listing the indices of the boxes that touch it. block files a box under every cell of its range.
 * overlapWithPlaced visits the cells of a query box and sums its overlap with each listed box
 * once. bestCandidate scores the eight positions of a label with it, and place or placeClear then
 * blocks the winner, so every later label avoids it.
 */
#include "export/LabelPlacement.h"

#include <algorithm>
#include <cmath>

namespace nexal {

// Boxes that only touch or lie apart give 0; e.g. [0,10]x[0,10] and [5,15]x[8,20] overlap 5 x 2 =
// 10.
double overlapArea(const Box& a, const Box& b) {
    const double w = std::min(a.right, b.right) - std::max(a.left, b.left);
    const double h = std::min(a.bottom, b.bottom) - std::max(a.top, b.top);
    return w > 0.0 && h > 0.0 ? w * h : 0.0;
}

namespace {
constexpr double kCell = 32.0;
constexpr int kMaxCells = 1 << 16;
} // namespace

LabelPlacement::LabelPlacement(const Box& bounds) : bounds_(bounds) {
    // Cells per side are extent / 32 + 1, kept to 1..256: a width of 1000 gives 32 columns, and a
    // zero or negative extent gives 1.
    const auto count = [](double extent) {
        return std::clamp(static_cast<int>(extent / kCell) + 1, 1, 256);
    };
    columns_ = count(bounds.right - bounds.left);
    rows_ = count(bounds.bottom - bounds.top);
    cells_.resize(static_cast<std::size_t>(std::min(columns_ * rows_, kMaxCells)));
}

LabelPlacement::CellRange LabelPlacement::cellsOf(const Box& box) const {
    // Coordinates beyond the bounds clamp to the edge cells, so every box, however far out, maps
    // to a valid cell range; e.g. left -50 with origin 0 gives column 0.
    const auto cell = [](double at, double origin, int count) {
        const double index = std::floor((at - origin) / kCell);
        return static_cast<int>(std::clamp(index, 0.0, static_cast<double>(count - 1)));
    };
    return {cell(box.left, bounds_.left, columns_), cell(box.top, bounds_.top, rows_),
            cell(box.right, bounds_.left, columns_), cell(box.bottom, bounds_.top, rows_)};
}

void LabelPlacement::block(const Box& box) {
    // The index is the box's position in placed_; seen_ grows with it so every index has a stamp.
    const int index = static_cast<int>(placed_.size());
    placed_.push_back(box);
    seen_.push_back(0);
    const CellRange range = cellsOf(box);
    for (int row = range.top; row <= range.bottom; ++row) {
        for (int column = range.left; column <= range.right; ++column) {
            // Cells are row-major: cell (row, column) is at row * columns_ + column.
            cells_[static_cast<std::size_t>(row * columns_ + column)].push_back(index);
        }
    }
}

double LabelPlacement::overlapWithPlaced(const Box& box) {
    // A fresh stamp per query marks the boxes already summed, so a box listed in several cells
    // counts once; new boxes start at 0 and the stamp is at least 1 here, so they are never taken
    // as seen.
    ++stamp_;
    double area = 0.0;
    const CellRange range = cellsOf(box);
    for (int row = range.top; row <= range.bottom; ++row) {
        for (int column = range.left; column <= range.right; ++column) {
            for (const int index : cells_[static_cast<std::size_t>(row * columns_ + column)]) {
                if (seen_[static_cast<std::size_t>(index)] != stamp_) {
                    seen_[static_cast<std::size_t>(index)] = stamp_;
                    area += overlapArea(box, placed_[static_cast<std::size_t>(index)]);
                }
            }
        }
    }
    return area;
}

Box LabelPlacement::bestCandidate(double x, double y, double width, double height, double gap,
                                  double& score) {
    // Offsets of the box's top-left corner: right, left, above, below, NE,
    // NW, SE, SW of the anchor.
    const double cx = x - width / 2.0;
    const double cy = y - height / 2.0;
    const double candidates[8][2] = {
        {x + gap, cy},          {x - gap - width, cy},  {cx, y - gap - height},
        {cx, y + gap},          {x + gap, y - gap - height}, {x - gap - width, y - gap - height},
        {x + gap, y + gap},     {x - gap - width, y + gap}};
    Box best;
    double bestScore = -1.0;
    for (const auto& [left, top] : candidates) {
        const Box box{left, top, left + width, top + height};
        // Score is the area lying outside the bounds (its whole area minus the part inside) plus
        // its overlap with placed boxes; e.g. a 40 x 12 box with 10 units beyond the right edge
        // scores 120 before overlaps.
        const double candidateScore =
            width * height - overlapArea(box, bounds_) + overlapWithPlaced(box);
        // Ties keep the earlier candidate, so the list order is the order of preference; a score
        // of 0 ends the search at once.
        if (bestScore < 0.0 || candidateScore < bestScore) {
            best = box;
            bestScore = candidateScore;
        }
        if (candidateScore == 0.0) {
            break;
        }
    }
    score = bestScore;
    return best;
}

Box LabelPlacement::place(double x, double y, double width, double height, double gap) {
    double score = 0.0;
    const Box best = bestCandidate(x, y, width, height, gap, score);
    block(best);
    return best;
}

std::optional<Box> LabelPlacement::placeClear(double x, double y, double width, double height,
                                              double gap) {
    double score = 0.0;
    const Box best = bestCandidate(x, y, width, height, gap, score);
    // Only a score of exactly 0 counts as clear; otherwise nothing is blocked and the caller draws
    // no label.
    if (score != 0.0) {
        return std::nullopt;
    }
    block(best);
    return best;
}

} // namespace nexal
