/*
 * Measures the distance between two positions by turning degrees into radians and scaling the
 * central angle by the radius.
 */
#include "geo.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace trelvanto::transit {

namespace {
constexpr double earthRadiusMeters = 6'371'008.8;

double radians(double degrees)
{
    return degrees * std::numbers::pi / 180.0;
}
} // namespace

double distanceMeters(LatLng a, LatLng b)
{
    double const dLat = radians(b.lat - a.lat);
    double const dLon = radians(b.lon - a.lon);
    double const h = std::sin(dLat / 2) * std::sin(dLat / 2)
        + std::cos(radians(a.lat)) * std::cos(radians(b.lat)) * std::sin(dLon / 2) * std::sin(dLon / 2);
    // For nearly opposite points rounding can lift the root above 1, where asin gives NaN.
    return 2 * earthRadiusMeters * std::asin(std::min(1.0, std::sqrt(h)));
}

} // namespace trelvanto::transit
