// How the canvas draws itself: background, tiles, overlays, info window and controls, bottom to top.
// The same drawing serves the screen and saved images.
#include "mapview/mapcanvas.h"

#include "mapview/tileloader.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <QResizeEvent>

#include <algorithm>
#include <cmath>

namespace trelvanto::mapview {

namespace {

// With an image 256 pixels wide, the coarsest step uses a part 16 pixels wide, since 256 / 2^4 =
// 16.
constexpr int kMaxAncestorLevels = 4;
constexpr double kInfoTextWidth = 240;
// A light band on each side of a route keeps it apart from whatever lies under it, tiles included.
constexpr int kCasingWidth = 3;
constexpr QRgb kCasingColor = qRgba(255, 255, 255, 230);
// Room drawn around the view in the polylines' picture, so that a short pan needs no new one.
constexpr int kPolylineMargin = 160;

// The tip is the bottom centre of r, the point that markerRect puts on the marker's position. Qt
// counts angles counterclockwise from three o'clock, so the arc starts at the lower right, runs
// over the top and ends at the lower left; closing the path leads back to the tip. A rectangle of
// 22 by 34 gives a head of radius 11.
void paintPin(QPainter& p, QRectF r)
{
    // A simple teardrop pin for markers without a picture of their own.
    QPainterPath pin;
    double const radius = r.width() / 2;
    QPointF const head(r.center().x(), r.top() + radius);
    pin.moveTo(r.center().x(), r.bottom());
    pin.arcTo(QRectF(head - QPointF(radius, radius), QSizeF(2 * radius, 2 * radius)), -60, 300);
    pin.closeSubpath();
    p.setPen(QPen(QColor(120, 20, 20), 1));
    p.setBrush(QColor(220, 50, 50));
    p.drawPath(pin);
    p.setBrush(QColor(120, 20, 20));
    p.drawEllipse(head, radius / 3, radius / 3);
}

} // namespace

void MapCanvas::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    renderMap(p, size(), true);
}

// The paint code only looks tiles up in the cache, so those that a larger canvas brings into view
// are asked for here.
void MapCanvas::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    layoutDirty_ = true;
    requestVisibleTiles();
}

// A new QImage holds undefined pixels. That does no harm because renderMap fills the background
// unless opaque tiles cover the whole view.
QImage MapCanvas::renderImage() const
{
    QImage image(size(), QImage::Format_RGB32);
    QPainter p(&image);
    renderMap(p, size());
    return image;
}

// Keeps the layout of one size only. A change of size is noticed here, but whatever else goes into
// compute (properties, font, the map type's attribution) has to set layoutDirty_, or the old
// layout stays. The reference points at layout_, which a later call may overwrite.
ControlLayout const& MapCanvas::layoutFor(QSize size) const
{
    if (layoutDirty_ || size != layoutSize_) {
        layout_ = ControlLayout::compute(size, props_, font(), tileSource(mapType_).attribution);
        layoutSize_ = size;
        layoutDirty_ = false;
    }
    return layout_;
}

void MapCanvas::renderMap(QPainter& p, QSize size) const
{
    renderMap(p, size, false);
}

void MapCanvas::renderMap(QPainter& p, QSize size, bool onScreen) const
{
    if (!shown_) {
        p.fillRect(QRect(QPoint(), size), props_.BGColor);
        return;
    }
    // The map pixel at the view's top left corner. Subtracting it from a position at the same zoom
    // gives the place in the view.
    auto const origin = viewOrigin(size);
    // Opaque tiles hide the background completely; drawing it then would only cost time.
    if (!tilesCoverView(size, origin, zoom_)) {
        p.fillRect(QRect(QPoint(), size), props_.BGColor);
        paintBackground(p, background_, size, origin, zoom_, onScreen);
    }
    paintTiles(p, size, origin, zoom_);
    paintOverlays(p, size, origin);
    auto const& layout = layoutFor(size);
    paintOverview(p, layout, size, onScreen);
    // Metres per pixel depend on the latitude, so the scale holds for the centre of the view.
    ControlState const state{
        mapType_, heading_, metersPerPixel(center_.Lat, zoom_), zoom_, tileSource(mapType_).attribution};
    paintControls(p, layout, props_, state);
    // The window the user opened goes over everything, so that its text and close box stay whole.
    paintInfoWindow(p, size, origin);
}

// While a route is shown the lines step back, so that it stands out.
void MapCanvas::paintBackground(
    QPainter& p, BackgroundLayer& layer, QSize size, PixelPoint origin, int zoom, bool onScreen) const
{
    bool const faded = !polylines_.isEmpty();
    // On screen the drawing goes through the layer passed in, one for the main view and another
    // for the overview. An image draws the scene directly and leaves those layers as they are.
    if (onScreen)
        layer.paint(p, scene_, size, origin, zoom, faded, props_.BGColor);
    else if (scene_)
        paintScene(p, *scene_, size, origin, zoom, faded, props_.BGColor);
}

