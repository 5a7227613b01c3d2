#pragma once

#include "mapview/latlng.h"
#include "mapview/mapcanvas.h"
#include "mapview/overlays.h"

#include <QObject>
#include <QPointer>
#include <QTimer>

#include <optional>
#include <span>
#include <vector>

namespace trelvanto::mapview {

// A zoom level that stays within the map's range whatever is assigned to it.
class ZoomLevel {
public:
    constexpr ZoomLevel(int zoom = 8) : value_(clampZoom(zoom)) {}
    ZoomLevel& operator=(int zoom)
    {
        value_ = clampZoom(zoom);
        return *this;
    }
    constexpr operator int() const { return value_; }

private:
    static constexpr int clampZoom(int z) { return z < kMinZoom ? kMinZoom : z > kMaxZoom ? kMaxZoom : z; }
    int value_;
};

struct RequiredProps {
    TLatLng Center;
    ZoomLevel Zoom;
    trelvanto::mapview::MapType MapType = trelvanto::mapview::MapType::Roadmap;
};

struct NonVisualProps {
    MapOptions Options = MapOption::Draggable | MapOption::KeyboardShortcuts | MapOption::ScrollWheel;
    int MaxZoom = 0; // 0: no limit of the program's own
    int MinZoom = 0;
    bool MapMaker = false;
};

// Extra layers of data over the map. Transit draws the background's transit lines over the tiles;
// no other layer has a source of data here.
struct LayerProps {
    bool Transit = false;
};

struct StreetViewProps {
    bool Visible = false;
};

// The outcome of saving the map as a picture.
struct SaveResult {
    enum class Status { Written, NothingToDraw, Failed };
    Status status = Status::Written;
    QString error; // "Cannot create file "<path>". <reason>" when Failed

    explicit operator bool() const { return status != Status::Failed; }
};

// The map component: holds the map's settings, shows them on its canvas when the map is built, and
// hands the canvas's events on, gathered on a timer so that each kind comes at most once a tick
// with its latest values.
class MapComponent : public QObject {
    Q_OBJECT
public:
    explicit MapComponent(MapCanvas* canvas = nullptr, QObject* parent = nullptr);
    ~MapComponent() override;

    // --- settings
    MapCanvas* canvas() const { return canvas_; }
    void setCanvas(MapCanvas* canvas);
    bool Active() const { return active_; }
    // Activating reports AfterPageLoaded(true) once, from the event loop, right afterwards.
    void SetActive(bool active);
    int IntervalEvents = 200; // milliseconds between two deliveries of gathered events
    int Precision = 0;        // 0: positions are neither rounded nor cut
    RequiredProps RequiredProp;
    NonVisualProps NonVisualProp;
    LayerProps Layers;
    StreetViewProps StreetView;
    VisualProps VisualProp;

    // --- operations
    bool IsMapBuilt() const { return built_; }
    // Shows the map on the canvas from the settings above; false when not active or no canvas.
    bool DoMap();
    // Jumps (no animation) to a position; the zoom stays. Only while the map is built.
    void SetCenter(double lat, double lng);
    void SetZoom(int zoom);
    // Shows all the points at the largest zoom, at most maxZoom, that holds them.
    void FitBounds(std::span<TLatLng const> points, int maxZoom = kMaxZoom);
    QString LatToStr(TLatLng const& pos) const { return pos.LatToStr(Precision); }
    QString LngToStr(TLatLng const& pos) const { return pos.LngToStr(Precision); }
    // Draws the map into a picture as large as the canvas and writes it as a JPEG at quality 90.
    // Writes nothing when there is no built map to draw.
    SaveResult SaveToJPGFile(QString const& fileName) const;

    // --- overlays, forwarded to the canvas
    PolylineId AddPolyline(std::vector<TLatLng> const& path, PolylineOptions const& options);
    void RemovePolyline(PolylineId id);
    MarkerId AddMarker(TLatLng pos, MarkerOptions const& options, QString const& infoText = {});
    void RemoveMarker(MarkerId id);
    // Replaces the vehicles of live data on the map; empty clears them.
    void SetVehicles(std::vector<VehicleMarker> const& vehicles);

signals:
    void AfterPageLoaded(bool First);
    void MouseMove(trelvanto::mapview::TLatLng LatLng, double X, double Y);
    void ZoomChanged(int NewZoom);
    void PolylineClick(trelvanto::mapview::PolylineId id, trelvanto::mapview::TLatLng LatLng);
    void MarkerClick(trelvanto::mapview::MarkerId id);
    void InfoWindowCloseClick(trelvanto::mapview::MarkerId id);

private:
    void tick();
    void connectCanvas();
    void applySettings();

    QPointer<MapCanvas> canvas_;
    QTimer timer_;
    bool active_ = false;
    bool built_ = false;
    int activation_ = 0; // tells a stale activation report from the current one

    struct PendingMove {
        TLatLng pos;
        double x, y;
    };
    std::optional<PendingMove> pendingMove_;
    std::optional<int> pendingZoom_;
    bool pendingTilesLoaded_ = false;
    std::vector<QMetaObject::Connection> connections_;
};

} // namespace trelvanto::mapview
