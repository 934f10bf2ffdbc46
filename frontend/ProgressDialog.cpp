/*
 * Shows a modal window while a BackgroundTask works on its own thread. runToEnd starts the task
 * and turns the dialog's event loop; the task's progressed and finished signals arrive queued on
 * this thread, updating label and bar and finally accepting the dialog. Cancel, Escape and the
 * close box all lead to reject, which only asks the task to stop until finished has set ended_, so
 * the window closes when the work has ended.
 */
#include "ProgressDialog.h"

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace nexalwin {

ProgressDialog::ProgressDialog(BackgroundTask& run, QWidget* parent, const QString& firstText)
    : QDialog(parent), run_(run) {
    setObjectName(QStringLiteral("progress"));
    setWindowTitle(QStringLiteral("NEXALWin"));
    setModal(true);
    auto* layout = new QVBoxLayout(this);
    phaseLabel_ = new QLabel(firstText, this);
    phaseLabel_->setMinimumWidth(320);
    bar_ = new QProgressBar(this);
    bar_->setRange(0, 0); // busy until the first count arrives
    cancelButton_ = new QPushButton(QStringLiteral("Cancel"), this);
    cancelButton_->setObjectName(QStringLiteral("cancel"));
    // A task that cannot be cancelled leaves Cancel greyed; Escape still reaches reject.
    cancelButton_->setEnabled(run.cancellable());
    layout->addWidget(phaseLabel_);
    layout->addWidget(bar_);
    layout->addWidget(cancelButton_, 0, Qt::AlignRight);
    connect(cancelButton_, &QPushButton::clicked, this, &ProgressDialog::reject);
    connect(&run_, &BackgroundTask::progressed, this, &ProgressDialog::showProgress,
            Qt::QueuedConnection);
    connect(&run_, &BackgroundTask::finished, this, [this] {
        ended_ = true;
        accept();
    }, Qt::QueuedConnection);
}

QString ProgressDialog::progressText(const QString& phase, qlonglong done, qlonglong total) {
    // No count yet (done -1) or no total gives the phase alone; ("Adjust", 3, 10) gives "Adjust: 3
    // of 10".
    if (done < 0 || total <= 0) return phase;
    return QStringLiteral("%1: %2 of %3").arg(phase).arg(done).arg(total);
}

void ProgressDialog::showProgress(const QString& phase, qlonglong done, qlonglong total) {
    phaseLabel_->setText(progressText(phase, done, total));
    if (done < 0 || total <= 0) {
        bar_->setRange(0, 0);
    } else {
        // The bar counts in thousandths so that long counts fit an int.
        bar_->setRange(0, 1000);
        // Done 7 of 20 gives 1000*7/20 = 350; a done above total is clamped to a full bar.
        bar_->setValue(static_cast<int>(1000 * std::min(done, total) / total));
    }
}

void ProgressDialog::reject() {
    if (ended_) {
        QDialog::reject();
        return;
    }
    // Until finished arrives the window stays open; disabling the button keeps it from asking
    // again.
    run_.requestCancel();
    cancelButton_->setEnabled(false);
    phaseLabel_->setText(QStringLiteral("Cancelling ..."));
}

RunOutcome ProgressDialog::runToEnd() {
    run_.start();
    // `finished` is queued: it cannot arrive before exec() turns the loop.
    exec();
    return run_.outcome();
}

} // namespace nexalwin
