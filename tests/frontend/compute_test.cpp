// Compute: the argument text, the working directory, loading the computation
// library, and the message that judges the run. The runs use the real
// build/lib/libnexal.so on a three-point network of two absolute sessions
// (data/NET.EIN), on a copy whose second session has type 3 (data/STOP.EIN)
// and on one that names a coordinate file that is not there
// (data/NOFILE.EIN), each run in a fresh copy of data/.
#include "ArgumentText.h"
#include "FrontEndApp.h"
#include "MainDialog.h"
#include "RecordingPlatform.h"

#include <QAbstractButton>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QtTest>

#include <dlfcn.h>

using nexalwin::ArgumentText;
using nexalwin::MainDialog;

namespace {

QString dataCopy(const QTemporaryDir& dir) {
    const QDir data(QStringLiteral(NEXALWIN_TEST_DATA));
    for (const QString& name : data.entryList(QDir::Files))
        QFile::copy(data.filePath(name), dir.filePath(name));
    return dir.path();
}

// Types the paths into the main window and presses Compute.
void compute(MainDialog& dialog, const QString& input, const QString& output) {
    dialog.findChild<QLineEdit*>(QStringLiteral("1005"))->setText(input);
    dialog.findChild<QLineEdit*>(QStringLiteral("1006"))->setText(output);
    dialog.findChild<QAbstractButton*>(QStringLiteral("1010"))->click();
}

} // namespace

class ComputeTest : public QObject {
    Q_OBJECT

private:
    QString startDirectory;
    QTemporaryDir settings;

    RecordingPlatform* makePlatform(QStringList libraryFolders) {
        auto* platform = new RecordingPlatform(std::move(libraryFolders));
        platform->settings = settings.path();
        return platform;
    }

private Q_SLOTS:
    void initTestCase() {
        nexalwin::initResources();
        startDirectory = QDir::currentPath();
    }
    void cleanup() { QDir::setCurrent(startDirectory); }

    void argumentText_data() {
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("output");
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<int>("problem");
        QTest::addColumn<QString>("offending");
        const auto none = int(ArgumentText::Problem::None);
        const auto comma = int(ArgumentText::Problem::Comma);
        const auto tooLong = int(ArgumentText::Problem::TooLong);
        const QString longest(400, QLatin1Char('p'));
        QTest::newRow("two paths") << "/n/A.EIN" << "/n/A.AUS" << QByteArray("/n/A.EIN,/n/A.AUS,") << none << "";
        QTest::newRow("blanks kept, nothing quoted")
            << "/my net/A B.EIN" << "A B.AUS" << QByteArray("/my net/A B.EIN,A B.AUS,") << none << "";
        QTest::newRow("empty fields") << "" << "" << QByteArray(",,") << none << "";
        QTest::newRow("400 characters fit") << longest << longest
                                            << QByteArray(400, 'p') + ',' + QByteArray(400, 'p') + ','
                                            << none << "";
        QTest::newRow("401 characters") << longest + "q" << "A.AUS" << QByteArray() << tooLong << longest + "q";
        // 200 umlauts are 400 bytes in UTF-8: the byte count is what the
        // library's path field holds.
        QTest::newRow("umlauts count as two bytes") << "A.EIN" << QString(201, QChar(0xE4)) << QByteArray()
                                                    << tooLong << QString(201, QChar(0xE4));
        QTest::newRow("comma in the control path") << "/n/A,1.EIN" << "/n/A.AUS" << QByteArray() << comma
                                                   << "/n/A,1.EIN";
        QTest::newRow("comma in the report path") << "/n/A.EIN" << "A,1.AUS" << QByteArray() << comma << "A,1.AUS";
    }
    void argumentText() {
        QFETCH(QString, input);
        QFETCH(QString, output);
        QFETCH(QByteArray, text);
        QFETCH(int, problem);
        QFETCH(QString, offending);
        const ArgumentText argument = nexalwin::buildArgumentText(input, output);
        QCOMPARE(int(argument.problem), problem);
        QCOMPARE(argument.offendingPath, offending);
        if (argument.problem == ArgumentText::Problem::None) QCOMPARE(argument.text, text);
    }

