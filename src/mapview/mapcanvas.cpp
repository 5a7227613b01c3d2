/*
 * Keeps the state of the map view (centre, zoom, type, covered margins) together with its routes,
 * markers and background scene, and turns changes to them into repaints and tile requests. The
 * view setters store their value and then call viewChanged, which schedules a repaint, hands the
 * loader a new list of wanted tiles and reports the place under the pointer; the signal for the
 * change itself comes last. Adding or removing overlays and replacing background lines only asks
 * for a repaint. Paths and markers are projected to world coordinates once, on the way in, so a
 * later pan or zoom needs no new projection.
 */
#include "mapview/mapcanvas.h"

#include "mapview/tileloader.h"

#include <QPainter>
#include <QResizeEvent>

#include <algorithm>
#include <cmath>

namespace trelvanto::mapview {

namespace {

constexpr int kMinOverviewOffset = 3;
constexpr int kMaxOverviewOffset = 8;
constexpr double kOverviewSide = 150;
constexpr int kFitPadding = 40;

std::vector<WorldPoint> projectAll(std::vector<TLatLng> const& points)
{
    std::vector<WorldPoint> out;
    out.reserve(points.size());
    for (auto const& pos : points)
        out.push_back(toWorld(pos));
    return out;
}

// Latitude is cut off at the projection's limit, while longitude wraps into [-180, 180): 190
// becomes -170, -190 becomes 170, and 180 itself becomes -180.
TLatLng normalized(TLatLng pos)
{
    pos.Lat = std::clamp(pos.Lat, -kMaxLatitude, kMaxLatitude);
    if (pos.Lng < -180.0 || pos.Lng >= 180.0)
        pos.Lng -= 360.0 * std::floor((pos.Lng + 180.0) / 360.0);
    return pos;
}

} // namespace

MapCanvas::MapCanvas(QWidget* parent) : QWidget(parent), tiles_(new TileLoader(this))
{
    setAttribute(Qt::WA_OpaquePaintEvent); // every pixel is painted: no erase, no flicker
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::OpenHandCursor);
    for (auto* layer : {&background_, &overviewBackground_})
        connect(layer, &BackgroundLayer::updated, this, qOverload<>(&QWidget::update));
    connect(tiles_, &TileLoader::tileArrived, this, [this] { update(); });
    connect(tiles_, &TileLoader::idle, this, [this] {
        if (shown_)
            emit tilesLoaded();
    });
}

MapCanvas::~MapCanvas()
{
    tiles_->disconnect(this); // the loader outlives this part of the canvas by a little
}

void MapCanvas::setMapShown(bool shown)
{
    if (shown_ == shown)
        return;
    shown_ = shown;
    if (!shown_) {
        dragging_ = false;
        tiles_->setWanted({});
    }
    viewChanged();
}

void MapCanvas::setCenter(TLatLng center)
{
    // Normalized before the comparison, so that 190 and -170 degrees count as the same centre and
    // cause neither tile requests nor a signal.
    center = normalized(center);
    if (center == center_)
        return;
    center_ = center;
    viewChanged();
    if (shown_)
        emit centerChanged(center_);
}

void MapCanvas::setZoom(int zoom)
{
    // The clamp also serves setZoomRange, which passes the current zoom through here to bring it
    // inside new limits.
    zoom = std::clamp(zoom, minZoom_, maxZoom_);
    if (zoom == zoom_)
        return;
    zoom_ = zoom;
    viewChanged();
    if (shown_)
        emit zoomChanged(zoom_);
}

void MapCanvas::setMapType(MapType type)
{
    if (type == mapType_)
        return;
    mapType_ = type;
    layoutDirty_ = true; // the attribution changes with the source
    viewChanged();
    if (shown_)
        emit mapTypeChanged(type);
}

void MapCanvas::setVisualProps(VisualProps const& props)
{
    props_ = props;
    layoutDirty_ = true;
    // A repaint alone would not do: requestVisibleTiles reads the layout to see whether there is
    // an overview that needs tiles of its own.
    viewChanged();
}

void MapCanvas::resetHeading()
{
    // The imagery is never rotated, so north is always up; the compass only confirms it.
    heading_ = 0.0;
    update();
}

QRect MapCanvas::uncoveredRect() const
{
    QRect const open = rect().marginsRemoved(covered_);
    // Covers that leave no room are not worth obeying: the view as a whole is better than nothing.
    return open.isValid() ? open : rect();
}

