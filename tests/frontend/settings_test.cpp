// The editor setting: NEXAL.ini in the user's settings folder, the Options
// dialog, and starting the editor through the platform layer.
#include "FrontEndApp.h"
#include "IniSection.h"
#include "MainDialog.h"
#include "OptionsDialog.h"
#include "RecordingPlatform.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTimer>

#include <functional>
#include <QtTest>

using nexalwin::MainDialog;
using nexalwin::OptionsDialog;

namespace {

QAbstractButton* button(QWidget& dialog, int id) {
    return dialog.findChild<QAbstractButton*>(QString::number(id));
}

QLineEdit* field(QWidget& dialog, int id) {
    return dialog.findChild<QLineEdit*>(QString::number(id));
}

// Runs `inModal` on the modal dialog that `open` shows, once it is up.
template <typename Action>
void withModal(const std::function<void()>& open, Action inModal) {
    // The single shot is posted before open() because open() runs the modal dialog's own event
    // loop and returns only after the dialog ends, so the timer fires from inside that loop. A
    // failing QVERIFY here leaves only this lambda, not the test slot.
    QTimer::singleShot(0, [inModal] {
        QWidget* modal = QApplication::activeModalWidget();
        QVERIFY(modal != nullptr);
        inModal(*modal);
    });
    open();
}

} // namespace

// Each slot builds MainDialog or OptionsDialog on the shared RecordingPlatform, whose settings
// folder is the temporary folder, and checks NEXAL.ini, the recorded messages and the recorded
// process starts.
class SettingsTest : public QObject {
    Q_OBJECT

private:
    // Lives for the whole test case; init() deletes NEXAL.ini from it before every slot.
    QTemporaryDir folder;
    RecordingPlatform platform;
    QString iniPath() const { return folder.path() + "/NEXAL.ini"; }

private Q_SLOTS:
    // Every dialog reads and writes NEXAL.ini under platform.settings, so pointing it at the
    // temporary folder keeps the user's real settings out of the run.
    void initTestCase() {
        nexalwin::initResources();
        platform.settings = folder.path();
    }
    // Runs before each slot, so no slot sees a file, message, start or file request left by an
    // earlier one, and starts succeed unless a slot says otherwise.
    void init() {
        QFile::remove(iniPath());
        platform.messages.clear();
        platform.starts.clear();
        platform.fileRequests.clear();
        platform.startSucceeds = true;
    }

    // An absolute XDG_CONFIG_HOME gets "/nexal" appended, for example "/srv/conf" gives
    // "/srv/conf/nexal". An unset or relative value falls back to the home folder's
    // ".config/nexal".
    void settingsFolderFollowsXdg_data() {
        QTest::addColumn<QByteArray>("configHome");
        QTest::addColumn<QString>("folder");
        QTest::newRow("set") << QByteArray("/srv/conf") << "/srv/conf/nexal";
        QTest::newRow("unset") << QByteArray() << QDir::homePath() + "/.config/nexal";
        QTest::newRow("relative is ignored") << QByteArray("conf") << QDir::homePath() + "/.config/nexal";
    }
    void settingsFolderFollowsXdg() {
        QFETCH(QByteArray, configHome);
        QFETCH(QString, folder);
        // Kept so it can be put back after the comparison for the rows and slots that follow.
        const QByteArray saved = qgetenv("XDG_CONFIG_HOME");
        if (configHome.isEmpty())
            qunsetenv("XDG_CONFIG_HOME");
        else
            qputenv("XDG_CONFIG_HOME", configHome);
        // The real PosixPlatform, not the recording one, because the folder lookup itself is under
        // test.
        nexalwin::PosixPlatform posix;
        QCOMPARE(posix.settingsFolder(), folder);
        qputenv("XDG_CONFIG_HOME", saved);
    }

