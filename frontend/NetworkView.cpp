/*
 * Draws an adjusted network's points and pairs with QPainter and lets the user zoom, pan, hover
 * and click them. setResults projects every point onto one plane (map grid or local east-north),
 * packs per-point and per-pair flags, builds the spatial index and fits the view. After that,
 * centre_ and scale_ alone map the plane to the target through toTarget and toPlane. Each paintMap
 * collects what is in sight and draws a cached density raster or symbols with ellipses and labels,
 * then the rejected items, the selection ring and notes, recording what it drew in frame_. Wheel
 * and drag change centre_ and scale_ and clear fitted_; a click without a drag selects through
 * pointAt.
 */
#include "NetworkView.h"

#include "export/EllipseScale.h"
#include "export/LabelPlacement.h"

#include <QFontMetricsF>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QToolTip>
#include <QWheelEvent>
#include <QtMath>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <numeric>

namespace nexalwin {

namespace {

// Applied on each side by fitToWindow and zoomToPoints: in a 648 x 448 widget the network fits 600
// x 400 pixels.
constexpr double kMargin = 24; // pixels round the fitted network

const QColor kPointColour(20, 40, 120);
const QColor kLineColour(90, 90, 90);
const QColor kEllipseColour(0, 120, 60);
const QColor kSelectedColour(255, 160, 0);

// Symbols sized to the spacing of the points in sight (pixels).
constexpr double kSmallestSymbol = 1.5;
// Bounds of the symbol radius drawSymbols derives from 0.3 times the spacing of the points in
// sight.
constexpr double kLargestSymbol = 3.5;
// Rejected points at any scale.
constexpr double kRejectedSymbol = 4.5;
// The most outline (pixels) of the ellipses of a frame drawn with smooth
// edges, and drawn at all (bench/README.md: about 10 ms of drawing here).
constexpr double kSmoothOutline = 100000;
// drawSymbols sums an estimated outline over the ellipses in sight; above kSmoothOutline it drops
// antialiasing, and above kMostOutline it draws no ellipses.
constexpr double kMostOutline = 500000;

// A line one pixel wide at any scale (a cosmetic pen: drawn without the
// stroker, the fast path for many lines).
QPen hairline(const QColor& colour) {
    QPen pen(colour, 1.0);
    pen.setCosmetic(true);
    return pen;
}

QString millimetres(double metres) {
    // A non-finite sigma shows as a dash; 0.0023 m gives "2.3".
    return std::isfinite(metres) ? QString::number(1000 * metres, 'f', 1) : QStringLiteral("–");
}

// "1, 4, 7" where the file lists the sessions, else their count.
QString sessionsText(const ResultPoint& point) {
    // With no session numbers listed, the text falls back to the count.
    if (point.sessionNumbers.isEmpty()) return QString::number(point.sessions);
    QStringList numbers;
    for (const int number : point.sessionNumbers) numbers << QString::number(number);
    return numbers.join(QStringLiteral(", "));
}

// The part of the segment a-b inside [0, w] x [0, h] (Liang-Barsky); false
// when none is.
bool clipToTarget(QPointF& a, QPointF& b, double w, double h) {
    const double dx = b.x() - a.x(), dy = b.y() - a.y();
    double t0 = 0, t1 = 1;
    const std::array<double, 4> p{-dx, dx, -dy, dy};
    const std::array<double, 4> q{a.x(), w - a.x(), a.y(), h - a.y()};
    for (int i = 0; i < 4; ++i) {
        // Parallel to this edge: the segment is wholly outside if its start is, and otherwise this
        // edge sets no limit.
        if (p[i] == 0) {
            if (q[i] < 0) return false;
            continue;
        }
        const double t = q[i] / p[i];
        if (p[i] < 0)
            t0 = std::max(t0, t);
        else
            t1 = std::min(t1, t);
        // The entry parameter passed the exit one, so no part of the segment is inside.
        if (t0 > t1) return false;
    }
    // The start is copied because a is overwritten before b is computed from it.
    const QPointF start = a;
    a = start + t0 * QPointF(dx, dy);
    b = start + t1 * QPointF(dx, dy);
    return true;
}

// Saturates at 255, so a very crowded pixel stays dark instead of wrapping back to zero.
void countUp(std::uint8_t& count) {
    if (count < std::numeric_limits<std::uint8_t>::max()) ++count;
}

// Opacity of a density pixel holding `count` items: one item is seen, each
// doubling of the count darker, up to `most`.
double densityOpacity(int count, double first, double perDoubling, double most) {
    // For the line settings (0.3, 0.15, 0.8): one item gives 0.3, four give 0.6, eight give 0.75,
    // and sixteen reach the cap of 0.8.
    return count == 0 ? 0.0 : std::min(most, first + perDoubling * std::log2(double(count)));
}

} // namespace

// Built once on first use and shared by reference.
const QColor& NetworkView::rejectedColour() {
    static const QColor red(220, 0, 0);
    return red;
}

// Mouse tracking makes mouseMoveEvent arrive without a pressed button, which drives the hover
// tooltips.
NetworkView::NetworkView(QWidget* parent) : QWidget(parent) {
    setMouseTracking(true);
    setMinimumSize(200, 150);
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, Qt::white);
    setPalette(palette);
}

