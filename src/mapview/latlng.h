#pragma once

#include <QMetaType>
#include <QString>

namespace trelvanto::mapview {

// A geographic position in decimal degrees (WGS 84), the map's position type.
struct TLatLng {
    double Lat = 0.0;
    double Lng = 0.0;

    // The latitude or longitude as text at the map's precision (see coordinateText).
    QString LatToStr(int precision) const;
    QString LngToStr(int precision) const;

    friend bool operator==(TLatLng const&, TLatLng const&) = default;
};

} // namespace trelvanto::mapview

Q_DECLARE_METATYPE(trelvanto::mapview::TLatLng)