// Tries the tile itself first, then ever coarser ones, never going above zoom 0. Expects an x
// already wrapped into the world. False means that nothing was drawn, and paintTiles then leaves
// out the upper layers as well.
bool MapCanvas::drawTileOrAncestor(QPainter& p, TileXY tile, QRectF target) const
{
    TileLayer const base = tileSource(mapType_).layers.front();
    for (int up = 0; up <= kMaxAncestorLevels && up <= tile.zoom; ++up) {
        TileXY const parent{tile.x >> up, tile.y >> up, tile.zoom - up};
        QImage const* image = tiles_->cached(tileUrl(base, parent));
        if (!image)
            continue;
        // While a tile is on its way, a blown-up part of a coarser one stands in for it.
        double const part = double(image->width()) / (1 << up);
        // Tile 13/6 at zoom 4 seen from two levels up: the parent is 3/1 at zoom 2, part is 256 /
        // 4 = 64 for a 256-pixel image, and the source starts at (13 - 12) * 64 = 64 and (6 - 4) *
        // 64 = 128.
        QRectF const source((tile.x - (parent.x << up)) * part, (tile.y - (parent.y << up)) * part, part, part);
        p.drawImage(target, *image, source);
        return true;
    }
    return false;
}

void MapCanvas::paintTiles(QPainter& p, QSize size, PixelPoint origin, int zoom) const
{
    TileSource const source = tileSource(mapType_);
    int const n = 1 << zoom;
    // floor rather than a plain cast, which would round a negative origin towards zero and lose
    // the leftmost column. Columns are not clamped because the world repeats sideways; rows are,
    // because it ends at the top and bottom. The -1 below takes the last visible pixel, so a view
    // ending exactly on a tile's edge does not take in the next tile.
    int const x0 = int(std::floor(origin.x / kTileSize));
    int const x1 = int(std::floor((origin.x + size.width() - 1) / kTileSize));
    int const y0 = std::max(0, int(std::floor(origin.y / kTileSize)));
    int const y1 = std::min(n - 1, int(std::floor((origin.y + size.height() - 1) / kTileSize)));
    for (int y = y0; y <= y1; ++y)
        for (int x = x0; x <= x1; ++x) {
            // Only the lookup uses the wrapped column. The target keeps the unwrapped x, so that
            // repeated worlds lie side by side instead of on top of each other.
            TileXY const tile{wrapTileX(x, zoom), y, zoom};
            QRectF const target(
                x * double(kTileSize) - origin.x, y * double(kTileSize) - origin.y, kTileSize, kTileSize);
            if (!drawTileOrAncestor(p, tile, target))
                continue;
            // Upper layers are drawn only from their own zoom level; no coarser tile stands in for
            // them.
            for (int l = 1; l < source.layers.size(); ++l)
                if (QImage const* image = tiles_->cached(tileUrl(source.layers[l], tile)))
                    p.drawImage(target.topLeft(), *image);
        }
}

bool MapCanvas::tilesCoverView(QSize size, PixelPoint origin, int zoom) const
{
    TileLayer const base = tileSource(mapType_).layers.front();
    int const n = 1 << zoom;
    int const x0 = int(std::floor(origin.x / kTileSize));
    int const x1 = int(std::floor((origin.x + size.width() - 1) / kTileSize));
    int const y0 = int(std::floor(origin.y / kTileSize));
    int const y1 = int(std::floor((origin.y + size.height() - 1) / kTileSize));
    if (y0 < 0 || y1 >= n)
        return false; // beyond the poles there are no tiles
    for (int y = y0; y <= y1; ++y)
        for (int x = x0; x <= x1; ++x) {
            QImage const* image = tiles_->cached(tileUrl(base, {wrapTileX(x, zoom), y, zoom}));
            if (!image || image->hasAlphaChannel())
                return false;
        }
    return true;
}

// The marker's position is the middle of the bottom edge. A pin at view position (100, 200) gets
// the rectangle from (89, 166), 22 wide and 34 high. The info window is placed from this rectangle
// too, so both move together.
QRectF MapCanvas::markerRect(Marker const& m, PixelPoint origin) const
{
    double const s = zoomScale(zoom_);
    QPointF const anchor(m.world.x * s - origin.x, m.world.y * s - origin.y);
    QSizeF const size = m.options.Icon.isNull() ? QSizeF(22, 34) : QSizeF(m.options.Icon.size());
    return QRectF(anchor.x() - size.width() / 2, anchor.y() - size.height(), size.width(), size.height());
}

