// Import SINEX from the main window's context menu: the entry sits beside
// About (the window's one action stays the only one), the chosen files go
// through the real build/lib/libnexal.so into the chosen folder, and the
// Input-File becomes the control file written; a refused file shows the
// library's message and changes nothing; a cancel does nothing at all. The
// import runs on a thread of its own behind the progress window: a step per
// file, and Cancel stops it before the next file with nothing written.
#include "FrontEndApp.h"
#include "MainDialog.h"
#include "ProgressDialog.h"
#include "RecordingPlatform.h"
#include "SinexImportTask.h"
#include "run/nexal.h"

#include <QAction>
#include <QLineEdit>
#include <QMenu>
#include <QTemporaryDir>
#include <QtTest>

using nexalwin::MainDialog;

namespace {

// File and folder dialogs answered by the test.
class SinexPlatform : public RecordingPlatform {
public:
    using RecordingPlatform::RecordingPlatform;
    // Preset answers for the two choosers: an empty optional stands for a cancelled dialog. The
    // counters record how many of each dialog were shown.
    std::optional<QStringList> files;
    std::optional<QString> folder;
    int fileDialogs = 0;
    int folderDialogs = 0;

    // Counts the call and hands back the preset answer, whatever title and filter are passed.
    std::optional<QStringList> chooseFiles(QWidget*, const QString&, const QString&) override {
        ++fileDialogs;
        return files;
    }
    std::optional<QString> chooseFolder(QWidget*, const QString&) override {
        ++folderDialogs;
        return folder;
    }
};

// Paths under the SINEX sample folder given by the NEXALWIN_SINEX_DATA build definition.
QString fixture(const QString& name) {
    return QStringLiteral(NEXALWIN_SINEX_DATA "/") + name;
}

QString inputField(MainDialog& dialog) {
    return dialog.findChild<QLineEdit*>(QStringLiteral("1005"))->text();
}

// Triggering the action named "importSinex" runs the whole import: file chooser, folder chooser,
// library call and progress window.
void importSinex(MainDialog& dialog) {
    dialog.findChild<QAction*>(QStringLiteral("importSinex"))->trigger();
}

} // namespace

class SinexImportTest : public QObject {
    Q_OBJECT

private:
    QTemporaryDir settings;

    // An empty list means the program's default library folders. A given list lets one slot load a
    // library built without the import entry.
    std::unique_ptr<SinexPlatform> makePlatform(QStringList libraryFolders = {}) {
        auto platform = std::make_unique<SinexPlatform>(
            libraryFolders.isEmpty() ? nexalwin::PosixPlatform::programLibraryFolders() : libraryFolders);
        platform->settings = settings.path();
        return platform;
    }

private Q_SLOTS:
    void initTestCase() { nexalwin::initResources(); }

    void contextMenuHoldsAboutAndImport() {
        auto platform = makePlatform();
        MainDialog dialog(*platform);
        // The returned menu is owned here and deleted by the unique_ptr.
        std::unique_ptr<QMenu> menu(dialog.buildContextMenu());
        const QList<QAction*> entries = menu->actions();
        QCOMPARE(entries.size(), 2);
        QCOMPARE(entries[0]->text(), QString("Inf&o über NEXALWin..."));
        QCOMPARE(entries[1]->text(), QString("Import SINEX\u2026"));
        // The import entry is in the context menu only. The window itself still has exactly one
        // action.
        QCOMPARE(dialog.actions().size(), 1);
    }

    // Two SINEX files go into the chosen folder. The input field becomes the written NET.EIN,
    // whose first line is "2 2", while the report field keeps what was typed. One completion
    // message is shown, and one wait cursor is begun and ended.
    void importSetsTheInputFile() {
        auto platform = makePlatform();
        QTemporaryDir out;
        platform->files = QStringList{fixture("cova_lower.snx"), fixture("constrained.snx")};
        platform->folder = out.path();
        MainDialog dialog(*platform);
        dialog.findChild<QLineEdit*>(QStringLiteral("1006"))->setText(QStringLiteral("NET.AUS"));
        importSinex(dialog);
        QCOMPARE(inputField(dialog), out.filePath(QStringLiteral("NET.EIN")));
        QCOMPARE(dialog.findChild<QLineEdit*>(QStringLiteral("1006"))->text(), QString("NET.AUS"));
        QVERIFY(QFile::exists(out.filePath(QStringLiteral("S02.KOV"))));
        QVERIFY(readText(out.filePath(QStringLiteral("NET.EIN"))).startsWith(QStringLiteral("2 2\n")));
        QCOMPARE(platform->messages.size(), 1);
        QVERIFY2(platform->messages[0].startsWith(QStringLiteral("SINEX import completed.")),
                 qPrintable(platform->messages[0]));
        QCOMPARE(platform->waitsBegun, 1);
        QCOMPARE(platform->waitDepth, 0);
    }

