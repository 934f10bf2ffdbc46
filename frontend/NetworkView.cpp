#include "NetworkView.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QToolTip>
#include <QWheelEvent>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <numeric>

namespace nexalwin {

namespace {

// Two-dimensional 95 % confidence: the 1-sigma ellipse times
// sqrt(chi2(2, 0.95)) = sqrt(5.991) = 2.4477.
constexpr double kConfidence95 = 2.4477;
constexpr double kMargin = 24; // pixels round the fitted network

const QColor kPointColour(20, 40, 120);
const QColor kLineColour(90, 90, 90);
const QColor kEllipseColour(0, 120, 60);
const QColor kSelectedColour(255, 160, 0);

QString millimetres(double metres) {
    return std::isfinite(metres) ? QString::number(1000 * metres, 'f', 1) : QStringLiteral("–");
}

// "1, 4, 7" where the file lists the sessions, else their count.
QString sessionsText(const ResultPoint& point) {
    if (point.sessionNumbers.isEmpty()) return QString::number(point.sessions);
    QStringList numbers;
    for (const int number : point.sessionNumbers) numbers << QString::number(number);
    return numbers.join(QStringLiteral(", "));
}

} // namespace

const QColor& NetworkView::rejectedColour() {
    static const QColor red(220, 0, 0);
    return red;
}

NetworkView::NetworkView(QWidget* parent) : QWidget(parent) {
    setMouseTracking(true);
    setMinimumSize(200, 150);
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, Qt::white);
    setPalette(palette);
}

void NetworkView::setResults(const NetworkResults* results) {
    results_ = results;
    selected_ = -1;
    fitToWindow();
}

void NetworkView::setExaggeration(double factor) {
    exaggeration_ = factor;
    update();
}

void NetworkView::fitToWindow() {
    fitted_ = true;
    if (results_ == nullptr || results_->points.isEmpty()) {
        update();
        return;
    }
    double minE = std::numeric_limits<double>::max(), maxE = -minE, minN = minE, maxN = -minE;
    for (const ResultPoint& p : results_->points) {
        minE = std::min(minE, p.enu[0]);
        maxE = std::max(maxE, p.enu[0]);
        minN = std::min(minN, p.enu[1]);
        maxN = std::max(maxN, p.enu[1]);
    }
    centre_ = {(minE + maxE) / 2, (minN + maxN) / 2};
    const double width = std::max(maxE - minE, 1.0), height = std::max(maxN - minN, 1.0);
    scale_ = std::min((this->width() - 2 * kMargin) / width, (this->height() - 2 * kMargin) / height);
    scale_ = std::max(scale_, 1e-9);
    update();
}

void NetworkView::zoomToPoints(const QVector<int>& points) {
    if (results_ == nullptr || results_->points.isEmpty()) return;
    // East-north bounds of some of the points: west, south, east, north.
    auto boundsOf = [this](auto&& indices) {
        std::array<double, 4> b{std::numeric_limits<double>::max(), std::numeric_limits<double>::max(),
                                -std::numeric_limits<double>::max(), -std::numeric_limits<double>::max()};
        for (const int k : indices) {
            if (k < 0 || k >= results_->points.size()) continue;
            const auto& enu = results_->points[k].enu;
            b = {std::min(b[0], enu[0]), std::min(b[1], enu[1]), std::max(b[2], enu[0]), std::max(b[3], enu[1])};
        }
        return b;
    };
    const std::array<double, 4> shown = boundsOf(points);
    if (shown[0] > shown[2]) return; // none of them is a point
    QVector<int> all(results_->points.size());
    std::iota(all.begin(), all.end(), 0);
    const std::array<double, 4> network = boundsOf(all);
    const double span = std::max({1.5 * (shown[2] - shown[0]), 1.5 * (shown[3] - shown[1]),
                                  std::max(network[2] - network[0], network[3] - network[1]) / 20, 1.0});
    fitted_ = false;
    centre_ = {(shown[0] + shown[2]) / 2, (shown[1] + shown[3]) / 2};
    scale_ = std::max(std::min(width() - 2 * kMargin, height() - 2 * kMargin) / span, 1e-9);
    update();
}

void NetworkView::setSelectedPoint(int index) {
    if (index == selected_) return;
    selected_ = index;
    update();
}

QPointF NetworkView::toWidget(double east, double north) const {
    return {width() / 2.0 + (east - centre_.x()) * scale_,
            height() / 2.0 - (north - centre_.y()) * scale_};
}

int NetworkView::pointAt(const QPointF& position, double radius) const {
    if (results_ == nullptr) return -1;
    int nearest = -1;
    double best = radius * radius;
    for (int i = 0; i < results_->points.size(); ++i) {
        const ResultPoint& p = results_->points[i];
        const QPointF d = toWidget(p.enu[0], p.enu[1]) - position;
        const double distance = QPointF::dotProduct(d, d);
        if (distance <= best) {
            best = distance;
            nearest = i;
        }
    }
    return nearest;
}

