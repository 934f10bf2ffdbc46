// The report in the results window: its lines (ReportDocument.h: decoded and
// laid out only where they are shown, so that a report of hundreds of
// megabytes opens at the cost of its index) in a monospaced font, a search
// field (Ctrl+F, Enter finds the next match) and a list of the report's
// sections to jump to. Text is selected with the mouse or the keyboard and
// copied with Ctrl+C.
#pragma once

#include "ReportDocument.h"

#include <QString>
#include <QVector>
#include <QWidget>

class QComboBox;
class QLineEdit;

namespace nexalwin {

class ReportLines;

class ReportView : public QWidget {
    Q_OBJECT

public:
    explicit ReportView(QWidget* parent = nullptr);

    // The report of these bytes.
    void setReport(const QByteArray& bytes);
    // The report file at `path`; false (and `*error` the reason) when it
    // cannot be read, the view then unchanged.
    bool setReportFile(const QString& path, QString* error = nullptr);
    // A report read already (ReportDocument::open, e.g. on another thread).
    void setDocument(ReportDocument document);
    // The whole text, lines joined by "\n" (line ends "\r\n" read as "\n").
    QString text() const;
    const QVector<ReportSection>& sections() const;
    const ReportDocument& document() const;

    // Selects the next match of `needle` after the cursor (wrapping round;
    // letters of either case); false when the report holds none.
    bool findNext(const QString& needle);
    void jumpToSection(int index);
    // Jumps to the analysis of session `session` (1-based); false when the
    // report holds none.
    bool jumpToSession(int session);
    // First line shown.
    int topLine() const;
    int cursorLine() const;
    // The selected text (empty when nothing is selected).
    QString selectedText() const;

private:
    ReportLines* lines_ = nullptr;
    QLineEdit* find_ = nullptr;
    QComboBox* jump_ = nullptr;
};

} // namespace nexalwin