    // Each row reads a file and expects an editor. The default is xdg-open. Section and key names
    // match in any case, blanks around names and values are trimmed, and CRLF is accepted. An
    // empty value falls back to the default, only the SETTINGS section counts, ';' starts a
    // comment, and of two Editor keys the first wins.
    void loadSettings_data() {
        QTest::addColumn<QByteArray>("file"); // empty: no file
        QTest::addColumn<QString>("editor");
        QTest::newRow("no file") << QByteArray() << "xdg-open";
        QTest::newRow("key") << QByteArray("[SETTINGS]\nEditor=kate\n") << "kate";
        QTest::newRow("names in other case, blanks, CRLF")
            << QByteArray("[ settings ]\r\n  EDITOR = gedit --new-window \r\n") << "gedit --new-window";
        QTest::newRow("empty value") << QByteArray("[SETTINGS]\nEditor=\n") << "xdg-open";
        QTest::newRow("key in another section")
            << QByteArray("[OTHER]\nEditor=vi\n[SETTINGS]\nFont=x\n") << "xdg-open";
        QTest::newRow("commented out") << QByteArray("[SETTINGS]\n;Editor=vi\n") << "xdg-open";
        QTest::newRow("first of two") << QByteArray("[SETTINGS]\nEditor=a\nEditor=b\n") << "a";
    }
    void loadSettings() {
        QFETCH(QByteArray, file);
        QFETCH(QString, editor);
        // No file is written for an empty row, so the ini removed by init() stays absent.
        if (!file.isEmpty()) writeText(iniPath(), file);
        MainDialog dialog(platform);
        QCOMPARE(dialog.editorPath(), editor);
        QVERIFY(platform.messages.isEmpty());
    }

    // Saving changes the Editor line only; whatever else the user wrote
    // stays, and the next start reads the new editor.
    void saveKeepsForeignEntries_data() {
        // The ini's bytes before saving (empty means no file) and the exact bytes expected after
        // it.
        QTest::addColumn<QByteArray>("before");
        QTest::addColumn<QByteArray>("after");
        QTest::newRow("new file") << QByteArray() << QByteArray("[SETTINGS]\nEditor=kate -n\n");
        // A key found in any case is rewritten where it stands with the spelling "Editor". The
        // comment line, the other section, the blank line and the later keys keep their places.
        QTest::newRow("key replaced in place")
            << QByteArray("; my settings\n[Window]\nx=3\n\n[settings]\nTheme=dark\neditor=vi\nLast=1\n")
            << QByteArray("; my settings\n[Window]\nx=3\n\n[settings]\nTheme=dark\nEditor=kate -n\nLast=1\n");
        // A missing key goes after the section's last entry, ahead of the blank line before the
        // next section.
        QTest::newRow("key added to its section")
            << QByteArray("[SETTINGS]\nTheme=dark\n\n[Window]\nx=3\n")
            << QByteArray("[SETTINGS]\nTheme=dark\nEditor=kate -n\n\n[Window]\nx=3\n");
        // A missing section is added at the end after one blank line.
        QTest::newRow("section added") << QByteArray("[Window]\nx=3\n")
                                       << QByteArray("[Window]\nx=3\n\n[SETTINGS]\nEditor=kate -n\n");
    }
    void saveKeepsForeignEntries() {
        QFETCH(QByteArray, before);
        QFETCH(QByteArray, after);
        if (!before.isEmpty()) writeText(iniPath(), before);
        {
            // The first dialog lives in its own block so it is gone before the file is read and a
            // second dialog is built from it.
            MainDialog dialog(platform);
            // Field 1028 holds the editor and button 1 is OK in the Options dialog.
            withModal([&] { dialog.onOptions(); },
                      [](QWidget& options) {
                          field(options, 1028)->setText("kate -n");
                          button(options, 1)->click();
                      });
            QCOMPARE(dialog.editorPath(), QString("kate -n"));
            // Exit accepts the main dialog, and only this path writes the settings file.
            button(dialog, 1)->click(); // Exit
            QCOMPARE(dialog.result(), int(QDialog::Accepted));
        }
        QCOMPARE(readText(iniPath()).toUtf8(), after);
        // A fresh dialog reads the editor back from the saved file.
        MainDialog next(platform);
        QCOMPARE(next.editorPath(), QString("kate -n"));
        QVERIFY(platform.messages.isEmpty());
    }

    // The estimation's choice is kept under its own key, written only once
    // chosen (a file without it stays as it was, above), and read back.
    void varianceChoiceKept() {
        // The file has no VarianceComponents key yet, so the first dialog reports an empty mode.
        writeText(iniPath(), "[SETTINGS]\nEditor=vi\n");
        {
            MainDialog dialog(platform);
            QCOMPARE(dialog.varianceMode(), QString());
            withModal([&] { dialog.onOptions(); },
                      [](QWidget& options) {
                          // Combo 1040 at index 2 is stored as "type". The key is appended after
                          // Editor in the same section.
                          options.findChild<QComboBox*>("1040")->setCurrentIndex(2);
                          button(options, 1)->click();
                      });
            QCOMPARE(dialog.varianceMode(), QString("type"));
            button(dialog, 1)->click(); // Exit
        }
        QCOMPARE(readText(iniPath()), QString("[SETTINGS]\nEditor=vi\nVarianceComponents=type\n"));
        {
            MainDialog dialog(platform);
            QCOMPARE(dialog.varianceMode(), QString("type"));
            // Back to none: the key stays, empty.
            withModal([&] { dialog.onOptions(); },
                      [](QWidget& options) {
                          // Options opens on the stored choice, index 2 for "type".
                          QCOMPARE(options.findChild<QComboBox*>("1040")->currentIndex(), 2);
                          // Index 0 stores an empty value, and the key stays in the file.
                          options.findChild<QComboBox*>("1040")->setCurrentIndex(0);
                          button(options, 1)->click();
                      });
            button(dialog, 1)->click();
        }
        QCOMPARE(readText(iniPath()), QString("[SETTINGS]\nEditor=vi\nVarianceComponents=\n"));
    }

