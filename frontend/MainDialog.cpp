#include "MainDialog.h"

#include "ControlId.h"

#include "AboutDialog.h"
#include "ArgumentText.h"
#include "DialogTemplate.h"
#include "EngineRun.h"
#include "IconButton.h"
#include "IniSection.h"
#include "OptionsDialog.h"
#include "ProgressDialog.h"
#include "ResultsWindow.h"
#include "SinexImportTask.h"
#include "run/nexal.h"

#include <QAction>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QProcess>
#include <QPushButton>
#include <QUrl>

#include <array>
#include <vector>

namespace nexalwin {

namespace {

constexpr std::array mainControls{
    ControlTemplate{ControlKind::GroupBox, 0, "Input", 97, 3, 223, 55},
    ControlTemplate{ControlKind::StaticText, 0, "Input-File", 103, 19, 30, 8},
    ControlTemplate{ControlKind::Edit, ControlId::InputFile, "", 139, 18, 134, 12},
    ControlTemplate{ControlKind::IconButton, ControlId::BrowseInput, "", 275, 16, 18, 14},
    ControlTemplate{ControlKind::IconButton, ControlId::EditInput, "", 294, 16, 18, 14},
    ControlTemplate{ControlKind::StaticText, 0, "Output-File", 103, 37, 35, 8},
    ControlTemplate{ControlKind::Edit, ControlId::OutputFile, "", 139, 35, 134, 12},
    ControlTemplate{ControlKind::IconButton, ControlId::BrowseOutput, "", 275, 34, 17, 14},
    ControlTemplate{ControlKind::IconButton, ControlId::EditOutput, "", 294, 34, 18, 14},
    ControlTemplate{ControlKind::PushButton, ControlId::About, "About ...", 98, 61, 50, 14},
    ControlTemplate{ControlKind::PushButton, ControlId::Options, "Options ...", 155, 61, 50, 14},
    ControlTemplate{ControlKind::PushButton, ControlId::Compute, "Compute", 212, 61, 50, 14},
    ControlTemplate{ControlKind::DefaultPushButton, ControlId::Ok, "Exit", 269, 61, 50, 14},
    ControlTemplate{ControlKind::Picture, 0, ":/nexalwin/bitmap131.png", 7, 7, 87, 68},
};
constexpr std::array mainTabOrder{ControlId::InputFile,   ControlId::OutputFile,
                                  ControlId::Compute,     ControlId::Ok,
                                  ControlId::BrowseInput, ControlId::BrowseOutput,
                                  ControlId::About,       ControlId::EditInput,
                                  ControlId::EditOutput,  ControlId::Options};
constexpr DialogTemplate mainTemplate{"NEXALWin", 328, 82, mainControls, mainTabOrder};

// Program and arguments of the editor command. An editor setting that names
// an existing program file is that program, blanks in its path included (as
// the Options dialog's file picker gives it); otherwise it is split like a
// shell command line, with quotes grouping words, but no shell runs it.
std::pair<QString, QStringList> editorCommand(const QString& editorPath, const QString& filePath) {
    QString program;
    QStringList arguments;
    if (const QFileInfo file(editorPath); file.isFile() && file.isExecutable()) {
        program = editorPath;
    } else {
        arguments = QProcess::splitCommand(editorPath);
        if (!arguments.isEmpty()) program = arguments.takeFirst();
    }
    // The file path is one argument whatever it holds.
    if (!filePath.isEmpty()) arguments << filePath;
    return {program, arguments};
}

} // namespace

MainDialog::MainDialog(Platform& platform, QWidget* parent)
    : QDialog(parent), platform(platform) {
    appIcon_.addFile(QStringLiteral(":/nexalwin/icon128.png"));
    appIcon_.addFile(QStringLiteral(":/nexalwin/icon128-16.png"));

    const QHash<int, QWidget*> controls = buildDialog(*this, mainTemplate);
    inputField = static_cast<QLineEdit*>(controls.value(ControlId::InputFile));
    outputField = static_cast<QLineEdit*>(controls.value(ControlId::OutputFile));

    // The desktops of this platform keep the window menu to themselves: the
    // entry that would go there is offered in the window's context menu.
    aboutEntry = new QAction(QStringLiteral("Inf&o über NEXALWin..."), this);
    aboutEntry->setObjectName(QStringLiteral("16"));
    connect(aboutEntry, &QAction::triggered, this, &MainDialog::onAbout);
    addAction(aboutEntry);
    // The SINEX import sits in the context menu only: the dialog's own
    // layout and its one window-menu action stay as they are.
    importSinexEntry = new QAction(QStringLiteral("Import SINEX\u2026"), this);
    importSinexEntry->setObjectName(QStringLiteral("importSinex"));
    connect(importSinexEntry, &QAction::triggered, this, &MainDialog::onImportSinex);
    setContextMenuPolicy(Qt::CustomContextMenu);
    connect(this, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        QMenu* menu = buildContextMenu();
        menu->setAttribute(Qt::WA_DeleteOnClose);
        menu->popup(mapToGlobal(at));
    });
    setWindowIcon(appIcon_);
    setAcceptDrops(true);