    void controlFileFolder_data() {
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("folder");
        QTest::newRow("absolute") << "/home/u/netz/A.EIN" << "/home/u/netz";
        QTest::newRow("relative with folder") << "netz/A.EIN" << "netz";
        QTest::newRow("no folder") << "A.EIN" << "";
        QTest::newRow("empty") << "" << "";
        QTest::newRow("root folder") << "/A.EIN" << "/";
        QTest::newRow("backslash is a name character here") << "C:\\NETZ\\A.EIN" << "";
    }
    void controlFileFolder() {
        QFETCH(QString, input);
        QFETCH(QString, folder);
        QCOMPARE(nexalwin::controlFileFolder(input), folder);
    }

    // A failed load or look-up leaves everything as it was. These run before
    // any test loads the real library: a library that defines unique
    // symbols (as libstdc++'s to_chars tables are) stays resident after
    // dlclose, and the loader would then find it by its name.
    void libraryFailures_data() {
        QTest::addColumn<QString>("libraryFolder");
        QTest::addColumn<QString>("message");
        QTest::newRow("library missing") << "" << "Error! File libnexal.so can not be loaded!";
        QTest::newRow("entry missing") << NEXALWIN_NOENTRY_FOLDER << "Error accessing NEXAL.dll!";
    }
    void libraryFailures() {
        QFETCH(QString, libraryFolder);
        QFETCH(QString, message);
        QVERIFY(dlopen("libnexal.so", RTLD_NOW | RTLD_NOLOAD) == nullptr);
        QTemporaryDir empty;
        QTemporaryDir dir;
        const QString folder = dataCopy(dir);
        std::unique_ptr<RecordingPlatform> platform(
            makePlatform({libraryFolder.isEmpty() ? empty.path() : libraryFolder}));
        MainDialog dialog(*platform);
        compute(dialog, folder + "/NET.EIN", folder + "/NET.AUS");
        QCOMPARE(platform->messages, QStringList{message});
        QCOMPARE(QDir::currentPath(), startDirectory);
        QVERIFY(!QFile::exists(folder + "/NET.AUS"));
    }

    // The message for each way a run can end, with the real library.
    void judgesTheRun_data() {
        QTest::addColumn<QString>("control");
        QTest::addColumn<QString>("report");
        QTest::addColumn<QString>("message");
        QTest::addColumn<qint64>("reportLength"); // -1: no report, 1: some report
        QTest::newRow("completed") << "NET.EIN" << "NET.AUS" << "Computation completed." << qint64(1);
        // The second session's type is 3: the run stops after the session's
        // echo, with part of the report written.
        QTest::newRow("stop") << "STOP.EIN" << "STOP.AUS" << "FALSCHER SESSIONTYP" << qint64(1);
        // An empty control file fails in the pre-scan, before anything is
        // written to the report.
        QTest::newRow("empty report") << "EMPTY.EIN" << "EMPTY.AUS" << "An error occured during computation."
                                      << qint64(0);
        QTest::newRow("missing report") << "NET.EIN" << "nofolder/NET.AUS" << "Error accessing output-file."
                                        << qint64(-1);
    }
    void judgesTheRun() {
        QFETCH(QString, control);
        QFETCH(QString, report);
        QFETCH(QString, message);
        QFETCH(qint64, reportLength);
        QTemporaryDir dir;
        const QString folder = dataCopy(dir);
        std::unique_ptr<RecordingPlatform> platform(
            makePlatform(RecordingPlatform::programLibraryFolders()));
        MainDialog dialog(*platform);
        compute(dialog, folder + "/" + control, folder + "/" + report);

        QCOMPARE(platform->messages, QStringList{message});
        QFileInfo written(folder + "/" + report);
        QCOMPARE(written.exists(), reportLength >= 0);
        if (reportLength == 0) QCOMPARE(written.size(), 0);
        if (reportLength > 0) QVERIFY(written.size() > 0);
        QCOMPARE(QDir::currentPath(), folder);
        QCOMPARE(platform->waitsBegun, 1);
        QCOMPARE(platform->waitDepth, 0);
    }