    // Frame, epoch, CRS, CRS frame and session capacity: typed in the
    // Options, kept under their own keys (written only once chosen, as the
    // estimation's: a file without them stays as it was, above), shown again
    // by the next start's dialog; cleared, the keys stay empty.
    void runSettingsKept() {
        // Ids 1041 to 1045 are saved as Frame, Epoch, Crs, CrsFrame and MaxSessionPoints, in that
        // order. The epoch's surrounding blanks show that values are trimmed before saving.
        const QList<std::pair<int, QString>> typed{{1041, "ITRF2020"},
                                                   {1042, " 2021.5 "},
                                                   {1043, "EPSG:25832+5773"},
                                                   {1044, "ETRF2000"},
                                                   {1045, "300"}};
        writeText(iniPath(), "[SETTINGS]\nEditor=vi\nVarianceComponents=all\n");
        {
            MainDialog dialog(platform);
            // With none of the five keys in the file, the settings equal a default-built
            // RunSettings.
            QCOMPARE(dialog.runSettings(), nexalwin::RunSettings{});
            withModal([&] { dialog.onOptions(); },
                      [&typed](QWidget& options) {
                          for (const auto& [id, text] : typed) field(options, id)->setText(text);
                          button(options, 1)->click();
                      });
            button(dialog, 1)->click(); // Exit
        }
        // The five keys are appended in field order after the existing entries, and the epoch is
        // stored trimmed as "2021.5".
        QCOMPARE(readText(iniPath()),
                 QString("[SETTINGS]\nEditor=vi\nVarianceComponents=all\nFrame=ITRF2020\n"
                         "Epoch=2021.5\nCrs=EPSG:25832+5773\nCrsFrame=ETRF2000\nMaxSessionPoints=300\n"));
        {
            MainDialog dialog(platform);
            QCOMPARE(dialog.runSettings(),
                     (nexalwin::RunSettings{"ITRF2020", "2021.5", "EPSG:25832+5773", "ETRF2000", "300"}));
            QCOMPARE(dialog.varianceMode(), QString("all"));
            withModal([&] { dialog.onOptions(); },
                      [&typed](QWidget& options) {
                          for (const auto& [id, text] : typed) {
                              // Each field shows the trimmed text read back from the file.
                              QCOMPARE(field(options, id)->text(), text.trimmed());
                              field(options, id)->clear();
                          }
                          button(options, 1)->click();
                      });
            // With all five fields cleared, any() is false.
            QVERIFY(!dialog.runSettings().any());
            button(dialog, 1)->click();
        }
        // Cleared values keep their keys, written with empty values.
        QCOMPARE(readText(iniPath()),
                 QString("[SETTINGS]\nEditor=vi\nVarianceComponents=all\nFrame=\nEpoch=\nCrs=\n"
                         "CrsFrame=\nMaxSessionPoints=\n"));
        QVERIFY(platform.messages.isEmpty());
    }