    static_cast<IconButton*>(controls.value(ControlId::BrowseInput))->setIcon(143);
    static_cast<IconButton*>(controls.value(ControlId::BrowseOutput))->setIcon(143);
    static_cast<IconButton*>(controls.value(ControlId::EditInput))->setIcon(145);
    static_cast<IconButton*>(controls.value(ControlId::EditOutput))->setIcon(145);

    auto clicked = [&controls](int id) { return static_cast<QAbstractButton*>(controls.value(id)); };
    connect(clicked(ControlId::BrowseInput), &QAbstractButton::clicked, this, &MainDialog::onBrowseInput);
    connect(clicked(ControlId::BrowseOutput), &QAbstractButton::clicked, this, &MainDialog::onBrowseOutput);
    connect(clicked(ControlId::EditInput), &QAbstractButton::clicked, this, &MainDialog::onEditInput);
    connect(clicked(ControlId::EditOutput), &QAbstractButton::clicked, this, &MainDialog::onEditOutput);
    connect(clicked(ControlId::Compute), &QAbstractButton::clicked, this, &MainDialog::onCompute);
    connect(clicked(ControlId::Options), &QAbstractButton::clicked, this, &MainDialog::onOptions);
    connect(clicked(ControlId::About), &QAbstractButton::clicked, this, &MainDialog::onAbout);
    connect(clicked(1), &QAbstractButton::clicked, this, &MainDialog::onExit);

    inputField->setFocus();
    centreOnScreen(*this);
    loadSettings();
}

void MainDialog::readFields() {
    inputPath_ = inputField->text();
    outputPath_ = outputField->text();
}

void MainDialog::writeFields() {
    inputField->setText(inputPath_);
    outputField->setText(outputPath_);
}

void MainDialog::showMessage(const QString& text) {
    platform.showMessage(this, text);
}

void MainDialog::onBrowseInput() {
    readFields();
    if (const auto chosen = platform.chooseFile(
            this, QStringLiteral("Eingabedatei wählen ...."), QStringLiteral("*.EIN"),
            QStringLiteral("Eingabe-Datei (*.EIN) |*.ein|Koordinaten-Datei (*.KOO) |*.koo|"
                           "Alle Dateien (*.*) |*.*||")))
        inputPath_ = *chosen;
    writeFields();
}

void MainDialog::onBrowseOutput() {
    readFields();
    if (const auto chosen = platform.chooseFile(
            this, QStringLiteral("Ausgabedatei wählen ...."), QStringLiteral("*.AUS"),
            QStringLiteral("Ausgabe-Datei (*.AUS) |*.aus|Koordinaten-Datei (*.KOO) |*.koo|"
                           "Alle Dateien (*.*) |*.*||")))
        outputPath_ = *chosen;
    writeFields();
}

void MainDialog::onEditInput() {
    readFields();
    launchEditor(inputPath_);
}

void MainDialog::onEditOutput() {
    readFields();
    launchEditor(outputPath_);
}

std::optional<QByteArray> MainDialog::computeArgument() {
    // Paths that the entry would split at a comma or cut to its path field
    // would make it read or overwrite another file than the one shown.
    const ArgumentText argument = buildArgumentText(inputPath_, outputPath_);
    if (argument.problem == ArgumentText::Problem::Comma) {
        showMessage(QStringLiteral("Error! File name %1 contains a comma!").arg(argument.offendingPath));
        return std::nullopt;
    }
    if (argument.problem == ArgumentText::Problem::TooLong) {
        showMessage(QStringLiteral("Error! File name %1 is longer than %2 characters!")
                        .arg(argument.offendingPath, QString::number(EnginePathCapacity)));
        return std::nullopt;
    }
    // A settings file edited by hand may hold an epoch or a capacity the run
    // request cannot carry: told as the Options dialog tells it.
    if (const QString problem = runSettingsProblem(runSettings_); !problem.isEmpty()) {
        showMessage(problem);
        return std::nullopt;
    }
    // The engine takes a missing control file as an empty one and fails with
    // an empty report; a mistyped name is better told as what it is.
    if (!QFileInfo::exists(inputPath_)) {
        showMessage(QStringLiteral("%1: cannot be opened: No such file or directory").arg(inputPath_));
        return std::nullopt;
    }
    return argument.text;
}