// Rebuilds all derived state from scratch. plane_ and pointFlags_ hold one slot per result point,
// and segments_ one per result pair, even when a position is non-finite, so an index into results_
// is always an index into them. Only finite positions enter drawablePoints_, bounds_ and the
// index.
void NetworkView::setResults(const NetworkResults* results) {
    results_ = results;
    selected_ = -1;
    grid_ = false;
    density_.valid = false;
    plane_.clear();
    pointFlags_.clear();
    segments_.clear();
    drawablePoints_.clear();
    drawablePairs_.clear();
    rejectedPoints_.clear();
    rejectedPairs_.clear();
    bounds_ = QRectF();
    // With no results, the view is left empty but still marked as fitted.
    if (results_ == nullptr) {
        index_.clear();
        fitToWindow();
        return;
    }
    const auto& points = results_->points;
    // On the map grid where the results carry a grid position for every point.
    grid_ = !results_->crs.isEmpty() && !points.isEmpty() &&
            std::all_of(points.begin(), points.end(), [](const ResultPoint& p) {
                return p.grid && std::isfinite(p.grid->easting) && std::isfinite(p.grid->northing);
            });
    plane_.reserve(std::size_t(points.size()));
    // The minima start at the largest double and the maxima at its negative; with no finite point,
    // minE stays above maxE and bounds_ stays a null rectangle.
    double minE = std::numeric_limits<double>::max(), maxE = -minE, minN = minE, maxN = -minE;
    for (int k = 0; k < points.size(); ++k) {
        const ResultPoint& p = points[k];
        const QPointF& at = plane_.emplace_back(grid_ ? QPointF(p.grid->easting, p.grid->northing)
                                                      : QPointF(p.enu[0], p.enu[1]));
        // The slot stays in plane_ even when skipped, keeping the indices aligned.
        if (!std::isfinite(at.x()) || !std::isfinite(at.y())) continue;
        drawablePoints_.push_back(k);
        if (p.rejected) rejectedPoints_.push_back(k);
        minE = std::min(minE, at.x());
        maxE = std::max(maxE, at.x());
        minN = std::min(minN, at.y());
        maxN = std::max(maxN, at.y());
    }
    if (minE <= maxE) bounds_ = QRectF(QPointF(minE, minN), QPointF(maxE, maxN));
    pointFlags_.reserve(plane_.size());
    for (const ResultPoint& p : points)
        pointFlags_.push_back(
            std::uint8_t((p.rejected ? kRejected : 0) | (p.datumPoint ? kDatum : 0)));
    // The pair list handed to index_.build, with -1 endpoints for pairs lacking two drawable
    // points, just as in segments_.
    std::vector<std::pair<int, int>> segments;
    segments.reserve(std::size_t(results_->pairs.size()));
    segments_.reserve(std::size_t(results_->pairs.size()));
    for (int k = 0; k < results_->pairs.size(); ++k) {
        const ResultPair& pair = results_->pairs[k];
        // An endpoint can be drawn only if it indexes a point and that point's plane position is
        // finite.
        const auto drawable = [this](int point) {
            return point >= 0 && std::size_t(point) < plane_.size() &&
                   std::isfinite(plane_[std::size_t(point)].x()) &&
                   std::isfinite(plane_[std::size_t(point)].y());
        };
        const bool valid = drawable(pair.from) && drawable(pair.to);
        segments.emplace_back(valid ? pair.from : -1, valid ? pair.to : -1);
        segments_.push_back(
            {valid ? pair.from : -1, valid ? pair.to : -1,
             std::uint8_t((pair.rejected ? kRejected : 0) | (pair.baseline ? kBaseline : 0))});
        if (!valid) continue;
        drawablePairs_.push_back(k);
        if (pair.rejected) rejectedPairs_.push_back(k);
    }
    // The index is built only after every position is known, and fitToWindow runs last because it
    // reads bounds_.
    index_.build(plane_, segments);
    fitToWindow();
}

void NetworkView::setExaggeration(double factor) {
    exaggeration_ = factor;
    update();
}

// Sets fitted_ even with nothing to fit, so a later resize fits again. The scale is the smaller of
// the two axis ratios, so both axes fit. Extents under 1 m count as 1 m, so a single point or a
// line of points never divides by zero. For a 2000 x 1000 m network in a 648 x 448 widget:
// min(600/2000, 400/1000) = 0.3 px/m.
void NetworkView::fitToWindow() {
    fitted_ = true;
    if (results_ == nullptr || plane_.empty()) {
        update();
        return;
    }
    centre_ = bounds_.center();
    const double width = std::max(bounds_.width(), 1.0), height = std::max(bounds_.height(), 1.0);
    scale_ =
        std::min((this->width() - 2 * kMargin) / width, (this->height() - 2 * kMargin) / height);
    // Keeps the scale positive when the widget is smaller than its margins, because toPlane
    // divides by it.
    scale_ = std::max(scale_, 1e-9);
    update();
}

