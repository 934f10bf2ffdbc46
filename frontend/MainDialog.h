// The program's main window: the control-file and report-file paths, the
// buttons that pick and edit them, Compute, Options, About and Exit.
#pragma once

#include "EngineRun.h"
#include "Platform.h"
#include "RunSettings.h"

#include <QDialog>
#include <QIcon>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <optional>

class QAction;
class QLineEdit;
class QDragEnterEvent;
class QDropEvent;
class QMenu;

namespace nexalwin {

class IconButton;
class ResultsWindow;

// Input files kept in the context menu's list of recent ones.
inline constexpr int RecentInputCount = 5;

// File name of the computation library.
inline constexpr const char* EngineLibraryFile = "libnexal.so";
// Editor until the settings file names another: the desktop's own choice of
// program for the file.
inline constexpr const char* DefaultEditor = "xdg-open";

class MainDialog : public QDialog {
    Q_OBJECT

public:
    explicit MainDialog(Platform& platform, QWidget* parent = nullptr);

    const QString& inputPath() const { return inputPath_; }
    const QString& outputPath() const { return outputPath_; }
    const QString& editorPath() const { return editorPath_; }
    // The grouping of a variance component estimation in the runs ("" none;
    // the Options dialog, key VarianceComponents of the settings).
    const QString& varianceMode() const { return varianceMode_; }
    // Frame, epoch, map grid and session capacity of the runs (the Options
    // dialog; keys of runSettingKeys).
    const RunSettings& runSettings() const { return runSettings_; }
    const QIcon& appIcon() const { return appIcon_; }

    // The settings file, NEXAL.ini in the user's settings folder.
    QString settingsFilePath() const;
    void loadSettings();
    void saveSettings();
    // Starts the editor on `filePath`.
    void launchEditor(const QString& filePath);

    void onBrowseInput();
    void onBrowseOutput();
    void onEditInput();
    void onEditOutput();
    void onCompute();
    void onOptions();
    void onAbout();
    void onExit();
    // Context-menu entry "Import SINEX...": SINEX files and an output folder
    // picked, the library's NEXALImportSinex writes the input set there, and
    // the Input-File becomes the control file written.
    void onImportSinex();

    // The window's context menu: the About entry (also the window's only
    // action) and the SINEX import; when there is a report, "Show results";
    // when there are any, the recent input files. The caller owns the menu.
    QMenu* buildContextMenu();

    // Opens (or brings up) the results window on a report and its GeoJSON
    // file beside it.
    void showResults(const QString& reportPath);
    ResultsWindow* resultsWindow() const;
    // Most recent first.
    const QStringList& recentInputs() const { return recentInputs_; }
    // Sets Input-File, as picking or typing it would.
    void setInputPath(const QString& path);

protected:
    // A control file dropped on the window becomes the Input-File.
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    // The steps of Compute: the argument text of the two paths, or nothing
    // (and the message shown) when the paths or the settings cannot make a
    // run; the entries of the loaded library, or none (message shown); the
    // messages of the run's outcome.
    std::optional<QByteArray> computeArgument();
    std::optional<EngineEntries> engineEntries(void* library);
    void showOutcome(const RunOutcome& outcome, bool cancelled);
    void readFields();
    void writeFields();
    void showMessage(const QString& text);
    void rememberInput(const QString& path);
    // Writes one key of the settings file at once (the lists and the layout
    // are kept as they change, the editor only through Exit).
    void saveKey(const QString& key, const QString& value);

    Platform& platform;
    QString inputPath_;
    QString outputPath_;
    QString editorPath_ = QString::fromLatin1(DefaultEditor);
    QString varianceMode_;
    RunSettings runSettings_;
    // The optional keys the settings file held when it was read: written
    // back even when "" (a key never chosen is not added).
    QStringList storedKeys_;
    QIcon appIcon_;
    QLineEdit* inputField = nullptr;  // ControlId::InputFile
    QLineEdit* outputField = nullptr; // ControlId::OutputFile
    QAction* aboutEntry = nullptr;
    QAction* importSinexEntry = nullptr;
    QStringList recentInputs_;
    QPointer<ResultsWindow> resultsWindow_;
};

} // namespace nexalwin