std::optional<EngineEntries> MainDialog::engineEntries(void* library) {
    // A library of 2.3 on says so by NEXALVersion and has every entry of
    // its version; an older one is asked entry by entry.
    EngineEntries entries;
    if (platform.findEntry(library, "NEXALVersion") != nullptr) {
        entries.compute = platform.findEntry(library, "NEXALCompute");
        entries.message = platform.findEntry(library, "NEXALMessage");
        if (entries.message == nullptr) entries.compute = nullptr;
    }
    if (entries.compute == nullptr) entries.run = platform.findEntry(library, "NEXALRun");
    if (!entries.takesRequest()) entries.outcome = platform.findEntry(library, "NEXALOutcome");
    if (!entries.takesRequest() && entries.outcome == nullptr)
        entries.plain = platform.findEntry(library, "NEXAL");
    if (!entries.takesRequest() && entries.outcome == nullptr && entries.plain == nullptr) {
        showMessage(QStringLiteral("Error accessing NEXAL.dll!"));
        return std::nullopt;
    }
    return entries;
}

void MainDialog::onCompute() {
    readFields();
    const std::optional<QByteArray> argument = computeArgument();
    if (!argument) return;
    void* library = platform.loadLibrary(QString::fromLatin1(EngineLibraryFile));
    if (library == nullptr) {
        showMessage(QStringLiteral("Error! File %1 can not be loaded!").arg(QLatin1String(EngineLibraryFile)));
        return;
    }
    const std::optional<EngineEntries> entries = engineEntries(library);
    if (!entries) {
        platform.unloadLibrary(library);
        return;
    }

    // Relative paths inside the control file, and a relative report path,
    // resolve against the control file's folder, in this run and later ones.
    // A failure to change there is not reported.
    if (const QString folder = controlFileFolder(inputPath_); !folder.isEmpty())
        platform.changeDirectory(folder);

    // The network for the results window, beside the report; an old one would
    // show the numbers of an earlier run.
    const QString resultsPath = entries->takesRequest() ? resultsFileOf(outputPath_) : QString();
    if (!resultsPath.isEmpty()) QFile::remove(resultsPath);
    // The same for the table of an estimation (asked for only in a request).
    const QString variancePath =
        entries->takesRequest() && !varianceMode_.isEmpty() ? varianceFileOf(outputPath_) : QString();
    QFile::remove(varianceFileOf(outputPath_));
    rememberInput(inputPath_);

    // The run works on a thread of its own; the progress window keeps this
    // one answering (and offers Cancel) until it has ended.
    RunOutcome outcome;
    bool cancelled = false;
    {
        WaitIndication wait(platform);
        EngineRun run(*entries, *argument, QFile::encodeName(resultsPath),
                      variancePath.isEmpty() ? QByteArray() : varianceMode_.toLatin1(),
                      QFile::encodeName(variancePath), runSettings_);
        ProgressDialog progress(run, this);
        outcome = progress.runToEnd();
        cancelled = run.cancelRequested() && outcome.status != NEXAL_COMPLETED;
    }
    platform.unloadLibrary(library);
    showOutcome(outcome, cancelled);
}

void MainDialog::showOutcome(const RunOutcome& outcome, bool cancelled) {
    const std::optional<qint64> reportLength = platform.fileLength(outputPath_);
    // A run cancelled before it wrote anything is no error of the computation.
    if (cancelled)
        showMessage(outcome.message.isEmpty() ? QStringLiteral("cancelled") : outcome.message);
    // The library checks the run settings before it opens the report: a
    // refused one leaves no report, and the library's message names it.
    else if (!reportLength && outcome.status == NEXAL_INPUT_FAILURE && runSettings_.any() &&
             !outcome.message.isEmpty())
        showMessage(outcome.message);
    else if (!reportLength)
        showMessage(QStringLiteral("Error accessing output-file."));
    else if (*reportLength == 0)
        showMessage(QStringLiteral("An error occured during computation."));
    else if (outcome.status == NEXAL_COMPLETED) {
        showMessage(QStringLiteral("Computation completed."));
        showResults(outputPath_);
    }
    else if (!outcome.message.isEmpty())
        showMessage(outcome.message); // the run stopped after writing part of the report
    else
        showMessage(QStringLiteral("An error occured during computation."));
    // A results window still open from an earlier run shows this run's
    // report now, not the old numbers.
    if (outcome.status != NEXAL_COMPLETED && resultsWindow_ != nullptr && resultsWindow_->isVisible() &&
        reportLength && *reportLength > 0)
        resultsWindow_->load(outputPath_, resultsFileOf(outputPath_), &platform);
}

