// The results window opened as a user opens it, timed: the main window's
// Show results on a computed run's report (the report file and, beside it,
// the results file read through the engine library that the program loads),
// until the window's first frame is painted, then the Network tab shown until
// its first frame is painted. Prints the two times and the process's peak
// resident memory. Figures in bench/README.md.
//
//   QT_QPA_PLATFORM=offscreen nexalwin-window-open REPORT
//
// The engine library is found as NEXALWin finds it (build/lib beside
// build/bin).
#include "MainDialog.h"
#include "PosixPlatform.h"
#include "ResultsWindow.h"
#include "textio/Elapsed.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTabWidget>

#include <cstdio>

namespace {

// Becomes true once `widget` has received a paint event and the event loop
// has come back from it.
class FirstPaint : public QObject {
public:
    explicit FirstPaint(QWidget* widget) { widget->installEventFilter(this); }
    bool painted = false;

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) painted = true;
        return false;
    }
};

double untilPainted(QWidget* widget, const QElapsedTimer& clock) {
    FirstPaint paint(widget);
    while (!paint.painted) QApplication::processEvents(QEventLoop::AllEvents, 50);
    QApplication::processEvents();
    return clock.nsecsElapsed() * 1e-9;
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    if (argc != 2) {
        std::fputs("usage: nexalwin-window-open REPORT\n", stderr);
        return 2;
    }
    nexalwin::PosixPlatform platform;
    nexalwin::MainDialog dialog(platform);
    dialog.show();
    QApplication::processEvents();
    const double before = nexal::peakResidentMegabytes();

    QElapsedTimer clock;
    clock.start();
    dialog.showResults(QString::fromLocal8Bit(argv[1]));
    nexalwin::ResultsWindow* window = dialog.resultsWindow();
    if (window == nullptr || !window->isVisible()) {
        std::fprintf(stderr, "nexalwin-window-open: no results window for %s\n", argv[1]);
        return 1;
    }
    const double opened = untilPainted(window, clock);
    double network = -1;
    if (window->hasNetwork()) {
        QTabWidget* tabs = window->tabs();
        for (int i = 0; i < tabs->count(); ++i)
            if (tabs->tabText(i) == QStringLiteral("Network")) {
                QElapsedTimer tabClock;
                tabClock.start();
                tabs->setCurrentIndex(i);
                network = untilPainted(tabs->widget(i), tabClock);
            }
    }
    std::printf("window painted %.3f s after Show results; Network tab painted %.3f s after it is chosen; "
                "peak resident %.0f MB (%.0f MB before)\n",
                opened, network, nexal::peakResidentMegabytes(), before);
    return 0;
}
