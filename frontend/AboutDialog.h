// The About box: the program's picture, name and version, and the maker's
// notice.
#pragma once

#include <QDialog>

namespace nexalwin {

class AboutDialog : public QDialog {
    Q_OBJECT

public:
    explicit AboutDialog(QWidget* parent = nullptr);
};

} // namespace nexalwin