void MapCanvas::fitBounds(std::span<TLatLng const> points, int maxZoom)
{
    QRect const open = uncoveredRect();
    // A side of 80 pixels or less would be used up by the padding on both edges, so such a small
    // view is fitted without any.
    int const padding = kFitPadding * 2 < std::min(open.width(), open.height()) ? kFitPadding : 0;
    // The qualifier is needed, as the plain name would find this member function. No result leaves
    // the view as it was.
    auto const fit = mapview::fitBounds(points, open.width(), open.height(), padding, std::min(maxZoom, maxZoom_));
    if (!fit)
        return;
    // The points' centre goes to the middle of the uncovered part, not of the whole view.
    int const zoom = std::clamp(fit->zoom, minZoom_, maxZoom_);
    // With 100 pixels covered at the top, the open part's middle lies 50 below the view's, so the
    // view is centred 50 pixels above the points' centre and they appear 50 lower.
    QPointF const offset = QRectF(open).center() - QRectF(rect()).center();
    auto const c = toPixel(fit->center, zoom);
    setCenter(fromPixel({c.x - offset.x(), c.y - offset.y()}, zoom));
    // The centre was worked out for this zoom and setZoom leaves it alone. A listener to
    // centerChanged runs before this line and still reads the old zoom.
    setZoom(zoom);
}

// Widget and map positions are converted through this one origin, so that they agree to the pixel.
// For a centre at x 1000.6 and a width of 801, the left edge is floor(600.1) = 600.
PixelPoint MapCanvas::viewOrigin(QSize size) const
{
    auto const c = toPixel(center_, zoom_);
    // Whole pixels keep the tiles sharp.
    return {std::floor(c.x - size.width() / 2.0), std::floor(c.y - size.height() / 2.0)};
}

TLatLng MapCanvas::positionAt(QPointF widgetPos) const
{
    auto const o = viewOrigin(size());
    return fromPixel({o.x + widgetPos.x(), o.y + widgetPos.y()}, zoom_);
}

QPointF MapCanvas::pointOf(TLatLng pos) const
{
    auto const o = viewOrigin(size());
    auto const p = toPixel(pos, zoom_);
    return {p.x - o.x, p.y - o.y};
}

void MapCanvas::setTileBaseUrl(QString const& baseUrl)
{
    tileBaseUrl_ = baseUrl;
    // Addresses set for single types are dropped here, so the overload for one type has to be
    // called after this one to have an effect.
    typeBaseUrl_.clear();
    viewChanged();
}

void MapCanvas::setTileBaseUrl(MapType type, QString const& baseUrl)
{
    // Without an entry of its own the type falls back to the common address if one is set, and to
    // its default source otherwise.
    if (baseUrl.isEmpty())
        typeBaseUrl_.remove(type);
    else
        typeBaseUrl_.insert(type, baseUrl);
    viewChanged();
}

void MapCanvas::setZoomRange(int minZoom, int maxZoom)
{
    minZoom_ = clampZoom(minZoom);
    // The lower limit wins when the two are crossed: a range of 10 to 5 becomes 10 to 10.
    maxZoom_ = std::max(minZoom_, clampZoom(maxZoom));
    setZoom(zoom_);
}

void MapCanvas::setTransitLayerShown(bool shown)
{
    transitLayer_ = shown;
    update();
}

TileSource MapCanvas::tileSource(MapType type) const
{
    TileSource source = defaultTileSource(type);
    QString const base = typeBaseUrl_.value(type, tileBaseUrl_);
    if (!base.isEmpty())
        for (auto& layer : source.layers)
            layer.baseUrl = base;
    return source;
}

// A new scene from the one shown, changed: a worker may still be drawing the one shown.
void MapCanvas::changeScene(auto&& change)
{
    // The new object's address matters too: the layers' picture key compares scene pointers, so a
    // change made in place would go unnoticed and the old picture would stay. Each call copies the
    // whole scene, so lines are best set in one go.
    auto scene = scene_ ? std::make_shared<BackgroundScene>(*scene_) : std::make_shared<BackgroundScene>();
    change(*scene);
    scene_ = std::move(scene);
    update();
}

void MapCanvas::setWaterLines(std::vector<WaterLine> const& lines)
{
    changeScene([&](BackgroundScene& scene) {
        scene.river.clear();
        for (auto const& line : lines)
            scene.river.push_back({QColor(0x8c, 0xc4, 0xe6), projectAll(line.points), line.widthMeters});
    });
}

