// The About box: the program's picture, name and version, and the maker's
// notice.
#pragma once

#include "nexal_version.h"

#include <QDialog>

namespace nexalwin {

// The About box's first line: the program's name and the version of this
// build (`NEXALWin --version` prints it too).
inline constexpr const char* AboutVersionLine = "NEXALWin Version " NEXAL_VERSION_STRING;

class AboutDialog : public QDialog {
    Q_OBJECT

public:
    explicit AboutDialog(QWidget* parent = nullptr);
};

} // namespace nexalwin
