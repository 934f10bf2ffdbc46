// The network view on generated networks: what it draws as the zoom
// changes (densities, symbols, ellipses, names), rejected points and pairs
// always visible on top, hit tests through the spatial index against a
// search of every point, the map grid of results with a CRS, and the ellipse
// exaggeration chosen by the plot's rule.
#include "NetworkView.h"
#include "ResultsWindow.h"

#include <QImage>
#include <QPainter>
#include <QtTest>

#include <cmath>
#include <limits>
#include <random>

using nexalwin::NetworkResults;
using nexalwin::NetworkView;
using nexalwin::ResultPair;
using nexalwin::ResultPoint;

namespace {

// `side` x `side` points `spacing` metres apart, jittered, each joined to its
// east and north neighbours; the points `rejected` and the pair between the
// first two rejected points rejected.
NetworkResults gridNetwork(int side, double spacing, const QVector<int>& rejected = {}) {
    NetworkResults net;
    std::mt19937 random(27);
    std::uniform_real_distribution<double> jitter(-0.25 * spacing, 0.25 * spacing);
    for (int k = 0; k < side * side; ++k) {
        ResultPoint p;
        p.name = QStringLiteral("P%1").arg(k);
        p.enu = {(k % side) * spacing + jitter(random), (k / side) * spacing + jitter(random), 0};
        p.ellipsePost = {0.004, 0.002, 30};
        p.rejected = rejected.contains(k);
        net.points << p;
    }
    for (int k = 0; k < side * side; ++k)
        for (const int next :
             {k % side + 1 < side ? k + 1 : -1, k + side < side * side ? k + side : -1})
            if (next >= 0) net.pairs << ResultPair{k, next, true, spacing, 1, 1, false};
    if (rejected.size() >= 2)
        net.pairs << ResultPair{rejected[0], rejected[1], true, 0, 20, 15, true};
    return net;
}

bool isRed(const QColor& c) { return c.red() > 180 && c.green() < 80 && c.blue() < 80; }

// The view drawn offscreen at its size.
QImage drawn(NetworkView& view) {
    QImage image(view.size(), QImage::Format_RGB32);
    QPainter painter(&image);
    view.paintMap(painter, view.size());
    return image;
}

// The rule pointAt promises, by looking at every point: within the radius,
// a rejected point before an accepted one, then the nearest, then the first.
int pointAtBySearch(const NetworkView& view, const NetworkResults& net, QPointF at, double radius) {
    int found = -1;
    double best = std::numeric_limits<double>::max();
    for (int k = 0; k < net.points.size(); ++k) {
        const QPointF d = view.toWidget(net.points[k].enu[0], net.points[k].enu[1]) - at;
        const double distance = QPointF::dotProduct(d, d);
        if (distance > radius * radius) continue;
        const bool better = found < 0 || (net.points[k].rejected != net.points[found].rejected
                                              ? net.points[k].rejected
                                              : distance < best);
        if (better) {
            found = k;
            best = distance;
        }
    }
    return found;
}

}  // namespace

class NetworkViewTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // At the whole extent of 22,500 points the view draws densities, the
    // rejected points and the rejected pair red on top, and the picture
    // follows a pan; zoomed in, symbols, then ellipses and names.
    void detailFollowsTheZoom() {
        const QVector<int> rejected{7000, 7001, 15000};
        const NetworkResults net = gridNetwork(150, 100, rejected);
        NetworkView view;
        view.resize(600, 400);
        view.setResults(&net);
        const QImage overview = drawn(view);
        QVERIFY(view.lastFrame().density);
        QCOMPARE(view.lastFrame().labels, 0);
        for (const int k : rejected) {
            const QPoint at = view.toWidget(net.points[k].enu[0], net.points[k].enu[1]).toPoint();
            QVERIFY2(isRed(overview.pixelColor(at)), qPrintable(overview.pixelColor(at).name()));
        }
        // An accepted point is drawn, not red.
        const QColor accepted = overview.pixelColor(
            view.toWidget(net.points[3].enu[0], net.points[3].enu[1]).toPoint());
        QVERIFY2(accepted != QColor(Qt::white) && !isRed(accepted), qPrintable(accepted.name()));

        // Panned 30 pixels within the picture's margin: the picture moves
        // with the view (the north-west corner point with it, its old place
        // now left of the network).
        const ResultPoint& corner = net.points[150 * 149];
        const QPointF before = view.toWidget(corner.enu[0], corner.enu[1]);
        view.setView(view.centre() - QPointF(30 / view.pixelsPerMetre(), 0), view.pixelsPerMetre());
        const QImage panned = drawn(view);
        const QPointF after = view.toWidget(corner.enu[0], corner.enu[1]);
        QVERIFY(std::abs(after.x() - before.x() - 30) < 1e-6);
        QVERIFY(panned.pixelColor(after.toPoint()) != QColor(Qt::white));
        QCOMPARE(panned.pixelColor(before.toPoint()), QColor(Qt::white));
        for (const int k : rejected) {
            const QPoint at = view.toWidget(net.points[k].enu[0], net.points[k].enu[1]).toPoint();
            QVERIFY(isRed(panned.pixelColor(at)));
        }
        view.fitToWindow();

        const struct {
            double zoom;
            bool density, ellipses, labels;
        } rows[] = {{3, true, false, false},
                    {4.5, false, false, false},
                    {6, false, true, false},
                    {10, false, true, true}};
        const QPointF centre = view.centre();
        const double fitted = view.pixelsPerMetre();
        for (const auto& row : rows) {
            view.setView(centre, fitted * row.zoom);
            const QImage image = drawn(view);
            const NetworkView::Frame& frame = view.lastFrame();
            QVERIFY2(
                frame.density == row.density && frame.ellipses == row.ellipses &&
                    (frame.labels > 0) == row.labels,
                qPrintable(
                    QStringLiteral("x%1: %2 in sight").arg(row.zoom).arg(frame.pointsInSight)));
            QVERIFY(frame.pointsInSight < net.points.size());
        }
        // The rejected pair, zoomed to: red at its midpoint.
        view.zoomToPoints({7000, 7001});
        const QImage close = drawn(view);
        const QPointF mid = (view.toWidget(net.points[7000].enu[0], net.points[7000].enu[1]) +
                             view.toWidget(net.points[7001].enu[0], net.points[7001].enu[1])) /
                            2;
        QVERIFY(isRed(close.pixelColor(mid.toPoint())));
    }

    // pointAt through the index finds what a search of every point finds, at
    // the whole extent and zoomed in off the centre, near points and in
    // empty places.
    void hitTestsAgreeWithASearchOfEveryPoint() {
        QVector<int> rejected;
        for (int k = 13; k < 3600; k += 97) rejected << k;
        const NetworkResults net = gridNetwork(60, 50, rejected);
        NetworkView view;
        view.resize(500, 400);
        view.setResults(&net);
        std::mt19937 random(5);
        std::uniform_real_distribution<double> x(-20, 520), y(-20, 420);
        const QPointF centre = view.centre();
        const double fitted = view.pixelsPerMetre();
        int hits = 0, rejectedHits = 0;
        for (const double zoom : {1.0, 7.0}) {
            view.setView(centre + QPointF(400, -300), fitted * zoom);
            for (int probe = 0; probe < 400; ++probe) {
                const QPointF at(x(random), y(random));
                for (const double radius : {3.0, 8.0}) {
                    const int expected = pointAtBySearch(view, net, at, radius);
                    QCOMPARE(view.pointAt(at, radius), expected);
                    hits += expected >= 0;
                    rejectedHits += expected >= 0 && net.points[expected].rejected;
                }
            }
        }
        QVERIFY(hits > 200);
        QVERIFY(rejectedHits > 5);
        // A click on a rejected point selects it though an accepted point is
        // nearer to the pointer: the rejected one lies on top.
        view.setView(centre, fitted);
        const QPointF onRejected = view.toWidget(net.points[13].enu[0], net.points[13].enu[1]);
        const QPointF onAccepted = view.toWidget(net.points[14].enu[0], net.points[14].enu[1]);
        const QPointF between = onRejected + 0.6 * (onAccepted - onRejected);
        QVERIFY(QLineF(onRejected, onAccepted).length() < 8);
        QCOMPARE(view.pointAt(between, 8), 13);
        QCOMPARE(view.pointAt(QPointF(-200, -200)), -1);
    }

    // With a CRS and a grid position for every point the view draws on the
    // grid (here mirrored east to west against the local plane): the
    // rejected point red where its easting and northing put it, and hit
    // there; a point without a grid position puts the view back on the
    // local plane.
    void onTheGridWhenTheResultsCarryACrs() {
        NetworkResults net = gridNetwork(20, 100, {37});
        net.crs = QStringLiteral("EPSG:25832");
        net.crsName = QStringLiteral("ETRS89 / UTM zone 32N");
        for (ResultPoint& p : net.points)
            p.grid = nexalwin::ResultGridPosition{500000 - p.enu[0], 5400000 + p.enu[1], 0, {}, {}};
        NetworkView view;
        view.resize(400, 300);
        view.setResults(&net);
        QVERIFY(view.onGrid());
        const auto widget = [&view](const ResultPoint& p) {
            return view.toWidget(p.grid->easting, p.grid->northing);
        };
        QVERIFY(widget(net.points[0]).x() > widget(net.points[19]).x());
        const QPointF rejected = widget(net.points[37]);
        QVERIFY(isRed(drawn(view).pixelColor(rejected.toPoint())));
        QCOMPARE(view.pointAt(rejected), 37);
        QVERIFY(view.pointSummary(37).endsWith("m (EPSG:25832)"));

        net.points[5].grid.reset();
        view.setResults(&net);
        QVERIFY(!view.onGrid());
        QCOMPARE(view.pointAt(view.toWidget(net.points[37].enu[0], net.points[37].enu[1])), 37);
    }

    // The window's exaggeration is the plot's rule on a square map of the
    // network: the largest 95 % ellipse (2.4477 times the 1-sigma one) about
    // 4 % of the network's longer extent, rounded down to 1, 2 or 5 times a
    // power of ten, at least 1.
    void exaggerationFollowsThePlotsRule() {
        const struct {
            double east, north;  // extent (m)
            double semiMajor;    // largest 1-sigma semi-major axis (m)
            double expected;
        } rows[] = {
            {20000, 5000, 0.005, 50000},     // 0.04 * 20000 / 0.0122 = 65,370
            {3000, 8000, 0.002, 50000},      // 0.04 * 8000 / 0.0049 = 65,370
            {20000, 5000, 0.0001, 2e6},      // 3.27e6
            {1, 1, 0.5, 1},                  // below 1
            {20000, 5000, std::nan(""), 1},  // no ellipse
        };
        for (const auto& row : rows) {
            NetworkResults net;
            ResultPoint a, b;
            a.ellipsePost.semiMajor = row.semiMajor;
            b.enu = {row.east, row.north, 0};
            b.ellipsePost.semiMajor = std::isnan(row.semiMajor) ? row.semiMajor : row.semiMajor / 2;
            net.points << a << b;
            QCOMPARE(nexalwin::ellipseExaggeration(net), row.expected);
        }
    }
};

QTEST_MAIN(NetworkViewTest)
#include "networkview_test.moc"
