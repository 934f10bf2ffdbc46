// Frame times of the results window's network view on a generated network
// (bench/README.md): the points on a jittered square grid 150 km across,
// each joined to its east, north and north-east neighbour (three pairs a
// point, as the baselines of small sessions give), one point in a thousand
// and one pair in two thousand rejected, ellipses of a few millimetres.
// The view is drawn offscreen into a QImage of 1200 x 800 pixels while it
// pans to and fro 15 pixels a frame (450 pixels each way), at the whole extent and at closer
// scales; wall and processor time (this thread's) per frame.
//
//   QT_QPA_PLATFORM=offscreen nexalwin-view-frames [points] [frames] [folder]
//   QT_QPA_PLATFORM=offscreen nexalwin-view-frames --results LIBRARY FILE [frames] [folder]
// The second form draws a run's network instead, its results file read
// through the library's NEXALReadResults as the window reads it.
// With a folder, the first frame of each scale is saved there as
// view-x<zoom>-e<exaggeration>.png.
#include "NetworkView.h"
#include "ResultsWindow.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <optional>
#include <random>
#include <time.h>
#include <vector>

namespace {

// This thread's processor time (s): the frame's own cost, whatever else the
// machine runs.
double threadSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + 1e-9 * double(t.tv_nsec);
}

nexalwin::NetworkResults generatedNetwork(int count) {
    nexalwin::NetworkResults net;
    const int side = int(std::ceil(std::sqrt(double(count))));
    const double spacing = 150000.0 / side;
    std::mt19937 random(79);
    std::uniform_real_distribution<double> jitter(-0.3 * spacing, 0.3 * spacing);
    std::uniform_real_distribution<double> sigma(0.002, 0.008);
    net.points.reserve(count);
    for (int k = 0; k < count; ++k) {
        nexalwin::ResultPoint p;
        p.name = QStringLiteral("P%1").arg(k + 1, 6, 10, QLatin1Char('0'));
        p.enu = {(k % side) * spacing + jitter(random), (k / side) * spacing + jitter(random), 0};
        p.datumPoint = k % 50 == 0;
        p.ellipsePost = {sigma(random), 0.6 * sigma(random), double(k % 180)};
        p.rejected = k % 1000 == 500;
        net.points << p;
    }
    for (int k = 0; k < count; ++k) {
        const int column = k % side;
        for (const int neighbour : {k + 1, k + side, k + side + 1}) {
            if (neighbour >= count || (neighbour != k + side && column == side - 1)) continue;
            nexalwin::ResultPair pair;
            pair.from = k;
            pair.to = neighbour;
            pair.baseline = true;
            pair.rejected = net.pairs.size() % 2000 == 1000;
            net.pairs << pair;
        }
    }
    return net;
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const bool fromRun = argc > 3 && std::strcmp(argv[1], "--results") == 0;
    const int first = fromRun ? 4 : 2;  // the argument after the network's
    const int frames = std::max(1, argc > first ? std::atoi(argv[first]) : 60);
    const QString folder = argc > first + 1 ? QString::fromLocal8Bit(argv[first + 1]) : QString();
    const QSize size(1200, 800);

    nexalwin::NetworkResults net;
    if (fromRun) {
        void* library = dlopen(argv[2], RTLD_NOW);
        const auto read =
            library != nullptr
                ? reinterpret_cast<nexalwin::ReadResultsEntry>(dlsym(library, "NEXALReadResults"))
                : nullptr;
        QString error;
        std::optional<nexalwin::NetworkResults> results;
        if (read != nullptr)
            results = nexalwin::readNetworkResults(read, QString::fromLocal8Bit(argv[3]), &error);
        if (!results) {
            std::fprintf(
                stderr, "nexalwin-view-frames: %s\n",
                read == nullptr ? "the library has no NEXALReadResults" : qPrintable(error));
            return 2;
        }
        net = std::move(*results);
    } else {
        net = generatedNetwork(argc > 1 ? std::atoi(argv[1]) : 100000);
    }
    nexalwin::NetworkView view;
    view.resize(size);
    QElapsedTimer timer;
    timer.start();
    view.setResults(&net);
    const double indexMs = timer.nsecsElapsed() / 1e6;
    // The window's factor, and one twenty times smaller that keeps the
    // ellipses within the spacing of the points when zoomed in.
    const double automatic = nexalwin::ellipseExaggeration(net);
    std::printf("%d points, %d pairs; index built in %.1f ms\n", int(net.points.size()),
                int(net.pairs.size()), indexMs);
    std::printf("%-6s %9s %9s %9s %11s %9s %9s %11s %9s %6s\n", "zoom", "ellipses", "in sight",
                "drawn as", "wall median", "p95", "max", "cpu median", "p95", "names");

    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    const QPointF centre = view.centre();
    const double fitted = view.pixelsPerMetre();
    const struct {
        double zoom, exaggeration;
    } scenarios[] = {{1, automatic},  {3, automatic},       {6, automatic},      {12, automatic},
                     {24, automatic}, {12, automatic / 20}, {24, automatic / 20}};
    for (const auto& [zoom, exaggeration] : scenarios) {
        view.setExaggeration(exaggeration);
        std::vector<double> times, cpu;
        nexalwin::NetworkView::Frame last;
        for (int f = 0; f < frames; ++f) {
            const double scale = fitted * zoom;
            // To and fro: 15 pixels a frame, thirty frames each way.
            const int step = f % 60 < 30 ? f % 60 : 60 - f % 60;
            view.setView(centre + QPointF(15.0 * step / scale, -7.0 * step / scale), scale);
            timer.restart();
            const double cpuStart = threadSeconds();
            QPainter painter(&image);
            view.paintMap(painter, size);
            painter.end();
            times.push_back(timer.nsecsElapsed() / 1e6);
            cpu.push_back(1e3 * (threadSeconds() - cpuStart));
            if (f == 0 && !folder.isEmpty())
                image.save(
                    QStringLiteral("%1/view-x%2-e%3.png").arg(folder).arg(zoom).arg(exaggeration));
            last = view.lastFrame();
        }
        std::sort(times.begin(), times.end());
        std::sort(cpu.begin(), cpu.end());
        const auto at = [](const std::vector<double>& v, double q) {
            return v[std::min(v.size() - 1, std::size_t(q * v.size()))];
        };
        std::printf("%-6s %9.0f %9d %9s %8.1f ms %6.1f ms %6.1f ms %8.1f ms %6.1f ms %6d\n",
                    QStringLiteral("x%1").arg(zoom).toUtf8().constData(), exaggeration,
                    last.pointsInSight,
                    last.density    ? "density"
                    : last.ellipses ? "ellipses"
                                    : "symbols",
                    at(times, 0.5), at(times, 0.95), times.back(), at(cpu, 0.5), at(cpu, 0.95),
                    last.labels);
    }
    return 0;
}
