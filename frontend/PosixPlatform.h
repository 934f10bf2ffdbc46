// The platform layer on a Linux desktop: Qt's file dialog and message box,
// the dynamic loader (dlopen), POSIX working directory, QSaveFile, and
// QProcess for starting the editor.
#pragma once

#include "Platform.h"

namespace nexalwin {

class PosixPlatform : public Platform {
public:
    // The folders searched for a library before the loader's own search
    // path: by default <program folder>/../lib and the program folder, so
    // that build/bin/NEXALWin finds build/lib/libnexal.so.
    explicit PosixPlatform(QStringList libraryFolders = programLibraryFolders());

    static QStringList programLibraryFolders();

    // "Text |pattern|Text |pattern||" as a list of Qt name filters
    // "Text (pattern)"; the display text keeps what it says, the pattern is
    // put in the parentheses Qt reads it from.
    static QStringList nameFilters(const QString& filterList);

    std::optional<QString> chooseFile(QWidget* parent, const QString& title,
                                      const QString& initialName,
                                      const QString& filterList) override;
    std::optional<QStringList> chooseFiles(QWidget* parent, const QString& title,
                                           const QString& filterList) override;
    std::optional<QString> chooseSaveFile(QWidget* parent, const QString& title,
                                          const QString& initialName,
                                          const QString& filterList) override;
    std::optional<QString> chooseFolder(QWidget* parent, const QString& title) override;
    void showMessage(QWidget* parent, const QString& text) override;
    void* loadLibrary(const QString& fileName) override;
    void* findEntry(void* library, const char* name) override;
    void unloadLibrary(void* library) override;
    bool changeDirectory(const QString& folder) override;
    QString currentDirectory() override;
    std::optional<qint64> fileLength(const QString& path) override;
    QString settingsFolder() override;
    std::optional<QByteArray> readFile(const QString& path) override;
    bool replaceFile(const QString& path, const QByteArray& content) override;
    bool startProcess(const QString& program, const QStringList& arguments) override;
    void beginWait() override;
    void endWait() override;

private:
    QStringList libraryFolders_;
};

} // namespace nexalwin
