#pragma once

#include "transit/common/geo.h"
#include "transit/common/types.h"
#include "transit/timetable/mode.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace trelvanto::transit {

class Timetable;

enum class LegKind { Walk, Transit };

// Times are seconds after midnight of the query's service date (past 86,400 on the next day).
struct Leg {
    LegKind kind = LegKind::Walk;
    // Ends of the leg: a stop, or (for the walks at either end) just a position.
    StopIdx fromStop, toStop;
    LatLng from, to;
    Seconds departure = 0, arrival = 0;

    // Transit legs only
    TripIdx trip;
    LineIdx line;
    std::string lineName; // short name, else long name
    Mode mode = Mode::Bus;
    std::optional<std::uint32_t> color, textColor; // 0xRRGGBB
    std::string headsign;
    std::vector<StopIdx> stops; // boarding stop ... alighting stop
    // The timetable's times of the ride; departure and arrival are as predicted where live data
    // knows more (predicted), else the same.
    Seconds scheduledDeparture = 0, scheduledArrival = 0;
    bool predicted = false;

    std::vector<LatLng> geometry; // the path of the leg, from its start to its end
};

struct Bounds {
    LatLng southWest, northEast;
    void extend(LatLng p);
    [[nodiscard]] bool empty() const { return !set; }
    bool set = false;
};

struct Journey {
    std::vector<Leg> legs;
    Seconds departure = 0, arrival = 0;
    int transfers = 0; // transit legs - 1, never negative
    std::vector<LatLng> overviewPath;
    Bounds bounds;
};

// A human-readable listing of a journey, one leg a line (for tests and the command-line tool).
std::string describe(Timetable const& tt, Journey const& j);

} // namespace trelvanto::transit
