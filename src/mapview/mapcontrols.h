#pragma once

#include "mapview/tilesource.h"

#include <QColor>
#include <QFont>
#include <QRectF>
#include <QSize>
#include <QString>
#include <QVector>

class QPainter;

namespace trelvanto::mapview {

enum class ControlPosition { TopLeft, TopRight, BottomLeft, BottomRight };
enum class MapTypeControlStyle { Default, HorizontalBar, DropdownMenu };
enum class ScaleControlStyle { Default };
enum class ZoomControlStyle { Default, Small, Large };

struct MapTypeControlProp {
    bool Show = true;
    ControlPosition Position = ControlPosition::TopRight;
    MapTypeControlStyle Style = MapTypeControlStyle::Default; // every style is drawn as a bar
    QVector<MapType> MapTypeIds{MapType::Roadmap, MapType::Terrain, MapType::Satellite, MapType::Hybrid};
};
struct OverviewMapControlProp {
    bool Show = true;
    bool Opened = true;
};
struct ControlProp {
    bool Show = true;
    ControlPosition Position = ControlPosition::TopLeft;
};
struct ScaleControlProp {
    bool Show = true;
    ControlPosition Position = ControlPosition::BottomLeft;
    ScaleControlStyle Style = ScaleControlStyle::Default;
};
struct ZoomControlProp {
    bool Show = true;
    ControlPosition Position = ControlPosition::TopLeft;
    ZoomControlStyle Style = ZoomControlStyle::Default;
};

// The map's visible furniture: which on-map controls are shown where, and the background colour.
struct VisualProps {
    MapTypeControlProp MapTypeCtrl;
    OverviewMapControlProp OverviewMapCtrl;
    ControlProp PanCtrl;
    ControlProp RotateCtrl;
    ScaleControlProp ScaleCtrl;
    ControlProp StreetViewCtrl;
    ZoomControlProp ZoomCtrl;
    QColor BGColor{0xef, 0xf0, 0xee};
};

// What a point on the map's surface belongs to.
enum class ControlPart {
    None,
    PanNorth,
    PanSouth,
    PanEast,
    PanWest,
    Compass,
    StreetView,
    ZoomIn,
    ZoomOut,
    MapTypeButton, // with index into the offered types
    Overview,
    OverviewToggle,
    Attribution,
};

struct ControlHit {
    ControlPart part = ControlPart::None;
    int index = -1;
};

// Where the controls lie for one size of map: stacked from the corner that each one names.
struct ControlLayout {
    QRectF pan, compass, streetView, zoomIn, zoomOut, scale, overview, overviewToggle, attribution;
    QVector<QRectF> mapTypeButtons;

    static ControlLayout compute(QSize size, VisualProps const& props, QFont const& font, QString const& attribution);
    ControlHit hitTest(QPointF pos, VisualProps const& props) const;
};

struct ControlState {
    MapType mapType = MapType::Roadmap;
    double heading = 0.0;
    double metersPerPixel = 1.0;
    int zoom = 0;
    QString attribution;
};

// Draws every control except the overview map's picture, which the canvas paints itself.
void paintControls(QPainter& p, ControlLayout const& layout, VisualProps const& props, ControlState const& state);

// The longest round distance (1, 2 or 5 times a power of ten metres) that fits into maxPixels.
struct ScaleBar {
    double meters = 0;
    double pixels = 0;
};
ScaleBar scaleBarFor(double metersPerPixel, double maxPixels);
QString scaleBarText(double meters);

// The tool tip of a control; empty for none.
QString controlToolTip(ControlHit hit, VisualProps const& props);

} // namespace trelvanto::mapview
