#pragma once

#include "mapview/backgroundlayer.h"
#include "mapview/mapcontrols.h"
#include "mapview/overlays.h"
#include "mapview/projection.h"
#include "mapview/tilesource.h"

#include <QFlags>
#include <QHash>
#include <QImage>
#include <QMap>
#include <QMargins>
#include <QPixmap>
#include <QPointF>
#include <QWidget>

#include <array>
#include <memory>
#include <optional>
#include <span>
#include <vector>

namespace trelvanto::mapview {

class TileLoader;

// How the user may move the map.
enum class MapOption {
    Draggable = 0x1,
    KeyboardShortcuts = 0x2,
    ScrollWheel = 0x4,
    DisableDoubleClickZoom = 0x8,
    NoClear = 0x10,
};
Q_DECLARE_FLAGS(MapOptions, MapOption)
Q_DECLARE_OPERATORS_FOR_FLAGS(MapOptions)

// The map canvas: raster tiles over an offline background, with routes, markers and the on-map
// controls. It draws nothing but its background colour until it is told to show the map.
class MapCanvas : public QWidget {
    Q_OBJECT
public:
    // Room kept free between an opened info window and the canvas's edges.
    static constexpr double kInfoWindowMargin = 12;

    explicit MapCanvas(QWidget* parent = nullptr);
    ~MapCanvas() override;

    // --- the view
    void setMapShown(bool shown);
    bool isMapShown() const { return shown_; }
    void setCenter(TLatLng center);
    TLatLng center() const { return center_; }
    void setZoom(int zoom);
    int zoom() const { return zoom_; }
    void setMapType(MapType type);
    MapType mapType() const { return mapType_; }
    void setOptions(MapOptions options) { options_ = options; }
    // Limits of the user's zoom within 0..21; the current zoom is brought inside them.
    void setZoomRange(int minZoom, int maxZoom);
    // Shows the background transit lines over the tiles as well, not only where tiles are missing.
    void setTransitLayerShown(bool shown);
    MapOptions options() const { return options_; }
    void setVisualProps(VisualProps const& props);
    VisualProps const& visualProps() const { return props_; }
    void resetHeading();
    double heading() const { return heading_; }
    // The strips along the edges that widgets over the map (a notice) cover: routes are fitted and
    // info windows opened in the rest of the view.
    void setCoveredMargins(QMargins margins) { covered_ = margins; }
    QMargins coveredMargins() const { return covered_; }
    // Centres on the points at the largest zoom (at most maxZoom) that shows them all in the part of
    // the view left uncovered.
    void fitBounds(std::span<TLatLng const> points, int maxZoom = kMaxZoom);
    TLatLng positionAt(QPointF widgetPos) const;
    QPointF pointOf(TLatLng pos) const;

    // --- tiles
    // Points every map type's tiles at another server, e.g. "http://127.0.0.1:8080", or only those
    // of one type; empty restores the real servers.
    void setTileBaseUrl(QString const& baseUrl);
    void setTileBaseUrl(MapType type, QString const& baseUrl);
    TileSource tileSource(MapType type) const;
    TileLoader& tileLoader() { return *tiles_; }

    // --- the offline background
    void setWaterLines(std::vector<WaterLine> const& lines);
    void setBackgroundLines(std::vector<BackgroundLine> lines);
    void setBackgroundStops(std::vector<TLatLng> stops, QColor color = QColor(60, 60, 60));

    // --- overlays
    PolylineId addPolyline(std::vector<TLatLng> const& path, PolylineOptions const& options);
    void removePolyline(PolylineId id);
    MarkerId addMarker(TLatLng pos, MarkerOptions const& options, QString const& infoText = {});
    void removeMarker(MarkerId id);
    int polylineCount() const { return int(polylines_.size()); }
    int markerCount() const { return int(markers_.size()); }
    // The vehicles on the map, replaced whole with each refresh of live data; empty clears them.
    void setVehicles(std::vector<VehicleMarker> const& vehicles);
    int vehicleCount() const { return int(vehicles_.size()); }
    VehicleMarker const& vehicle(int index) const { return vehicles_[std::size_t(index)].marker; }
    // Where a vehicle's badge lies on the canvas; empty for an index out of range.
    QRectF vehicleBounds(int index) const;
    void closeInfoWindow();
    // Opens a marker's info window as a click on the marker would, and moves the map so that the
    // window lies wholly in view; a marker without text has none.
    void showInfoWindow(MarkerId id);
    std::optional<MarkerId> openInfoWindow() const { return infoFor_; }
    // Where the open info window lies on the canvas; empty when none is open.
    QRectF infoWindowBounds() const { return infoWindowRect(viewOrigin(size()), size()); }
    // Where a marker's picture lies on the canvas; empty for no such marker.
    QRectF markerBounds(MarkerId id) const;

