/*
 * Places, paints, hit-tests and labels the controls that lie on top of the map.
 * ControlLayout::compute turns the visual settings into rectangles; hitTest and paintControls both
 * work from these, so a click lands on what is seen, and a null rectangle stands for a control
 * that is not shown. The ControlHit from hitTest is what controlToolTip takes. All of these steps
 * need the same VisualProps, because map type buttons are tied to MapTypeIds by index alone.
 */
#include "mapview/mapcontrols.h"

#include <QCoreApplication>
#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace trelvanto::mapview {

namespace {

// kMargin separates a stack from the map's edge, kGap the controls within a stack.
constexpr double kMargin = 10;
constexpr double kGap = 8;
constexpr double kPanSize = 52;
constexpr double kCompassSize = 40;
constexpr double kButtonSize = 30;
constexpr double kOverviewSize = 150;
constexpr double kToggleSize = 16;
constexpr double kScaleWidth = 100;
constexpr double kScaleHeight = 22;
constexpr double kMapTypeHeight = 26;

// Looks the text up in the "MapCanvas" context, since free functions have no class context of
// their own. Without a translation Qt returns the text passed in, so the Hungarian wording is the
// fallback.
QString tr(char const* text)
{
    return QCoreApplication::translate("MapCanvas", text);
}

// Hands out room in the four corners: the top corners fill downwards, the bottom ones upwards.
class CornerStack {
public:
    // Both bottom corners start above bottomReserve, so the left and the right stack share one
    // base line even though the attribution strip sits on the right.
    CornerStack(QSizeF size, double bottomReserve) : size_(size)
    {
        next_[2] = next_[3] = size.height() - kMargin - bottomReserve;
        next_[0] = next_[1] = kMargin;
    }
    // For a top corner next_ holds the upper edge of the next control, for a bottom corner its
    // lower edge, so there the height comes off first. In a top corner a 52-high control lands at
    // y = 10 and the next one at 10 + 52 + 8 = 70. The indent counts from the side the corner is
    // on.
    QRectF place(ControlPosition pos, QSizeF s, double indent = 0)
    {
        // The position doubles as the index into next_, so the enumerators must keep the values 0
        // to 3 with the two top corners first, as the constructor assumes.
        int const i = static_cast<int>(pos);
        bool const right = pos == ControlPosition::TopRight || pos == ControlPosition::BottomRight;
        bool const bottom = pos == ControlPosition::BottomLeft || pos == ControlPosition::BottomRight;
        double const x = right ? size_.width() - kMargin - indent - s.width() : kMargin + indent;
        double y = next_[i];
        if (bottom) {
            y -= s.height();
            next_[i] = y - kGap;
        } else {
            next_[i] = y + s.height() + kGap;
        }
        return {QPointF(x, y), s};
    }

private:
    QSizeF size_;
    double next_[4];
};

void paintButtonFace(QPainter& p, QRectF r, bool enabled = true)
{
    p.setPen(QPen(QColor(0, 0, 0, 60), 1));
    p.setBrush(enabled ? QColor(255, 255, 255) : QColor(235, 235, 235));
    // A pen one unit wide is centred on its path; the half-unit inset keeps the border inside r
    // and sharp.
    p.drawRoundedRect(r.adjusted(0.5, 0.5, -0.5, -0.5), 3, 3);
}

// Angle 0 points up and positive angles turn clockwise, as y grows downwards: 90 points right, 135
// to the lower right, -45 to the upper left. The path is built around the origin so that it turns
// about c.
void paintTriangle(QPainter& p, QPointF c, double size, double angleDeg, QColor color)
{
    QPainterPath path;
    path.moveTo(0, -size);
    path.lineTo(size * 0.8, size * 0.6);
    path.lineTo(-size * 0.8, size * 0.6);
    path.closeSubpath();
    p.save();
    p.translate(c);
    p.rotate(angleDeg);
    p.fillPath(path, color);
    p.restore();
}

void paintPan(QPainter& p, QRectF r)
{
    p.setPen(QPen(QColor(0, 0, 0, 60), 1));
    p.setBrush(QColor(255, 255, 255, 230));
    p.drawEllipse(r.adjusted(0.5, 0.5, -0.5, -0.5));
    QColor const arrow(90, 90, 90);
    QPointF const c = r.center();
    double const d = r.width() * 0.32;
    paintTriangle(p, c + QPointF(0, -d), 5, 0, arrow);
    paintTriangle(p, c + QPointF(d, 0), 5, 90, arrow);
    paintTriangle(p, c + QPointF(0, d), 5, 180, arrow);
    paintTriangle(p, c + QPointF(-d, 0), 5, 270, arrow);
}

void paintCompass(QPainter& p, QRectF r, double heading)
{
    p.setPen(QPen(QColor(0, 0, 0, 60), 1));
    p.setBrush(QColor(255, 255, 255, 230));
    p.drawEllipse(r.adjusted(0.5, 0.5, -0.5, -0.5));
    p.save();
    p.translate(r.center());
    // The needle turns against the heading: at heading 90 the map's top is east, and the red half
    // points left, where north then lies.
    p.rotate(-heading);
    double const h = r.height() * 0.36;
    QPainterPath north;
    north.moveTo(0, -h);
    north.lineTo(5, 0);
    north.lineTo(-5, 0);
    north.closeSubpath();
    p.fillPath(north, QColor(200, 40, 40));
    QPainterPath south;
    south.moveTo(0, h);
    south.lineTo(5, 0);
    south.lineTo(-5, 0);
    south.closeSubpath();
    p.fillPath(south, QColor(120, 120, 120));
    p.restore();
}

void paintStreetView(QPainter& p, QRectF r)
{
    paintButtonFace(p, r, false);
    // A small grey figure: the control is there but has no imagery to offer.
    QColor const grey(170, 170, 170);
    QPointF const c = r.center();
    p.setPen(Qt::NoPen);
    p.setBrush(grey);
    p.drawEllipse(c + QPointF(0, -7), 4, 4);
    p.drawRoundedRect(QRectF(c.x() - 5, c.y() - 2, 10, 9), 2, 2);
    p.drawRect(QRectF(c.x() - 4, c.y() + 6, 3, 6));
    p.drawRect(QRectF(c.x() + 1, c.y() + 6, 3, 6));
}

void paintZoom(QPainter& p, QRectF in, QRectF out)
{
    // One face spans both buttons, and the line along the top of out divides them; this relies on
    // out lying directly below in.
    paintButtonFace(p, in.united(out));
    p.setPen(QPen(QColor(0, 0, 0, 40), 1));
    p.drawLine(QPointF(out.left() + 4, out.top()), QPointF(out.right() - 4, out.top()));
    p.setPen(QPen(QColor(70, 70, 70), 2.5));
    double const a = 7;
    p.drawLine(in.center() - QPointF(a, 0), in.center() + QPointF(a, 0));
    p.drawLine(in.center() - QPointF(0, a), in.center() + QPointF(0, a));
    p.drawLine(out.center() - QPointF(a, 0), out.center() + QPointF(a, 0));
}

void paintScale(QPainter& p, QRectF r, double metersPerPixel)
{
    auto const bar = scaleBarFor(metersPerPixel, r.width());
    // scaleBarFor returns zero pixels for a scale it can't use; then neither the text nor the
    // bracket is drawn.
    if (bar.pixels <= 0)
        return;
    QString const text = scaleBarText(bar.meters);
    p.setPen(QColor(40, 40, 40));
    p.drawText(QRectF(r.left() + 3, r.top(), r.width(), r.height() - 6), Qt::AlignLeft | Qt::AlignVCenter, text);
    QPolygonF bracket;
    bracket << QPointF(r.left() + 1, r.bottom() - 8) << QPointF(r.left() + 1, r.bottom() - 2)
            << QPointF(r.left() + 1 + bar.pixels, r.bottom() - 2) << QPointF(r.left() + 1 + bar.pixels, r.bottom() - 8);
    // The same bracket is drawn twice: the white stroke of width 4 shows one unit on each side of
    // the dark stroke of width 2, which keeps the bar readable on dark imagery. Swapping the two
    // would hide the dark one.
    p.setPen(QPen(Qt::white, 4, Qt::SolidLine, Qt::SquareCap));
    p.drawPolyline(bracket);
    p.setPen(QPen(QColor(40, 40, 40), 2, Qt::SolidLine, Qt::SquareCap));
    p.drawPolyline(bracket);
}

} // namespace

