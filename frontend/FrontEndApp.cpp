#include "FrontEndApp.h"

#include "MainDialog.h"

#include <QApplication>
#include <QPixmap>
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

void scheduleScreenshot(MainDialog& mainDialog, const QString& file, const QString& which) {
    // Open the dialog once the main window is up, then grab whatever window
    // is in front after it has had time to paint.
    if (which == QStringLiteral("options"))
        QTimer::singleShot(200, &mainDialog, [&mainDialog] { mainDialog.onOptions(); });
    else if (which == QStringLiteral("about"))
        QTimer::singleShot(200, &mainDialog, [&mainDialog] { mainDialog.onAbout(); });
    QTimer::singleShot(1000, qApp, [file] {
        QWidget* front = QApplication::activeModalWidget();
        if (front == nullptr || !front->grab().save(file, "PNG"))
            std::fprintf(stderr, "NEXALWin: no picture written to %s\n", qPrintable(file));
        // Ends the nested loop of a dialog opened above and the main one.
        QApplication::exit(0);
    });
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