// Indices outside the points are ignored.
void NetworkView::zoomToPoints(const QVector<int>& points) {
    if (results_ == nullptr || plane_.empty()) return;
    double minE = std::numeric_limits<double>::max(), maxE = -minE, minN = minE, maxN = -minE;
    for (const int k : points) {
        if (k < 0 || std::size_t(k) >= plane_.size()) continue;
        minE = std::min(minE, plane_[std::size_t(k)].x());
        maxE = std::max(maxE, plane_[std::size_t(k)].x());
        minN = std::min(minN, plane_[std::size_t(k)].y());
        maxN = std::max(maxN, plane_[std::size_t(k)].y());
    }
    if (minE > maxE) return;  // none of them is a point
    // The span is 1.5 times the larger extent of the chosen points, at least a twentieth of the
    // network's larger side and at least 1 m. For a single point in a 10 km network it is 500 m; a
    // 548 x 448 widget then gets min(500, 400) / 500 = 0.8 px/m.
    const double span = std::max({1.5 * (maxE - minE), 1.5 * (maxN - minN),
                                  std::max(bounds_.width(), bounds_.height()) / 20, 1.0});
    // Cleared so that a resize keeps this zoom instead of refitting.
    fitted_ = false;
    centre_ = {(minE + maxE) / 2, (minN + maxN) / 2};
    scale_ = std::max(std::min(width() - 2 * kMargin, height() - 2 * kMargin) / span, 1e-9);
    update();
}

// Repaints only on a change and emits nothing; pointSelected comes only from a click.
void NetworkView::setSelectedPoint(int index) {
    if (index == selected_) return;
    selected_ = index;
    update();
}

void NetworkView::setView(const QPointF& centre, double pixelsPerMetre) {
    centre_ = centre;
    scale_ = std::max(pixelsPerMetre, 1e-9);
    fitted_ = false;
    update();
}

// Plane y points north and target y points down, hence the minus sign. With centre (1000, 2000),
// scale 0.5 and a 400 x 300 target, the plane point (1100, 1900) lands at (250, 200).
QPointF NetworkView::toTarget(const QPointF& plane, const QSizeF& size) const {
    return {size.width() / 2.0 + (plane.x() - centre_.x()) * scale_,
            size.height() / 2.0 - (plane.y() - centre_.y()) * scale_};
}

// The exact inverse of toTarget for the same centre, scale and size.
QPointF NetworkView::toPlane(const QPointF& target, const QSizeF& size) const {
    return {centre_.x() + (target.x() - size.width() / 2.0) / scale_,
            centre_.y() - (target.y() - size.height() / 2.0) / scale_};
}

QPointF NetworkView::toWidget(double east, double north) const {
    return toTarget({east, north}, size());
}

// The index is asked for the plane square of half-side radius / scale around the position. Each
// candidate then gets an exact circular test in widget pixels.
int NetworkView::pointAt(const QPointF& position, double radius) const {
    if (results_ == nullptr) return -1;
    const QPointF at = toPlane(position, size());
    const double reach = radius / scale_;
    std::vector<int> near;
    index_.pointsIn(QRectF(at.x() - reach, at.y() - reach, 2 * reach, 2 * reach), near);
    int nearest = -1;
    bool nearestRejected = false;
    double best = std::numeric_limits<double>::max();
    for (const int k : near) {
        const QPointF d =
            toWidget(plane_[std::size_t(k)].x(), plane_[std::size_t(k)].y()) - position;
        const double distance = QPointF::dotProduct(d, d);
        // Squared distances are compared, so no square root is taken.
        if (distance > radius * radius) continue;
        const bool rejected = results_->points[k].rejected;
        // Rejected points lie on top: they are hit first.
        if (rejected != nearestRejected ? rejected
                                        : distance < best || (distance == best && k < nearest)) {
            best = distance;
            nearest = k;
            nearestRejected = rejected;
        }
    }
    return nearest;
}