void MapCanvas::setBackgroundLines(std::vector<BackgroundLine> lines)
{
    changeScene([&](BackgroundScene& scene) {
        scene.lines.clear();
        for (auto const& line : lines) {
            auto points = projectAll(line.points);
            // Bounds and pieces are taken while points still holds the line; it is moved into the
            // scene below. They let drawing pass over stretches outside the view.
            QRectF const bounds = worldBounds(points);
            auto pieces = pieceBounds(points);
            scene.lines.push_back(
                {line.color, std::move(points), line.width, line.fromZoom, bounds, std::move(pieces)});
        }
    });
}

void MapCanvas::setBackgroundStops(std::vector<TLatLng> stops, QColor color)
{
    changeScene([&](BackgroundScene& scene) {
        scene.stops = projectAll(stops);
        scene.stopColor = color;
    });
}

PolylineId MapCanvas::addPolyline(std::vector<TLatLng> const& path, PolylineOptions const& options)
{
    // Polylines and markers draw their ids from one counter, so a number is not shared between the
    // two.
    int const id = nextId_++;
    polylines_.insert(id, {projectAll(path), options});
    ++routesGeneration_;
    update();
    return {id};
}

void MapCanvas::removePolyline(PolylineId id)
{
    // The generation marks the stored polyline picture as outdated, so it moves on only when
    // something was really removed.
    if (polylines_.remove(id.value)) {
        ++routesGeneration_;
        update();
    }
}

MarkerId MapCanvas::addMarker(TLatLng pos, MarkerOptions const& options, QString const& infoText)
{
    int const id = nextId_++;
    Marker marker{pos, toWorld(pos), options, infoText};
    if (marker.options.Icon.isNull() && !marker.options.IconPath.isEmpty())
        marker.options.Icon.load(marker.options.IconPath); // a picture that fails to load leaves the pin
    markers_.insert(id, marker);
    update();
    return {id};
}

void MapCanvas::removeMarker(MarkerId id)
{
    if (!markers_.remove(id.value))
        return;
    // The open window must not outlive its marker. Unlike closeInfoWindow, this sends no
    // infoWindowClosed.
    if (infoFor_ == id) {
        infoFor_.reset();
        setAccessibleDescription({});
    }
    update();
}

QRectF MapCanvas::markerBounds(MarkerId id) const
{
    auto const it = markers_.constFind(id.value);
    return it == markers_.cend() ? QRectF() : markerRect(*it, viewOrigin(size()));
}

void MapCanvas::closeInfoWindow()
{
    if (!infoFor_)
        return;
    // Copied before the reset because the signal still needs it. The signal goes out last, so a
    // handler finds the window closed and may open another.
    MarkerId const id = *infoFor_;
    infoFor_.reset();
    setAccessibleDescription({});
    update();
    emit infoWindowClosed(id);
}

void MapCanvas::showInfoWindow(MarkerId id)
{
    if (!markers_.contains(id.value) || markers_.value(id.value).infoText.isEmpty())
        return;
    // Any window open before is simply replaced, without infoWindowClosed. This must be set before
    // infoWindowBounds is asked below, which is empty while no window is open.
    infoFor_ = id;
    // Screen readers read the open info window, which is only painted.
    setAccessibleDescription(markers_.value(id.value).infoText);
    update();
    if (!shown_ || width() <= 0 || height() <= 0)
        return; // nothing to fit into yet
    // As on web maps, the map moves rather than leave a part of the window (its close box) out of reach.
    QRectF const open(uncoveredRect());
    QPointF const shift = panToContain(infoWindowBounds().translated(-open.topLeft()), open.size(), kInfoWindowMargin);
    if (!shift.isNull())
        panBy(QPointF(std::round(shift.x()), std::round(shift.y())));
}

// Centre, zoom and type must be complete before this is called: the tile request and the pointer
// report read them at once, and tilesLoaded may be emitted from within.
void MapCanvas::viewChanged()
{
    update();
    requestVisibleTiles();
    // A zoom by wheel or keys, or a route fitted into view, moves the map under a still pointer.
    if (pointer_ && shown_)
        reportPointer(*pointer_);
}