// The order of the place calls is the stacking order within a corner, counted from the corner
// inwards. With the default settings the top left corner holds pan at y 10 to 62, compass at 70 to
// 110, street view at 118 to 148 and zoom at 156 to 216. Moving a block moves its control on
// screen.
ControlLayout ControlLayout::compute(
    QSize size, VisualProps const& props, QFont const& font, QString const& attribution)
{
    ControlLayout l;
    QFontMetricsF const fm(font);
    double const attrWidth = fm.horizontalAdvance(attribution) + 8;
    double const attrHeight = fm.height() + 2;
    // The attribution is laid out whatever the settings say, flush with the bottom right corner
    // and without a margin; its height becomes the reserve of the stacks.
    l.attribution = QRectF(size.width() - attrWidth, size.height() - attrHeight, attrWidth, attrHeight);

    CornerStack stack(QSizeF(size), attrHeight);
    if (props.MapTypeCtrl.Show) {
        double width = 0;
        // The widths are gathered first because place needs the total: a bar in a right-hand
        // corner gets its left edge from it.
        QVector<double> widths;
        for (MapType t : props.MapTypeCtrl.MapTypeIds) {
            widths << fm.horizontalAdvance(mapTypeTitle(t)) + 16;
            width += widths.back();
        }
        QRectF const bar = stack.place(props.MapTypeCtrl.Position, QSizeF(width, kMapTypeHeight));
        double x = bar.left();
        for (double w : widths) {
            l.mapTypeButtons << QRectF(x, bar.top(), w, bar.height());
            x += w;
        }
    }
    if (props.OverviewMapCtrl.Show) {
        double const side = props.OverviewMapCtrl.Opened ? kOverviewSize : kToggleSize;
        l.overview = stack.place(ControlPosition::BottomRight, QSizeF(side, side));
        l.overviewToggle = QRectF(l.overview.topLeft(), QSizeF(kToggleSize, kToggleSize));
        // When closed, only a slot of the toggle's size was taken from the stack. Clearing the
        // overview leaves the toggle as the only part to paint or hit.
        if (!props.OverviewMapCtrl.Opened)
            l.overview = QRectF();
    }
    if (props.PanCtrl.Show)
        l.pan = stack.place(props.PanCtrl.Position, QSizeF(kPanSize, kPanSize));
    // Centres narrower controls on the pan control's axis: (52 - 30) / 2 = 11 for buttons, 6 for
    // the compass. The indent applies even when pan is hidden or in another corner.
    double const smallIndent = (kPanSize - kButtonSize) / 2;
    if (props.RotateCtrl.Show)
        l.compass
            = stack.place(props.RotateCtrl.Position, QSizeF(kCompassSize, kCompassSize), (kPanSize - kCompassSize) / 2);
    if (props.StreetViewCtrl.Show)
        l.streetView = stack.place(props.StreetViewCtrl.Position, QSizeF(kButtonSize, kButtonSize), smallIndent);
    if (props.ZoomCtrl.Show) {
        // Placed as one block of double height so that no gap opens between the two buttons.
        QRectF const both = stack.place(props.ZoomCtrl.Position, QSizeF(kButtonSize, 2 * kButtonSize), smallIndent);
        l.zoomIn = QRectF(both.topLeft(), QSizeF(kButtonSize, kButtonSize));
        l.zoomOut = l.zoomIn.translated(0, kButtonSize);
    }
    if (props.ScaleCtrl.Show)
        l.scale = stack.place(props.ScaleCtrl.Position, QSizeF(kScaleWidth, kScaleHeight));
    return l;
}