QString NetworkView::pointSummary(int index) const {
    if (results_ == nullptr || index < 0 || index >= results_->points.size()) return {};
    const ResultPoint& p = results_->points[index];
    return QStringLiteral("%1%2\nX %3  Y %4  Z %5 m\nσN %6  σE %7  σH %8 mm (a posteriori)\n"
                          "sessions %9, worst test %10")
        .arg(p.name, p.rejected ? QStringLiteral("  (rejected)") : QString())
        .arg(p.xyz[0], 0, 'f', 4).arg(p.xyz[1], 0, 'f', 4).arg(p.xyz[2], 0, 'f', 4)
        .arg(millimetres(p.sigmaPost[0]), millimetres(p.sigmaPost[1]), millimetres(p.sigmaPost[2]))
        .arg(sessionsText(p))
        .arg(std::isfinite(p.worstTestPost) ? QString::number(p.worstTestPost, 'f', 2)
                                            : QStringLiteral("–"));
}

void NetworkView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (results_ == nullptr) return;
    const auto& points = results_->points;

    // Accepted pairs first, so that the red ones lie on top.
    for (const bool rejectedPass : {false, true}) {
        for (const ResultPair& pair : results_->pairs) {
            if (pair.rejected != rejectedPass) continue;
            QPen pen(pair.rejected ? rejectedColour() : kLineColour, pair.rejected ? 2.5 : 1.0);
            if (!pair.baseline) pen.setStyle(Qt::DashLine);
            painter.setPen(pen);
            const ResultPoint& a = points[pair.from];
            const ResultPoint& b = points[pair.to];
            painter.drawLine(toWidget(a.enu[0], a.enu[1]), toWidget(b.enu[0], b.enu[1]));
        }
    }
    // 95 % ellipses, a posteriori, exaggerated.
    painter.setBrush(Qt::NoBrush);
    for (const ResultPoint& p : points) {
        const ResultEllipse& e = p.ellipsePost;
        if (!std::isfinite(e.semiMajor) || !std::isfinite(e.semiMinor) || !std::isfinite(e.azimuth))
            continue;
        painter.save();
        painter.setPen(QPen(p.rejected ? rejectedColour() : kEllipseColour, 1.0));
        painter.translate(toWidget(p.enu[0], p.enu[1]));
        // Azimuth from north, clockwise; the widget's y axis points down.
        painter.rotate(e.azimuth - 90);
        const double a = kConfidence95 * e.semiMajor * exaggeration_ * scale_;
        const double b = kConfidence95 * e.semiMinor * exaggeration_ * scale_;
        painter.drawEllipse(QPointF(0, 0), a, b);
        painter.restore();
    }
    // Points and names.
    for (int i = 0; i < points.size(); ++i) {
        const ResultPoint& p = points[i];
        const QPointF at = toWidget(p.enu[0], p.enu[1]);
        const QColor colour = p.rejected ? rejectedColour() : kPointColour;
        if (i == selected_) {
            painter.setPen(QPen(kSelectedColour, 3));
            painter.setBrush(Qt::NoBrush);
            painter.drawEllipse(at, 9, 9);
        }
        painter.setPen(colour);
        painter.setBrush(colour);
        if (p.datumPoint)
            painter.drawRect(QRectF(at.x() - 4, at.y() - 4, 8, 8));
        else
            painter.drawEllipse(at, 3.5, 3.5);
        if (points.size() <= 300) painter.drawText(at + QPointF(6, -6), p.name);
    }
    // Scale of the ellipses.
    painter.setPen(Qt::black);
    painter.drawText(QPointF(8, height() - 8),
                     QStringLiteral("95 % ellipses ×%1").arg(exaggeration_, 0, 'g', 6));
}

void NetworkView::resizeEvent(QResizeEvent*) {
    if (fitted_) fitToWindow();
}

void NetworkView::wheelEvent(QWheelEvent* event) {
    const double factor = std::pow(1.0015, event->angleDelta().y());
    const QPointF at = event->position();
    // Keep the plane point under the pointer where it is.
    const QPointF plane(centre_.x() + (at.x() - width() / 2.0) / scale_,
                        centre_.y() - (at.y() - height() / 2.0) / scale_);
    scale_ *= factor;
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
    dragStart_ = event->position();
    dragCentre_ = centre_;
}

void NetworkView::mouseMoveEvent(QMouseEvent* event) {
    if (dragging_) {
        const QPointF d = event->position() - dragStart_;
        if (d.manhattanLength() > 3) dragged_ = true;
        if (dragged_) {
            centre_ = {dragCentre_.x() - d.x() / scale_, dragCentre_.y() + d.y() / scale_};
            fitted_ = false;
            update();
        }
        return;
    }
    const int hovered = pointAt(event->position());
    if (hovered >= 0)
        QToolTip::showText(event->globalPosition().toPoint(), pointSummary(hovered), this);
    else
        QToolTip::hideText();
}

void NetworkView::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || !dragging_) return;
    dragging_ = false;
    if (dragged_) return;
    const int clicked = pointAt(event->position());
    setSelectedPoint(clicked);
    if (clicked >= 0) QToolTip::showText(event->globalPosition().toPoint(), pointSummary(clicked), this);
    Q_EMIT pointSelected(clicked);
}

} // namespace nexalwin
