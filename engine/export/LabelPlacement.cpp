#include "export/LabelPlacement.h"

#include <algorithm>

namespace nexal {

double overlapArea(const Box& a, const Box& b) {
    const double w = std::min(a.right, b.right) - std::max(a.left, b.left);
    const double h = std::min(a.bottom, b.bottom) - std::max(a.top, b.top);
    return w > 0.0 && h > 0.0 ? w * h : 0.0;
}

Box LabelPlacement::place(double x, double y, double width, double height, double gap) {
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
        double score = width * height - overlapArea(box, bounds_);
        for (const Box& other : placed_) {
            score += overlapArea(box, other);
        }
        if (bestScore < 0.0 || score < bestScore) {
            best = box;
            bestScore = score;
        }
        if (score == 0.0) {
            break;
        }
    }
    placed_.push_back(best);
    return best;
}

} // namespace nexal