int MapCanvas::overviewZoom() const
{
    // Far enough out that the main view's frame takes about a third of the overview.
    double const ratio = std::max(width(), height()) / (kOverviewSide / 3.0);
    int const offset
        = std::clamp(int(std::ceil(std::log2(std::max(ratio, 1.0)))), kMinOverviewOffset, kMaxOverviewOffset);
    return std::max(kMinZoom, zoom_ - offset);
}

void MapCanvas::requestVisibleTiles()
{
    if (!shown_ || width() <= 0 || height() <= 0) {
        tiles_->setWanted({});
        return;
    }
    TileSource const source = tileSource(mapType_);
    QStringList urls;
    // Lists the tiles under a view of this size around the current centre. The overview takes only
    // the first layer, so a source must have at least one.
    auto addView = [&](QSize size, int zoom, bool allLayers) {
        auto const c = toPixel(center_, zoom);
        double const ox = std::floor(c.x - size.width() / 2.0);
        double const oy = std::floor(c.y - size.height() / 2.0);
        int const n = 1 << zoom;
        // Columns may run below 0 or past n - 1, as the world repeats sideways, and wrapTileX
        // brings them back; rows are clamped, as it ends at top and bottom. The - 1 stands for the
        // last pixel inside the view, so that a tile merely touching the edge is not fetched.
        int const x0 = int(std::floor(ox / kTileSize));
        int const x1 = int(std::floor((ox + size.width() - 1) / kTileSize));
        int const y0 = std::max(0, int(std::floor(oy / kTileSize)));
        int const y1 = std::min(n - 1, int(std::floor((oy + size.height() - 1) / kTileSize)));
        std::vector<std::pair<double, TileXY>> tiles;
        for (int y = y0; y <= y1; ++y)
            for (int x = x0; x <= x1; ++x) {
                // Measured from the tile's middle with the column not yet wrapped, so that
                // neighbours across the 180th meridian count as near.
                double const dx = (x + 0.5) * kTileSize - c.x;
                double const dy = (y + 0.5) * kTileSize - c.y;
                tiles.push_back({dx * dx + dy * dy, {wrapTileX(x, zoom), y, zoom}});
            }
        // The middle of the view first: that is where the user looks.
        std::stable_sort(tiles.begin(), tiles.end(), [](auto const& a, auto const& b) { return a.first < b.first; });
        for (auto const& [dist, tile] : tiles)
            for (int l = 0; l < (allLayers ? source.layers.size() : 1); ++l)
                urls << tileUrl(source.layers[l], tile);
    };
    addView(size(), zoom_, true);
    // The layout depends on layoutDirty_, so a setter that changes the controls has to raise the
    // flag before viewChanged brings it here.
    auto const& layout = layoutFor(size());
    if (!layout.overview.isNull())
        addView(layout.overview.size().toSize(), overviewZoom(), false);
    tiles_->setWanted(urls);
    // With nothing left to fetch the signal is sent from here, so it can reach listeners before
    // the setter that moved the view has returned.
    if (!tiles_->isBusy())
        emit tilesLoaded();
}

void MapCanvas::zoomAround(int newZoom, QPointF anchor)
{
    newZoom = std::clamp(newZoom, minZoom_, maxZoom_);
    if (newZoom == zoom_)
        return;
    // Keep the place under the anchor where it is.
    TLatLng const fixed = positionAt(anchor);
    auto const p = toPixel(fixed, newZoom);
    QPointF const offset = anchor - QPointF(width() / 2.0, height() / 2.0);
    // Written directly rather than through setCenter and setZoom, so that tiles are requested once
    // and both signals see the final view. An anchor 100 pixels right of the middle whose place
    // lies at x 5000 in the new zoom puts the centre at 4900.
    center_ = normalized(fromPixel({p.x - offset.x(), p.y - offset.y()}, newZoom));
    zoom_ = newZoom;
    viewChanged();
    if (shown_) {
        emit zoomChanged(zoom_);
        emit centerChanged(center_);
    }
}

// Moves the view, not the picture: a delta of (10, 0) shifts the centre 10 pixels east and the
// map's content 10 to the left. setCenter wraps the result across the 180th meridian and stops it
// at the latitude limit.
void MapCanvas::panBy(QPointF delta)
{
    auto const c = toPixel(center_, zoom_);
    setCenter(fromPixel({c.x + delta.x(), c.y + delta.y()}, zoom_));
}

} // namespace trelvanto::mapview
