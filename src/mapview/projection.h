#pragma once

// The map's arithmetic: Web-Mercator positions, pixels and tiles, fitting a view to a set of points,
// and the text of a coordinate. Pure functions, no painting and no network.

#include "mapview/latlng.h"

#include <QPointF>
#include <QRectF>
#include <QSizeF>

#include <optional>
#include <span>
#include <string>

namespace trelvanto::mapview {

inline constexpr int kMinZoom = 0;
inline constexpr int kMaxZoom = 21;
inline constexpr int kTileSize = 256;
// Web Mercator is square: latitudes beyond this are cut off.
inline constexpr double kMaxLatitude = 85.0511287798066;

// World coordinates: the whole earth is 256 x 256 units, x growing east, y growing south.
struct WorldPoint {
    double x = 0.0;
    double y = 0.0;
};

// Pixel coordinates at one zoom level: world coordinates times 2^zoom.
struct PixelPoint {
    double x = 0.0;
    double y = 0.0;
};

struct TileXY {
    int x = 0;
    int y = 0;
    int zoom = 0;
    friend bool operator==(TileXY const&, TileXY const&) = default;
};

int clampZoom(int zoom);
double zoomScale(int zoom); // 2^zoom

WorldPoint toWorld(TLatLng pos);
TLatLng fromWorld(WorldPoint p);
PixelPoint toPixel(TLatLng pos, int zoom);
TLatLng fromPixel(PixelPoint p, int zoom);

// The tile holding a position, and the north-west corner of a tile.
TileXY tileAt(TLatLng pos, int zoom);
TLatLng tileOrigin(TileXY tile);
// Tile columns repeat around the earth; rows do not.
int wrapTileX(int x, int zoom);

// Ground distance covered by one pixel at a latitude and zoom.
double metersPerPixel(double latitude, int zoom);

struct FitResult {
    TLatLng center;
    int zoom = 0;
};

// The centre of the points' bounding box and the largest zoom (at most maxZoom) at which all of them
// lie inside a view of the given size, keeping `padding` pixels free at each edge. Nothing for an
// empty set or a view with no room.
std::optional<FitResult> fitBounds(
    std::span<TLatLng const> points, int viewWidth, int viewHeight, int padding = 0, int maxZoom = kMaxZoom);

// How far to move a view so that a box drawn on it (in the view's pixels) lies inside it with
// `margin` pixels to spare at each edge: none when it already does. A box too large for the view
// keeps its top and right edges in view, where an info window has its close box.
QPointF panToContain(QRectF const& box, QSizeF const& view, double margin);

// The text of a latitude or longitude. Precision 0 keeps the value: at most 15 significant digits,
// a full stop whatever the locale, no trailing zeros, no separator for whole values, no thousands
// separators. Precision n > 0 first rounds to n decimals. Magnitudes below 0.0001 are written with
// an exponent ("1.5e-5") so that they stay short.
std::string coordinateText(double value, int precision = 0);

} // namespace trelvanto::mapview