// Rectangles are tried in a fixed order and the first match wins. Those of hidden controls are
// null, and a null QRectF contains no point. The scale bar isn't tested, so a point on it alone
// yields None.
ControlHit ControlLayout::hitTest(QPointF pos, VisualProps const& props) const
{
    for (int i = 0; i < mapTypeButtons.size(); ++i)
        if (mapTypeButtons[i].contains(pos))
            return {ControlPart::MapTypeButton, i};
    // The toggle covers the overview's top left corner, so it must be asked before the overview.
    if (overviewToggle.contains(pos))
        return {ControlPart::OverviewToggle};
    if (overview.contains(pos))
        return {ControlPart::Overview};
    if (pan.contains(pos)) {
        QPointF const d = pos - pan.center();
        // The control is a circle in a square: an offset of (20, 20) is about 28.3 from the
        // centre, beyond the radius of 26, and counts as a miss.
        if (std::hypot(d.x(), d.y()) > pan.width() / 2)
            return {};
        // The larger offset decides, which splits the circle along its diagonals. Ties go to north
        // or south, and the exact centre gives north.
        if (std::abs(d.x()) > std::abs(d.y()))
            return {d.x() > 0 ? ControlPart::PanEast : ControlPart::PanWest};
        return {d.y() > 0 ? ControlPart::PanSouth : ControlPart::PanNorth};
    }
    if (compass.contains(pos))
        return {ControlPart::Compass};
    if (streetView.contains(pos))
        return {ControlPart::StreetView};
    if (zoomIn.contains(pos))
        return {ControlPart::ZoomIn};
    if (zoomOut.contains(pos))
        return {ControlPart::ZoomOut};
    if (attribution.contains(pos))
        return {ControlPart::Attribution};
    Q_UNUSED(props);
    return {};
}