// An empty string is returned when there are no results or the index is out of range.
QString NetworkView::pointSummary(int index) const {
    if (results_ == nullptr || index < 0 || index >= results_->points.size()) return {};
    const ResultPoint& p = results_->points[index];
    // Each multi-argument arg() fills the lowest placeholders still open, in order: name and tag
    // fill %1 and %2, then X, Y and Z fill %3 to %5.
    QString text =
        QStringLiteral(
            "%1%2\nX %3  Y %4  Z %5 m\nσN %6  σE %7  σH %8 mm (a posteriori)\n"
            "sessions %9, worst test %10")
            .arg(p.name, p.rejected ? QStringLiteral("  (rejected)") : QString())
            .arg(p.xyz[0], 0, 'f', 4)
            .arg(p.xyz[1], 0, 'f', 4)
            .arg(p.xyz[2], 0, 'f', 4)
            .arg(millimetres(p.sigmaPost[0]), millimetres(p.sigmaPost[1]),
                 millimetres(p.sigmaPost[2]))
            .arg(sessionsText(p))
            .arg(std::isfinite(p.worstTestPost) ? QString::number(p.worstTestPost, 'f', 2)
                                                : QStringLiteral("–"));
    // The grid line depends only on this point having a grid position, not on whether the view is
    // on the grid.
    if (p.grid)
        text += QStringLiteral("\nE %1  N %2  H %3 m (%4)")
                    .arg(p.grid->easting, 0, 'f', 4)
                    .arg(p.grid->northing, 0, 'f', 4)
                    .arg(p.grid->height, 0, 'f', 4)
                    .arg(results_->crs);
    return text;
}

void NetworkView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    paintMap(painter, size());
}

// Resetting frame_ first makes lastFrame describe exactly this call. The layers come in order:
// density or symbols, then rejected items, then the selection ring, then the notes, each over the
// previous.
void NetworkView::paintMap(QPainter& painter, const QSize& size) {
    painter.fillRect(QRect(QPoint(0, 0), size), Qt::white);
    frame_ = Frame{};
    if (results_ == nullptr) return;

    // The points and pairs in sight, with a margin for symbols and labels
    // of points just outside.
    collectInSight(size, 40);
    frame_.pointsInSight = int(pointsInSight_.size());

    // frame_.pointsInSight comes from this first collection, even when drawDensity later collects
    // a wider set.
    if (frame_.pointsInSight > kDensityAbove)
        drawDensity(painter, size);
    else
        drawSymbols(painter, size);
    drawRejected(painter, size);

    // The ring is drawn only for a selected point with a finite position.
    if (selected_ >= 0 && std::size_t(selected_) < plane_.size() &&
        std::isfinite(plane_[std::size_t(selected_)].x()) &&
        std::isfinite(plane_[std::size_t(selected_)].y())) {
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(kSelectedColour, 3));
        painter.setBrush(Qt::NoBrush);
        painter.drawEllipse(toTarget(plane_[std::size_t(selected_)], size), 9, 9);
    }
    painter.setPen(Qt::black);
    // Four cases: drawn by density; ellipses drawn; ellipses allowed by the count but refused for
    // too much outline; too many points for ellipses at all.
    const QString note =
        frame_.density ? QStringLiteral("%1 points in sight, drawn by density: zoom in for symbols")
                             .arg(frame_.pointsInSight)
        : frame_.ellipses ? QStringLiteral("95 % ellipses ×%1").arg(exaggeration_, 0, 'g', 6)
        : frame_.pointsInSight <= kEllipsesUpTo
            ? QStringLiteral(
                  "95 % ellipses ×%1 too large to show here: zoom in or lower the exaggeration")
                  .arg(exaggeration_, 0, 'g', 6)
            : QStringLiteral("zoom in for the 95 % ellipses");
    painter.drawText(QPointF(8, size.height() - 8), note);
    if (grid_) {
        // The CRS name is shown beside its code only when it exists and differs from the code.
        const QString crs = results_->crsName.isEmpty() || results_->crsName == results_->crs
                                ? results_->crs
                                : QStringLiteral("%1 (%2)").arg(results_->crsName, results_->crs);
        const QString text = QStringLiteral("easting, northing: %1").arg(crs);
        const double width = QFontMetricsF(painter.font()).horizontalAdvance(text);
        // Right-aligned by measuring the text's width in the painter's font.
        painter.drawText(QPointF(size.width() - 8 - width, size.height() - 8), text);
    }
}

// The corners go through toPlane and are then normalised, because the y flip puts the top-left
// target corner at the plane's top-left with the larger north.
void NetworkView::collectInSight(const QSize& size, double margin) {
    const double reach = margin / scale_;
    const QRectF sight =
        QRectF(toPlane({0, 0}, size), toPlane({double(size.width()), double(size.height())}, size))
            .normalized()
            .adjusted(-reach, -reach, reach, reach);
    pointsInSight_.clear();
    pairsInSight_.clear();
    const bool allInSight = sight.left() <= bounds_.left() && sight.right() >= bounds_.right() &&
                            sight.top() <= bounds_.top() && sight.bottom() >= bounds_.bottom();
    // When the sight covers the whole network, the precomputed lists are copied and the index
    // query is skipped.
    if (allInSight) {
        pointsInSight_ = drawablePoints_;
        pairsInSight_ = drawablePairs_;
    } else {
        index_.pointsIn(sight, pointsInSight_);
        index_.pairsIn(sight, pairsInSight_);
    }
}

