#include "AboutDialog.h"

#include "DialogTemplate.h"

#include <QPushButton>

#include <array>

namespace nexalwin {

namespace {

constexpr std::array aboutControls{
    ControlTemplate{ControlKind::StaticText, 0, AboutVersionLine, 98, 9, 77, 8},
    ControlTemplate{ControlKind::StaticText, 0,
                    "3-D adjustment of\nGPS session networks\n\u00a9 The NEXAL developers", 98,
                    23, 80, 25},
    ControlTemplate{ControlKind::DefaultPushButton, 1, "OK", 131, 61, 50, 14},
    ControlTemplate{ControlKind::Picture, 0, ":/nexalwin/bitmap131.png", 7, 7, 99, 68},
};
constexpr std::array aboutTabOrder{1};
constexpr DialogTemplate aboutTemplate{"Info about NEXALWin", 188, 82, aboutControls, aboutTabOrder};

} // namespace

AboutDialog::AboutDialog(QWidget* parent) : QDialog(parent) {
    const QHash<int, QWidget*> controls = buildDialog(*this, aboutTemplate);
    connect(static_cast<QPushButton*>(controls.value(1)), &QPushButton::clicked, this,
            &QDialog::accept);
    controls.value(1)->setFocus();
    centreOnScreen(*this);
}

} // namespace nexalwin
