#include "transit/common/geo.h"

#include <gtest/gtest.h>

using trelvanto::transit::distanceMeters;
using trelvanto::transit::LatLng;

TEST(Geo, DistanceBetweenKnownPlaces)
{
    struct Case {
        LatLng a, b;
        double metres, tolerance;
    };
    Case const cases[] = {
        {{47.497728, 19.054142}, {47.497728, 19.054142}, 0.0, 1e-9},     // same point
        {{0.0, 0.0}, {1.0, 0.0}, 111'195.0, 1.0},                        // one degree of latitude
        {{47.5, 19.0}, {47.5, 19.001}, 75.1, 0.5},                       // a short hop in Budapest
        {{47.497728, 19.054142}, {47.500199, 19.083954}, 2'254.0, 15.0}, // Deák tér to Keleti
    };
    for (auto const& c : cases) {
        EXPECT_NEAR(distanceMeters(c.a, c.b), c.metres, c.tolerance);
        EXPECT_NEAR(distanceMeters(c.b, c.a), c.metres, c.tolerance);
    }
}