    // An epoch or a capacity the run request cannot carry keeps the dialog
    // open with a message; what the library checks (an epoch's range, a
    // capacity's upper limit, names PROJ does not know) passes.
    void runSettingsRefused_data() {
        // Each row types one value into field id. An empty message means OK is accepted.
        QTest::addColumn<int>("id");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("message"); // empty: accepted
        // The epoch must parse as a decimal number with a point and must not be 0. Its range is
        // left to the library, so "1066" passes.
        QTest::newRow("epoch not a number") << 1042 << "2021.5a" << "Epoch '2021.5a' is not a decimal year (e.g. 2021.5)!";
        QTest::newRow("epoch with a comma") << 1042 << "2021,5" << "Epoch '2021,5' is not a decimal year (e.g. 2021.5)!";
        QTest::newRow("epoch zero, the request's none") << 1042 << "0" << "Epoch '0' is not a decimal year (e.g. 2021.5)!";
        QTest::newRow("epoch out of range: the library's") << 1042 << "1066" << "";
        // Points per session must be a positive whole number. The upper limit is the library's, so
        // "20000" passes, as does a CRS name the dialog cannot check.
        QTest::newRow("capacity zero") << 1045 << "0" << "Points per session '0' is not a positive whole number!";
        QTest::newRow("capacity fraction") << 1045 << "12.5" << "Points per session '12.5' is not a positive whole number!";
        QTest::newRow("capacity above the limit: the library's") << 1045 << "20000" << "";
        QTest::newRow("unknown CRS: the library's") << 1043 << "EPSG:0" << "";
    }
    void runSettingsRefused() {
        QFETCH(int, id);
        QFETCH(QString, text);
        QFETCH(QString, message);
        // Built straight away and shown, so isVisible() after OK tells whether the dialog closed.
        OptionsDialog options(platform, "xdg-open");
        options.show();
        field(options, id)->setText(text);
        button(options, 1)->click();
        QCOMPARE(platform.messages, message.isEmpty() ? QStringList() : QStringList{message});
        QCOMPARE(options.isVisible(), !message.isEmpty());
        QCOMPARE(options.result(), int(message.isEmpty() ? QDialog::Accepted : QDialog::Rejected));
        // An accepted value ends up in the dialog's run settings.
        if (message.isEmpty()) QVERIFY(options.runSettings().any());
    }

    // Options changes reach the file only through Exit.
    void optionsLostWithoutExit() {
        writeText(iniPath(), "[SETTINGS]\nEditor=vi\n");
        {
            MainDialog dialog(platform);
            withModal([&] { dialog.onOptions(); },
                      [](QWidget& options) {
                          field(options, 1028)->setText("kate");
                          button(options, 1)->click();
                      });
            QCOMPARE(dialog.editorPath(), QString("kate"));
            dialog.show();
            // The close box rejects the dialog, and a rejected main dialog writes nothing.
            dialog.close(); // the close box
            QCOMPARE(dialog.result(), int(QDialog::Rejected));
        }
        // The editor chosen in Options is lost, and the file is as written before.
        QCOMPARE(readText(iniPath()), QString("[SETTINGS]\nEditor=vi\n"));
    }

    void saveFailure() {
        // The settings folder is a plain file: nothing can be created in it.
        QTemporaryDir other;
        RecordingPlatform blocked;
        // The settings folder is a plain file, so NEXAL.ini cannot be created under it.
        blocked.settings = other.path() + "/file";
        writeText(blocked.settings, "not a folder");
        MainDialog dialog(blocked);
        // Called directly rather than through Exit, to see the message it records.
        dialog.saveSettings();
        QCOMPARE(blocked.messages, QStringList{"Error writing to file " + other.path() +
                                               "/file/NEXAL.ini. Please check your permissions."});
    }

    // An empty editor is refused with a message and the dialog stays open. A path with blanks and
    // capitals is then accepted exactly as typed, and no second message appears.
    void optionsOk() {
        OptionsDialog options(platform, "xdg-open");
        options.show();
        field(options, 1028)->clear();
        button(options, 1)->click();
        QCOMPARE(platform.messages, QStringList{"Please select an Editor!"});
        QVERIFY(options.isVisible());
        QCOMPARE(options.result(), int(QDialog::Rejected)); // not ended

        field(options, 1028)->setText("/Opt/My Editor/ED");
        button(options, 1)->click();
        QVERIFY(!options.isVisible());
        QCOMPARE(options.result(), int(QDialog::Accepted));
        QCOMPARE(options.editorPath(), QString("/Opt/My Editor/ED"));
        QCOMPARE(platform.messages.size(), 1);
    }

    // Cancel, button 2, throws away the typed editor. Since init() removed the ini, the editor
    // stays the default xdg-open.
    void optionsCancelKeepsEditor() {
        MainDialog dialog(platform);
        withModal([&] { dialog.onOptions(); },
                  [](QWidget& options) {
                      field(options, 1028)->setText("kate");
                      button(options, 2)->click();
                  });
        QCOMPARE(dialog.editorPath(), QString("xdg-open"));
    }

