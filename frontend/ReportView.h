// The report in the results window: the decoded text (ReportText.h) in a
// monospaced font, a search field (Ctrl+F, Enter finds the next match) and a
// list of the report's sections to jump to.
#pragma once

#include <QString>
#include <QVector>
#include <QWidget>

class QComboBox;
class QLineEdit;
class QPlainTextEdit;

namespace nexalwin {

struct ReportSection {
    QString title; // as the jump list shows it
    int line = 0;  // 0-based line of its heading
    int session = 0; // the analysed session's number (1-based); 0 for other sections
};

// The sections a reader jumps to: the global test, the analysis of each
// session, the final coordinates, in the order of the report.
QVector<ReportSection> reportSections(const QString& text);

class ReportView : public QWidget {
    Q_OBJECT

public:
    explicit ReportView(QWidget* parent = nullptr);

    void setReport(const QByteArray& bytes);
    QString text() const;
    const QVector<ReportSection>& sections() const { return sections_; }

    // Selects the next match of `needle` after the cursor (wrapping round);
    // false when the report holds none.
    bool findNext(const QString& needle);
    void jumpToSection(int index);
    // Jumps to the analysis of session `session` (1-based); false when the
    // report holds none.
    bool jumpToSession(int session);
    // First line shown.
    int topLine() const;
    int cursorLine() const;

private:
    QPlainTextEdit* text_ = nullptr;
    QLineEdit* find_ = nullptr;
    QComboBox* jump_ = nullptr;
    QVector<ReportSection> sections_;
};

} // namespace nexalwin
