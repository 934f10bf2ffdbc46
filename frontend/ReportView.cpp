/*
 * ReportView is a find field and a section list above ReportLines, a scroll area that paints only
 * the visible lines of a ReportDocument. ReportLines owns the document, the selection (anchor and
 * cursor) and the scroll bars, whose vertical value is the top line. ReportView hands documents,
 * searches and jumps to it and fills the combo box from the document's sections in their order, so
 * a combo index is a sections() index. findNext searches from the cursor and selects the match, so
 * pressing Enter again moves on to the next one.
 */
#include "ReportView.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QScrollBar>
#include <QShortcut>
#include <QVBoxLayout>

#include <algorithm>
#include <climits>

namespace nexalwin {

// The lines of a report, painted where they are visible: one row a line of
// the monospaced font, a column a character, scrolled by lines (vertically)
// and pixels (horizontally). A selection runs from an anchor to the cursor.
class ReportLines : public QAbstractScrollArea {
public:
    explicit ReportLines(QWidget* parent) : QAbstractScrollArea(parent) {
        setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
        setFocusPolicy(Qt::StrongFocus);
        viewport()->setCursor(Qt::IBeamCursor);
        setBackgroundRole(QPalette::Base);
        viewport()->setBackgroundRole(QPalette::Base);
        viewport()->setAutoFillBackground(true);
    }

    const ReportDocument& document() const { return document_; }
    void setDocument(ReportDocument document) {
        document_ = std::move(document);
        anchor_ = cursor_ = {};
        // The ranges are set for the new document before both bars go back to 0.
        updateScrollBars();
        verticalScrollBar()->setValue(0);
        horizontalScrollBar()->setValue(0);
        viewport()->update();
    }

    ReportPosition cursor() const { return cursor_; }
    bool hasSelection() const { return anchor_ != cursor_; }
    QString selectedText() const {
        // Positions order by line, then column, so either drag direction gives the same text.
        return document_.text(std::min(anchor_, cursor_), std::max(anchor_, cursor_));
    }
    void select(ReportPosition anchor, ReportPosition cursor) {
        anchor_ = anchor;
        cursor_ = cursor;
        viewport()->update();
    }
    // The cursor's line and column within the view, scrolling as little as
    // needed.
    void showCursor() {
        QScrollBar* rows = verticalScrollBar();
        if (cursor_.line < rows->value()) rows->setValue(static_cast<int>(cursor_.line));
        else if (cursor_.line >= rows->value() + visibleRows())
            rows->setValue(static_cast<int>(cursor_.line - visibleRows() + 1));
        QScrollBar* columns = horizontalScrollBar();
        const int left = static_cast<int>(std::min(anchor_, cursor_).column) * charWidth();
        const int right = static_cast<int>(std::max(anchor_, cursor_).column) * charWidth();
        if (right > columns->value() + viewport()->width()) columns->setValue(right - viewport()->width() + charWidth());
        // Checked after the right end, so a selection wider than the view shows its start.
        if (left < columns->value()) columns->setValue(left);
    }
    int topLine() const { return verticalScrollBar()->value(); }
    void setTopLine(qsizetype line) { verticalScrollBar()->setValue(static_cast<int>(line)); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(viewport());
        painter.setFont(font());
        const QPalette& colours = palette();
        const int rowHeight = lineHeight();
        const int width = charWidth();
        const int ascent = fontMetrics().ascent();
        const int left = kMargin - horizontalScrollBar()->value();
        const ReportPosition from = std::min(anchor_, cursor_);
        const ReportPosition to = std::max(anchor_, cursor_);
        const qsizetype first = verticalScrollBar()->value();
        // One extra row paints the partly visible line at the bottom.
        const qsizetype last = std::min(document_.lineCount(), first + visibleRows() + 1);
        for (qsizetype i = first; i < last; ++i) {
            const int top = static_cast<int>(i - first) * rowHeight;
            const QString text = document_.line(i);
            // The selected part of this line: [start, end) in columns.
            qsizetype start = 0, end = 0;
            if (from != to && i >= from.line && i <= to.line) {
                start = i == from.line ? from.column : 0;
                // A selection that runs on past this line covers one column beyond its text,
                // showing the line end as selected.
                end = i == to.line ? to.column : text.size() + 1; // the line end as one column
            }
            if (end > start) {
                const QRect band(left + static_cast<int>(start) * width, top,
                                 static_cast<int>(end - start) * width, rowHeight);
                painter.fillRect(band, colours.brush(QPalette::Highlight));
            }
            // Column by column would be exact but slow; the font is monospaced,
            // so a run of text starts where its first column is.
            const auto drawRun = [&](qsizetype a, qsizetype b, QPalette::ColorRole role) {
                if (b <= a) return;
                painter.setPen(colours.color(role));
                painter.drawText(left + static_cast<int>(a) * width, top + ascent, text.mid(a, b - a));
            };
            // The band may reach past the text; the runs stop at the text's end.
            const qsizetype selStart = std::min(start, text.size()), selEnd = std::min(end, text.size());
            drawRun(0, selStart, QPalette::Text);
            drawRun(selStart, selEnd, QPalette::HighlightedText);
            drawRun(std::max(selEnd, selStart), text.size(), QPalette::Text);
        }
    }