// frame_.density is set before the empty-size return, so the note still reports density drawing.
void NetworkView::drawDensity(QPainter& painter, const QSize& size) {
    frame_.density = true;
    if (size.isEmpty()) return;
    // The picture covers a quarter of the target more on each side, so that
    // panning within that margin only moves it; it is drawn again when the
    // pan leaves the margin, the scale or the target's size changes.
    const QPoint margin(size.width() / 4, size.height() / 4);
    // moved is the pixel offset of the cached picture's centre from the current centre. Panning
    // 100 px east on an 800 x 600 target gives moved.x = -100, and the 1200 x 900 picture is drawn
    // at x = -300.
    QPointF moved((density_.centre.x() - centre_.x()) * scale_,
                  (centre_.y() - density_.centre.y()) * scale_);
    // The scales must match exactly, so any zoom renders the picture again.
    const bool reuse = density_.valid && density_.scale == scale_ && density_.target == size &&
                       std::abs(moved.x()) <= margin.x() && std::abs(moved.y()) <= margin.y();
    if (!reuse) {
        const QSize wide = size + QSize(2 * margin.x(), 2 * margin.y());
        // Overwrites the in-sight lists with the wider set, with no margin; on reuse no collection
        // happens here at all.
        collectInSight(wide, 0);
        renderDensity(wide);
        density_.centre = centre_;
        density_.scale = scale_;
        density_.target = size;
        density_.valid = true;
        moved = {0, 0};
    }
    // Rounding keeps the cached picture on whole pixels.
    painter.drawImage(
        QPointF(std::round(moved.x()) - margin.x(), std::round(moved.y()) - margin.y()),
        density_.image);
}

// Fills two byte rasters, one counting pair pixels and one counting point dots, then turns each
// pixel's pair of counts into a colour through a table.
void NetworkView::renderDensity(const QSize& size) {
    const int w = size.width(), h = size.height();
    const std::size_t pixels = std::size_t(w) * std::size_t(h);
    pointCounts_.assign(pixels, 0);
    lineCounts_.assign(pixels, 0);

    // Accepted pairs: the pixels along each (a digital differential
    // analyser over the part inside the target).
    // toTarget, unrolled for the hundreds of thousands of endpoints.
    const double originX = w / 2.0 - centre_.x() * scale_, originY = h / 2.0 + centre_.y() * scale_;
    const auto pixel = [&](int point) {
        const QPointF& p = plane_[std::size_t(point)];
        return QPointF(originX + p.x() * scale_, originY - p.y() * scale_);
    };
    const auto inside = [w, h](const QPointF& p) {
        return p.x() >= 0 && p.x() <= w - 1 && p.y() >= 0 && p.y() <= h - 1;
    };
    for (const int k : pairsInSight_) {
        const Segment& pair = segments_[std::size_t(k)];
        // Pairs without two drawable endpoints are skipped, and so are rejected ones, which
        // drawRejected draws on top.
        if (pair.from < 0 || (pair.flags & kRejected) != 0) continue;
        QPointF a = pixel(pair.from);
        QPointF b = pixel(pair.to);
        // Clipping runs only when an endpoint is outside, and against [0, w - 1] x [0, h - 1], so
        // every step falls in the raster.
        if (!(inside(a) && inside(b)) && !clipToTarget(a, b, w - 1, h - 1)) continue;
        const double dx = b.x() - a.x(), dy = b.y() - a.y();
        // One sample per pixel along the longer axis. From (2, 3) to (7, 5): 5 steps of (1, 0.4),
        // covering 6 pixels; a zero-length pair marks one pixel.
        const int steps = int(std::ceil(std::max(std::abs(dx), std::abs(dy))));
        const double sx = steps == 0 ? 0 : dx / steps, sy = steps == 0 ? 0 : dy / steps;
        // The half pixel makes the truncation by int() round to the nearest pixel.
        double x = a.x() + 0.5, y = a.y() + 0.5;
        for (int s = 0; s <= steps; ++s, x += sx, y += sy) {
            // Inside by the clipping; the rounding may step a pixel over.
            const int ix = std::min(int(x), w - 1), iy = std::min(int(y), h - 1);
            countUp(lineCounts_[std::size_t(iy) * w + ix]);
        }
    }
    // Accepted points: a dot of 2 x 2 pixels each.
    for (const int k : pointsInSight_) {
        if ((pointFlags_[std::size_t(k)] & kRejected) != 0) continue;
        const QPointF at = pixel(k);
        // The dot covers the 2 x 2 pixels whose centres lie nearest the point. At (10.3, 4.8) it
        // covers columns 9 to 10 and rows 4 to 5.
        const double fx = std::floor(at.x() - 0.5), fy = std::floor(at.y() - 0.5);
        // fx of -1 is let through so a dot half off the left or top edge still marks its inner
        // column or row; NaN fails the test.
        if (!(fx >= -1 && fx < w && fy >= -1 && fy < h)) continue;
        const int x0 = int(fx), y0 = int(fy);
        for (int y = std::max(y0, 0); y <= std::min(y0 + 1, h - 1); ++y)
            for (int x = std::max(x0, 0); x <= std::min(x0 + 1, w - 1); ++x)
                countUp(pointCounts_[std::size_t(y) * w + x]);
    }

    // One opaque image: the lines over white, the points over the lines;
    // the colour of each pair of counts (up to kShades - 1) from a table.
    if (density_.image.size() != size) density_.image = QImage(size, QImage::Format_RGB32);
    // Counts of 31 and above share the darkest shade of the table.
    constexpr int kShades = 32;
    std::array<QRgb, kShades * kShades> shade{};
    for (int lines = 0; lines < kShades; ++lines) {
        // Lines reach 0.3 opacity for one pair and at most 0.8. Dots reach 0.6 for one and full
        // opacity from sixteen.
        const double lineAlpha = densityOpacity(lines, 0.3, 0.15, 0.8);
        for (int dots = 0; dots < kShades; ++dots) {
            const double dotAlpha = densityOpacity(dots, 0.6, 0.1, 1.0);
            const auto channel = [&](int ink, int dotInk) {
                // The line ink is blended over white, then the dot ink over that; the +0.5 rounds
                // to the nearest channel value.
                const double over = 255 + (ink - 255) * lineAlpha;
                return int(over + (dotInk - over) * dotAlpha + 0.5);
            };
            shade[std::size_t(lines * kShades + dots)] =
                qRgb(channel(kLineColour.red(), kPointColour.red()),
                     channel(kLineColour.green(), kPointColour.green()),
                     channel(kLineColour.blue(), kPointColour.blue()));
        }
    }
    for (int y = 0; y < h; ++y) {
        // A Format_RGB32 scanline holds one 32-bit QRgb per pixel.
        auto* row = reinterpret_cast<QRgb*>(density_.image.scanLine(y));
        const std::uint8_t* lines = &lineCounts_[std::size_t(y) * w];
        const std::uint8_t* dots = &pointCounts_[std::size_t(y) * w];
        for (int x = 0; x < w; ++x)
            row[x] = shade[std::size_t(std::min<int>(lines[x], kShades - 1) * kShades +
                                       std::min<int>(dots[x], kShades - 1))];
    }
}

