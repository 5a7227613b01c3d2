#pragma once

#include <cstdint>
#include <string_view>

namespace trelvanto::transit {

// What kind of vehicle serves a line. The one place that reads GTFS route types: the journey text,
// the info window and the map's colours all start from the mode.
enum class Mode : std::uint8_t {
    Tram,
    Metro,
    Rail,
    SuburbanRail,
    Coach,
    Bus,
    Trolleybus,
    Ferry,
    CableTram,
    AerialLift,
    Funicular,
    Monorail,
    Other,
};

// The mode of a GTFS route_type, basic (0-12) or extended (100-1799).
Mode modeOf(int routeType);

// "tram", "metro", "rail", "bus", ... as the journey text names the mode.
std::string_view modeName(Mode mode);

} // namespace trelvanto::transit