void MapCanvas::paintOverlays(QPainter& p, QSize size, PixelPoint origin) const
{
    // The steps below change pens, brushes and hints; restoring them keeps the controls drawn
    // afterwards unaffected. Later steps cover earlier ones: transit lines, routes, vehicles,
    // markers.
    p.save();
    p.setRenderHint(QPainter::Antialiasing, true);
    if (transitLayer_ && scene_)
        paintSceneLines(p, *scene_, origin, zoom_, !polylines_.isEmpty());
    QRectF const view(0, 0, size.width(), size.height());
    paintPolylines(p, size, origin);
    paintVehicles(p, size, origin);
    for (auto const& m : markers_) {
        QRectF const r = markerRect(m, origin);
        if (!r.intersects(view))
            continue;
        if (m.options.Icon.isNull())
            paintPin(p, r);
        else
            p.drawPixmap(r.topLeft(), m.options.Icon);
    }
    p.restore();
}

// The origin is the corner of whatever p paints on, which for paintPolylines is its kept picture
// and not the view. Lines come in order, each with its band, so a later line's band also cuts
// across an earlier line where they cross.
void MapCanvas::drawPolylines(QPainter& p, PixelPoint origin) const
{
    for (auto const& line : polylines_) {
        QColor color = line.options.StrokeColor;
        // StrokeOpacity replaces any alpha that StrokeColor itself carries.
        color.setAlphaF(float(std::clamp(line.options.StrokeOpacity, 0.0, 1.0)));
        int const weight = std::max(1, line.options.StrokeWeight);
        // Round joins on a thin line look no different and cost an arc at every vertex.
        bool const thin = weight <= 3;
        QPolygonF const poly = thinnedScreenPolygon(line.points, origin, zoom_);
        // fromRgba keeps the band's alpha, which a QColor built straight from a QRgb would drop. A
        // weight of 5 gives a band 11 wide, 3 showing on each side.
        p.setPen(QPen(
            QColor::fromRgba(kCasingColor), weight + 2 * kCasingWidth, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.drawPolyline(poly);
        p.setPen(QPen(
            color, weight, Qt::SolidLine, thin ? Qt::FlatCap : Qt::RoundCap, thin ? Qt::BevelJoin : Qt::RoundJoin));
        p.drawPolyline(poly);
    }
}

// Draws the routes into a picture once and then only copies it. A view from x 1000, 800 wide, is
// covered from 840 to 1960, so a pan of up to 160 pixels reuses the picture and a longer one
// redraws it. Any change to the polylines has to change routesGeneration_, or the old picture
// stays on screen.
void MapCanvas::paintPolylines(QPainter& p, QSize size, PixelPoint origin) const
{
    if (polylines_.isEmpty()) {
        polylinePicture_ = {}; // its memory is not kept for a route gone
        return;
    }
    // The canvas places its view on whole pixels.
    QRect const view(int(std::floor(origin.x)), int(std::floor(origin.y)), size.width(), size.height());
    auto& picture = polylinePicture_;
    if (picture.generation != routesGeneration_ || picture.zoom != zoom_ || !picture.covers.contains(view)) {
        picture.generation = routesGeneration_;
        picture.zoom = zoom_;
        picture.covers = view.adjusted(-kPolylineMargin, -kPolylineMargin, kPolylineMargin, kPolylineMargin);
        double const s = zoomScale(zoom_);
        QRectF lying;
        for (auto const& line : polylines_) {
            QRectF const b = worldBounds(line.points);
            // Half the stroke, the band and two spare pixels: 7.5 for a weight of 5. It also gives
            // a perfectly straight horizontal or vertical line an area, without which it could
            // drop out of the intersection below.
            double const reach = std::max(1, line.options.StrokeWeight) / 2.0 + kCasingWidth + 2;
            lying |= QRectF(b.x() * s, b.y() * s, b.width() * s, b.height() * s).adjusted(-reach, -reach, reach, reach);
        }
        // Limited to where the lines lie, so a short route needs only a small picture. If it is
        // empty, covers still records the area checked, and nothing is worked out again until the
        // view leaves it.
        picture.world = picture.covers & lying.toAlignedRect();
        if (picture.world.isEmpty())
            picture.image = {};
        else {
            if (picture.image.size() != picture.world.size())
                picture.image = QImage(picture.world.size(), QImage::Format_ARGB32_Premultiplied);
            // Needed for a reused image, which holds the previous drawing, as much as for a new
            // one, whose pixels are undefined.
            picture.image.fill(Qt::transparent);
            QPainter q(&picture.image);
            q.setRenderHint(QPainter::Antialiasing, true);
            drawPolylines(q, PixelPoint{double(picture.world.x()), double(picture.world.y())});
        }
    }
    if (!picture.image.isNull())
        p.drawImage(QPointF(picture.world.x() - origin.x, picture.world.y() - origin.y), picture.image);
}

// A null rectangle means that no window is open or that its marker is gone; the other info window
// methods rely on this. Text of 100 by 30 gives a box of 134 by 50: 10 free on the left, top and
// bottom, and 24 on the right for the close box.
QRectF MapCanvas::infoWindowRect(PixelPoint origin, QSize) const
{
    if (!infoFor_ || !markers_.contains(infoFor_->value))
        return {};
    Marker const& m = markers_[infoFor_->value];
    QFontMetricsF const fm(font());
    QRectF const text = fm.boundingRect(QRectF(0, 0, kInfoTextWidth, 10000), Qt::TextWordWrap, m.infoText);
    QRectF const anchor = markerRect(m, origin);
    QSizeF const box(std::max(text.width(), 40.0) + 34, text.height() + 20);
    return QRectF(anchor.center().x() - box.width() / 2, anchor.top() - 10 - box.height(), box.width(), box.height());
}

// The drawn cross fills only the middle 8 by 8 pixels of this 16 by 16 square.
QRectF MapCanvas::infoCloseRect(PixelPoint origin, QSize size) const
{
    QRectF const box = infoWindowRect(origin, size);
    return box.isNull() ? QRectF() : QRectF(box.right() - 20, box.top() + 4, 16, 16);
}

void MapCanvas::paintInfoWindow(QPainter& p, QSize size, PixelPoint origin) const
{
    QRectF const box = infoWindowRect(origin, size);
    if (box.isNull())
        return;
    p.save();
    p.setRenderHint(QPainter::Antialiasing, true);
    QPainterPath bubble;
    bubble.addRoundedRect(box, 6, 6);
    // The box ends 10 above the marker, so the tip stops 1 pixel short of it.
    QPointF const tip(box.center().x(), box.bottom() + 9);
    QPolygonF tail;
    tail << QPointF(tip.x() - 8, box.bottom() - 1) << tip << QPointF(tip.x() + 8, box.bottom() - 1);
    bubble.addPolygon(tail);
    // The tail starts 1 pixel inside the box, so the two shapes overlap and merge into one outline
    // with no line across the tail's base.
    bubble = bubble.simplified();
    p.setPen(QPen(QColor(0, 0, 0, 80), 1));
    p.setBrush(Qt::white);
    p.drawPath(bubble);
    p.setPen(QColor(30, 30, 30));
    // These margins add up to the 34 and 20 that infoWindowRect adds. Change them together, or the
    // text wraps differently from how it was measured.
    p.drawText(box.adjusted(10, 10, -24, -10), Qt::TextWordWrap, markers_[infoFor_->value].infoText);
    QRectF const close = infoCloseRect(origin, size).adjusted(4, 4, -4, -4);
    p.setPen(QPen(QColor(90, 90, 90), 1.5));
    p.drawLine(close.topLeft(), close.bottomRight());
    p.drawLine(close.topRight(), close.bottomLeft());
    p.restore();
}

void MapCanvas::paintOverview(QPainter& p, ControlLayout const& layout, QSize, bool onScreen) const
{
    if (layout.overview.isNull())
        return;
    QRectF const r = layout.overview;
    int const oz = overviewZoom();
    auto const c = toPixel(center_, oz);
    QSize const inner = r.size().toSize();
    PixelPoint const origin{std::floor(c.x - inner.width() / 2.0), std::floor(c.y - inner.height() / 2.0)};
    p.save();
    // Whole tiles reach past the small frame, hence the clip. It is set before the translation
    // because r is in the canvas's coordinates; afterwards (0, 0) is the overview's own corner.
    p.setClipRect(r);
    p.translate(r.topLeft());
    p.fillRect(QRect(QPoint(), inner), props_.BGColor);
    paintBackground(p, overviewBackground_, inner, origin, oz, onScreen);
    paintTiles(p, inner, origin, oz);
    // The main view's extent, shrunk to the overview's scale.
    double const shrink = zoomScale(oz - zoom_);
    // Each level halves the scale: four levels down, a canvas 800 wide becomes a frame 50 wide.
    QSizeF const view(width() * shrink, height() * shrink);
    QPointF const mid(c.x - origin.x, c.y - origin.y);
    p.setPen(QPen(QColor(40, 80, 200), 1));
    p.setBrush(QColor(40, 80, 200, 40));
    p.drawRect(QRectF(mid - QPointF(view.width() / 2, view.height() / 2), view));
    p.restore();
}

} // namespace trelvanto::mapview