// The spacing is the side of the square each point would get if those in sight were spread evenly.
// On 800 x 600 with 1200 points it is 20 px, giving 0.3 * 20 = 6, clamped to 3.5; with 5000 points
// it is about 9.8, giving about 2.9.
void NetworkView::drawSymbols(QPainter& painter, const QSize& size) {
    painter.setRenderHint(QPainter::Antialiasing);
    const auto& points = results_->points;
    const double inSight = std::max(1, frame_.pointsInSight);
    const double spacing = std::sqrt(double(size.width()) * size.height() / inSight);
    const double radius = std::clamp(0.3 * spacing, kSmallestSymbol, kLargestSymbol);

    // Accepted pairs, those longer than a symbol (a shorter one hides under
    // its points).
    QVector<QLineF> baselines, sessionPairs;
    // Baselines and other pairs are gathered apart so that each set is drawn in one call with one
    // pen.
    for (const int k : pairsInSight_) {
        const Segment& pair = segments_[std::size_t(k)];
        if (pair.from < 0 || (pair.flags & kRejected) != 0) continue;
        const QLineF line(toTarget(plane_[std::size_t(pair.from)], size),
                          toTarget(plane_[std::size_t(pair.to)], size));
        if (line.length() < radius) continue;
        ((pair.flags & kBaseline) != 0 ? baselines : sessionPairs) << line;
    }
    painter.setPen(hairline(kLineColour));
    painter.drawLines(baselines);
    QPen dashed = hairline(kLineColour);
    dashed.setStyle(Qt::DashLine);
    painter.setPen(dashed);
    painter.drawLines(sessionPairs);

    // 95 % ellipses, a posteriori, exaggerated; those of at least a pixel,
    // up to kEllipsesUpTo points in sight and while their outlines stay
    // below kMostOutline pixels in all (beyond, they tangle into a mesh that
    // shows nothing, and they cost by the pixel).
    const double toPixels = nexal::kEllipse95 * exaggeration_ * scale_;
    double outline = 0;
    // The outline is estimated as the circumference of a circle on each clamped semi-major axis,
    // an upper bound for the ellipse. 2000 ellipses of 40 px come to about 503,000 px, over
    // kMostOutline, so none are drawn.
    if (frame_.pointsInSight <= kEllipsesUpTo) {
        for (const int k : pointsInSight_) {
            const double a =
                std::min(toPixels * points[k].ellipsePost.semiMajor, nexal::kLargestDrawnEllipse);
            if (std::isfinite(a)) outline += 2 * M_PI * a;
        }
    }
    if (frame_.pointsInSight <= kEllipsesUpTo && outline <= kMostOutline) {
        frame_.ellipses = true;
        painter.setBrush(Qt::NoBrush);
        QPolygonF polygon;
        // Smooth edges for the first kSmoothOutline pixels of outline.
        painter.setRenderHint(QPainter::Antialiasing, outline <= kSmoothOutline);
        // Corners on the unit circle, for polygons of 16, 32 or 64 corners.
        static const std::array<QPointF, 65> circle = [] {
            std::array<QPointF, 65> corners;
            for (int c = 0; c <= 64; ++c)
                corners[std::size_t(c)] = {std::cos(M_PI * c / 32), std::sin(M_PI * c / 32)};
            return corners;
        }();
        // Accepted ellipses are drawn first and rejected ones second, so red lies on top and the
        // pen changes only twice.
        for (const bool rejected : {false, true}) {
            painter.setPen(hairline(rejected ? rejectedColour() : kEllipseColour));
            for (const int k : pointsInSight_) {
                if (((pointFlags_[std::size_t(k)] & kRejected) != 0) != rejected) continue;
                const ResultEllipse& e = points[k].ellipsePost;
                double a = toPixels * e.semiMajor, b = toPixels * e.semiMinor;
                // Ellipses whose semi-major axis is under a pixel are skipped.
                if (!std::isfinite(a) || !std::isfinite(b) || !std::isfinite(e.azimuth) || a < 1)
                    continue;
                // Both axes shrink by one factor, keeping the shape.
                if (const double largest = std::max(a, b); largest > nexal::kLargestDrawnEllipse) {
                    a *= nexal::kLargestDrawnEllipse / largest;
                    b *= nexal::kLargestDrawnEllipse / largest;
                }
                // The azimuth from north, clockwise, turns the major axis to
                // (sin, -cos) on the target (its y axis points down).
                const double azimuth = qDegreesToRadians(e.azimuth);
                const QPointF major = a * QPointF(std::sin(azimuth), -std::cos(azimuth));
                // The major axis turned a quarter and rescaled to length b.
                const QPointF minor = b / a * QPointF(-major.y(), major.x());
                const QPointF at = toTarget(plane_[std::size_t(k)], size);
                // 16 corners under 16 px, 32 under 64 px, otherwise 64.
                const int stride = a < 16 ? 4 : a < 64 ? 2 : 1;
                polygon.resize(64 / stride + 1);
                for (int c = 0; c <= 64 / stride; ++c) {
                    const QPointF& unit = circle[std::size_t(c * stride)];
                    polygon[c] = at + unit.x() * major + unit.y() * minor;
                }
                painter.drawPolyline(polygon);
            }
        }
    }

    // Accepted points (the rejected ones come on top).
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(kPointColour);
    for (const int k : pointsInSight_) {
        const std::uint8_t flags = pointFlags_[std::size_t(k)];
        if ((flags & kRejected) != 0) continue;
        const QPointF at = toTarget(plane_[std::size_t(k)], size);
        // Datum points are drawn as squares and other points as discs of the same radius.
        if ((flags & kDatum) != 0)
            painter.drawRect(QRectF(at.x() - radius, at.y() - radius, 2 * radius, 2 * radius));
        else
            painter.drawEllipse(at, radius, radius);
    }
    if (frame_.pointsInSight <= kLabelsUpTo) drawLabels(painter, size, radius);
}

