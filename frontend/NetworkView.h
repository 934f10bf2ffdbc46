// The adjusted network drawn with QPainter: points in the local east-north
// plane, or on the map grid (easting, northing) when the results carry a
// CRS and a grid position for every point; the pairs observed together
// (baselines solid, pairs of absolute sessions dashed), the 95 % confidence
// ellipses (a posteriori) scaled by an adjustable exaggeration, rejected
// points and pairs in red. The wheel zooms
// about the pointer, dragging pans, fitToWindow() shows the whole network;
// hovering shows a point's numbers, clicking selects it.
//
// What is drawn follows the number of points in sight (the spatial index,
// MapIndex.h, finds them and the pairs, and answers the hit tests):
//  - more than kDensityAbove: a density picture, each accepted point a
//    2 x 2 pixel dot and each accepted pair its pixels, darker where more
//    of them fall on a pixel (a raster of counts, drawn as one image, with
//    a margin round the target so that panning moves the picture);
//  - fewer: point symbols sized to the spacing of the points in sight,
//    pairs as lines (those shorter than a symbol left out); up to
//    kEllipsesUpTo points also their ellipses (those of at least a pixel),
//    up to kLabelsUpTo points their names, each placed beside its point
//    where it covers no other name or symbol (export/LabelPlacement.h) and
//    left out where there is no room; the selected and the rejected points
//    are named first.
// On the grid the ellipses keep their azimuths from true north (the results
// carry no grid ellipse): turned by the meridian convergence, at most a few
// degrees within a projection zone.
// Rejected pairs and points are drawn on top of everything at a size that
// stays visible at any scale, and a click near one picks it before an
// accepted point beneath it.
#pragma once

#include "MapIndex.h"
#include "NetworkResults.h"

#include <QImage>
#include <QPointF>
#include <QRectF>
#include <QWidget>

#include <cstdint>
#include <vector>

namespace nexalwin {

class NetworkView : public QWidget {
    Q_OBJECT

public:
    // Points in sight above which the view draws densities instead of symbols.
    static constexpr int kDensityAbove = 5000;
    static constexpr int kEllipsesUpTo = 2000;
    static constexpr int kLabelsUpTo = 1000;

    explicit NetworkView(QWidget* parent = nullptr);

    // The results stay owned by the caller and must outlive the view.
    void setResults(const NetworkResults* results);
    // Ellipse axes drawn this many times their size (the ellipses are
    // millimetres, the network kilometres).
    void setExaggeration(double factor);
    double exaggeration() const { return exaggeration_; }
    void fitToWindow();
    // Shows the points `points` (indices) around the widget's centre with a
    // margin, at least a twentieth of the network's extent.
    void zoomToPoints(const QVector<int>& points);
    void setSelectedPoint(int index); // -1: none
    int selectedPoint() const { return selected_; }

    // Whether the plane is the map grid of the results' CRS (else the local
    // east-north plane of the network's centre).
    bool onGrid() const { return grid_; }

    // The plane position (east, north in metres) shown at the widget's
    // centre and the scale (pixels per metre).
    void setView(const QPointF& centre, double pixelsPerMetre);
    QPointF centre() const { return centre_; }
    double pixelsPerMetre() const { return scale_; }

    // Widget position of a point of the plane (east, north in metres: local,
    // or easting, northing on the grid), and
    // the point nearest a widget position within `radius` pixels (-1: none;
    // a rejected point within the radius before any accepted one).
    QPointF toWidget(double east, double north) const;
    int pointAt(const QPointF& position, double radius = 8) const;
    // The hover text of a point.
    QString pointSummary(int index) const;

    // Draws the view at its centre and scale onto `painter`, a target of
    // `size` pixels (the widget's paint event, an offscreen image).
    void paintMap(QPainter& painter, const QSize& size);

    // What the last paintMap drew.
    struct Frame {
        int pointsInSight = 0;
        bool density = false;
        bool ellipses = false;
        int labels = 0;  // names placed
    };
    const Frame& lastFrame() const { return frame_; }

    static const QColor& rejectedColour();

Q_SIGNALS:
    void pointSelected(int index);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QPointF toTarget(const QPointF& plane, const QSizeF& size) const;
    QPointF toPlane(const QPointF& target, const QSizeF& size) const;
    // The points and pairs in sight on a target of `size` centred on the
    // view's centre, with `margin` pixels round it.
    void collectInSight(const QSize& size, double margin);
    void drawDensity(QPainter& painter, const QSize& size);
    void renderDensity(const QSize& size);
    void drawSymbols(QPainter& painter, const QSize& size);
    void drawLabels(QPainter& painter, const QSize& size, double symbolRadius);
    void drawRejected(QPainter& painter, const QSize& size);

    const NetworkResults* results_ = nullptr;
    bool grid_ = false;
    std::vector<QPointF> plane_;  // east, north of each point (m), local or grid
    QRectF bounds_;               // of plane_
    MapIndex index_;
    // What the drawing reads of each point and pair, packed.
    enum : std::uint8_t { kRejected = 1, kDatum = 2, kBaseline = 4 };
    struct Segment {
        int from, to;  // -1: not drawn (an endpoint without a position)
        std::uint8_t flags;
    };
    std::vector<std::uint8_t> pointFlags_;
    std::vector<Segment> segments_;
    std::vector<int> drawablePoints_;  // with finite positions
    std::vector<int> drawablePairs_;   // between two of them
    std::vector<int> rejectedPoints_;
    std::vector<int> rejectedPairs_;
    double exaggeration_ = 10000;
    double scale_ = 1;      // pixels per metre
    QPointF centre_;        // east, north shown at the widget's centre
    bool fitted_ = false;   // fit again on resize until the user zooms or pans
    int selected_ = -1;
    QPointF dragStart_;
    QPointF dragCentre_;
    bool dragging_ = false;
    bool dragged_ = false;

    // Work of a frame, kept between frames.
    Frame frame_;
    std::vector<int> pointsInSight_;
    std::vector<int> pairsInSight_;
    std::vector<std::uint8_t> pointCounts_;
    std::vector<std::uint8_t> lineCounts_;
    // The density picture of the last frame drawn by density, and where.
    struct DensityPicture {
        QImage image;
        QPointF centre;
        double scale = 0;
        QSize target;
        bool valid = false;
    } density_;
};

} // namespace nexalwin
