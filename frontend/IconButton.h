// A flat push button that shows only an icon.
//
// At rest it shows its icon on the button-face colour without a frame; while
// the pointer is over it (and a window of the program is active) it has a
// raised one-pixel frame; while pressed a sunken frame, with the icon moved
// one pixel right and down. The icon is centred on the button and clipped at
// its edges when it is larger than the button.
#pragma once

#include <QAbstractButton>
#include <QColor>
#include <QPixmap>

#include <cstdint>

namespace nexalwin {

class IconButton : public QAbstractButton {
    Q_OBJECT

public:
    explicit IconButton(QWidget* parent = nullptr);

    // Icons from the program's resources by ID (143, 145, ...): the first is
    // shown while the pointer is over the button or while it is pressed, the
    // second at rest; second ID 0 shows the first in both states.
    void setIcon(int hoverIconId, int normalIconId = 0);
    // The same with the pictures themselves. The button keeps its own
    // references and lets go of the icons it held before.
    void setIcon(const QPixmap& hover, const QPixmap& normal = QPixmap());

    bool isMouseOver() const { return mouseOver; }
    const QPixmap& shownHoverIcon() const { return hoverIcon; }
    const QPixmap& shownNormalIcon() const { return normalIcon; }

    // Top-left corner of an icon of iconWidth x iconHeight pixels on `button`:
    // centred, each half-difference rounded toward zero (a difference of -5
    // gives -2), and one pixel right and down while pressed.
    static QPoint iconOrigin(const QRect& button, int iconWidth, int iconHeight, bool pressed);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void trackPointer(const QPointF& position, Qt::MouseButtons buttons);
    void setMouseOver(bool on);

    QPixmap hoverIcon;
    QPixmap normalIcon;
    std::uint8_t iconWidth = 0;
    std::uint8_t iconHeight = 0;
    bool mouseOver = false;
    QColor faceColor;
};

// Icon of the program's resources by ID; a null pixmap for an unknown ID.
QPixmap resourceIcon(int id);

} // namespace nexalwin
