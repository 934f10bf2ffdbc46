#include "FrontEndApp.h"

#include "FindingsView.h"
#include "MainDialog.h"
#include "NetworkView.h"
#include "ReportView.h"
#include "ResultsWindow.h"

#include <QApplication>
#include <QPixmap>
#include <QTabWidget>
#include <QTableWidget>
#include <QTimer>

#include <cstdio>

// Q_INIT_RESOURCE must stand outside any namespace.
static void initNexalwinResources() {
    Q_INIT_RESOURCE(nexalwin);
}

namespace nexalwin {

void initResources() {
    initNexalwinResources();
}

namespace {

// The results window on a report, with the view of the tab named `tab`
// ("Findings", "Network", "Points", "Report"; "Zoomed": the Network view at
// the first rejected group of the findings) in front; false when the window
// has no such view (no results file beside the report).
bool showResultsTab(MainDialog& mainDialog, const QString& report, const QString& tab) {
    mainDialog.showResults(report);
    ResultsWindow* window = mainDialog.resultsWindow();
    if (window == nullptr || !window->isVisible()) return false;
    window->resize(1000, 700);
    const bool zoomed = tab == QStringLiteral("Zoomed");
    const QString shown = zoomed ? QStringLiteral("Network") : tab;
    for (int i = 0; i < window->tabs()->count(); ++i)
        if (window->tabs()->tabText(i) == shown) {
            window->tabs()->setCurrentIndex(i);
            if (tab == QStringLiteral("Report") && !window->reportView()->sections().isEmpty())
                window->reportView()->jumpToSection(0);
            if (shown == QStringLiteral("Network")) window->networkView()->fitToWindow();
            if (zoomed) {
                QTableWidget* groups = window->findingsView()->rejectedGroups();
                if (groups->rowCount() == 0) return false;
                // Chosen once the view has its size: the zoom is made for it.
                QTimer::singleShot(300, groups, [groups] { groups->setCurrentCell(0, 0); });
            }
            return true;
        }
    return false;
}

void scheduleScreenshot(MainDialog& mainDialog, const QString& file, const QString& which) {
    // Open the dialog once the main window is up, then grab whatever window
    // is in front after it has had time to paint. "results-findings",
    // "results-network", "results-zoomed", "results-points" and
    // "results-report" show the results window on the report named by
    // NEXALWIN_SCREENSHOT_REPORT.
    const bool results = which.startsWith(QStringLiteral("results-"));
    if (which == QStringLiteral("options"))
        QTimer::singleShot(200, &mainDialog, [&mainDialog] { mainDialog.onOptions(); });
    else if (which == QStringLiteral("about"))
        QTimer::singleShot(200, &mainDialog, [&mainDialog] { mainDialog.onAbout(); });
    auto grab = [&mainDialog, file, results] {
        QWidget* front = results ? static_cast<QWidget*>(mainDialog.resultsWindow())
                                 : QApplication::activeModalWidget();
        if (results && front != nullptr && !front->isVisible()) front = nullptr;
        if (front == nullptr || !front->grab().save(file, "PNG"))
            std::fprintf(stderr, "NEXALWin: no picture written to %s\n", qPrintable(file));
        // Ends the nested loop of a dialog opened above and the main one.
        QApplication::exit(0);
    };
    if (results) {
        // The picture once the results are read (behind their progress
        // window, which takes its time on a large network) and painted.
        QTimer::singleShot(200, &mainDialog, [&mainDialog, which, grab] {
            QString tab = which.mid(8);
            tab[0] = tab[0].toUpper();
            if (!showResultsTab(mainDialog, qEnvironmentVariable("NEXALWIN_SCREENSHOT_REPORT"), tab)) {
                if (ResultsWindow* window = mainDialog.resultsWindow()) window->hide();
                std::fprintf(stderr, "NEXALWin: the results window has no %s view\n", qPrintable(tab));
            }
            QTimer::singleShot(800, qApp, grab);
        });
    } else {
        QTimer::singleShot(1000, qApp, grab);
    }
}

} // namespace

int FrontEndApp::run(Platform& platform) {
    initResources();
    QApplication::setApplicationName(QStringLiteral("NEXALWin"));
    QApplication::setApplicationVersion(QStringLiteral("1.1.4.5"));
    // The same three-dimensional look for the dialog controls on every
    // desktop.
    QApplication::setStyle(QStringLiteral("Fusion"));

    MainDialog mainDialog(platform);
    if (const QString file = qEnvironmentVariable("NEXALWIN_SCREENSHOT"); !file.isEmpty())
        scheduleScreenshot(mainDialog, file, qEnvironmentVariable("NEXALWIN_SCREENSHOT_DIALOG"));
    mainDialog.exec();
    return 0;
}

} // namespace nexalwin
