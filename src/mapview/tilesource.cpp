/*
 * Supplies the raster layers, attribution text and caption for a map type, and turns a layer plus
 * a tile position into the address to fetch. defaultTileSource picks the layers; tileUrl then
 * fills in one layer at a time, so a hybrid view needs two addresses for each tile. Nothing is
 * kept between calls but two constants, built on first use.
 */
#include "mapview/tilesource.h"

#include <QCoreApplication>

namespace trelvanto::mapview {

TileSource defaultTileSource(MapType type)
{
    // Each source is a public tile service whose terms allow light interactive use with the
    // attribution shown; the road map is the OpenStreetMap standard layer.
    static TileLayer const esriImagery{QStringLiteral("https://server.arcgisonline.com"),
        QStringLiteral("/ArcGIS/rest/services/World_Imagery/MapServer/tile/{z}/{y}/{x}")};
    static QString const esriText
        = QStringLiteral("Felvételek © Esri, Maxar, Earthstar Geographics, GIS User Community");
    switch (type) {
    case MapType::Terrain:
        return {{{QStringLiteral("https://tile.opentopomap.org"), QStringLiteral("/{z}/{x}/{y}.png")}},
            QStringLiteral("Térkép © OpenTopoMap (CC-BY-SA), adatok © OpenStreetMap közreműködők")};
    case MapType::Satellite:
        return {{esriImagery}, esriText};
    case MapType::Hybrid:
        // The boundaries and place names must come after the imagery, which would otherwise cover
        // them.
        return {{esriImagery,
                    {QStringLiteral("https://server.arcgisonline.com"),
                        QStringLiteral("/ArcGIS/rest/services/Reference/World_Boundaries_and_Places/"
                                       "MapServer/tile/{z}/{y}/{x}")}},
            esriText};
    // Roadmap leaves the switch for the return below it, so a value outside the enumerators also
    // gets the road map.
    case MapType::Roadmap:
        break;
    }
    return {{{QStringLiteral("https://tile.openstreetmap.org"), QStringLiteral("/{z}/{x}/{y}.png")}},
        QStringLiteral("© OpenStreetMap közreműködők")};
}

QString tileUrl(TileLayer const& layer, TileXY tile)
{
    QString path = layer.path;
    // The markers are replaced by name, so a layer may order them freely: zoom 3, x 4, y 2 turns
    // /{z}/{x}/{y}.png into /3/4/2.png, but the imagery's {z}/{y}/{x} into 3/2/4.
    path.replace(QLatin1String("{z}"), QString::number(tile.zoom))
        .replace(QLatin1String("{x}"), QString::number(tile.x))
        .replace(QLatin1String("{y}"), QString::number(tile.y));
    return layer.baseUrl + path;
}

QString mapTypeTitle(MapType type)
{
    switch (type) {
    case MapType::Terrain:
        return QCoreApplication::translate("MapCanvas", "Domborzat");
    case MapType::Satellite:
        return QCoreApplication::translate("MapCanvas", "Műhold");
    case MapType::Hybrid:
        return QCoreApplication::translate("MapCanvas", "Hibrid");
    case MapType::Roadmap:
        break;
    }
    return QCoreApplication::translate("MapCanvas", "Térkép");
}

} // namespace trelvanto::mapview