QMenu* MainDialog::buildContextMenu() {
    auto* menu = new QMenu(this);
    menu->addAction(aboutEntry);
    menu->addAction(importSinexEntry);
    readFields();
    if (!outputPath_.isEmpty() && QFileInfo(outputPath_).isFile()) {
        QAction* results = menu->addAction(QStringLiteral("Show results"));
        results->setObjectName(QStringLiteral("showResults"));
        connect(results, &QAction::triggered, this, [this] {
            readFields();
            showResults(outputPath_);
        });
    }
    if (!recentInputs_.isEmpty()) {
        QMenu* recent = menu->addMenu(QStringLiteral("Recent input files"));
        recent->setObjectName(QStringLiteral("recentInputs"));
        for (const QString& path : recentInputs_)
            connect(recent->addAction(path), &QAction::triggered, this,
                    [this, path] { setInputPath(path); });
    }
    return menu;
}

void MainDialog::showResults(const QString& reportPath) {
    if (resultsWindow_ == nullptr) {
        resultsWindow_ = new ResultsWindow(this);
        IniSection settings(platform);
        settings.setFile(settingsFilePath());
        settings.setSection(QStringLiteral("SETTINGS"));
        if (const auto [layout, found] = settings.readKey(QStringLiteral("ResultsLayout"), QString()); found)
            resultsWindow_->restoreLayoutState(layout);
        connect(resultsWindow_, &ResultsWindow::closing, this, [this] {
            saveKey(QStringLiteral("ResultsLayout"), resultsWindow_->layoutState());
        });
    }
    if (!resultsWindow_->load(reportPath, resultsFileOf(reportPath), &platform)) {
        showMessage(QStringLiteral("Error accessing output-file."));
        return;
    }
    // Asked each time: the library beside the program may have been replaced.
    resultsWindow_->enableExport(platform);
    resultsWindow_->show();
    resultsWindow_->raise();
}

ResultsWindow* MainDialog::resultsWindow() const {
    return resultsWindow_.data();
}

void MainDialog::setInputPath(const QString& path) {
    readFields();
    inputPath_ = path;
    writeFields();
}

void MainDialog::rememberInput(const QString& path) {
    const QString absolute = QFileInfo(path).absoluteFilePath();
    recentInputs_.removeAll(absolute);
    recentInputs_.prepend(absolute);
    while (recentInputs_.size() > RecentInputCount) recentInputs_.removeLast();
    for (int i = 0; i < recentInputs_.size(); ++i)
        saveKey(QStringLiteral("Recent%1").arg(i + 1), recentInputs_[i]);
}

void MainDialog::saveKey(const QString& key, const QString& value) {
    IniSection settings(platform);
    settings.setFile(settingsFilePath());
    settings.setSection(QStringLiteral("SETTINGS"));
    // A settings file that cannot be written loses only this convenience.
    settings.writeKey(key, value);
}

void MainDialog::dragEnterEvent(QDragEnterEvent* event) {
    const QList<QUrl> urls = event->mimeData()->urls();
    if (urls.size() == 1 && urls.first().isLocalFile()) event->acceptProposedAction();
}

void MainDialog::dropEvent(QDropEvent* event) {
    const QList<QUrl> urls = event->mimeData()->urls();
    if (urls.size() != 1 || !urls.first().isLocalFile()) return;
    setInputPath(QDir::toNativeSeparators(urls.first().toLocalFile()));
    event->acceptProposedAction();
}

