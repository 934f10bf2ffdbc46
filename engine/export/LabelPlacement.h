// Placing text labels on a map so that they do not overlap each other or
// the symbols: a greedy choice among 8 candidate positions per label.
//
// A label of size w x h anchored at (x, y) with a gap g may sit right,
// left, above, below, or at one of the four diagonals of the anchor (in that
// order of preference, the usual cartographic one). Each candidate is scored
// by its area overlapping the boxes placed so far plus its area outside the
// bounds; the first candidate with score 0 wins, else the lowest. The chosen
// box is added to the obstacles. Page coordinates: x right, y down.
// Obstacles are kept in a uniform grid of 32-unit cells over the bounds
// (boxes beyond them in the edge cells), so a candidate is compared with the
// boxes near it only: the labels of a 3,000-point plot take about 20 ms.
// (The plot and the results window's network view both place their labels
// here; the window compiles this unit into the front end.)
#pragma once

#include <optional>
#include <vector>

namespace nexal {

struct Box {
    double left = 0.0, top = 0.0, right = 0.0, bottom = 0.0;
};

double overlapArea(const Box& a, const Box& b);

class LabelPlacement {
public:
    explicit LabelPlacement(const Box& bounds);

    // An obstacle that labels avoid (a symbol).
    void block(const Box& box);

    // The box chosen for a label of width x height next to (x, y).
    Box place(double x, double y, double width, double height, double gap);
    // The first candidate that overlaps nothing and stays inside the bounds,
    // or nothing (and nothing blocked) when there is none: for a map that
    // leaves out the labels it has no room for.
    std::optional<Box> placeClear(double x, double y, double width, double height, double gap);

private:
    struct CellRange {
        int left, top, right, bottom;
    };
    CellRange cellsOf(const Box& box) const;
    // The candidate place() takes and its score (0: clear).
    Box bestCandidate(double x, double y, double width, double height, double gap, double& score);
    double overlapWithPlaced(const Box& box);

    Box bounds_;
    int columns_ = 1, rows_ = 1;
    std::vector<Box> placed_;
    std::vector<std::vector<int>> cells_;  // indices into placed_, row-major
    std::vector<unsigned> seen_;           // per placed box: stamp of the last query
    unsigned stamp_ = 0;
};

} // namespace nexal