void paintControls(QPainter& p, ControlLayout const& l, VisualProps const& props, ControlState const& state)
{
    p.save();
    p.setRenderHint(QPainter::Antialiasing, true);
    for (int i = 0; i < l.mapTypeButtons.size(); ++i) {
        // value() yields a default map type for an index past the end, where operator[] would
        // require a valid one.
        MapType const t = props.MapTypeCtrl.MapTypeIds.value(i);
        bool const current = t == state.mapType;
        paintButtonFace(p, l.mapTypeButtons[i]);
        // compute measured the titles in the font it was given, so any extra width of bold text
        // has to come out of the 16 units of padding.
        QFont f = p.font();
        f.setBold(current);
        p.setFont(f);
        p.setPen(current ? QColor(0, 0, 0) : QColor(90, 90, 90));
        p.drawText(l.mapTypeButtons[i], Qt::AlignCenter, mapTypeTitle(t));
        // The scale and attribution texts use the painter's current font and would otherwise
        // inherit the bold of a current last button.
        f.setBold(false);
        p.setFont(f);
    }
    if (!l.pan.isNull())
        paintPan(p, l.pan);
    if (!l.compass.isNull())
        paintCompass(p, l.compass, state.heading);
    if (!l.streetView.isNull())
        paintStreetView(p, l.streetView);
    if (!l.zoomIn.isNull())
        paintZoom(p, l.zoomIn, l.zoomOut);
    if (!l.scale.isNull())
        paintScale(p, l.scale, state.metersPerPixel);
    if (!l.overview.isNull()) {
        p.setPen(QPen(QColor(0, 0, 0, 90), 1));
        // The helpers above leave their brush set; with it the frame would be filled and cover the
        // overview's area.
        p.setBrush(Qt::NoBrush);
        p.drawRect(l.overview.adjusted(0.5, 0.5, -0.5, -0.5));
    }
    if (!l.overviewToggle.isNull()) {
        paintButtonFace(p, l.overviewToggle);
        // Points into the map when the overview can be closed, out of it when it can be opened.
        paintTriangle(p, l.overviewToggle.center(), 4, props.OverviewMapCtrl.Opened ? 135 : -45, QColor(90, 90, 90));
    }
    // Drawn last and without a condition. The text should be the one compute was given, as the
    // rectangle was measured for that one.
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(255, 255, 255, 200));
    p.drawRect(l.attribution);
    p.setPen(QColor(50, 50, 50));
    p.drawText(l.attribution, Qt::AlignCenter, state.attribution);
    p.restore();
}

ScaleBar scaleBarFor(double metersPerPixel, double maxPixels)
{
    // Written as negated comparisons so that NaN is turned away along with zero and negative
    // values.
    if (!(metersPerPixel > 0) || !(maxPixels > 0))
        return {};
    double const maxMeters = metersPerPixel * maxPixels;
    // At 3 metres per pixel and 100 pixels, maxMeters is 300 and pow10 is 100. 500 is too long,
    // 200 fits, and the bar is 200 / 3, about 66.7 pixels. Since step starts at pow10, a result
    // stands even if rounding in the logarithm makes every candidate miss.
    double const pow10 = std::pow(10.0, std::floor(std::log10(maxMeters)));
    double step = pow10;
    for (double f : {5.0, 2.0, 1.0})
        if (f * pow10 <= maxMeters) {
            step = f * pow10;
            break;
        }
    return {step, step / metersPerPixel};
}

// Picks the unit by size: 2000 gives "2 km", 500 gives "500 m" and 0.5 gives "50 cm".
QString scaleBarText(double meters)
{
    if (meters >= 1000)
        return QStringLiteral("%1 km").arg(meters / 1000);
    if (meters >= 1)
        return QStringLiteral("%1 m").arg(meters);
    return QStringLiteral("%1 cm").arg(std::round(meters * 100));
}

QString controlToolTip(ControlHit hit, VisualProps const& props)
{
    switch (hit.part) {
    case ControlPart::PanNorth:
        return tr("Mozgatás északra");
    case ControlPart::PanSouth:
        return tr("Mozgatás délre");
    case ControlPart::PanEast:
        return tr("Mozgatás keletre");
    case ControlPart::PanWest:
        return tr("Mozgatás nyugatra");
    case ControlPart::Compass:
        return tr("Észak felé fordítás");
    case ControlPart::StreetView:
        return tr("Utcaszintű nézet nem érhető el: ehhez a térképhez nincsenek utcaszintű felvételek.");
    case ControlPart::ZoomIn:
        return tr("Nagyítás");
    case ControlPart::ZoomOut:
        return tr("Kicsinyítés");
    case ControlPart::MapTypeButton:
        // The index was counted over the layout's buttons, so props must still hold the list that
        // compute saw.
        return mapTypeTitle(props.MapTypeCtrl.MapTypeIds.value(hit.index));
    case ControlPart::Overview:
        return tr("Áttekintő térkép: kattintással ide ugrik a térkép");
    case ControlPart::OverviewToggle:
        return props.OverviewMapCtrl.Opened ? tr("Áttekintő térkép bezárása") : tr("Áttekintő térkép megnyitása");
    case ControlPart::Attribution:
    case ControlPart::None:
        break;
    }
    return {};
}

} // namespace trelvanto::mapview
