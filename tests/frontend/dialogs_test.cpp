// The three dialogs as laid out from their templates: captions, sizes in
// dialog units, IDs, tab order, default buttons, the keyboard, and the file
// dialogs of the main window.
#include "AboutDialog.h"
#include "DialogTemplate.h"
#include "FrontEndApp.h"
#include "IconButton.h"
#include "MainDialog.h"
#include "OptionsDialog.h"
#include "RecordingPlatform.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

using nexalwin::MainDialog;

namespace {

// IDs of the controls that the tab key visits, starting at `first`.
QList<int> tabCycle(QWidget* first) {
    QList<int> ids;
    QWidget* widget = first;
    do {
        if ((widget->focusPolicy() & Qt::TabFocus) && widget->isVisibleTo(first->window()))
            ids << widget->objectName().toInt();
        widget = widget->nextInFocusChain();
    } while (widget != first);
    return ids;
}

// Dialog units of the dialog font, worked out here from its letters'
// advance: (sum / 26 + 1) / 2 and the line height.
QSize baseUnits(const QWidget& dialog) {
    const QFontMetrics metrics(dialog.font());
    int sum = 0;
    for (char c = 'A'; c <= 'Z'; ++c) sum += metrics.horizontalAdvance(QLatin1Char(c));
    for (char c = 'a'; c <= 'z'; ++c) sum += metrics.horizontalAdvance(QLatin1Char(c));
    return {(sum / 26 + 1) / 2, metrics.height()};
}

QRect dialogRect(const QWidget& dialog, int x, int y, int w, int h) {
    const QSize base = baseUnits(dialog);
    auto px = [](int units, int b, int d) { return int(std::lround(double(units) * b / d)); };
    return {px(x, base.width(), 4), px(y, base.height(), 8), px(w, base.width(), 4),
            px(h, base.height(), 8)};
}

QPushButton* pushButton(QWidget& dialog, int id) {
    return dialog.findChild<QPushButton*>(QString::number(id));
}

} // namespace

class DialogsTest : public QObject {
    Q_OBJECT

private:
    QTemporaryDir settings;
    RecordingPlatform platform;
    QString iniPath() const { return settings.path() + "/NEXAL.ini"; }

private Q_SLOTS:
    void initTestCase() {
        nexalwin::initResources();
        platform.settings = settings.path();
    }
    void init() {
        QFile::remove(iniPath());
        platform.messages.clear();
        platform.fileRequests.clear();
    }

    void mainWindowTemplate() {
        MainDialog dialog(platform);
        QCOMPARE(dialog.windowTitle(), QString("NEXALWin"));
        QCOMPARE(dialog.size(), dialogRect(dialog, 0, 0, 328, 82).size());
        QCOMPARE(dialog.minimumSize(), dialog.maximumSize()); // fixed size
        QVERIFY(!(dialog.windowFlags() & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint)));
        const struct {
            int id;
            QRect units;
            const char* text;
        } controls[] = {
            {1005, {139, 18, 134, 12}, ""},       {1006, {139, 35, 134, 12}, ""},
            {1007, {275, 16, 18, 14}, ""},        {1008, {275, 34, 17, 14}, ""},
            {1009, {294, 16, 18, 14}, ""},        {1012, {294, 34, 18, 14}, ""},
            {1011, {98, 61, 50, 14}, "About ..."}, {1027, {155, 61, 50, 14}, "Options ..."},
            {1010, {212, 61, 50, 14}, "Compute"}, {1, {269, 61, 50, 14}, "Exit"},
        };
        for (const auto& c : controls) {
            QWidget* widget = dialog.findChild<QWidget*>(QString::number(c.id));
            QVERIFY2(widget != nullptr, qPrintable(QString::number(c.id)));
            QCOMPARE(widget->geometry(), dialogRect(dialog, c.units.x(), c.units.y(), c.units.width(),
                                                    c.units.height()));
            if (auto* button = qobject_cast<QPushButton*>(widget))
                QCOMPARE(button->text(), QString(c.text));
        }
        for (const int id : {1007, 1008, 1009, 1012})
            QVERIFY(dialog.findChild<nexalwin::IconButton*>(QString::number(id)) != nullptr);
        QVERIFY(pushButton(dialog, 1)->isDefault());
        for (const int id : {1011, 1027, 1010}) QVERIFY(!pushButton(dialog, id)->isDefault());