    // A control file that does not exist is named with the system's reason
    // before the library is loaded; no report is created.
    void missingControlFile() {
        QTemporaryDir dir;
        const QString folder = dataCopy(dir);
        std::unique_ptr<RecordingPlatform> platform(
            makePlatform(RecordingPlatform::programLibraryFolders()));
        MainDialog dialog(*platform);
        compute(dialog, folder + "/NONE.EIN", folder + "/NONE.AUS");
        QCOMPARE(platform->messages,
                 QStringList{folder + "/NONE.EIN: cannot be opened: No such file or directory"});
        QVERIFY(!QFile::exists(folder + "/NONE.AUS"));
        QCOMPARE(platform->waitsBegun, 0);
    }

    // An input failure after part of the report was written is shown with
    // the library's own text, which names the file.
    void inputFailureShown() {
        QTemporaryDir dir;
        const QString folder = dataCopy(dir);
        std::unique_ptr<RecordingPlatform> platform(
            makePlatform(RecordingPlatform::programLibraryFolders()));
        MainDialog dialog(*platform);
        compute(dialog, folder + "/NOFILE.EIN", folder + "/NOFILE.AUS"); // names S09.KOO
        QVERIFY(QFileInfo(folder + "/NOFILE.AUS").size() > 0);
        QCOMPARE(platform->messages.size(), 1);
        QVERIFY2(platform->messages[0].contains("S09.KOO"), qPrintable(platform->messages[0]));
    }

    // Paths the library would split or cut are refused before anything is
    // loaded or changed.
    void refusedPaths() {
        QTemporaryDir dir;
        const QString folder = dataCopy(dir);
        std::unique_ptr<RecordingPlatform> platform(
            makePlatform(RecordingPlatform::programLibraryFolders()));
        MainDialog dialog(*platform);
        compute(dialog, folder + "/NET.EIN", folder + "/A,B.AUS");
        compute(dialog, folder + "/NET.EIN", folder + "/" + QString(400, QLatin1Char('r')));
        QCOMPARE(platform->messages,
                 (QStringList{"Error! File name " + folder + "/A,B.AUS contains a comma!",
                              "Error! File name " + folder + "/" + QString(400, QLatin1Char('r')) +
                                  " is longer than 400 characters!"}));
        QCOMPARE(QDir::currentPath(), startDirectory);
        QCOMPARE(platform->waitsBegun, 0);
        QVERIFY(!QFile::exists(folder + "/A"));
    }

    // Each Compute moves to its control file's folder and stays there; a
    // control path without a folder leaves the directory as it is, and
    // relative paths then resolve against it.
    void workingDirectory() {
        QTemporaryDir first, second;
        const QString firstFolder = dataCopy(first);
        const QString secondFolder = dataCopy(second);
        std::unique_ptr<RecordingPlatform> platform(
            makePlatform(RecordingPlatform::programLibraryFolders()));
        MainDialog dialog(*platform);

        compute(dialog, firstFolder + "/NET.EIN", "REL.AUS");
        QCOMPARE(QDir::currentPath(), firstFolder);
        QVERIFY(QFileInfo(firstFolder + "/REL.AUS").size() > 0); // relative to the new directory

        compute(dialog, secondFolder + "/NET.EIN", "REL.AUS");
        QCOMPARE(QDir::currentPath(), secondFolder);
        QVERIFY(QFileInfo(secondFolder + "/REL.AUS").size() > 0);

        compute(dialog, "NET.EIN", "AGAIN.AUS");
        QCOMPARE(QDir::currentPath(), secondFolder);
        QVERIFY(QFileInfo(secondFolder + "/AGAIN.AUS").size() > 0);
        QCOMPARE(platform->messages, QStringList(3, "Computation completed."));
    }

