/*
 * Stands between a program and its map canvas: settings are kept here and handed over by DoMap,
 * and the canvas's signals come back as signals of this object. SetActive(true) and a canvas must
 * come before DoMap, and a change of either clears built_, so DoMap is due again. Mouse moves,
 * zoom changes and finished tile loads wait in pending fields for the timer's tick, while clicks
 * pass straight through. Overlay calls need only a canvas, built or not.
 */
#include "mapview/mapcomponent.h"

#include "mapview/jpegwriter.h"

namespace trelvanto::mapview {

namespace {

constexpr int kDefaultInterval = 200;

// The digits are settled by coordinateText, not by arithmetic here. A precision of 0 or less
// returns the value untouched.
double roundTo(double value, int precision)
{
    return precision > 0 ? QString::fromStdString(coordinateText(value, precision)).toDouble() : value;
}

} // namespace

MapComponent::MapComponent(MapCanvas* canvas, QObject* parent) : QObject(parent)
{
    connect(&timer_, &QTimer::timeout, this, &MapComponent::tick);
    setCanvas(canvas);
}

MapComponent::~MapComponent() = default;

// The old canvas is disconnected before it is hidden, so nothing it reports on the way out arrives
// here. Its overlays stay with it; none are copied to the new one. canvas_ is a QPointer and turns
// null if the canvas is destroyed, hence the checks throughout.
void MapComponent::setCanvas(MapCanvas* canvas)
{
    if (canvas == canvas_)
        return;
    for (auto const& c : connections_)
        disconnect(c);
    connections_.clear();
    if (canvas_)
        canvas_->setMapShown(false);
    canvas_ = canvas;
    built_ = false;
    if (canvas_)
        connectCanvas();
}

// Changes made on the canvas are written to RequiredProp at once, so a later DoMap keeps the
// user's view; only the signals to the program wait for the tick.
void MapComponent::connectCanvas()
{
    MapCanvas* c = canvas_;
    connections_.push_back(connect(c, &MapCanvas::mouseMoved, this, [this](TLatLng pos, double x, double y) {
        pos.Lat = roundTo(pos.Lat, Precision);
        pos.Lng = roundTo(pos.Lng, Precision);
        pendingMove_ = PendingMove{pos, x, y};
    }));
    connections_.push_back(connect(c, &MapCanvas::zoomChanged, this, [this](int zoom) {
        RequiredProp.Zoom = zoom;
        pendingZoom_ = zoom;
    }));
    connections_.push_back(
        connect(c, &MapCanvas::centerChanged, this, [this](TLatLng center) { RequiredProp.Center = center; }));
    connections_.push_back(
        connect(c, &MapCanvas::mapTypeChanged, this, [this](MapType type) { RequiredProp.MapType = type; }));
    connections_.push_back(connect(c, &MapCanvas::tilesLoaded, this, [this] { pendingTilesLoaded_ = true; }));
    connections_.push_back(connect(c, &MapCanvas::polylineClicked, this, &MapComponent::PolylineClick));
    connections_.push_back(connect(c, &MapCanvas::markerClicked, this, &MapComponent::MarkerClick));
    connections_.push_back(connect(c, &MapCanvas::infoWindowClosed, this, &MapComponent::InfoWindowCloseClick));
}

void MapComponent::SetActive(bool active)
{
    if (active == active_)
        return;
    active_ = active;
    built_ = false;
    // Switching on, off and on again before the event loop runs queues two reports, numbered 1 and
    // 3. The counter then stands at 3, so only the second is sent.
    ++activation_;
    timer_.stop();
    pendingMove_.reset();
    pendingZoom_.reset();
    pendingTilesLoaded_ = false;
    if (!active_) {
        if (canvas_)
            canvas_->setMapShown(false);
        return;
    }
    // Like a page that has finished loading: reported from the event loop, once per activation.
    QTimer::singleShot(0, this, [this, activation = activation_] {
        if (active_ && activation == activation_)
            emit AfterPageLoaded(true);
    });
}

// Needs a canvas, which DoMap has checked. The zoom range goes in before the zoom, so that the new
// limits are already in force.
void MapComponent::applySettings()
{
    canvas_->setVisualProps(VisualProp);
    canvas_->setOptions(NonVisualProp.Options);
    // 0 stands for no limit of the program's own.
    canvas_->setZoomRange(NonVisualProp.MinZoom > 0 ? NonVisualProp.MinZoom : kMinZoom,
        NonVisualProp.MaxZoom > 0 ? NonVisualProp.MaxZoom : kMaxZoom);
    canvas_->setTransitLayerShown(Layers.Transit);
    canvas_->setMapType(RequiredProp.MapType);
    canvas_->setZoom(RequiredProp.Zoom);
    canvas_->setCenter(RequiredProp.Center);
}

bool MapComponent::DoMap()
{
    if (!active_ || !canvas_)
        return false;
    // The canvas reports nothing until it shows the map, so the settings go in without echoes.
    canvas_->setMapShown(false);
    applySettings();
    built_ = true;
    // Restarts a running timer, so a changed IntervalEvents takes effect with the next DoMap. An
    // interval of 0 would make QTimer fire on each pass of the event loop.
    timer_.start(IntervalEvents > 0 ? IntervalEvents : kDefaultInterval);
    canvas_->setMapShown(true);
    return true;
}

void MapComponent::SetCenter(double lat, double lng)
{
    RequiredProp.Center = {lat, lng};
    if (built_ && canvas_)
        canvas_->setCenter(RequiredProp.Center);
}

void MapComponent::SetZoom(int zoom)
{
    // ZoomLevel clamps on assignment, so the canvas is given the stored value and not the
    // argument.
    RequiredProp.Zoom = zoom;
    if (built_ && canvas_)
        canvas_->setZoom(RequiredProp.Zoom);
}

// Without a built map the request is dropped; unlike SetCenter and SetZoom, nothing is kept for
// the next DoMap.
void MapComponent::FitBounds(std::span<TLatLng const> points, int maxZoom)
{
    if (built_ && canvas_)
        canvas_->fitBounds(points, maxZoom);
}

// NothingToDraw also converts to true, so a caller who needs the file has to look at status. The
// picture shows the tiles cached at this moment; it waits for none.
SaveResult MapComponent::SaveToJPGFile(QString const& fileName) const
{
    if (!active_ || !built_ || !canvas_ || canvas_->width() <= 0 || canvas_->height() <= 0)
        return {SaveResult::Status::NothingToDraw, {}};
    QString const error = saveJpeg(canvas_->renderImage(), fileName, kJpegQuality);
    if (!error.isEmpty())
        return {SaveResult::Status::Failed, error};
    return {};
}

PolylineId MapComponent::AddPolyline(std::vector<TLatLng> const& path, PolylineOptions const& options)
{
    return canvas_ ? canvas_->addPolyline(path, options) : PolylineId{};
}

void MapComponent::RemovePolyline(PolylineId id)
{
    if (canvas_)
        canvas_->removePolyline(id);
}

MarkerId MapComponent::AddMarker(TLatLng pos, MarkerOptions const& options, QString const& infoText)
{
    return canvas_ ? canvas_->addMarker(pos, options, infoText) : MarkerId{};
}

void MapComponent::RemoveMarker(MarkerId id)
{
    if (canvas_)
        canvas_->removeMarker(id);
}

void MapComponent::SetVehicles(std::vector<VehicleMarker> const& vehicles)
{
    if (canvas_)
        canvas_->setVehicles(vehicles);
}

void MapComponent::tick()
{
    // The timer keeps running after a change of canvas, until DoMap or SetActive.
    if (!built_)
        return;
    // Each kind once, with its latest values; taken out first in case a handler moves the map.
    bool const tilesLoaded = std::exchange(pendingTilesLoaded_, false);
    auto const zoom = std::exchange(pendingZoom_, std::nullopt);
    auto const move = std::exchange(pendingMove_, std::nullopt);
    if (tilesLoaded)
        emit AfterPageLoaded(false);
    if (zoom)
        emit ZoomChanged(*zoom);
    if (move)
        emit MouseMove(move->pos, move->x, move->y);
}

} // namespace trelvanto::mapview