        QStringList labels;
        for (const QLabel* label : dialog.findChildren<QLabel*>())
            if (label->pixmap().isNull()) labels << label->text();
        labels.sort();
        QCOMPARE(labels, (QStringList{"Input-File", "Output-File"}));
        const auto pictures = dialog.findChildren<QLabel*>();
        const bool hasPicture = std::any_of(pictures.begin(), pictures.end(), [](const QLabel* l) {
            return l->pixmap().size() == QSize(130, 110);
        });
        QVERIFY(hasPicture);

        // The entry of the window menu, here in the window's context menu.
        const QList<QAction*> actions = dialog.actions();
        QCOMPARE(actions.size(), 1);
        QCOMPARE(actions[0]->text(), QString("Inf&o über NEXALWin..."));
        QCOMPARE(dialog.windowIcon().availableSizes(),
                 (QList<QSize>{QSize(32, 32), QSize(16, 16)}));

        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        QCOMPARE(QApplication::focusWidget()->objectName(), QString("1005"));
        QCOMPARE(tabCycle(dialog.findChild<QWidget*>("1005")),
                 (QList<int>{1005, 1006, 1010, 1, 1007, 1008, 1011, 1009, 1012, 1027}));
        dialog.reject();
    }

    void optionsTemplate() {
        nexalwin::OptionsDialog options(platform, "kate");
        QCOMPARE(options.windowTitle(), QString("Options"));
        QCOMPARE(options.size(), dialogRect(options, 0, 0, 184, 209).size());
        QCOMPARE(options.findChild<QLineEdit*>("1028")->text(), QString("kate"));
        QCOMPARE(options.findChild<QWidget*>("1029")->geometry(), dialogRect(options, 157, 25, 18, 14));
        QVERIFY(options.findChild<nexalwin::IconButton*>("1029") != nullptr);
        QCOMPARE(pushButton(options, 1)->text(), QString("OK"));
        QCOMPARE(pushButton(options, 2)->text(), QString("Cancel"));
        QVERIFY(pushButton(options, 1)->isDefault());
        options.show();
        QVERIFY(QTest::qWaitForWindowExposed(&options));
        QCOMPARE(tabCycle(pushButton(options, 1)),
                 (QList<int>{1, 2, 1028, 1029, 1040, 1041, 1042, 1043, 1044, 1045}));
        // Frame, epoch, CRS, CRS frame, points per session: empty by default
        // (the library's defaults), each field telling what empty means.
        for (const int id : {1041, 1042, 1043, 1044, 1045}) {
            QCOMPARE(options.findChild<QLineEdit*>(QString::number(id))->text(), QString());
            QVERIFY(!options.findChild<QLineEdit*>(QString::number(id))->placeholderText().isEmpty());
        }
        QCOMPARE(options.findChild<QWidget*>("1043")->geometry(), dialogRect(options, 66, 120, 109, 12));
        // The estimation's choice: none by default, the library's modes as data.
        const auto* variance = options.findChild<QComboBox*>("1040");
        QVERIFY(variance != nullptr);
        QCOMPARE(variance->geometry(), dialogRect(options, 13, 59, 162, 14));
        QStringList modes;
        for (int i = 0; i < variance->count(); ++i) modes << variance->itemData(i).toString();
        QCOMPARE(modes, (QStringList{"", "all", "type", "session"}));
        QCOMPARE(variance->currentIndex(), 0);
        QTest::keyClick(&options, Qt::Key_Escape);
        QCOMPARE(options.result(), int(QDialog::Rejected));
    }

    void aboutTemplate() {
        nexalwin::AboutDialog about;
        QCOMPARE(about.windowTitle(), QString("Info about NEXALWin"));
        QCOMPARE(about.size(), dialogRect(about, 0, 0, 188, 82).size());
        QVERIFY(pushButton(about, 1)->isDefault());
        QStringList texts;
        for (const QLabel* label : about.findChildren<QLabel*>()) texts << label->text();
        QVERIFY(texts.contains(QStringLiteral("NEXALWin Version ") + NEXAL_CMAKE_PROJECT_VERSION));
        about.show();
        QVERIFY(QTest::qWaitForWindowExposed(&about));
        QTest::keyClick(&about, Qt::Key_Return);
        QCOMPARE(about.result(), int(QDialog::Accepted));
    }

    void aboutFromButton() {
        MainDialog dialog(platform);
        QString caption;
        QTimer::singleShot(0, [&caption] {
            QWidget* modal = QApplication::activeModalWidget();
            QVERIFY(modal != nullptr);
            caption = modal->windowTitle();
            pushButton(*modal, 1)->click();
        });
        pushButton(dialog, 1011)->click();
        QCOMPARE(caption, QString("Info about NEXALWin"));
    }

    // Enter in a path field ends the program through Exit, which saves the
    // settings; Escape ends it as a cancel, which does not.
    void enterAndEscape() {
        {
            MainDialog dialog(platform);
            dialog.show();
            QVERIFY(QTest::qWaitForWindowActive(&dialog));
            QTest::keyClick(&dialog, Qt::Key_Escape);
            QCOMPARE(dialog.result(), int(QDialog::Rejected));
            QVERIFY(!QFile::exists(iniPath()));
        }
        MainDialog dialog(platform);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowActive(&dialog));
        auto* input = dialog.findChild<QLineEdit*>("1005");
        input->setFocus();
        input->setText("/n/A.EIN");
        QTest::keyClick(input, Qt::Key_Return);
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
        QCOMPARE(dialog.inputPath(), QString("/n/A.EIN"));
        QCOMPARE(readText(iniPath()), QString("[SETTINGS]\nEditor=xdg-open\n"));
    }

    // The browse buttons: the file dialog's texts, the chosen path into the
    // field, and on cancel the typed text kept.
    void browse_data() {
        QTest::addColumn<int>("buttonId");
        QTest::addColumn<int>("fieldId");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("initialName");
        QTest::addColumn<QString>("filterList");
        QTest::newRow("control file") << 1007 << 1005 << "Eingabedatei wählen ...." << "*.EIN"
                                      << "Eingabe-Datei (*.EIN) |*.ein|Koordinaten-Datei (*.KOO) |*.koo|"
                                         "Alle Dateien (*.*) |*.*||";
        QTest::newRow("report file") << 1008 << 1006 << "Ausgabedatei wählen ...." << "*.AUS"
                                     << "Ausgabe-Datei (*.AUS) |*.aus|Koordinaten-Datei (*.KOO) |*.koo|"
                                        "Alle Dateien (*.*) |*.*||";
    }
    void browse() {
        QFETCH(int, buttonId);
        QFETCH(int, fieldId);
        QFETCH(QString, title);
        QFETCH(QString, initialName);
        QFETCH(QString, filterList);
        MainDialog dialog(platform);
        auto* field = dialog.findChild<QLineEdit*>(QString::number(fieldId));
        auto* button = dialog.findChild<QAbstractButton*>(QString::number(buttonId));
        field->setText("typed");
        platform.chosenFile.reset();
        button->click();
        QCOMPARE(field->text(), QString("typed"));
        platform.chosenFile = "/home/u/netz/A B.X";
        button->click();
        QCOMPARE(field->text(), QString("/home/u/netz/A B.X"));
        QCOMPARE(platform.fileRequests.size(), 2);
        QCOMPARE(platform.fileRequests[0].title, title);
        QCOMPARE(platform.fileRequests[0].initialName, initialName);
        QCOMPARE(platform.fileRequests[0].filterList, filterList);
    }

    void nameFilters() {
        QCOMPARE(nexalwin::PosixPlatform::nameFilters(
                     "Eingabe-Datei (*.EIN) |*.ein|Koordinaten-Datei (*.KOO) |*.koo|Alle Dateien (*.*) |*.*||"),
                 (QStringList{"Eingabe-Datei (*.EIN) (*.ein)", "Koordinaten-Datei (*.KOO) (*.koo)",
                              "Alle Dateien (*.*) (*.*)"}));
    }
};

QTEST_MAIN(DialogsTest)
#include "dialogs_test.moc"