    void resizeEvent(QResizeEvent* event) override {
        QAbstractScrollArea::resizeEvent(event);
        // The visible rows and width change with the viewport, and the ranges with them.
        updateScrollBars();
    }

    void changeEvent(QEvent* event) override {
        QAbstractScrollArea::changeEvent(event);
        // A new font changes the line height and character width the ranges are built from.
        if (event->type() == QEvent::FontChange) updateScrollBars();
    }

    void mousePressEvent(QMouseEvent* event) override {
        if (event->button() != Qt::LeftButton) return;
        const ReportPosition at = positionAt(event->position().toPoint());
        // Shift keeps the anchor and moves only the cursor; a plain press collapses the selection
        // to the point.
        select(event->modifiers() & Qt::ShiftModifier ? anchor_ : at, at);
    }

    void mouseMoveEvent(QMouseEvent* event) override {
        if (!(event->buttons() & Qt::LeftButton)) return;
        select(anchor_, positionAt(event->position().toPoint()));
        // Scrolling to the cursor lets a drag past the edge carry the view with it.
        showCursor();
    }

    void keyPressEvent(QKeyEvent* event) override {
        if (event->matches(QKeySequence::Copy)) {
            if (hasSelection()) QApplication::clipboard()->setText(selectedText());
        } else if (event->matches(QKeySequence::SelectAll)) {
            const qsizetype last = std::max<qsizetype>(document_.lineCount() - 1, 0);
            // The end of the last line, or {0, 0} for an empty report.
            select({0, 0}, {last, document_.lineCount() > 0 ? document_.lineLength(last) : 0});
        } else if (event->matches(QKeySequence::MoveToStartOfDocument)) {
            verticalScrollBar()->setValue(0);
        } else if (event->matches(QKeySequence::MoveToEndOfDocument)) {
            // The maximum leaves the last line at the bottom of the view.
            verticalScrollBar()->setValue(verticalScrollBar()->maximum());
        } else {
            // Arrows and pages scroll (QAbstractScrollArea).
            QAbstractScrollArea::keyPressEvent(event);
        }
    }

private:
    static constexpr int kMargin = 4; // pixels left of the first column

    int lineHeight() const { return std::max(1, fontMetrics().lineSpacing()); }
    int charWidth() const { return std::max(1, fontMetrics().horizontalAdvance(QLatin1Char('M'))); }
    // At least one row, so scrolling and paging work even in a viewport lower than a line.
    qsizetype visibleRows() const { return std::max(1, viewport()->height() / lineHeight()); }

    ReportPosition positionAt(QPoint point) const {
        if (document_.lineCount() == 0) return {};
        const qsizetype line = std::clamp<qsizetype>(
            verticalScrollBar()->value() + std::max(0, point.y()) / lineHeight(), 0, document_.lineCount() - 1);
        const int x = std::max(0, point.x() - kMargin + horizontalScrollBar()->value());
        // Rounds to the nearest column boundary: with 8-pixel columns, x 13 gives (13+4)/8 = 2;
        // never beyond the line's end.
        const qsizetype column = std::min<qsizetype>((x + charWidth() / 2) / charWidth(), document_.lineLength(line));
        return {line, column};
    }

