// The small modal window shown while a run (or the reading of its results)
// goes on: the phase, a progress bar and Cancel. It keeps the window's event
// loop turning, so the main window repaints and stays where it is, while the
// work goes on on its own thread; it closes itself when the work ends.
#pragma once

#include "EngineRun.h"

#include <QDialog>

class QLabel;
class QProgressBar;
class QPushButton;

namespace nexalwin {

class ProgressDialog : public QDialog {
    Q_OBJECT

public:
    // `firstText` shown until the work reports its first phase.
    ProgressDialog(BackgroundTask& run, QWidget* parent = nullptr,
                   const QString& firstText = QStringLiteral("Computing ..."));

    // Starts the run and returns when it has ended.
    RunOutcome runToEnd();

    // The library's phase name and the work done, as the window shows them.
    static QString progressText(const QString& phase, qlonglong done, qlonglong total);

protected:
    // Escape and the close box ask the run to stop; the window stays until
    // the run has ended.
    void reject() override;

private:
    void showProgress(const QString& phase, qlonglong done, qlonglong total);

    BackgroundTask& run_;
    QLabel* phaseLabel_ = nullptr;
    QProgressBar* bar_ = nullptr;
    QPushButton* cancelButton_ = nullptr;
    bool ended_ = false;
};

} // namespace nexalwin