// Every symbol's box is passed to block before any name is placed, so each name is tried against
// all symbols of the frame. A rejected point's box uses the rejected symbol size.
void NetworkView::drawLabels(QPainter& painter, const QSize& size, double symbolRadius) {
    const auto& points = results_->points;
    nexal::LabelPlacement placement({0, 0, double(size.width()), double(size.height())});
    const auto symbolBox = [](const QPointF& at, double half) {
        return nexal::Box{at.x() - half, at.y() - half, at.x() + half, at.y() + half};
    };
    for (const int k : pointsInSight_)
        placement.block(symbolBox(toTarget(plane_[std::size_t(k)], size),
                                  points[k].rejected ? kRejectedSymbol : symbolRadius));
    // The selected point's name first, then the rejected ones', then the
    // others' in the file's order.
    std::vector<int> order;
    order.reserve(pointsInSight_.size());
    for (const int k : pointsInSight_)
        if (k != selected_) order.push_back(k);
    // Rejected points sort before accepted ones; within each group the file's order holds.
    std::sort(order.begin(), order.end(), [&points](int a, int b) {
        return points[a].rejected != points[b].rejected ? points[a].rejected : a < b;
    });
    if (selected_ >= 0 && std::size_t(selected_) < plane_.size())
        order.insert(order.begin(), selected_);
    const QFontMetricsF metrics(painter.font());
    for (const int k : order) {
        const ResultPoint& p = points[k];
        const QPointF at = toTarget(plane_[std::size_t(k)], size);
        const QSizeF text(metrics.horizontalAdvance(p.name), metrics.height());
        // The name is asked to keep 2 px clear of its own symbol.
        const double gap = (p.rejected ? kRejectedSymbol : symbolRadius) + 2;
        const std::optional<nexal::Box> box =
            placement.placeClear(at.x(), at.y(), text.width(), text.height(), gap);
        if (!box) continue;
        painter.setPen(p.rejected ? rejectedColour() : kPointColour);
        // drawText takes a baseline, so the box's top is moved down by the font's ascent.
        painter.drawText(QPointF(box->left, box->top + metrics.ascent()), p.name);
        ++frame_.labels;
    }
}

