// IconButton: where the icon lands, the three looks (rest, hover, pressed),
// hover and press tracking through mouse events, double clicks and the
// icons' ownership.
#include "FrontEndApp.h"
#include "IconButton.h"

#include <QApplication>
#include <QEnterEvent>
#include <QMouseEvent>
#include <QSignalSpy>
#include <QtTest>

using nexalwin::IconButton;

namespace {

// A 32 x 32 icon whose every pixel tells its own position: red = 8x,
// green = 8y, opaque.
QPixmap positionIcon() {
    QImage image(32, 32, QImage::Format_ARGB32);
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x) image.setPixelColor(x, y, QColor(8 * x, 8 * y, 77));
    return QPixmap::fromImage(image);
}

QRgb iconPixelAt(const QImage& shot, int x, int y) {
    return shot.pixel(x, y);
}

QRgb positionColour(int x, int y) {
    return qRgb(8 * x, 8 * y, 77);
}

void send(QWidget& widget, QEvent::Type type, QPointF position, Qt::MouseButton button,
          Qt::MouseButtons buttons) {
    QMouseEvent event(type, position, widget.mapToGlobal(position), button, buttons, Qt::NoModifier);
    QApplication::sendEvent(&widget, &event);
}

void enter(QWidget& widget, QPointF position) {
    QEnterEvent event(position, position, widget.mapToGlobal(position));
    QApplication::sendEvent(&widget, &event);
}

} // namespace

class IconButtonTest : public QObject {
    Q_OBJECT

private:
    // A window holding a 27 x 23 button, shown and active.
    struct Fixture {
        QWidget window;
        IconButton* button = new IconButton(&window);
        Fixture() {
            window.resize(80, 60);
            button->setGeometry(10, 10, 27, 23);
            window.show();
            window.activateWindow();
        }
    };

private Q_SLOTS:
    void initTestCase() { nexalwin::initResources(); }

    void iconOrigin_data() {
        QTest::addColumn<QRect>("button");
        QTest::addColumn<QSize>("icon");
        QTest::addColumn<bool>("pressed");
        QTest::addColumn<QPoint>("origin");
        QTest::newRow("larger icon: rounded toward zero") << QRect(0, 0, 27, 23) << QSize(32, 32) << false
                                                          << QPoint(-2, -4);
        QTest::newRow("larger icon, pressed") << QRect(0, 0, 27, 23) << QSize(32, 32) << true << QPoint(-1, -3);
        QTest::newRow("smaller icon") << QRect(0, 0, 27, 23) << QSize(16, 16) << false << QPoint(5, 3);
        QTest::newRow("offset rectangle") << QRect(4, 6, 26, 21) << QSize(32, 32) << false << QPoint(1, 1);
    }
    void iconOrigin() {
        QFETCH(QRect, button);
        QFETCH(QSize, icon);
        QFETCH(bool, pressed);
        QFETCH(QPoint, origin);
        QCOMPARE(IconButton::iconOrigin(button, icon.width(), icon.height(), pressed), origin);
    }

    // The drawn picture: button pixel (0, 0) shows icon pixel (2, 4) at rest
    // and (1, 3) while pressed; the rest of the icon is clipped.
    void iconPlacementDrawn() {
        IconButton button;
        button.resize(27, 23);
        button.setIcon(positionIcon());
        QImage rest = button.grab().toImage();
        QCOMPARE(iconPixelAt(rest, 0, 0), positionColour(2, 4));
        QCOMPARE(iconPixelAt(rest, 26, 22), positionColour(28, 26));
        button.setDown(true);
        QImage pressed = button.grab().toImage();
        QCOMPARE(iconPixelAt(pressed, 0, 0), positionColour(1, 3));
        QCOMPARE(iconPixelAt(pressed, 26, 22), positionColour(27, 25));
    }

    // Without an icon the frame is all there is: none at rest, raised while
    // hovering, sunken while pressed.
    void frames() {
        Fixture f;
        QVERIFY(QTest::qWaitForWindowActive(&f.window));
        const QPalette palette = f.button->palette();
        const QRgb face = palette.color(QPalette::Button).rgb();
        const QRgb light = palette.color(QPalette::Light).rgb();
        const QRgb dark = palette.color(QPalette::Dark).rgb();
        QVERIFY(light != dark && light != face && dark != face);
        auto corners = [&f] {
            const QImage shot = f.button->grab().toImage();
            return std::pair{shot.pixel(0, 0), shot.pixel(26, 22)};
        };
        QCOMPARE(corners(), std::pair(face, face));
        enter(*f.button, QPointF(5, 5));
        QCOMPARE(corners(), std::pair(light, dark));
        f.button->setDown(true);
        QCOMPARE(corners(), std::pair(dark, light));
        // A pixel inside the frame stays the face colour.
        QCOMPARE(f.button->grab().toImage().pixel(1, 1), face);
    }