    void refusedFileShowsTheMessageAndChangesNothing() {
        auto platform = makePlatform();
        QTemporaryDir out;
        platform->files = QStringList{fixture("bad/not_sinex.snx")};
        platform->folder = out.path();
        MainDialog dialog(*platform);
        dialog.findChild<QLineEdit*>(QStringLiteral("1005"))->setText(QStringLiteral("OLD.EIN"));
        importSinex(dialog);
        QCOMPARE(inputField(dialog), QString("OLD.EIN"));
        QCOMPARE(platform->messages.size(), 1);
        QVERIFY2(platform->messages[0].contains(QStringLiteral("not_sinex.snx, line 1")),
                 qPrintable(platform->messages[0]));
        QVERIFY(QDir(out.path()).isEmpty());
    }

    // A cancelled file chooser never opens the folder chooser. A cancelled folder chooser stops
    // the import as well. Neither case shows a message or a wait cursor, or touches the input
    // field.
    void cancelDoesNothing() {
        auto platform = makePlatform();
        MainDialog dialog(*platform);
        importSinex(dialog);   // files: cancel
        QCOMPARE(platform->fileDialogs, 1);
        QCOMPARE(platform->folderDialogs, 0);
        platform->files = QStringList{fixture("cova_lower.snx")};
        importSinex(dialog);   // folder: cancel
        QCOMPARE(platform->folderDialogs, 1);
        QVERIFY(platform->messages.isEmpty());
        QCOMPARE(platform->waitsBegun, 0);
        QCOMPARE(inputField(dialog), QString());
    }

    // Drives the library entry without the dialog. The words form a command line: "-o", the output
    // set, then the two SINEX files.
    void importTaskStepsPerFileAndCancels() {
        auto platform = makePlatform();
        void* library = platform->loadLibrary(QStringLiteral("libnexal.so"));
        QVERIFY(library != nullptr);
        void* entry = platform->findEntry(library, "NEXALImportSinexProgress");
        QVERIFY(entry != nullptr);
        const QString phase = nexalwin::SinexImportTask::phaseName();
        // The same two-file import runs once to the end and once cancelled after the first file.
        for (const bool cancel : {false, true}) {
            QTemporaryDir out;
            QList<QByteArray> words{QByteArrayLiteral("-o"), QFile::encodeName(out.filePath("set"))};
            for (const char* name : {"cova_lower.snx", "constrained.snx"})
                words << QFile::encodeName(fixture(QString::fromLatin1(name)));
            nexalwin::SinexImportTask task(entry, nullptr, words);
            QVERIFY(task.cancellable());
            QStringList steps;
            connect(&task, &nexalwin::BackgroundTask::progressed, this,
                    [&](const QString& name, qlonglong done, qlonglong total) {
                        steps << nexalwin::ProgressDialog::progressText(name, done, total);
                        if (cancel && done == 1) task.requestCancel();
                    }, Qt::DirectConnection);
            QSignalSpy finished(&task, &nexalwin::BackgroundTask::finished);
            task.start();
            // Spins the event loop for up to 60 seconds until finished has been emitted once.
            QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 60000);
            if (cancel) {
                // The phase start and "1 of 2" arrive but no "2 of 2". Although the first file was
                // read, the output folder stays empty.
                QCOMPARE(steps, (QStringList{phase, phase + ": 1 of 2"}));
                QCOMPARE(task.outcome().status, NEXAL_STOPPED);
                QCOMPARE(task.outcome().message, QString("cancelled"));
                QVERIFY(QDir(out.path()).isEmpty());
            } else {
                QCOMPARE(steps, (QStringList{phase, phase + ": 1 of 2", phase + ": 2 of 2"}));
                QCOMPARE(task.outcome().status, NEXAL_COMPLETED);
                QVERIFY(QFile::exists(out.filePath("set/NET.EIN")));
            }
        }
        // Unloads the library loaded at the top of this slot.
        platform->unloadLibrary(library);
    }

    // The library in NEXALWIN_NOENTRY_FOLDER lacks the import entry, so the import stops with that
    // message and leaves the input field empty.
    void libraryWithoutTheEntry() {
        auto platform = makePlatform({QStringLiteral(NEXALWIN_NOENTRY_FOLDER)});
        QTemporaryDir out;
        platform->files = QStringList{fixture("cova_lower.snx")};
        platform->folder = out.path();
        MainDialog dialog(*platform);
        importSinex(dialog);
        QCOMPARE(platform->messages, QStringList{"Error! File libnexal.so has no SINEX import!"});
        QCOMPARE(inputField(dialog), QString());
    }
};

QTEST_MAIN(SinexImportTest)
#include "sinex_test.moc"
