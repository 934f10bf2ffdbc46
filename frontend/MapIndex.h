// The spatial index of the network view: the points and the pairs (as the
// bounding boxes of their segments) in two R-trees of Boost.Geometry, bulk
// loaded (packed, sort-tile-recursive) once per network.
//
// Coordinates are those of the view's plane (east, north in metres); a
// query takes a rectangle of the plane and appends the indices it finds, in
// no particular order, to `out`. Cost: building O(n log n) (0.14–0.3 s for
// 100,000 points and 300,000 pairs on the shared machine, bench/README.md),
// a rectangle query O(log n + found), the nearest point O(log n). Nothing here throws but
// std::bad_alloc; NaN coordinates are not indexed (such a point is never
// found).
#pragma once

#include <QPointF>
#include <QRectF>

#include <memory>
#include <vector>

namespace nexalwin {

class MapIndex {
public:
    MapIndex();
    ~MapIndex();
    MapIndex(MapIndex&&) noexcept;
    MapIndex& operator=(MapIndex&&) noexcept;

    // `points`: the plane position of each point; `segments`: the two
    // endpoints (indices into `points`) of each pair.
    void build(const std::vector<QPointF>& points,
               const std::vector<std::pair<int, int>>& segments);
    void clear();

    void pointsIn(const QRectF& plane, std::vector<int>& out) const;
    // The pairs whose segment's bounding box meets the rectangle.
    void pairsIn(const QRectF& plane, std::vector<int>& out) const;
    // The point nearest `plane` (-1: no point indexed).
    int nearestPoint(const QPointF& plane) const;

private:
    struct Trees;
    std::unique_ptr<Trees> trees_;
};

}  // namespace nexalwin
