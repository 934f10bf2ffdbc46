#include "IconButton.h"

#include <QApplication>
#include <QEnterEvent>
#include <QIcon>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOption>

namespace nexalwin {

QPixmap resourceIcon(int id) {
    return QPixmap(QStringLiteral(":/nexalwin/icon%1.png").arg(id));
}

IconButton::IconButton(QWidget* parent)
    : QAbstractButton(parent), faceColor(palette().color(QPalette::Button)) {
    // Move events also without a pressed mouse button, for the hover frame.
    setMouseTracking(true);
    setAttribute(Qt::WA_Hover, false);
}

void IconButton::setIcon(int hoverIconId, int normalIconId) {
    const QPixmap hover = resourceIcon(hoverIconId);
    setIcon(hover, normalIconId != 0 ? resourceIcon(normalIconId) : QPixmap());
}

void IconButton::setIcon(const QPixmap& hover, const QPixmap& normal) {
    // QPixmap shares its image by reference count: assigning drops this
    // button's references to the icons held before.
    hoverIcon = hover;
    normalIcon = normal.isNull() ? hover : normal;
    // Twice the hot spot, which lies at the icon's centre: an odd size loses
    // its last column or row. Sizes are kept in 8 bits.
    iconWidth = static_cast<std::uint8_t>(2 * (hover.width() / 2));
    iconHeight = static_cast<std::uint8_t>(2 * (hover.height() / 2));
    repaint();
}

QPoint IconButton::iconOrigin(const QRect& button, int iconWidth, int iconHeight, bool pressed) {
    // Integer division in C++ truncates toward zero: (27 - 32) / 2 == -2.
    QPoint origin(button.left() + (button.width() - iconWidth) / 2,
                  button.top() + (button.height() - iconHeight) / 2);
    if (pressed) origin += QPoint(1, 1);
    return origin;
}

QSize IconButton::sizeHint() const {
    return {iconWidth, iconHeight};
}

void IconButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QRect area = rect();
    const bool pressed = isDown();
    painter.fillRect(area, faceColor);

    // One-pixel frame on the outermost pixels; the edge colours are read at
    // each drawing.
    const QColor shadow = palette().color(QPalette::Dark);
    const QColor highlight = palette().color(QPalette::Light);
    if (pressed || mouseOver) {
        const QColor topLeft = pressed ? shadow : highlight;
        const QColor bottomRight = pressed ? highlight : shadow;
        painter.fillRect(QRect(area.left(), area.top(), area.width(), 1), topLeft);
        painter.fillRect(QRect(area.left(), area.top(), 1, area.height()), topLeft);
        painter.fillRect(QRect(area.left(), area.bottom(), area.width(), 1), bottomRight);
        painter.fillRect(QRect(area.right(), area.top(), 1, area.height()), bottomRight);
    }

    if (hoverIcon.isNull()) return;
    const QPoint origin = iconOrigin(area, iconWidth, iconHeight, pressed);
    QPixmap icon = (mouseOver || pressed) ? hoverIcon : normalIcon;
    if (!isEnabled()) {
        QStyleOption option;
        option.initFrom(this);
        icon = style()->generatedIconPixmap(QIcon::Disabled, icon, &option);
    }
    // At the icon's own size from the origin; the painter clips at the
    // button's edges.
    painter.setClipRect(area);
    painter.drawPixmap(origin, icon);
}

void IconButton::setMouseOver(bool on) {
    if (mouseOver == on) return;
    mouseOver = on;
    update();
}

// The pointer is followed through the widget's own move, enter and leave
// events; while a mouse button is held the widget keeps receiving moves
// (Qt's implicit grab), also from outside its area.
void IconButton::trackPointer(const QPointF& position, Qt::MouseButtons buttons) {
    const bool leftDown = buttons.testFlag(Qt::LeftButton);
    // A press that began elsewhere and was dragged here lights nothing up.
    if (leftDown && !mouseOver) return;
    if (rect().contains(position.toPoint())) {
        // No hover frame while another program is in front.
        if (window()->isActiveWindow()) setMouseOver(true);
    } else {
        setMouseOver(false);
    }
}

void IconButton::mouseMoveEvent(QMouseEvent* event) {
    QAbstractButton::mouseMoveEvent(event);
    trackPointer(event->position(), event->buttons());
}

void IconButton::mouseDoubleClickEvent(QMouseEvent* event) {
    // The second click of a quick pair is a click of its own.
    mousePressEvent(event);
}

void IconButton::enterEvent(QEnterEvent* event) {
    QAbstractButton::enterEvent(event);
    trackPointer(event->position(), QApplication::mouseButtons());
}

void IconButton::leaveEvent(QEvent* event) {
    QAbstractButton::leaveEvent(event);
    setMouseOver(false);
}

void IconButton::focusOutEvent(QFocusEvent* event) {
    QAbstractButton::focusOutEvent(event);
    setMouseOver(false);
}

void IconButton::changeEvent(QEvent* event) {
    QAbstractButton::changeEvent(event);
    if (event->type() == QEvent::ActivationChange && !window()->isActiveWindow())
        setMouseOver(false);
}

} // namespace nexalwin