    void hoverTracking() {
        Fixture f;
        QVERIFY(QTest::qWaitForWindowActive(&f.window));
        IconButton& b = *f.button;
        enter(b, QPointF(3, 3));
        QVERIFY(b.isMouseOver());
        send(b, QEvent::MouseMove, QPointF(30, 5), Qt::NoButton, Qt::NoButton); // outside
        QVERIFY(!b.isMouseOver());
        send(b, QEvent::MouseMove, QPointF(10, 10), Qt::NoButton, Qt::NoButton);
        QVERIFY(b.isMouseOver());
        QEvent leave(QEvent::Leave);
        QApplication::sendEvent(&b, &leave);
        QVERIFY(!b.isMouseOver());

        // A press that began elsewhere and is dragged over the button lights
        // nothing up.
        send(b, QEvent::MouseMove, QPointF(10, 10), Qt::NoButton, Qt::LeftButton);
        QVERIFY(!b.isMouseOver());

        // Losing the keyboard focus ends the hover look.
        send(b, QEvent::MouseMove, QPointF(10, 10), Qt::NoButton, Qt::NoButton);
        QVERIFY(b.isMouseOver());
        QFocusEvent focusOut(QEvent::FocusOut);
        QApplication::sendEvent(&b, &focusOut);
        QVERIFY(!b.isMouseOver());
    }

    // Pressed and dragged off: neither frame while outside, the press is
    // taken up again on return, and a release outside is no click.
    void pressAndLeave() {
        Fixture f;
        QVERIFY(QTest::qWaitForWindowActive(&f.window));
        IconButton& b = *f.button;
        QSignalSpy clicks(&b, &QAbstractButton::clicked);
        enter(b, QPointF(5, 5));
        send(b, QEvent::MouseButtonPress, QPointF(5, 5), Qt::LeftButton, Qt::LeftButton);
        QVERIFY(b.isDown());
        QVERIFY(b.isMouseOver());
        send(b, QEvent::MouseMove, QPointF(40, 5), Qt::NoButton, Qt::LeftButton);
        QVERIFY(!b.isDown());
        QVERIFY(!b.isMouseOver());
        send(b, QEvent::MouseMove, QPointF(6, 6), Qt::NoButton, Qt::LeftButton);
        QVERIFY(b.isDown());
        send(b, QEvent::MouseMove, QPointF(40, 5), Qt::NoButton, Qt::LeftButton);
        send(b, QEvent::MouseButtonRelease, QPointF(40, 5), Qt::LeftButton, Qt::NoButton);
        QCOMPARE(clicks.count(), 0);
    }

    // No hover look while another window is active.
    void inactiveWindowShowsNoFrame() {
        Fixture f;
        QWidget other;
        other.resize(40, 40);
        other.show();
        other.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&other));
        QVERIFY(!f.window.isActiveWindow());
        enter(*f.button, QPointF(5, 5));
        send(*f.button, QEvent::MouseMove, QPointF(6, 6), Qt::NoButton, Qt::NoButton);
        QVERIFY(!f.button->isMouseOver());

        // Hovering ends when the window loses the activation.
        f.window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&f.window));
        send(*f.button, QEvent::MouseMove, QPointF(6, 6), Qt::NoButton, Qt::NoButton);
        QVERIFY(f.button->isMouseOver());
        other.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&other));
        QVERIFY(!f.button->isMouseOver());
    }

    // Two quick clicks are two clicks: the double-click event counts as the
    // second press.
    void doubleClickIsSecondClick() {
        Fixture f;
        QSignalSpy clicks(f.button, &QAbstractButton::clicked);
        const QPointF at(5, 5);
        send(*f.button, QEvent::MouseButtonPress, at, Qt::LeftButton, Qt::LeftButton);
        send(*f.button, QEvent::MouseButtonRelease, at, Qt::LeftButton, Qt::NoButton);
        send(*f.button, QEvent::MouseButtonDblClick, at, Qt::LeftButton, Qt::LeftButton);
        send(*f.button, QEvent::MouseButtonRelease, at, Qt::LeftButton, Qt::NoButton);
        QCOMPARE(clicks.count(), 2);
    }

    // The button holds its own references to its icons and lets go of the
    // old pair when it gets a new one; the size comes from the hover icon.
    void iconsOwnedAndReplaced() {
        QPixmap first(32, 32), second(16, 16), third(33, 17);
        first.fill(Qt::red);
        second.fill(Qt::blue);
        third.fill(Qt::green);
        {
            IconButton button;
            button.setIcon(first, second);
            QVERIFY(!first.isDetached()); // shared with the button
            QVERIFY(!second.isDetached());
            button.setIcon(first);        // the same icon again
            QVERIFY(second.isDetached()); // old normal icon released
            QCOMPARE(button.shownNormalIcon().cacheKey(), first.cacheKey());
            button.setIcon(third);
            QVERIFY(first.isDetached());
            QCOMPARE(button.sizeHint(), QSize(32, 16)); // twice the centre, odd sizes lose a pixel
        }
        QVERIFY(third.isDetached()); // the destroyed button let go
    }

    // The resource icons exist at 32 x 32.
    void resourceIcons() {
        for (const int id : {143, 145, 128}) {
            const QPixmap icon = nexalwin::resourceIcon(id);
            QCOMPARE(icon.size(), QSize(32, 32));
        }
    }

    // A disabled button draws its icon greyed out.
    void disabledLook() {
        IconButton button;
        button.resize(27, 23);
        QPixmap red(32, 32);
        red.fill(QColor(220, 0, 0));
        button.setIcon(red);
        const QColor enabled = button.grab().toImage().pixelColor(13, 11);
        button.setEnabled(false);
        const QColor disabled = button.grab().toImage().pixelColor(13, 11);
        QCOMPARE(enabled.rgb(), qRgb(220, 0, 0));
        QVERIFY(disabled != enabled);
        QVERIFY(qAbs(disabled.red() - disabled.green()) < 40); // grey, not red
    }
};

QTEST_MAIN(IconButtonTest)
#include "iconbutton_test.moc"
