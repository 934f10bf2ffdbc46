// The Options dialog: the editor program in which the path fields' files are
// opened.
#pragma once

#include "Platform.h"

#include <QDialog>
#include <QString>

class QLineEdit;

namespace nexalwin {

class OptionsDialog : public QDialog {
    Q_OBJECT

public:
    OptionsDialog(Platform& platform, const QString& editorPath, QWidget* parent = nullptr);

    const QString& editorPath() const { return editorPath_; }

    void onBrowseEditor();
    void onOK();

private:
    Platform& platform;
    QString editorPath_;
    QLineEdit* editorField = nullptr; // ControlId::EditorPath
};

} // namespace nexalwin