    // Draws the whole map as it stands, controls included, into an image of the widget's size.
    QImage renderImage() const;
    void renderMap(QPainter& p, QSize size) const;

signals:
    // The map's events; none are sent while the map is not shown.
    void mouseMoved(trelvanto::mapview::TLatLng pos, double worldX, double worldY);
    void zoomChanged(int zoom);
    void centerChanged(trelvanto::mapview::TLatLng center);
    void mapTypeChanged(trelvanto::mapview::MapType type);
    void tilesLoaded(); // every visible tile has arrived or failed
    void polylineClicked(trelvanto::mapview::PolylineId id, trelvanto::mapview::TLatLng pos);
    void markerClicked(trelvanto::mapview::MarkerId id);
    void infoWindowClosed(trelvanto::mapview::MarkerId id);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool event(QEvent* event) override;

private:
    struct Polyline {
        std::vector<WorldPoint> points;
        PolylineOptions options;
    };
    struct Marker {
        TLatLng pos;
        WorldPoint world;
        MarkerOptions options;
        QString infoText;
    };
    struct Vehicle {
        VehicleMarker marker;
        WorldPoint world;
        QPixmap badge; // drawn once when set: a repaint only copies it
    };
    // The view less the covered margins.
    QRect uncoveredRect() const;
    // Pixel of the view's top-left corner at the current zoom, for a view of the given size.
    PixelPoint viewOrigin(QSize size) const;
    void viewChanged();
    // Reports the position under the pointer (also when the map moves under a still pointer).
    void reportPointer(QPointF pos);
    void requestVisibleTiles();
    void zoomAround(int newZoom, QPointF anchor);
    void panBy(QPointF delta);
    bool handleControlClick(QPointF pos);
    std::optional<MarkerId> markerAt(QPointF pos) const;
    std::optional<PolylineId> polylineAt(QPointF pos) const;
    QRectF markerRect(Marker const& m, PixelPoint origin) const;
    QRectF infoWindowRect(PixelPoint origin, QSize size) const;
    QRectF infoCloseRect(PixelPoint origin, QSize size) const;
    int overviewZoom() const;

    // Painting, in mapcanvas_paint.cpp. On screen the background comes from its layer's picture;
    // a saved image draws it exactly.
    void renderMap(QPainter& p, QSize size, bool onScreen) const;
    void paintBackground(
        QPainter& p, BackgroundLayer& layer, QSize size, PixelPoint origin, int zoom, bool onScreen) const;
    void paintTiles(QPainter& p, QSize size, PixelPoint origin, int zoom) const;
    void paintOverlays(QPainter& p, QSize size, PixelPoint origin) const;
    void paintPolylines(QPainter& p, QSize size, PixelPoint origin) const;
    void drawPolylines(QPainter& p, PixelPoint origin) const;
    void paintVehicles(QPainter& p, QSize size, PixelPoint origin) const;
    QRectF vehicleRect(Vehicle const& v, PixelPoint origin) const;
    void paintInfoWindow(QPainter& p, QSize size, PixelPoint origin) const;
    void paintOverview(QPainter& p, ControlLayout const& layout, QSize size, bool onScreen) const;
    bool tilesCoverView(QSize size, PixelPoint origin, int zoom) const;
    bool drawTileOrAncestor(QPainter& p, TileXY tile, QRectF target) const;
    ControlLayout const& layoutFor(QSize size) const;

    TileLoader* tiles_;
    QString tileBaseUrl_;
    QHash<MapType, QString> typeBaseUrl_;
    int minZoom_ = kMinZoom;
    int maxZoom_ = kMaxZoom;
    bool transitLayer_ = false;
    bool shown_ = false;
    TLatLng center_{47.498358, 19.042493};
    int zoom_ = 12;
    MapType mapType_ = MapType::Roadmap;
    MapOptions options_ = MapOption::Draggable | MapOption::KeyboardShortcuts | MapOption::ScrollWheel;
    VisualProps props_;
    double heading_ = 0.0;
    QMargins covered_;

    // Replaced whole, never changed: a worker may be drawing the one before.
    std::shared_ptr<BackgroundScene const> scene_;
    void changeScene(auto&& change);
    mutable BackgroundLayer background_;
    mutable BackgroundLayer overviewBackground_;
    QMap<int, Polyline> polylines_;
    unsigned routesGeneration_ = 0; // changes with every polyline added or removed
    // The polylines as drawn for a stretch of the world around the view: a long route takes the
    // painter several frames' time to stroke, and a pan or a repaint only places the picture anew.
    struct PolylinePicture {
        unsigned generation = 0;
        int zoom = -1;
        QRect covers; // the pixels at zoom it stands for
        QRect world;  // those of them the image holds: where the polylines lie
        QImage image;
    };
    mutable PolylinePicture polylinePicture_;
    QMap<int, Marker> markers_;
    std::vector<Vehicle> vehicles_;
    int nextId_ = 1;
    std::optional<MarkerId> infoFor_;

    bool dragging_ = false;
    QPointF dragLast_;
    std::optional<QPointF> pointer_; // where the pointer is over the map, if it is
    int wheelRemainder_ = 0;

    mutable ControlLayout layout_;
    mutable QSize layoutSize_;
    mutable bool layoutDirty_ = true;
};

} // namespace trelvanto::mapview