    // Run settings the library refuses are told with its message, which
    // names the option and the value; a refused option leaves no report. A
    // session larger than the capacity stops the run, the message saying
    // how to raise it; settings PROJ accepts complete the run.
    void runSettingsJudged_data() {
        QTest::addColumn<QByteArray>("settings");
        QTest::addColumn<QString>("message");
        QTest::addColumn<bool>("report");
        QTest::newRow("unknown CRS") << QByteArray("Crs=EPSG:9999999\n")
                                     << "--crs EPSG:9999999: PROJ knows no CRS of this name" << false;
        QTest::newRow("dynamic frame without epoch")
            << QByteArray("Frame=ITRF2014\nCrs=EPSG:25832\n")
            << "--frame ITRF2014: ITRF2014 is a dynamic frame; give the epoch of the coordinates "
               "with --epoch YEAR"
            << false;
        QTest::newRow("capacity above the limit")
            << QByteArray("MaxSessionPoints=20000\n")
            << "the maximum number of points per session is 20000; it must lie in 1..10000" << false;
        QTest::newRow("session larger than the capacity")
            << QByteArray("MaxSessionPoints=2\n")
            << QString::fromUtf8("ANZAHL DER PUNKTE PRO SESSION ERHÖHEN\nsession 1 has 3 points, the "
                                 "session storage holds 2; raise it with --max-session-points N "
                                 "(at most 10000)")
            << true;
        QTest::newRow("epoch edited by hand") << QByteArray("Epoch=2021,5\n")
                                              << "Epoch '2021,5' is not a decimal year (e.g. 2021.5)!"
                                              << false;
        QTest::newRow("frame, epoch and CRS")
            << QByteArray("Frame=ITRF2014\nEpoch=2021.5\nCrs=EPSG:25832+5773\nCrsFrame=ETRF2000\n")
            << "Computation completed." << true;
    }
    void runSettingsJudged() {
        QFETCH(QByteArray, settings);
        QFETCH(QString, message);
        QFETCH(bool, report);
        QTemporaryDir dir;
        const QString folder = dataCopy(dir);
        std::unique_ptr<RecordingPlatform> platform(
            makePlatform(RecordingPlatform::programLibraryFolders()));
        writeText(platform->settings + "/NEXAL.ini", "[SETTINGS]\n" + settings);
        MainDialog dialog(*platform);
        compute(dialog, folder + "/NET.EIN", folder + "/NET.AUS");
        QCOMPARE(platform->messages, QStringList{message});
        QCOMPARE(QFile::exists(folder + "/NET.AUS"), report);
    }

    // A library with only the plain entry is called with the argument text
    // and its length, and judged by the report alone.
    void plainEntry() {
        QTemporaryDir dir;
        const QString folder = dataCopy(dir);
        std::unique_ptr<RecordingPlatform> platform(makePlatform({NEXALWIN_PLAINENTRY_FOLDER}));
        MainDialog dialog(*platform);
        compute(dialog, folder + "/NET.EIN", folder + "/PLAIN.AUS");
        QCOMPARE(platform->messages, QStringList{"Computation completed."});
        QCOMPARE(readText(folder + "/PLAIN.AUS"), folder + "/NET.EIN," + folder + "/PLAIN.AUS,");
    }

    // The run settings of NEXAL.ini reach the library's run request; without
    // the keys the request holds what it held before they existed.
    void requestCarriesRunSettings_data() {
        QTest::addColumn<QByteArray>("settings");
        QTest::addColumn<QString>("request");
        QTest::newRow("no keys") << QByteArray("[SETTINGS]\nEditor=vi\n")
                                 << "frame=\nepoch=0\ncrs=\ncrsFrame=\nmaxSessionPoints=0\n"
                                    "varianceComponents=(null)\n";
        QTest::newRow("all keys")
            << QByteArray("[SETTINGS]\nFrame=ITRF2020\nEpoch=2021.25\nCrs=EPSG:25832+5773\n"
                          "CrsFrame=ETRF2000\nMaxSessionPoints=300\nVarianceComponents=type\n")
            << "frame=ITRF2020\nepoch=2021.25\ncrs=EPSG:25832+5773\ncrsFrame=ETRF2000\n"
               "maxSessionPoints=300\nvarianceComponents=type\n";
    }
    void requestCarriesRunSettings() {
        QFETCH(QByteArray, settings);
        QFETCH(QString, request);
        QTemporaryDir dir;
        const QString folder = dataCopy(dir);
        std::unique_ptr<RecordingPlatform> platform(makePlatform({NEXALWIN_REQUESTENTRY_FOLDER}));
        writeText(platform->settings + "/NEXAL.ini", settings);
        MainDialog dialog(*platform);
        compute(dialog, folder + "/NET.EIN", folder + "/REQUEST.AUS");
        QCOMPARE(platform->messages, QStringList{"Computation completed."});
        QCOMPARE(readText(folder + "/REQUEST.AUS"), request);
    }
};

QTEST_MAIN(ComputeTest)
#include "compute_test.moc"
