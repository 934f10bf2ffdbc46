// Draws the front end's pictures into the resource folder given as argument:
//   icon143.png    32 x 32, 16 colours: a folder with a magnifying glass (pick a file)
//   icon145.png    32 x 32, 16 colours: a note pad (edit a file)
//   icon128.png    32 x 32, and icon128-16.png 16 x 16: the program's name in letters
//   bitmap131.png  130 x 110: a globe with a network of arrows and the program's name
// The buttons that show icons 143 and 145 are smaller than the icons and show
// about the middle 26 x 22 pixels, so the drawings keep to that area.
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QString>

#include <cmath>
#include <cstdio>

namespace {

// Colours of the classic 16-colour VGA palette.
const QColor Black(0, 0, 0), Maroon(128, 0, 0), Olive(128, 128, 0),
    Silver(192, 192, 192), Gray(128, 128, 128), Red(255, 0, 0),
    Yellow(255, 255, 0), Blue(0, 0, 255), Aqua(0, 255, 255), White(255, 255, 255);

QImage blank(int width, int height) {
    QImage image(width, height, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    return image;
}

QImage folderWithMagnifier() {
    QImage image = blank(32, 32);
    QPainter p(&image);
    // Folder: the back with its tab, then the front flap.
    p.setPen(Olive);
    p.setBrush(Olive);
    p.drawPolygon(QPolygon({{3, 9}, {9, 9}, {11, 11}, {24, 11}, {24, 25}, {3, 25}}));
    p.setBrush(Yellow);
    p.setPen(Black);
    p.drawPolygon(QPolygon({{3, 14}, {26, 14}, {24, 25}, {3, 25}}));
    // Magnifying glass: a lens with a highlight, and a handle to the lower right.
    p.setPen(QPen(Black, 2));
    p.setBrush(Aqua);
    p.drawEllipse(QPoint(18, 11), 5, 5);
    p.setPen(White);
    p.drawLine(16, 9, 17, 8);
    p.setPen(QPen(Maroon, 3, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(22, 15, 26, 19);
    return image;
}

QImage notePad() {
    QImage image = blank(32, 32);
    QPainter p(&image);
    p.setPen(Black);
    p.setBrush(White);
    p.drawRect(8, 6, 16, 20);
    // Ruled lines and the red margin.
    p.setPen(Blue);
    for (int y = 11; y <= 23; y += 3) p.drawLine(10, y, 22, y);
    p.setPen(Red);
    p.drawLine(11, 8, 11, 25);
    // Spiral binding along the top edge.
    p.setPen(Gray);
    p.setBrush(Silver);
    for (int x = 10; x <= 22; x += 3) p.drawRect(x, 4, 1, 3);
    // Shadow on the right and bottom.
    p.setPen(Gray);
    p.drawLine(25, 7, 25, 27);
    p.drawLine(9, 27, 25, 27);
    return image;
}

QImage programIcon(int size) {
    QImage image = blank(size, size);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient face(0, 0, 0, size);
    face.setColorAt(0, QColor(40, 80, 170));
    face.setColorAt(1, QColor(10, 30, 90));
    p.setPen(Qt::NoPen);
    p.setBrush(face);
    p.drawRoundedRect(QRectF(0.5, 0.5, size - 1, size - 1), size / 6.0, size / 6.0);
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setBold(true);
    font.setPixelSize(size == 16 ? 12 : 14);
    p.setFont(font);
    p.setPen(White);
    if (size == 16) {
        p.drawText(QRect(0, 0, size, size), Qt::AlignCenter, QStringLiteral("N"));
    } else {
        p.drawText(QRect(0, 1, size, 16), Qt::AlignCenter, QStringLiteral("NE"));
        p.setPen(QColor(255, 220, 80));
        p.drawText(QRect(0, 15, size, 16), Qt::AlignCenter, QStringLiteral("XAL"));
    }
    return image;
}

// An arrow from a to b with a filled head at b.
void arrow(QPainter& p, QPointF a, QPointF b, const QColor& colour) {
    p.setPen(QPen(colour, 1.6, Qt::SolidLine, Qt::RoundCap));
    const QPointF d = b - a;
    const double length = std::hypot(d.x(), d.y());
    const QPointF u = d / length;
    const QPointF n(-u.y(), u.x());
    const QPointF tip = b - u * 4.0; // stop short of the point's marker
    p.drawLine(a + u * 4.0, tip);
    p.setBrush(colour);
    p.setPen(Qt::NoPen);
    p.drawPolygon(QPolygonF({tip, tip - u * 6.0 + n * 3.0, tip - u * 6.0 - n * 3.0}));
}

QImage globeWithNetwork() {
    QImage image(130, 110, QImage::Format_RGB32);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient sky(0, 0, 0, 110);
    sky.setColorAt(0, QColor(235, 242, 252));
    sky.setColorAt(1, QColor(200, 215, 238));
    p.fillRect(image.rect(), sky);

    const QPointF centre(65, 46);
    const double radius = 40;
    QRadialGradient sea(centre - QPointF(14, 14), radius * 1.4);
    sea.setColorAt(0, QColor(120, 180, 240));
    sea.setColorAt(1, QColor(20, 60, 150));
    p.setPen(QPen(QColor(10, 30, 90), 1.2));
    p.setBrush(sea);
    p.drawEllipse(centre, radius, radius);

    // Graticule: parallels as straight lines, meridians as ellipses, seen
    // from slightly above the equator.
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(QColor(255, 255, 255, 110), 0.8));
    for (int latitude = -60; latitude <= 60; latitude += 30) {
        const double y = centre.y() - radius * std::sin(latitude * M_PI / 180);
        const double half = radius * std::cos(latitude * M_PI / 180);
        p.drawLine(QPointF(centre.x() - half, y), QPointF(centre.x() + half, y));
    }
    for (int longitude = 0; longitude < 90; longitude += 30) {
        const double half = radius * std::sin(longitude * M_PI / 180);
        p.drawEllipse(centre, half, radius);
    }

    // The network: stations on the globe, observed baselines as arrows.
    const QPointF stations[] = {{44, 30}, {80, 24}, {92, 52}, {62, 66}, {38, 56}, {66, 44}};
    const int baselines[][2] = {{5, 0}, {5, 1}, {5, 2}, {5, 3}, {5, 4}, {0, 1}, {2, 3}, {4, 3}};
    for (const auto& line : baselines)
        arrow(p, stations[line[0]], stations[line[1]], QColor(255, 210, 40));
    for (const QPointF& s : stations) {
        p.setPen(QPen(Black, 0.8));
        p.setBrush(QColor(220, 30, 30));
        p.drawPolygon(QPolygonF({s + QPointF(0, -3.5), s + QPointF(3, 2), s + QPointF(-3, 2)}));
    }

    QFont font(QStringLiteral("DejaVu Sans"));
    font.setBold(true);
    font.setPixelSize(17);
    font.setLetterSpacing(QFont::AbsoluteSpacing, 2);
    p.setFont(font);
    p.setPen(QColor(10, 30, 90));
    p.drawText(QRect(0, 86, 130, 22), Qt::AlignCenter, QStringLiteral("NEXAL"));
    return image;
}

bool save(const QImage& image, const QString& folder, const char* name) {
    const QString path = folder + QLatin1Char('/') + QLatin1String(name);
    if (image.save(path, "PNG")) return true;
    std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
    return false;
}

} // namespace

int main(int argc, char** argv) {
    QGuiApplication application(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <resource folder>\n", argv[0]);
        return 2;
    }
    const QString folder = QString::fromLocal8Bit(argv[1]);
    const bool written = save(folderWithMagnifier(), folder, "icon143.png") &&
                         save(notePad(), folder, "icon145.png") &&
                         save(programIcon(32), folder, "icon128.png") &&
                         save(programIcon(16), folder, "icon128-16.png") &&
                         save(globeWithNetwork(), folder, "bitmap131.png");
    return written ? 0 : 1;
}
