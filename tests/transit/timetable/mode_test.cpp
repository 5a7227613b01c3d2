// The one table from GTFS route types to modes, over the basic types and the extended hundreds.
#include "transit/timetable/mode.h"

#include <gtest/gtest.h>

namespace trelvanto::transit {
namespace {

// Holds modeOf to a table of route types and expected modes, then checks through modeName that the
// modes have names to show.
struct TypeCase {
    int routeType;
    Mode mode;
};

TEST(ModeOf, BasicAndExtendedRouteTypes)
{
    // Where a hundred is one mode throughout, its ends stand for it, as 700 and 799 do for buses.
    // Types outside the table's known ranges, such as -1 and 99, must give Other.
    TypeCase const cases[] = {
        {0, Mode::Tram},
        {1, Mode::Metro},
        {2, Mode::Rail},
        {3, Mode::Bus},
        {4, Mode::Ferry},
        {5, Mode::CableTram},
        {6, Mode::AerialLift},
        {7, Mode::Funicular},
        {8, Mode::Other},
        {11, Mode::Trolleybus},
        {12, Mode::Monorail},
        {-1, Mode::Other},
        {99, Mode::Other},
        {100, Mode::Rail},
        {109, Mode::SuburbanRail}, // BKK's HÉV lines
        {199, Mode::Rail},
        {200, Mode::Coach},
        {300, Mode::Other},
        {400, Mode::Metro},
        {401, Mode::Metro},
        {405, Mode::Monorail},
        {700, Mode::Bus},
        {799, Mode::Bus},
        {800, Mode::Trolleybus},
        {899, Mode::Trolleybus},
        {900, Mode::Tram},
        {1000, Mode::Ferry},
        {1100, Mode::Other}, // air service is no boat
        {1200, Mode::Ferry},
        {1300, Mode::AerialLift},
        {1400, Mode::Funicular},
        {1500, Mode::Other},
        {1700, Mode::Other},
    };
    for (auto const& c : cases)
        EXPECT_EQ(modeOf(c.routeType), c.mode) << "route_type " << c.routeType;
}

TEST(ModeOf, EveryModeHasAName)
{
    // Counts from 0 to Other, so Other has to stay the last mode: one added after it would go
    // untested.
    for (int m = 0; m <= static_cast<int>(Mode::Other); ++m)
        EXPECT_FALSE(modeName(static_cast<Mode>(m)).empty()) << m;
    // Suburban rail is a mode of its own but shares the name of rail.
    EXPECT_EQ(modeName(modeOf(109)), "rail");
    EXPECT_EQ(modeName(modeOf(800)), "trolleybus");
}

} // namespace
} // namespace trelvanto::transit
