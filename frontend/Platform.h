// The services of the desktop and of the operating system that the dialogs
// use, behind one abstract class. The dialog handlers call nothing of Qt's
// dialogs, of the dynamic loader or of the file system directly, so that the
// tests can put a recording implementation in its place.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>

class QWidget;

namespace nexalwin {

class Platform {
public:
    virtual ~Platform() = default;

    // File-open dialog. `filterList` is a sequence of display-text and pattern
    // pairs, each item ended by '|', the whole ended by a second '|' (for
    // example "Alle Dateien (*.*) |*.*||"). The file need not exist. Returns
    // the full chosen path, or nothing when the user cancels.
    virtual std::optional<QString> chooseFile(QWidget* parent, const QString& title,
                                              const QString& initialName,
                                              const QString& filterList) = 0;

    // Open dialog for several existing files (same filter list as
    // chooseFile). Returns the chosen paths, or nothing when the user
    // cancels. The default answers as a cancel.
    virtual std::optional<QStringList> chooseFiles(QWidget* /*parent*/, const QString& /*title*/,
                                                   const QString& /*filterList*/) {
        return std::nullopt;
    }
    // Save dialog (same filter list as chooseFile), proposing `initialName`;
    // the dialog asks before an existing file is replaced. Returns the
    // chosen path, or nothing when the user cancels. The default answers as
    // a cancel.
    virtual std::optional<QString> chooseSaveFile(QWidget* /*parent*/, const QString& /*title*/,
                                                  const QString& /*initialName*/,
                                                  const QString& /*filterList*/) {
        return std::nullopt;
    }
    // Folder dialog; the folder need not be empty. Nothing when the user
    // cancels. The default answers as a cancel.
    virtual std::optional<QString> chooseFolder(QWidget* /*parent*/, const QString& /*title*/) {
        return std::nullopt;
    }

    // Message box with the program's name as caption, a warning icon and one
    // OK button; returns when the user has confirmed it.
    virtual void showMessage(QWidget* parent, const QString& text) = 0;

    // Shared library by file name: looked for in the program's own library
    // folders first, then through the loader's search path. Null when it
    // cannot be loaded.
    virtual void* loadLibrary(const QString& fileName) = 0;
    // Address of an exported entry, or null.
    virtual void* findEntry(void* library, const char* name) = 0;
    virtual void unloadLibrary(void* library) = 0;

    // The process's working directory.
    virtual bool changeDirectory(const QString& folder) = 0;
    virtual QString currentDirectory() = 0;

    // Length in bytes of a file opened for reading; nothing when it cannot be
    // opened.
    virtual std::optional<qint64> fileLength(const QString& path) = 0;

    // Folder of the user's settings for this program.
    virtual QString settingsFolder() = 0;
    // Whole content of a file; nothing when it does not exist or cannot be
    // read.
    virtual std::optional<QByteArray> readFile(const QString& path) = 0;
    // Replaces a file's content (creating the file and its folder as needed);
    // false when that fails. The old content stays intact on failure.
    virtual bool replaceFile(const QString& path, const QByteArray& content) = 0;

    // Starts a program with its argument list, found through the usual
    // program search, in the current working directory, without waiting for
    // it. False when it cannot be started.
    virtual bool startProcess(const QString& program, const QStringList& arguments) = 0;

    // Busy indication while a long call blocks the window.
    virtual void beginWait() = 0;
    virtual void endWait() = 0;
};

// Shows the busy indication for the lifetime of the object.
class WaitIndication {
public:
    explicit WaitIndication(Platform& platform) : platform_(platform) { platform_.beginWait(); }
    ~WaitIndication() { platform_.endWait(); }
    WaitIndication(const WaitIndication&) = delete;
    WaitIndication& operator=(const WaitIndication&) = delete;

private:
    Platform& platform_;
};

} // namespace nexalwin