void MainDialog::onImportSinex() {
    const auto files = platform.chooseFiles(
        this, QStringLiteral("SINEX-Dateien wählen ...."),
        QStringLiteral("SINEX (*.snx, *.snx.gz) |*.snx *.SNX *.snx.gz *.SNX.gz|"
                       "Alle Dateien (*.*) |*.*||"));
    if (!files) return;
    const auto folder =
        platform.chooseFolder(this, QStringLiteral("Leeren Ausgabeordner wählen ...."));
    if (!folder) return;

    void* library = platform.loadLibrary(QString::fromLatin1(EngineLibraryFile));
    if (library == nullptr) {
        showMessage(QStringLiteral("Error! File %1 can not be loaded!").arg(QLatin1String(EngineLibraryFile)));
        return;
    }
    void* progressEntry = platform.findEntry(library, "NEXALImportSinexProgress");
    void* plainEntry = progressEntry ? nullptr : platform.findEntry(library, "NEXALImportSinex");
    if (progressEntry == nullptr && plainEntry == nullptr) {
        showMessage(QStringLiteral("Error! File %1 has no SINEX import!").arg(QLatin1String(EngineLibraryFile)));
        platform.unloadLibrary(library);
        return;
    }
    QList<QByteArray> words{QByteArrayLiteral("-o"), QFile::encodeName(*folder)};
    for (const QString& file : *files) words << QFile::encodeName(file);
    // The import works on a thread of its own behind the progress window
    // ("file k of n", Cancel), so this window keeps answering.
    RunOutcome outcome;
    {
        WaitIndication wait(platform);
        SinexImportTask import(progressEntry, plainEntry, std::move(words));
        ProgressDialog progress(import, this, SinexImportTask::phaseName());
        outcome = progress.runToEnd();
    }
    platform.unloadLibrary(library);
    const int status = outcome.status;
    const QString& text = outcome.message;
    if (status != NEXAL_COMPLETED) {
        showMessage(text);
        return;
    }
    readFields();
    inputPath_ = QDir(*folder).filePath(QStringLiteral("NET.EIN"));
    writeFields();
    showMessage(QStringLiteral("SINEX import completed.\n") + text);
}

void MainDialog::onOptions() {
    OptionsDialog options(platform, editorPath_, this, varianceMode_, runSettings_);
    if (options.exec() == QDialog::Accepted) {
        editorPath_ = options.editorPath();
        varianceMode_ = options.varianceMode();
        runSettings_ = options.runSettings();
    }
}

void MainDialog::onAbout() {
    AboutDialog about(this);
    about.exec();
}

void MainDialog::onExit() {
    saveSettings();
    readFields();
    accept();
}

QString MainDialog::settingsFilePath() const {
    return platform.settingsFolder() + QStringLiteral("/NEXAL.ini");
}

void MainDialog::loadSettings() {
    IniSection settings(platform);
    settings.setFile(settingsFilePath());
    settings.setSection(QStringLiteral("SETTINGS"));
    const auto [value, found] = settings.readKey(QStringLiteral("Editor"), QString());
    editorPath_ = found ? value : QString::fromLatin1(DefaultEditor);
    storedKeys_.clear();
    auto readOptional = [&](const QString& key, QString& value) {
        const auto [text, found] = settings.readKey(key, QString());
        value = found ? text : QString();
        if (found) storedKeys_ << key;
    };
    readOptional(QStringLiteral("VarianceComponents"), varianceMode_);
    for (const RunSettingKey& setting : runSettingKeys)
        readOptional(QString::fromLatin1(setting.key), runSettings_.*setting.field);
    recentInputs_.clear();
    for (int i = 1; i <= RecentInputCount; ++i)
        if (const auto [path, there] = settings.readKey(QStringLiteral("Recent%1").arg(i), QString()); there)
            recentInputs_ << path;
}

void MainDialog::saveSettings() {
    const QString file = settingsFilePath();
    IniSection settings(platform);
    settings.setFile(file);
    settings.setSection(QStringLiteral("SETTINGS"));
    // The keys of the Options beyond the editor only once chosen: a file of
    // a user who never chose them stays as it was.
    auto writeOptional = [&](const QString& key, const QString& value) {
        if (value.isEmpty() && !storedKeys_.contains(key)) return true;
        if (!settings.writeKey(key, value)) return false;
        if (!storedKeys_.contains(key)) storedKeys_ << key;
        return true;
    };
    bool written = settings.writeKey(QStringLiteral("Editor"), editorPath_) &&
                   writeOptional(QStringLiteral("VarianceComponents"), varianceMode_);
    for (const RunSettingKey& setting : runSettingKeys)
        written = written && writeOptional(QString::fromLatin1(setting.key), runSettings_.*setting.field);
    if (!written)
        showMessage(QStringLiteral("Error writing to file %1. Please check your permissions.").arg(file));
}

void MainDialog::launchEditor(const QString& filePath) {
    const auto [program, arguments] = editorCommand(editorPath_, filePath);
    if (program.isEmpty() || !platform.startProcess(program, arguments))
        showMessage(QStringLiteral("Error starting editor. Please check your settings!"));
}

} // namespace nexalwin
