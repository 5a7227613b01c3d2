// Draws the program's pictures: the tool bar icons, the route marker and the program icon.
// The pictures are committed; run this again (target trelvanto-draw-pictures) only to change
// them: trelvanto-draw-pictures <resources folder>

#include <QDir>
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QImageWriter>
#include <QPainter>
#include <QPainterPath>

#include <cstdio>
#include <functional>

namespace {

using Drawing = std::function<void(QPainter&)>;

// Runs the drawing on a canvas cleared to transparent first, because a new QImage holds
// uninitialised pixels; what the drawing leaves untouched stays see-through.
QImage Draw(int width, int height, Drawing const& drawing)
{
    QImage image(width, height, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    drawing(painter);
    return image;
}

// The writer takes the format from the file name's suffix (.png or .ico). It creates no folders,
// so icons and markers must already exist in the resources folder; a failure is reported on
// stderr.
bool Save(QImage const& image, QString const& path)
{
    QImageWriter writer(path);
    if (writer.write(image))
        return true;
    std::fprintf(stderr, "%s: %s\n", qPrintable(path), qPrintable(writer.errorString()));
    return false;
}

void Directions(QPainter& p)
{
    QPainterPath route(QPointF(3.5, 12.5));
    route.cubicTo(QPointF(3.5, 5), QPointF(12.5, 11), QPointF(12.5, 3.5));
    p.setPen(QPen(QColor(90, 90, 90), 1.6, Qt::DashLine));
    // The route is drawn while the painter has no brush, since drawPath would also fill the curve.
    // The discs follow and cover its ends.
    p.drawPath(route);
    p.setPen(QPen(QColor(20, 90, 20), 1));
    p.setBrush(QColor(60, 170, 60));
    p.drawEllipse(QPointF(3.5, 12.5), 2.5, 2.5);
    p.setPen(QPen(QColor(140, 20, 20), 1));
    p.setBrush(QColor(220, 50, 50));
    p.drawEllipse(QPointF(12.5, 3.5), 2.5, 2.5);
}

// Coordinates end in .5 so that a one-pixel pen covers whole pixels and stays sharp with
// antialiasing: the edge at 1.5 fills the column from 1 to 2.
void Save16(QPainter& p)
{
    p.setPen(QPen(QColor(20, 50, 110), 1));
    p.setBrush(QColor(50, 100, 190));
    p.drawRoundedRect(QRectF(1.5, 1.5, 13, 13), 1.5, 1.5);
    p.setBrush(QColor(235, 235, 235));
    p.drawRect(QRectF(4.5, 1.5, 7, 5));
    p.setBrush(QColor(250, 250, 250));
    p.drawRect(QRectF(3.5, 9.5, 9, 5));
}

void Help(QPainter& p)
{
    p.setPen(QPen(QColor(20, 60, 130), 1));
    p.setBrush(QColor(60, 120, 210));
    p.drawEllipse(QRectF(0.5, 0.5, 15, 15));
    QFont font(QStringLiteral("DejaVu Sans"));
    // A size in pixels keeps the sign fitted to the 16-pixel icon whatever the resolution; where
    // the font is not installed, Qt substitutes another.
    font.setPixelSize(12);
    font.setBold(true);
    p.setFont(font);
    p.setPen(Qt::white);
    p.drawText(QRectF(0, 0, 16, 16), Qt::AlignCenter, QStringLiteral("?"));
}

void Email(QPainter& p)
{
    p.setPen(QPen(QColor(120, 90, 30), 1));
    p.setBrush(QColor(250, 235, 180));
    p.drawRect(QRectF(0.5, 3.5, 15, 10));
    p.setBrush(Qt::NoBrush);
    p.drawPolyline(QPolygonF({QPointF(0.5, 3.5), QPointF(8, 9.5), QPointF(15.5, 3.5)}));
}

void Internet(QPainter& p)
{
    p.setPen(QPen(QColor(20, 90, 120), 1));
    p.setBrush(QColor(110, 190, 230));
    const QRectF globe(0.5, 0.5, 15, 15);
    p.drawEllipse(globe);
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(QRectF(4.5, 0.5, 7, 15));
    p.drawLine(QPointF(8, 0.5), QPointF(8, 15.5));
    p.drawLine(QPointF(0.5, 8), QPointF(15.5, 8));
    // The globe has radius 7.5 about (8, 8). At 3.5 above the centre its half-width is about 6.6,
    // so a line from 2 to 14 stays inside the outline.
    p.drawLine(QPointF(2, 4.5), QPointF(14, 4.5));
    p.drawLine(QPointF(2, 11.5), QPointF(14, 11.5));
}

// A pin 20 wide and 34 high whose point, at the bottom centre, marks the place.
void Wedge(QPainter& p, qreal scale)
{
    // The scale also widens the pen, and neither is restored afterwards: at 1.2 the pin takes 24
    // by 40.8 pixels.
    p.scale(scale, scale);
    QPainterPath pin;
    pin.moveTo(10, 33.5);
    pin.cubicTo(QPointF(7, 24), QPointF(0.8, 17), QPointF(0.8, 10));
    // Starts at the left (180 degrees) and sweeps clockwise over the top to (19.2, 10), where the
    // right flank begins.
    pin.arcTo(QRectF(0.8, 0.8, 18.4, 18.4), 180, -180);
    pin.cubicTo(QPointF(19.2, 17), QPointF(13, 24), QPointF(10, 33.5));
    p.setPen(QPen(QColor(10, 40, 120), 1.2));
    p.setBrush(QColor(40, 100, 220));
    p.drawPath(pin);
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    p.drawEllipse(QPointF(10, 10), 3.6, 3.6);
}

// Laid out for a 64-pixel square; a caller wanting another size scales the painter beforehand.
void ProgramIcon(QPainter& p)
{
    p.setPen(QPen(QColor(60, 60, 60), 2));
    p.setBrush(QColor(235, 240, 225));
    p.drawRoundedRect(QRectF(2, 8, 60, 52), 6, 6);
    p.setPen(QPen(QColor(80, 140, 210), 6));
    QPainterPath river(QPointF(30, 8));
    river.cubicTo(QPointF(20, 26), QPointF(44, 40), QPointF(34, 60));
    p.setBrush(Qt::NoBrush);
    p.drawPath(river);
    p.setPen(QPen(QColor(230, 180, 0), 3));
    p.drawLine(QPointF(6, 44), QPointF(58, 24));
    // The pin comes last because its shift and scale stay on the painter. Its point (10, 33.5)
    // lands at (34, 42.2).
    p.translate(22, 2);
    Wedge(p, 1.2);
}

} // namespace

int main(int argc, char* argv[])
{
    // Must be set before the application object, which picks its platform plugin when constructed;
    // the pictures can then be drawn without a display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: trelvanto-draw-pictures <resources folder>\n");
        return 2;
    }
    const QDir out(QString::fromLocal8Bit(argv[1]));
    // With &= each Save still runs after an earlier one has failed; the exit code is 1 if one of
    // them did, and 2 for wrong usage.
    bool ok = true;
    ok &= Save(Draw(16, 16, Directions), out.filePath(QStringLiteral("icons/directions.png")));
    ok &= Save(Draw(16, 16, Save16), out.filePath(QStringLiteral("icons/save.png")));
    ok &= Save(Draw(16, 16, Help), out.filePath(QStringLiteral("icons/help.png")));
    ok &= Save(Draw(16, 16, Email), out.filePath(QStringLiteral("icons/email.png")));
    ok &= Save(Draw(16, 16, Internet), out.filePath(QStringLiteral("icons/internet.png")));
    ok &= Save(
        Draw(20, 34, [](QPainter& p) { Wedge(p, 1.0); }), out.filePath(QStringLiteral("markers/wedge_blue.png")));
    const QImage icon = Draw(64, 64, ProgramIcon);
    ok &= Save(icon, out.filePath(QStringLiteral("trelvanto.png")));
    ok &= Save(icon.scaled(48, 48, Qt::KeepAspectRatio, Qt::SmoothTransformation),
        out.filePath(QStringLiteral("trelvanto.ico")));
    // The desktop's icon sizes beside the 64-pixel one (trelvanto.svg is the scalable form).
    for (int const size : {48, 128, 256}) {
        // Redraws the shapes at the target size rather than stretching pixels. Dividing by 64.0
        // keeps the fraction: 48 gives 0.75, where integer division would give 0.
        auto const scaled = [size](QPainter& p) {
            p.scale(size / 64.0, size / 64.0);
            ProgramIcon(p);
        };
        ok &= Save(Draw(size, size, scaled), out.filePath(QStringLiteral("trelvanto-%1.png").arg(size)));
    }
    return ok ? 0 : 1;
}
