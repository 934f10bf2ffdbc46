// The platform layer of the front-end tests: the real loader, working
// directory and files, but message boxes, file dialogs, program starts and
// the busy cursor are recorded instead of shown, and the settings live in a
// folder of the test's own.
#pragma once

#include "PosixPlatform.h"

#include <QDir>
#include <QFile>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

class RecordingPlatform : public nexalwin::PosixPlatform {
public:
    using PosixPlatform::PosixPlatform;

    struct FileRequest {
        QString title;
        QString initialName;
        QString filterList;
    };
    struct ProcessStart {
        QString program;
        QStringList arguments;
        QString workingDirectory;
    };

    QStringList messages;
    QList<FileRequest> fileRequests;
    std::optional<QString> chosenFile; // the answer of the next file dialogs; none = cancel
    QList<ProcessStart> starts;
    bool startSucceeds = true;
    QString settings; // settings folder
    int waitsBegun = 0;
    int waitDepth = 0;

    std::optional<QString> chooseFile(QWidget*, const QString& title, const QString& initialName,
                                      const QString& filterList) override {
        fileRequests.append({title, initialName, filterList});
        return chosenFile;
    }
    std::optional<QString> chooseSaveFile(QWidget*, const QString& title, const QString& initialName,
                                          const QString& filterList) override {
        fileRequests.append({title, initialName, filterList});
        return chosenFile;
    }
    void showMessage(QWidget*, const QString& text) override { messages << text; }
    QString settingsFolder() override { return settings; }
    bool startProcess(const QString& program, const QStringList& arguments) override {
        starts.append({program, arguments, QDir::currentPath()});
        return startSucceeds;
    }
    void beginWait() override {
        ++waitsBegun;
        ++waitDepth;
    }
    void endWait() override { --waitDepth; }
};

inline QString readText(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    return QString::fromUtf8(file.readAll());
}

inline void writeText(const QString& path, const QByteArray& content) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size())
        qFatal("cannot write %s", qPrintable(path));
}
