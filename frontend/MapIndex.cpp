/*
 * Builds and queries the two R-trees behind MapIndex. build turns each finite point into a point
 * entry and each pair whose endpoints are both valid into the box its segment spans, tags each
 * entry with its position in the input vector, and replaces both trees. Queries pass each hit's
 * tag to IndexInserter, which appends it to the caller's vector without clearing it first. The
 * trees sit behind the forward-declared Trees, so only this file sees Boost.Geometry.
 */
#include "MapIndex.h"

#include <boost/geometry.hpp>
#include <boost/geometry/index/rtree.hpp>

#include <cmath>
#include <iterator>
#include <utility>

namespace nexalwin {

namespace bg = boost::geometry;
namespace bgi = boost::geometry::index;

using Point = bg::model::point<double, 2, bg::cs::cartesian>;
using Box = bg::model::box<Point>;
using PointEntry = std::pair<Point, int>;
using BoxEntry = std::pair<Box, int>;
// 16 entries a node: the usual choice for packed trees of this size.
using Parameters = bgi::rstar<16>;

struct MapIndex::Trees {
    bgi::rtree<PointEntry, Parameters> points;
    bgi::rtree<BoxEntry, Parameters> pairs;
};

namespace {

// normalized() swaps reversed edges so the box's first corner is its minimum. A segment from (5,2)
// to (1,7) gives a rectangle of negative width, and normalizing it yields the box (1,2)-(5,7).
Box boxOf(const QRectF& r) {
    const QRectF n = r.normalized();
    return {{n.left(), n.top()}, {n.right(), n.bottom()}};
}

// A point with a NaN or infinite coordinate is left out of the point tree, and any segment
// touching it is left out of the pair tree.
bool finite(const QPointF& p) { return std::isfinite(p.x()) && std::isfinite(p.y()); }

// Appends the second member of each entry the query finds.
template <typename Entry>
struct IndexInserter {
    // Not owned: the caller's vector must outlive the query.
    std::vector<int>* out;
    using iterator_category = std::output_iterator_tag;
    using value_type = void;
    using difference_type = std::ptrdiff_t;
    using pointer = void;
    using reference = void;
    // The query writes each found entry through this assignment; only the tag is kept.
    IndexInserter& operator=(const Entry& entry) {
        out->push_back(entry.second);
        return *this;
    }
    // Dereference and both increments return the inserter itself, so every write lands in the same
    // vector.
    IndexInserter& operator*() { return *this; }
    IndexInserter& operator++() { return *this; }
    IndexInserter& operator++(int) { return *this; }
};

}  // namespace

// Only this constructor allocates trees_; a moved-from MapIndex holds a null pointer and must not
// be built or queried.
MapIndex::MapIndex() : trees_(std::make_unique<Trees>()) {}
MapIndex::~MapIndex() = default;
MapIndex::MapIndex(MapIndex&&) noexcept = default;
MapIndex& MapIndex::operator=(MapIndex&&) noexcept = default;

void MapIndex::build(const std::vector<QPointF>& points,
                     const std::vector<std::pair<int, int>>& segments) {
    std::vector<PointEntry> pointEntries;
    pointEntries.reserve(points.size());
    for (std::size_t k = 0; k < points.size(); ++k)
        if (finite(points[k]))
            pointEntries.emplace_back(Point(points[k].x(), points[k].y()), static_cast<int>(k));
    std::vector<BoxEntry> pairEntries;
    pairEntries.reserve(segments.size());
    // Rejects negative or out-of-range indices and non-finite endpoints. The kept entries keep
    // their original segment index k, so with 3 points and segments {(0,1),(0,9)} only tag 0 is
    // indexed.
    const auto valid = [&points](int k) {
        return k >= 0 && std::size_t(k) < points.size() && finite(points[k]);
    };
    for (std::size_t k = 0; k < segments.size(); ++k) {
        const auto [from, to] = segments[k];
        if (!valid(from) || !valid(to)) continue;
        pairEntries.emplace_back(boxOf(QRectF(points[from], points[to])), static_cast<int>(k));
    }
    // The range constructors pack the trees (bulk loading).
    trees_->points = bgi::rtree<PointEntry, Parameters>(pointEntries);
    // Assigning fresh trees discards everything a previous build held.
    trees_->pairs = bgi::rtree<BoxEntry, Parameters>(pairEntries);
}

// The trees stay allocated, so later queries find nothing and nearestPoint returns -1.
void MapIndex::clear() {
    trees_->points.clear();
    trees_->pairs.clear();
}

void MapIndex::pointsIn(const QRectF& plane, std::vector<int>& out) const {
    trees_->points.query(bgi::intersects(boxOf(plane)), IndexInserter<PointEntry>{&out});
}

// Only the bounding box is tested, so a diagonal segment can be reported when the rectangle meets
// its box but not the segment itself.
void MapIndex::pairsIn(const QRectF& plane, std::vector<int>& out) const {
    trees_->pairs.query(bgi::intersects(boxOf(plane)), IndexInserter<BoxEntry>{&out});
}

// Takes the single nearest entry by Cartesian distance in the plane; an empty tree leaves `found`
// empty.
int MapIndex::nearestPoint(const QPointF& plane) const {
    std::vector<int> found;
    trees_->points.query(bgi::nearest(Point(plane.x(), plane.y()), 1),
                         IndexInserter<PointEntry>{&found});
    return found.empty() ? -1 : found.front();
}

}  // namespace nexalwin