    // Browse is button 1029. A chooseFile answer of none, a cancelled file dialog, leaves the
    // typed text. A chosen file replaces it. Both requests are recorded with the title, initial
    // name and pipe-separated filter list shown.
    void browseEditor() {
        OptionsDialog options(platform, "xdg-open");
        field(options, 1028)->setText("typed");
        platform.chosenFile.reset(); // cancel keeps what was typed
        button(options, 1029)->click();
        QCOMPARE(field(options, 1028)->text(), QString("typed"));
        platform.chosenFile = "/usr/bin/kate";
        button(options, 1029)->click();
        QCOMPARE(field(options, 1028)->text(), QString("/usr/bin/kate"));
        QCOMPARE(platform.fileRequests.size(), 2);
        QCOMPARE(platform.fileRequests[0].title, QString("Select editor ...."));
        QCOMPARE(platform.fileRequests[0].initialName, QString("*.EXE"));
        QCOMPARE(platform.fileRequests[0].filterList,
                 QString("Executable File (*.EXE) |*.exe|All Files (*.*) |*.*||"));
    }

    // The editor setting becomes a program and its arguments, the file path
    // one more argument, with no shell in between.
    void launchEditor_data() {
        // The editor setting splits at blanks into program and arguments, and double quotes keep a
        // program path with blanks whole. The path goes last as a single argument even with blanks
        // or shell characters, and an empty path adds no argument.
        QTest::addColumn<QString>("editor");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("program");
        QTest::addColumn<QStringList>("arguments");
        QTest::newRow("default") << "xdg-open" << "/n/A.EIN" << "xdg-open" << QStringList{"/n/A.EIN"};
        QTest::newRow("blanks and shell characters in the path")
            << "xdg-open" << "/my net/A $(rm x);'.EIN" << "xdg-open"
            << QStringList{"/my net/A $(rm x);'.EIN"};
        QTest::newRow("editor with options") << "kate -n --line 3" << "A.AUS" << "kate"
                                             << QStringList{"-n", "--line", "3", "A.AUS"};
        QTest::newRow("quoted program with blanks")
            << "\"/opt/my editor/ed\" -w" << "A.AUS" << "/opt/my editor/ed" << QStringList{"-w", "A.AUS"};
        QTest::newRow("empty path field") << "xdg-open" << "" << "xdg-open" << QStringList{};
    }
    void launchEditor() {
        QFETCH(QString, editor);
        QFETCH(QString, path);
        QFETCH(QString, program);
        QFETCH(QStringList, arguments);
        // Rewritten for every row, so each row's dialog reads that row's editor.
        writeText(iniPath(), ("[SETTINGS]\nEditor=" + editor + "\n").toUtf8());
        MainDialog dialog(platform);
        field(dialog, 1005)->setText(path);
        // The report field gets a different value, so button 1009 is shown to take the control
        // file from field 1005.
        field(dialog, 1006)->setText("other");
        button(dialog, 1009)->click(); // edit the control file
        QCOMPARE(platform.starts.size(), 1);
        QCOMPARE(platform.starts[0].program, program);
        QCOMPARE(platform.starts[0].arguments, arguments);
        // The editor starts in the current directory.
        QCOMPARE(platform.starts[0].workingDirectory, QDir::currentPath());
        QVERIFY(platform.messages.isEmpty());
    }

    // A program file picked in the Options dialog may have blanks in its
    // path: it is started as it is, not split.
    void launchEditorProgramWithBlanks() {
        // The whole setting names an owner-executable file that exists, blank included, and it is
        // started as that one program.
        QTemporaryDir tools;
        const QString editor = tools.path() + "/my editor";
        writeText(editor, "#!/bin/sh\n");
        QFile(editor).setPermissions(QFile::ReadOwner | QFile::ExeOwner);
        writeText(iniPath(), ("[SETTINGS]\nEditor=" + editor + "\n").toUtf8());
        MainDialog dialog(platform);
        field(dialog, 1006)->setText("/n/A.AUS");
        // Button 1012 opens the file in field 1006, the report.
        button(dialog, 1012)->click(); // edit the report file
        QCOMPARE(platform.starts.size(), 1);
        QCOMPARE(platform.starts[0].program, editor);
        QCOMPARE(platform.starts[0].arguments, QStringList{"/n/A.AUS"});
    }

    // With the start refused, clicking edit shows the one settings message. The report field is
    // still empty here, and the start is still tried.
    void launchFailure() {
        platform.startSucceeds = false;
        MainDialog dialog(platform);
        button(dialog, 1012)->click();
        QCOMPARE(platform.messages, QStringList{"Error starting editor. Please check your settings!"});
    }

    // The real process start: a missing program is reported as a failure.
    void posixStartFailure() {
        // The real process start returns false for a program that does not exist.
        nexalwin::PosixPlatform posix;
        QVERIFY(!posix.startProcess("/nonexistent/editor", {"A.EIN"}));
    }
};

QTEST_MAIN(SettingsTest)
#include "settings_test.moc"
