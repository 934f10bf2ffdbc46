// The Options dialog: the editor program in which the path fields' files are
// opened, the grouping of a variance component estimation in the runs
// ("" none, "all", "type" or "session", as NEXALRunRequest.varianceComponents),
// and the run settings of RunSettings.h (frame, epoch, CRS, CRS frame, points
// per session) as typed. OK refuses an epoch or a capacity that the run
// request cannot carry; whether PROJ knows a frame or CRS is the library's
// to say when the run starts.
#pragma once

#include "Platform.h"
#include "RunSettings.h"

#include <QDialog>
#include <QString>

#include <utility>
#include <vector>

class QComboBox;
class QLineEdit;

namespace nexalwin {

class OptionsDialog : public QDialog {
    Q_OBJECT

public:
    OptionsDialog(Platform& platform, const QString& editorPath, QWidget* parent = nullptr,
                  const QString& varianceMode = QString(), const RunSettings& runSettings = {});

    const QString& editorPath() const { return editorPath_; }
    const QString& varianceMode() const { return varianceMode_; }
    const RunSettings& runSettings() const { return runSettings_; }

    void onBrowseEditor();
    void onOK();

private:
    Platform& platform;
    QString editorPath_;
    QString varianceMode_;
    RunSettings runSettings_;
    QLineEdit* editorField = nullptr; // ControlId::EditorPath
    QComboBox* varianceField = nullptr; // ControlId::VarianceComponents
    // The field of each run setting, by its member.
    std::vector<std::pair<QString RunSettings::*, QLineEdit*>> settingFields;
};

} // namespace nexalwin
