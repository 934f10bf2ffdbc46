// The run on its own thread: progress, and Cancel on a generated 2,000-point
// network (nexal-netgen), asked for from the run's own thread through the
// library's cancel callback and from the progress window's Cancel button.
#include "EngineRun.h"
#include "FrontEndApp.h"
#include "MainDialog.h"
#include "ProgressDialog.h"
#include "RecordingPlatform.h"
#include "run/nexal.h"

#include <QAbstractButton>
#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <atomic>

#include <dlfcn.h>

using nexalwin::EngineRun;

class RunTest : public QObject {
    Q_OBJECT

private:
    QTemporaryDir network; // the generated input set, made once
    QTemporaryDir settings;
    QString startDirectory;
    void* library = nullptr;

private Q_SLOTS:
    void initTestCase() {
        nexalwin::initResources();
        startDirectory = QDir::currentPath();
        if (QString(NEXALWIN_NETGEN).isEmpty()) QSKIP("nexal-netgen is not built (NEXAL_BUILD_BENCH=OFF)");
        QProcess generator;
        generator.start(QStringLiteral(NEXALWIN_NETGEN),
                        {"--out", network.path(), "--points", "2000", "--sessions", "400",
                         "--seed", "1"});
        QVERIFY(generator.waitForFinished(60000));
        QCOMPARE(generator.exitCode(), 0);
        QVERIFY(QFile::exists(network.filePath("NET.EIN")));
        RecordingPlatform platform;
        library = platform.loadLibrary(QStringLiteral("libnexal.so"));
        QVERIFY(library != nullptr);
    }
    void cleanup() { QDir::setCurrent(startDirectory); }

    void progressText_data() {
        QTest::addColumn<QString>("phase");
        QTest::addColumn<qlonglong>("done");
        QTest::addColumn<qlonglong>("total");
        QTest::addColumn<QString>("text");
        QTest::newRow("phase starts") << "sessions" << -1LL << -1LL << "sessions";
        QTest::newRow("count") << "sessions" << 12LL << 400LL << "sessions: 12 of 400";
        QTest::newRow("no total") << "solve" << 0LL << 0LL << "solve";
    }
    void progressText() {
        QFETCH(QString, phase);
        QFETCH(qlonglong, done);
        QFETCH(qlonglong, total);
        QFETCH(QString, text);
        QCOMPARE(nexalwin::ProgressDialog::progressText(phase, done, total), text);
    }

    // Cancel asked for from the progress callback (the run's thread) ends the
    // run within a second as a stop with "cancelled"; the report keeps what
    // was written up to then.
    void cancelFromTheRunsThread() {
        QDir::setCurrent(network.path());
        const QString report = network.filePath("CANCEL.AUS");
        nexalwin::EngineEntries entries;
        entries.run = dlsym(library, "NEXALRun");
        QVERIFY(entries.run != nullptr);
        EngineRun run(entries, (network.filePath("NET.EIN") + "," + report + ",").toLocal8Bit());
        QVERIFY(run.cancellable());

        QElapsedTimer clock;
        std::atomic<qint64> askedAt{-1};
        std::atomic<qint64> endedAt{-1};
        std::atomic<int> callbacks{0};
        connect(&run, &EngineRun::progressed, this,
                [&](const QString&, qlonglong done, qlonglong) {
                    ++callbacks;
                    if (done >= 1 && askedAt.load() < 0) {
                        askedAt = clock.elapsed();
                        run.requestCancel();
                    }
                }, Qt::DirectConnection);
        connect(&run, &EngineRun::finished, this, [&] { endedAt = clock.elapsed(); },
                Qt::DirectConnection);
        QSignalSpy finished(&run, &EngineRun::finished);
        clock.start();
        run.start();
        QVERIFY(finished.wait(120000));

        QVERIFY2(askedAt.load() >= 0, "no progress count arrived");
        qInfo("cancel asked at %lld ms, run ended %lld ms later", askedAt.load(),
              endedAt.load() - askedAt.load());
        QVERIFY2(endedAt.load() - askedAt.load() < 1000,
                 qPrintable(QString("stopped %1 ms after the cancel").arg(endedAt - askedAt)));
        QCOMPARE(run.outcome().status, NEXAL_STOPPED);
        QCOMPARE(run.outcome().message, QString("cancelled"));
        QVERIFY(QFileInfo(report).size() > 0);
    }

    // The Cancel button of the progress window: Compute returns with the
    // message "cancelled" and the wait cursor gone; pressed once the report
    // has begun, the partial report stays.
    void cancelButton_data() {
        QTest::addColumn<bool>("afterReportBegun");
        QTest::newRow("once the report has begun") << true;
        // Possibly before the report holds anything: still "cancelled", not
        // the message of an empty report.
        QTest::newRow("at once") << false;
    }
    void cancelButton() {
        QFETCH(bool, afterReportBegun);
        RecordingPlatform platform(RecordingPlatform::programLibraryFolders());
        platform.settings = settings.path();
        nexalwin::MainDialog dialog(platform);
        dialog.findChild<QLineEdit*>(QStringLiteral("1005"))->setText(network.filePath("NET.EIN"));
        dialog.findChild<QLineEdit*>(QStringLiteral("1006"))->setText(network.filePath("BUTTON.AUS"));
        QTimer press;
        bool pressed = false;
        connect(&press, &QTimer::timeout, this, [&] {
            auto* progress = qobject_cast<QDialog*>(QApplication::activeModalWidget());
            if (pressed || progress == nullptr || progress->objectName() != "progress") return;
            if (afterReportBegun && QFileInfo(network.filePath("BUTTON.AUS")).size() == 0) return;
            progress->findChild<QAbstractButton*>(QStringLiteral("cancel"))->click();
            pressed = true;
        });
        press.start(50);
        dialog.findChild<QAbstractButton*>(QStringLiteral("1010"))->click();
        QVERIFY(pressed);
        QCOMPARE(platform.messages, QStringList{"cancelled"});
        QCOMPARE(platform.waitDepth, 0);
        if (afterReportBegun) QVERIFY(QFileInfo(network.filePath("BUTTON.AUS")).size() > 0);
    }
};

QTEST_MAIN(RunTest)
#include "run_test.moc"
