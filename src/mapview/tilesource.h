#pragma once

#include "mapview/projection.h"

#include <QString>
#include <QVector>

namespace trelvanto::mapview {

enum class MapType { Roadmap, Terrain, Satellite, Hybrid };

inline constexpr MapType kAllMapTypes[] = {MapType::Roadmap, MapType::Terrain, MapType::Satellite, MapType::Hybrid};

// One raster layer: the address of a tile is baseUrl followed by path with {z}, {x} and {y}
// filled in. The base is kept apart so that it can point at another server (a mirror, a test).
struct TileLayer {
    QString baseUrl;
    QString path;
};

struct TileSource {
    QVector<TileLayer> layers; // drawn bottom to top
    QString attribution;
};

TileSource defaultTileSource(MapType type);
QString tileUrl(TileLayer const& layer, TileXY tile);
QString mapTypeTitle(MapType type); // the switch's caption, translated

} // namespace trelvanto::mapview
