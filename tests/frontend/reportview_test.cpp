// The report view's document: lines indexed over the bytes (either line
// end, a last line without one, the report's two single-byte tables), the
// sections found line by line, the search that goes line by line and wraps
// round, and the view's selection (search, mouse, Ctrl+C).
#include "ReportDocument.h"
#include "ReportText.h"
#include "ReportView.h"

#include <QAbstractScrollArea>
#include <QClipboard>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QScrollBar>
#include <QtTest>

using nexalwin::ReportDocument;
using nexalwin::ReportPosition;
using nexalwin::ReportView;

class ReportViewTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void linesOfBytes_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QStringList>("lines");
        QTest::newRow("LF") << QByteArray("a\nbc\n") << QStringList{"a", "bc"};
        QTest::newRow("CR LF") << QByteArray("a\r\nbc\r\n") << QStringList{"a", "bc"};
        QTest::newRow("last line without end") << QByteArray("a\r\nbc") << QStringList{"a", "bc"};
        QTest::newRow("empty lines") << QByteArray("\n\r\n\nx") << QStringList{"", "", "", "x"};
        QTest::newRow("CR inside a line") << QByteArray("a\rb\n") << QStringList{"a\rb"};
        QTest::newRow("empty") << QByteArray() << QStringList{};
        // 0x8E, 0x99, 0x9A: code page 437; 0xC4, 0xDC: ISO 8859-1.
        QTest::newRow("both tables") << QByteArray("BEST\x8ETIGT \x99\x9A\r\n\xC4\xDC")
                                     << QStringList{QString::fromUtf8("BESTÄTIGT ÖÜ"), QString::fromUtf8("ÄÜ")};
    }
    void linesOfBytes() {
        QFETCH(QByteArray, bytes);
        QFETCH(QStringList, lines);
        const ReportDocument document(bytes);
        QCOMPARE(document.lineCount(), lines.size());
        qsizetype longest = 0;
        for (qsizetype i = 0; i < lines.size(); ++i) {
            QCOMPARE(document.line(i), lines[i]);
            QCOMPARE(document.lineLength(i), lines[i].size());
            longest = std::max(longest, lines[i].size());
        }
        QCOMPARE(document.longestLine(), longest);
        QCOMPARE(document.text(), lines.join('\n'));
        // The same text as decoding the whole file at once.
        QString whole = nexalwin::decodeReport(bytes);
        whole.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
        if (whole.endsWith('\n')) whole.chop(1);
        QCOMPARE(document.text(), whole);
    }

    // Session headings count between the analysis title and the next
    // section only; the first final heading is the section.
    void sectionsFoundLineByLine() {
        const QByteArray report = "  ABSOLUTE SESSION-NR.    1\n"                       // 0: summary
                                  "ANALYSE DER BEOBACHTUNGSDATEN DER SESSIONS\n"          // 1
                                  "  ABSOLUTE SESSION-NR.    1\r\n"                       // 2
                                  "  RELATIVE SESSION-NR.\t12  X\n"                       // 3
                                  "  RELATIVE SESSION-NR.12\n"                            // 4: no blank
                                  "  RELATIVE SESSION-NR.   \n"                           // 5: no number
                                  "ABRISSE\n"                                             // 6
                                  "  ABSOLUTE SESSION-NR.    4\n"                         // 7: after it
                                  "   GLOBALTEST  \n"                                     // 8
                                  "ENDGUELTIGEKOORDINATEN\n"                              // 9: no blank
                                  " * ENDGUELTIGE   KOORDINATEN (M) *\n"                  // 10
                                  "ENDGUELTIGE KOORDINATEN\n";                            // 11: second
        const ReportDocument document(report);
        QStringList found;
        for (const auto& section : document.sections())
            found << QStringLiteral("%1@%2#%3").arg(section.title).arg(section.line).arg(section.session);
        QCOMPARE(found, (QStringList{"Analysis of session 1@2#1", "Analysis of session 12@3#12",
                                     "Global test@8#0", "Final coordinates@10#0"}));
    }

    void searchGoesOnAndWraps() {
        const ReportDocument document(QByteArray("alpha\nGlobal test\nmodell global best\x8Etigt\nend\n"));
        const auto at = [&](const QString& needle, ReportPosition from) {
            const auto match = document.find(needle, from);
            return match ? QStringLiteral("%1:%2+%3").arg(match->at.line).arg(match->at.column).arg(match->length)
                         : QStringLiteral("none");
        };
        QCOMPARE(at("GLOBAL", {0, 0}), QString("1:0+6"));
        QCOMPARE(at("GLOBAL", {1, 6}), QString("2:7+6"));  // after the first match
        QCOMPARE(at("GLOBAL", {2, 13}), QString("1:0+6")); // round to the start
        QCOMPARE(at(QString::fromUtf8("bestätigt"), {0, 0}), QString("2:14+9"));
        QCOMPARE(at("alpha", {0, 1}), QString("0:0+5"));   // its own line, before the start
        QCOMPARE(at("not there", {0, 0}), QString("none"));
        QCOMPARE(at("", {0, 0}), QString("none"));
        QCOMPARE(at("a\nG", {0, 0}), QString("none"));
        QCOMPARE(ReportDocument().find("x", {0, 0}).has_value(), false);
        // ä is 0x84 in the report's fixed texts and 0xE4 in copied names.
        const ReportDocument umlauts(QByteArray("x\x84y\xE4"));
        QCOMPARE(umlauts.find(QString::fromUtf8("Ä"), {0, 0})->at.column, 1);
        QCOMPARE(umlauts.find(QString::fromUtf8("Ä"), {0, 2})->at.column, 3);
    }

    // The view: a found match is the selection and copied by Ctrl+C; a drag
    // with the mouse selects across lines; a section's heading becomes the
    // first line shown.
    void viewSelectsAndCopies() {
        QByteArray bytes;
        for (int i = 0; i < 200; ++i) bytes += "line " + QByteArray::number(i) + "\r\n";
        bytes += "  GLOBALTEST\r\nlast\r\n";
        ReportView view;
        view.resize(400, 300);
        view.setReport(bytes);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        QCOMPARE(view.sections().size(), 1);

        auto* lines = view.findChild<QAbstractScrollArea*>("report");
        QVERIFY(lines != nullptr);
        const QFontMetrics metrics(lines->font());
        const int row = metrics.lineSpacing(), column = metrics.horizontalAdvance(QLatin1Char('M'));
        const int rows = lines->viewport()->height() / row;
        QVERIFY(view.findNext("LINE 19"));
        QCOMPARE(view.cursorLine(), 19);
        QCOMPARE(view.selectedText(), QString("line 19"));
        QVERIFY(view.findNext("LINE 19")); // line 190 next
        QCOMPARE(view.cursorLine(), 190);
        QVERIFY(view.topLine() <= 190 && 190 < view.topLine() + rows); // scrolled to it
        QTest::keyClick(lines, Qt::Key_C, Qt::ControlModifier);
        QCOMPARE(QGuiApplication::clipboard()->text(), QString("line 19"));

        view.jumpToSection(0);
        QCOMPARE(view.topLine(), std::min(200, lines->verticalScrollBar()->maximum()));
        QCOMPARE(view.cursorLine(), 200);

        lines->verticalScrollBar()->setValue(10);
        QWidget* port = lines->viewport();
        QTest::mousePress(port, Qt::LeftButton, {}, QPoint(5 * column + 1, row / 2));
        QMouseEvent move(QEvent::MouseMove, QPointF(2 * column + 1, row + row / 2), port->mapToGlobal(QPointF(0, 0)),
                         Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(port, &move);
        QTest::mouseRelease(port, Qt::LeftButton, {}, QPoint(2 * column + 1, row + row / 2));
        QCOMPARE(view.selectedText(), QString("10\nli")); // columns 5 to 2
    }
};

QTEST_MAIN(ReportViewTest)
#include "reportview_test.moc"