// Runs over all rejected pairs and points rather than those in sight, so each needs a cheap test
// against the target first.
void NetworkView::drawRejected(QPainter& painter, const QSize& size) {
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF target(QPointF(0, 0), QSizeF(size));
    const auto& points = results_->points;
    for (const int k : rejectedPairs_) {
        const ResultPair& pair = results_->pairs[k];
        const QLineF line(toTarget(plane_[std::size_t(pair.from)], size),
                          toTarget(plane_[std::size_t(pair.to)], size));
        // The pair's bounding box is padded by 3 px, the pen width, before the overlap test.
        if (!QRectF(line.p1(), line.p2()).normalized().adjusted(-3, -3, 3, 3).intersects(target))
            continue;
        // Round caps: a pair a few pixels long still shows as a red mark.
        QPen pen(rejectedColour(), 3.0, pair.baseline ? Qt::SolidLine : Qt::DashLine, Qt::RoundCap);
        painter.setPen(pen);
        painter.drawLine(line);
    }
    // A white outline sets the red symbol off from lines and densities beneath; its size does not
    // follow the scale.
    painter.setPen(QPen(Qt::white, 1.0));
    painter.setBrush(rejectedColour());
    for (const int k : rejectedPoints_) {
        const QPointF at = toTarget(plane_[std::size_t(k)], size);
        if (!target.adjusted(-kRejectedSymbol, -kRejectedSymbol, kRejectedSymbol, kRejectedSymbol)
                 .contains(at))
            continue;
        if (points[k].datumPoint)
            painter.drawRect(QRectF(at.x() - kRejectedSymbol, at.y() - kRejectedSymbol,
                                    2 * kRejectedSymbol, 2 * kRejectedSymbol));
        else
            painter.drawEllipse(at, kRejectedSymbol, kRejectedSymbol);
    }
}

void NetworkView::resizeEvent(QResizeEvent*) {
    // Refits only until the user has zoomed or panned.
    if (fitted_) fitToWindow();
}

void NetworkView::wheelEvent(QWheelEvent* event) {
    // One usual wheel notch of 120 gives 1.0015^120 ≈ 1.197; the opposite notch divides by the
    // same factor.
    const double factor = std::pow(1.0015, event->angleDelta().y());
    const QPointF at = event->position();
    // Keep the plane point under the pointer where it is.
    const QPointF plane = toPlane(at, size());
    scale_ *= factor;
    // Solves toPlane for the centre at the new scale, so the plane point under the pointer stays
    // there.
    centre_ = {plane.x() - (at.x() - width() / 2.0) / scale_,
               plane.y() + (at.y() - height() / 2.0) / scale_};
    fitted_ = false;
    update();
    event->accept();
}

void NetworkView::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    dragging_ = true;
    dragged_ = false;
    // The drag is measured from this start and this centre, not from move to move, so panning does
    // not drift.
    dragStart_ = event->position();
    dragCentre_ = centre_;
}

void NetworkView::mouseMoveEvent(QMouseEvent* event) {
    if (dragging_) {
        const QPointF d = event->position() - dragStart_;
        // A move of more than 3 px in Manhattan length turns the press into a drag; it stays a
        // drag until the next press.
        if (d.manhattanLength() > 3) dragged_ = true;
        if (dragged_) {
            centre_ = {dragCentre_.x() - d.x() / scale_, dragCentre_.y() + d.y() / scale_};
            fitted_ = false;
            update();
        }
        return;
    }
    // Hover tooltips show only while no button is dragging.
    const int hovered = pointAt(event->position());
    if (hovered >= 0)
        QToolTip::showText(event->globalPosition().toPoint(), pointSummary(hovered), this);
    else
        QToolTip::hideText();
}

void NetworkView::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || !dragging_) return;
    dragging_ = false;
    // A release that ends a drag selects nothing.
    if (dragged_) return;
    const int clicked = pointAt(event->position());
    // A click on empty space selects -1.
    setSelectedPoint(clicked);
    if (clicked >= 0) QToolTip::showText(event->globalPosition().toPoint(), pointSummary(clicked), this);
    // Emitted on every click, even when the selection did not change.
    Q_EMIT pointSelected(clicked);
}

} // namespace nexalwin
