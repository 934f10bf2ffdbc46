/*
 * Builds the Options dialog from a fixed control template, fills it from the editor path, variance
 * mode and run settings given to the constructor, and writes them back only through onOK. The
 * constructor keeps pointers to the editor field, the variance combo box and one line edit per run
 * setting. onOK later reads its values from those pointers. The browse button only rewrites the
 * editor field, so nothing the caller reads changes until OK passes its checks and the dialog is
 * accepted.
 */
#include "OptionsDialog.h"

#include "ControlId.h"

#include "DialogTemplate.h"
#include "IconButton.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>

#include <array>

namespace nexalwin {

namespace {

// Controls handed to buildDialog; entries with id 0 are labels and group boxes that no code looks
// up afterwards.
constexpr std::array optionsControls{
    ControlTemplate{ControlKind::DefaultPushButton, ControlId::Ok, "OK", 70, 188, 50, 14},
    ControlTemplate{ControlKind::PushButton, ControlId::Cancel, "Cancel", 127, 188, 50, 14},
    ControlTemplate{ControlKind::GroupBox, 0, "Editor", 7, 5, 170, 40},
    ControlTemplate{ControlKind::StaticText, 0, "Texteditor:", 13, 15, 34, 8},
    ControlTemplate{ControlKind::Edit, ControlId::EditorPath, "", 13, 26, 142, 12},
    ControlTemplate{ControlKind::IconButton, ControlId::BrowseEditor, "", 157, 25, 18, 14},
    ControlTemplate{ControlKind::GroupBox, 0, "Variance components", 7, 47, 170, 32},
    ControlTemplate{ControlKind::ComboBox, ControlId::VarianceComponents, "", 13, 59, 162, 14},
    ControlTemplate{ControlKind::GroupBox, 0, "Coordinates (PROJ)", 7, 81, 170, 72},
    ControlTemplate{ControlKind::StaticText, 0, "Frame:", 13, 94, 52, 8},
    ControlTemplate{ControlKind::Edit, ControlId::FrameName, "", 66, 92, 109, 12},
    ControlTemplate{ControlKind::StaticText, 0, "Epoch:", 13, 108, 52, 8},
    ControlTemplate{ControlKind::Edit, ControlId::Epoch, "", 66, 106, 109, 12},
    ControlTemplate{ControlKind::StaticText, 0, "Map grid (CRS):", 13, 122, 52, 8},
    ControlTemplate{ControlKind::Edit, ControlId::Crs, "", 66, 120, 109, 12},
    ControlTemplate{ControlKind::StaticText, 0, "CRS frame:", 13, 136, 52, 8},
    ControlTemplate{ControlKind::Edit, ControlId::CrsFrame, "", 66, 134, 109, 12},
    ControlTemplate{ControlKind::GroupBox, 0, "Sessions", 7, 155, 170, 28},
    ControlTemplate{ControlKind::StaticText, 0, "Points per session:", 13, 168, 80, 8},
    ControlTemplate{ControlKind::Edit, ControlId::MaxSessionPoints, "", 100, 166, 75, 12},
};
// Only controls with an id appear in the tab order; the labels and group boxes are skipped.
constexpr std::array optionsTabOrder{
    ControlId::Ok,        ControlId::Cancel, ControlId::EditorPath, ControlId::BrowseEditor,
    ControlId::VarianceComponents, ControlId::FrameName, ControlId::Epoch, ControlId::Crs,
    ControlId::CrsFrame,  ControlId::MaxSessionPoints};
constexpr DialogTemplate optionsTemplate{"Options", 184, 209, optionsControls, optionsTabOrder};

// The run settings' fields: control, member and the example shown while the
// field is empty.
struct SettingField {
    // Id of the line edit, used to find it in the map that buildDialog returns.
    int id;
    // Pointer to member: the same table both fills the fields and reads them back into a
    // RunSettings in onOK.
    QString RunSettings::*member;
    // Shown as placeholder text, so an empty field tells the user what an empty value means.
    const char* example;
};
constexpr std::array settingFieldList{
    SettingField{ControlId::FrameName, &RunSettings::frame, "the CRS's datum (e.g. ITRF2020)"},
    SettingField{ControlId::Epoch, &RunSettings::epoch, "none (e.g. 2021.5)"},
    SettingField{ControlId::Crs, &RunSettings::crs, "none (e.g. EPSG:25832+5773)"},
    SettingField{ControlId::CrsFrame, &RunSettings::crsFrame, "the CRS's datum (e.g. ETRF2000)"},
    SettingField{ControlId::MaxSessionPoints, &RunSettings::maxSessionPoints, "the library's default"},
};

// The choices of the estimation: the text shown and the mode the library takes.
struct VarianceChoice {
    const char* label;
    // Stored as the combo box item's data and read back in onOK through currentData.
    const char* mode;
};
constexpr std::array varianceChoices{
    VarianceChoice{"none", ""},
    VarianceChoice{"one factor for all sessions", "all"},
    VarianceChoice{"absolute and relative sessions", "type"},
    VarianceChoice{"every session", "session"},
};

} // namespace

OptionsDialog::OptionsDialog(Platform& platform, const QString& editorPath, QWidget* parent,
                             const QString& varianceMode, const RunSettings& runSettings)
    : QDialog(parent), platform(platform), editorPath_(editorPath), varianceMode_(varianceMode),
      runSettings_(runSettings) {
    const QHash<int, QWidget*> controls = buildDialog(*this, optionsTemplate);
    editorField = static_cast<QLineEdit*>(controls.value(ControlId::EditorPath));
    editorField->setText(editorPath_);
    varianceField = static_cast<QComboBox*>(controls.value(ControlId::VarianceComponents));
    // QComboBox makes the first added item current, so a mode that matches no entry leaves "none"
    // selected; mode "type" matches the third entry and selects index 2.
    for (const VarianceChoice& choice : varianceChoices) {
        varianceField->addItem(QString::fromLatin1(choice.label), QString::fromLatin1(choice.mode));
        if (varianceMode_ == QLatin1String(choice.mode))
            varianceField->setCurrentIndex(varianceField->count() - 1);
    }
    for (const SettingField& setting : settingFieldList) {
        auto* field = static_cast<QLineEdit*>(controls.value(setting.id));
        field->setText(runSettings_.*setting.member);
        field->setPlaceholderText(QString::fromLatin1(setting.example));
        // Pairs each member with its field so onOK can fill a fresh RunSettings without going back
        // to the control map.
        settingFields.emplace_back(setting.member, field);
    }
    auto* browse = static_cast<IconButton*>(controls.value(ControlId::BrowseEditor));
    browse->setIcon(143);

    connect(browse, &QAbstractButton::clicked, this, &OptionsDialog::onBrowseEditor);
    connect(static_cast<QPushButton*>(controls.value(1)), &QPushButton::clicked, this,
            &OptionsDialog::onOK);
    connect(static_cast<QPushButton*>(controls.value(2)), &QPushButton::clicked, this,
            &QDialog::reject);
    controls.value(1)->setFocus();
    centreOnScreen(*this);
}

void OptionsDialog::onBrowseEditor() {
    // The field's current text is taken first, so a cancelled file dialog leaves whatever the user
    // typed.
    editorPath_ = editorField->text();
    if (const auto chosen = platform.chooseFile(
            this, QStringLiteral("Select editor ...."), QStringLiteral("*.EXE"),
            QStringLiteral("Executable File (*.EXE) |*.exe|All Files (*.*) |*.*||")))
        editorPath_ = *chosen;
    editorField->setText(editorPath_);
}

void OptionsDialog::onOK() {
    // Both values are read from the controls before the checks, so a refused OK still updates
    // these two members.
    editorPath_ = editorField->text();
    varianceMode_ = varianceField->currentData().toString();
    if (editorPath_.isEmpty()) {
        platform.showMessage(this, QStringLiteral("Please select an Editor!"));
        return;
    }
    // Built from scratch and trimmed field by field; runSettings_ changes only after
    // runSettingsProblem returns no text, so a refused OK keeps the previous settings.
    RunSettings typed;
    for (const auto& [member, field] : settingFields) typed.*member = field->text().trimmed();
    if (const QString problem = runSettingsProblem(typed); !problem.isEmpty()) {
        platform.showMessage(this, problem);
        return;
    }
    runSettings_ = typed;
    accept();
}

} // namespace nexalwin
