/*
 * Implements Platform with Qt dialogs, dlopen/dlsym and POSIX calls. The constructor takes the
 * ordered folders that loadLibrary searches before the loader's own path; programLibraryFolders
 * supplies the usual list. The filter strings in '|' form, shared with the other platforms, become
 * Qt name filters through nameFilters. Settings files are written through QSaveFile, so a failed
 * write keeps the old file.
 */
#include "PosixPlatform.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QProcess>
#include <QSaveFile>

#include <dlfcn.h>
#include <unistd.h>

namespace nexalwin {

PosixPlatform::PosixPlatform(QStringList libraryFolders)
    : libraryFolders_(std::move(libraryFolders)) {}

// For a program at /opt/nexal/bin/prog this gives /opt/nexal/lib, then /opt/nexal/bin; loadLibrary
// tries them in that order.
QStringList PosixPlatform::programLibraryFolders() {
    // /proc/self/exe rather than argv[0]: it names the program file even
    // when the program was started through a link or from another folder.
    const QFileInfo self(QStringLiteral("/proc/self/exe"));
    const QString folder = QFileInfo(self.symLinkTarget()).absolutePath();
    return {QDir::cleanPath(folder + QStringLiteral("/../lib")), folder};
}

// "PNG (*.png) |*.png||" splits into "PNG (*.png) ", "*.png", "", ""; the first pair gives "PNG
// (*.png) (*.png)", and the empty item at index 2 stops the loop.
QStringList PosixPlatform::nameFilters(const QString& filterList) {
    QStringList filters;
    const QStringList items = filterList.split(QLatin1Char('|'));
    for (qsizetype i = 0; i + 1 < items.size(); i += 2) {
        if (items[i].isEmpty()) break; // the closing "||"
        filters << items[i].trimmed() + QStringLiteral(" (") + items[i + 1] + QLatin1Char(')');
    }
    return filters;
}

namespace {

// Used by both open dialogs; the save dialog sets its own modes.
void setUpOpenDialog(QFileDialog& dialog, QFileDialog::FileMode mode, const QString& filterList) {
    dialog.setFileMode(mode);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    // The display texts already name their patterns.
    dialog.setOption(QFileDialog::HideNameFilterDetails);
    dialog.setNameFilters(PosixPlatform::nameFilters(filterList));
}

} // namespace

std::optional<QString> PosixPlatform::chooseFile(QWidget* parent, const QString& title,
                                                 const QString& initialName,
                                                 const QString& filterList) {
    QFileDialog dialog(parent, title);
    // AnyFile lets the user name a file that does not exist, as Platform::chooseFile allows.
    setUpOpenDialog(dialog, QFileDialog::AnyFile, filterList);
    dialog.selectFile(initialName);
    if (dialog.exec() != QDialog::Accepted) return std::nullopt;
    const QStringList chosen = dialog.selectedFiles();
    // An accepted dialog with no selection counts as a cancel.
    if (chosen.isEmpty()) return std::nullopt;
    return QDir::toNativeSeparators(chosen.first());
}

std::optional<QString> PosixPlatform::chooseSaveFile(QWidget* parent, const QString& title,
                                                     const QString& initialName,
                                                     const QString& filterList) {
    QFileDialog dialog(parent, title);
    dialog.setFileMode(QFileDialog::AnyFile);
    // In AcceptSave mode, QFileDialog asks before overwriting an existing file unless
    // DontConfirmOverwrite is set.
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setNameFilters(nameFilters(filterList));
    dialog.selectFile(initialName);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
    return QDir::toNativeSeparators(dialog.selectedFiles().first());
}

std::optional<QStringList> PosixPlatform::chooseFiles(QWidget* parent, const QString& title,
                                                     const QString& filterList) {
    QFileDialog dialog(parent, title);
    setUpOpenDialog(dialog, QFileDialog::ExistingFiles, filterList);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
    QStringList chosen;
    for (const QString& file : dialog.selectedFiles()) chosen << QDir::toNativeSeparators(file);
    return chosen;
}

std::optional<QString> PosixPlatform::chooseFolder(QWidget* parent, const QString& title) {
    // Qt returns an empty string when the user cancels.
    const QString folder = QFileDialog::getExistingDirectory(parent, title);
    if (folder.isEmpty()) return std::nullopt;
    return QDir::toNativeSeparators(folder);
}

void PosixPlatform::showMessage(QWidget* parent, const QString& text) {
    QMessageBox box(QMessageBox::Warning, QStringLiteral("NEXALWin"), text, QMessageBox::Ok,
                    parent);
    box.exec();
}

void* PosixPlatform::loadLibrary(const QString& fileName) {
    // Only paths that exist are tried; a file found there that dlopen refuses falls through to the
    // next folder.
    for (const QString& folder : libraryFolders_) {
        const QString path = folder + QLatin1Char('/') + fileName;
        if (!QFileInfo::exists(path)) continue;
        if (void* library = dlopen(QFile::encodeName(path).constData(), RTLD_NOW | RTLD_LOCAL))
            return library;
    }
    // A bare file name lets dlopen use the loader's search path. RTLD_NOW resolves every symbol at
    // load time, and RTLD_LOCAL keeps the library's symbols out of the global namespace.
    return dlopen(QFile::encodeName(fileName).constData(), RTLD_NOW | RTLD_LOCAL);
}

void* PosixPlatform::findEntry(void* library, const char* name) {
    return dlsym(library, name);
}

void PosixPlatform::unloadLibrary(void* library) {
    dlclose(library);
}

bool PosixPlatform::changeDirectory(const QString& folder) {
    // chdir returns 0 on success.
    return ::chdir(QFile::encodeName(folder).constData()) == 0;
}

QString PosixPlatform::currentDirectory() {
    return QDir::currentPath();
}

std::optional<qint64> PosixPlatform::fileLength(const QString& path) {
    QFile file(path);
    // Opened for reading, so an unreadable file gives nothing, as the interface asks.
    if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
    const qint64 length = file.size();
    file.close();
    return length;
}

QString PosixPlatform::settingsFolder() {
    // XDG Base Directory Specification: $XDG_CONFIG_HOME if it is set to an
    // absolute path, otherwise ~/.config.
    QString base = qEnvironmentVariable("XDG_CONFIG_HOME");
    // With XDG_CONFIG_HOME unset and home /home/u, the result is /home/u/.config/nexal.
    if (base.isEmpty() || QDir::isRelativePath(base))
        base = QDir::homePath() + QStringLiteral("/.config");
    return base + QStringLiteral("/nexal");
}

std::optional<QByteArray> PosixPlatform::readFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
    return file.readAll();
}

bool PosixPlatform::replaceFile(const QString& path, const QByteArray& content) {
    // mkpath also succeeds when the folder already exists.
    if (!QDir().mkpath(QFileInfo(path).absolutePath())) return false;
    // Written beside the file and renamed over it: a failed write leaves the
    // old settings in place.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) return false;
    // A short write is cancelled, so the temporary file is dropped and never renamed.
    if (file.write(content) != content.size()) {
        file.cancelWriting();
        return false;
    }
    // commit renames the temporary file over the target and returns false if that fails.
    return file.commit();
}

bool PosixPlatform::startProcess(const QString& program, const QStringList& arguments) {
    // Runs in the current working directory and is not waited for.
    return QProcess::startDetached(program, arguments, QDir::currentPath());
}

void PosixPlatform::beginWait() {
    // Qt stacks override cursors, so each beginWait needs a matching endWait; WaitIndication pairs
    // them.
    QApplication::setOverrideCursor(Qt::WaitCursor);
}

void PosixPlatform::endWait() {
    QApplication::restoreOverrideCursor();
}

} // namespace nexalwin
