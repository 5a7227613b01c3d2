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

enum class ControlPosition { cpTOP_LEFT, cpTOP_RIGHT, cpBOTTOM_LEFT, cpBOTTOM_RIGHT };
enum class MapTypeControlStyle { mtcDEFAULT, mtcHORIZONTAL_BAR, mtcDROPDOWN_MENU };
enum class ScaleControlStyle { scDEFAULT };
enum class ZoomControlStyle { zcDEFAULT, zcSMALL, zcLARGE };

struct MapTypeControlProp {
    bool Show = true;
    ControlPosition Position = ControlPosition::cpTOP_RIGHT;
    MapTypeControlStyle Style = MapTypeControlStyle::mtcDEFAULT; // every style is drawn as a bar
    QVector<MapType> MapTypeIds{MapType::mtROADMAP, MapType::mtTERRAIN, MapType::mtSATELLITE, MapType::mtHYBRID};
};
struct OverviewMapControlProp {
    bool Show = true;
    bool Opened = true;
};
struct ControlProp {
    bool Show = true;
    ControlPosition Position = ControlPosition::cpTOP_LEFT;
};
struct ScaleControlProp {
    bool Show = true;
    ControlPosition Position = ControlPosition::cpBOTTOM_LEFT;
    ScaleControlStyle Style = ScaleControlStyle::scDEFAULT;
};
struct ZoomControlProp {
    bool Show = true;
    ControlPosition Position = ControlPosition::cpTOP_LEFT;
    ZoomControlStyle Style = ZoomControlStyle::zcDEFAULT;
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
    MapType mapType = MapType::mtROADMAP;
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