    void updateScrollBars() {
        const qsizetype rows = visibleRows();
        QScrollBar* vertical = verticalScrollBar();
        // The largest top line puts the last line on the bottom row; the clamp fits int scroll
        // bars.
        vertical->setRange(0, static_cast<int>(std::clamp<qsizetype>(document_.lineCount() - rows, 0, INT_MAX)));
        vertical->setPageStep(static_cast<int>(rows));
        vertical->setSingleStep(1);
        QScrollBar* horizontal = horizontalScrollBar();
        // One column more than the longest line for the selected line end, plus the margin on both
        // sides.
        const qsizetype width = (document_.longestLine() + 1) * charWidth() + 2 * kMargin;
        horizontal->setRange(0, static_cast<int>(std::clamp<qsizetype>(width - viewport()->width(), 0, INT_MAX)));
        horizontal->setPageStep(viewport()->width());
        horizontal->setSingleStep(charWidth());
    }

    ReportDocument document_;
    ReportPosition anchor_;
    ReportPosition cursor_;
};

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
    lines_ = new ReportLines(this);
    lines_->setObjectName(QStringLiteral("report"));
    layout->addWidget(lines_, 1);

    // Ctrl+F (the platform's Find keys) puts the caret in the find field with its text selected
    // for replacing.
    auto* shortcut = new QShortcut(QKeySequence::Find, this);
    connect(shortcut, &QShortcut::activated, this, [this] {
        find_->setFocus();
        find_->selectAll();
    });
    connect(find_, &QLineEdit::returnPressed, this, [this] { findNext(find_->text()); });
    // activated comes from the user's choice, not from setCurrentIndex, so jumpToSession can set
    // the combo without a second jump.
    connect(jump_, &QComboBox::activated, this, &ReportView::jumpToSection);
}

void ReportView::setDocument(ReportDocument document) {
    lines_->setDocument(std::move(document));
    jump_->clear();
    // Items are added in sections() order, which jumpToSection's index relies on.
    for (const ReportSection& section : sections()) jump_->addItem(section.title);
}

void ReportView::setReport(const QByteArray& bytes) {
    setDocument(ReportDocument(bytes));
}

bool ReportView::setReportFile(const QString& path, QString* error) {
    std::optional<ReportDocument> document = ReportDocument::open(path, error);
    if (!document) return false;
    setDocument(std::move(*document));
    return true;
}

QString ReportView::text() const {
    return document().text();
}

const QVector<ReportSection>& ReportView::sections() const {
    return document().sections();
}

const ReportDocument& ReportView::document() const {
    return lines_->document();
}

QString ReportView::selectedText() const {
    return lines_->selectedText();
}

bool ReportView::findNext(const QString& needle) {
    const std::optional<ReportDocument::Match> match = document().find(needle, lines_->cursor());
    if (!match) return false;
    // The anchor at the match's start and the cursor at its end, so the next search begins past
    // this match.
    lines_->select(match->at, {match->at.line, match->at.column + match->length});
    lines_->showCursor();
    return true;
}

void ReportView::jumpToSection(int index) {
    if (index < 0 || index >= sections().size()) return;
    const ReportPosition heading{sections()[index].line, 0};
    // Putting the cursor on the heading makes the next search start from it.
    lines_->select(heading, heading);
    // The heading at the top of the view, not just somewhere in it.
    lines_->setTopLine(heading.line);
}

bool ReportView::jumpToSession(int session) {
    for (int i = 0; i < sections().size(); ++i)
        if (sections()[i].session == session) {
            jumpToSection(i);
            // jumpToSection leaves the combo as it is, so it is set here to name the section
            // shown.
            jump_->setCurrentIndex(i);
            return true;
        }
    return false;
}

int ReportView::topLine() const {
    return lines_->topLine();
}

int ReportView::cursorLine() const {
    return static_cast<int>(lines_->cursor().line);
}

} // namespace nexalwin
