// The adjusted network drawn with QPainter: points in the local east-north
// plane, the pairs observed together (baselines solid, pairs of absolute
// sessions dashed), the 95 % confidence ellipses (a posteriori) scaled by an
// adjustable exaggeration, rejected points and pairs in red. The wheel zooms
// about the pointer, dragging pans, fitToWindow() shows the whole network;
// hovering shows a point's numbers, clicking selects it.
#pragma once

#include "NetworkResults.h"

#include <QPointF>
#include <QWidget>

namespace nexalwin {

class NetworkView : public QWidget {
    Q_OBJECT

public:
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

    // Widget position of a point of the plane (east, north in metres), and
    // the point nearest a widget position within `radius` pixels (-1: none).
    QPointF toWidget(double east, double north) const;
    int pointAt(const QPointF& position, double radius = 8) const;
    // The hover text of a point.
    QString pointSummary(int index) const;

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
    const NetworkResults* results_ = nullptr;
    double exaggeration_ = 10000;
    double scale_ = 1;      // pixels per metre
    QPointF centre_;        // east, north shown at the widget's centre
    bool fitted_ = false;   // fit again on resize until the user zooms or pans
    int selected_ = -1;
    QPointF dragStart_;
    QPointF dragCentre_;
    bool dragging_ = false;
    bool dragged_ = false;
};

} // namespace nexalwin
