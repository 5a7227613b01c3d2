#pragma once

namespace trelvanto::transit {

// A position on the earth in decimal degrees (WGS 84).
struct LatLng {
    double lat = 0.0;
    double lon = 0.0;
    friend bool operator==(LatLng const&, LatLng const&) = default;
};

// Great-circle distance in metres (haversine on a sphere of the earth's mean radius).
double distanceMeters(LatLng a, LatLng b);

} // namespace trelvanto::transit
