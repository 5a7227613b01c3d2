#pragma once

#include "mapview/latlng.h"
#include "mapview/projection.h"

#include <QColor>
#include <QPixmap>
#include <QString>

#include <vector>

namespace trelvanto::mapview {

// Handles of the things drawn on the map; distinct types so that one cannot be passed for another.
struct PolylineId {
    int value = -1;
    friend bool operator==(PolylineId, PolylineId) = default;
};
struct MarkerId {
    int value = -1;
    friend bool operator==(MarkerId, MarkerId) = default;
};

struct PolylineOptions {
    QColor StrokeColor = Qt::red;
    double StrokeOpacity = 1.0; // 0 transparent .. 1 opaque
    int StrokeWeight = 2;       // pixels
    bool Clickable = true;
    bool Geodesic = false; // straight segments on the map; great-circle arcs are not offered
};

struct MarkerOptions {
    QPixmap Icon;     // empty: the picture at IconPath, else a drawn pin
    QString IconPath; // a file or a resource (":/...")
    bool Clickable = true;
    bool Flat = true; // flat markers cast no shadow
    // Markers are never draggable: the map offers no way to move them.
};

// A vehicle of a line as live data places it: a small badge in the line's colours with its short name.
struct VehicleMarker {
    TLatLng position;
    QString label;
    QColor color = QColor(0, 120, 200);
    QColor textColor = Qt::white;
};

// A line of the offline background, such as a tram or metro line of the loaded timetable.
struct BackgroundLine {
    QColor color;
    std::vector<TLatLng> points;
    double width = 2.0; // pixels, one more where stops are drawn
    int fromZoom = 0;   // not drawn at lower zoom levels
};

// Water under the background's lines, such as a river's centre line: drawn as wide as the water
// is on the ground, and never thinner than a hairline.
struct WaterLine {
    std::vector<TLatLng> points;
    double widthMeters = 150;
};

} // namespace trelvanto::mapview

Q_DECLARE_METATYPE(trelvanto::mapview::PolylineId)
Q_DECLARE_METATYPE(trelvanto::mapview::MarkerId)
