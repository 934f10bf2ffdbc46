#include "ReportView.h"

#include "ReportText.h"

#include <QComboBox>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QScrollBar>
#include <QShortcut>
#include <QTextBlock>
#include <QVBoxLayout>

namespace nexalwin {

QVector<ReportSection> reportSections(const QString& text) {
    static const QRegularExpression sessionHead(
        QStringLiteral("^\\s*(ABSOLUTE|RELATIVE) SESSION-NR\\.\\s+(\\d+)"));
    static const QRegularExpression finalHead(QStringLiteral("ENDGUELTIGE\\s+KOORDINATEN"));
    QVector<ReportSection> sections;
    const QStringList lines = text.split(QLatin1Char('\n'));
    bool inAnalysis = false; // between the analysis title and the next section
    bool finalFound = false;
    for (int i = 0; i < lines.size(); ++i) {
        const QString line = lines[i].trimmed();
        if (line.startsWith(QLatin1String("ANALYSE DER BEOBACHTUNGSDATEN DER SESSIONS"))) {
            inAnalysis = true;
        } else if (line == QLatin1String("GLOBALTEST")) {
            sections.append({QStringLiteral("Global test"), i});
            inAnalysis = false;
        } else if (line.startsWith(QLatin1String("ABRISSE"))) {
            inAnalysis = false;
        } else if (!finalFound && finalHead.match(line).hasMatch()) {
            sections.append({QStringLiteral("Final coordinates"), i});
            finalFound = true;
            inAnalysis = false;
        } else if (inAnalysis) {
            if (const auto m = sessionHead.match(lines[i]); m.hasMatch())
                sections.append({QStringLiteral("Analysis of session %1").arg(m.captured(2)), i,
                                 m.captured(2).toInt()});
        }
    }
    return sections;
}

ReportView::ReportView(QWidget* parent) : QWidget(parent) {
    auto* layout = new QVBoxLayout(this);
    auto* bar = new QHBoxLayout;
    find_ = new QLineEdit(this);
    find_->setObjectName(QStringLiteral("find"));
    find_->setPlaceholderText(QStringLiteral("Find (Ctrl+F)"));
    jump_ = new QComboBox(this);
    jump_->setObjectName(QStringLiteral("sections"));
    jump_->setMinimumContentsLength(24);
    bar->addWidget(new QLabel(QStringLiteral("Find:"), this));
    bar->addWidget(find_, 1);
    bar->addWidget(new QLabel(QStringLiteral("Go to:"), this));
    bar->addWidget(jump_);
    layout->addLayout(bar);
    text_ = new QPlainTextEdit(this);
    text_->setObjectName(QStringLiteral("report"));
    text_->setReadOnly(true);
    text_->setLineWrapMode(QPlainTextEdit::NoWrap);
    text_->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    layout->addWidget(text_, 1);

    auto* shortcut = new QShortcut(QKeySequence::Find, this);
    connect(shortcut, &QShortcut::activated, this, [this] {
        find_->setFocus();
        find_->selectAll();
    });
    connect(find_, &QLineEdit::returnPressed, this, [this] { findNext(find_->text()); });
    connect(jump_, &QComboBox::activated, this, &ReportView::jumpToSection);
}

void ReportView::setReport(const QByteArray& bytes) {
    QString decoded = decodeReport(bytes);
    decoded.remove(QLatin1Char('\r'));
    text_->setPlainText(decoded);
    sections_ = reportSections(decoded);
    jump_->clear();
    for (const ReportSection& section : sections_) jump_->addItem(section.title);
}

QString ReportView::text() const {
    return text_->toPlainText();
}

bool ReportView::findNext(const QString& needle) {
    if (needle.isEmpty()) return false;
    if (text_->find(needle)) return true;
    // Wrap round to the start.
    QTextCursor start = text_->textCursor();
    start.movePosition(QTextCursor::Start);
    text_->setTextCursor(start);
    return text_->find(needle);
}

void ReportView::jumpToSection(int index) {
    if (index < 0 || index >= sections_.size()) return;
    const QTextBlock block = text_->document()->findBlockByNumber(sections_[index].line);
    QTextCursor cursor(block);
    text_->setTextCursor(cursor);
    // The heading at the top of the view, not just somewhere in it.
    text_->verticalScrollBar()->setValue(sections_[index].line);
}

bool ReportView::jumpToSession(int session) {
    for (int i = 0; i < sections_.size(); ++i)
        if (sections_[i].session == session) {
            jumpToSection(i);
            jump_->setCurrentIndex(i);
            return true;
        }
    return false;
}

int ReportView::topLine() const {
    return text_->verticalScrollBar()->value();
}

int ReportView::cursorLine() const {
    return text_->textCursor().blockNumber();
}

} // namespace nexalwin
