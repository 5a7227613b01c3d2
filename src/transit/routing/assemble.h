#pragma once
// Internal: turns the search's chain of legs into a Journey with names and geometry.

#include "transit/routing/journey.h"
#include "transit/timetable/timetable.h"

#include <optional>
#include <vector>

namespace trelvanto::transit {

struct RawLeg {
    bool transit = false;
    // transit
    TripIdx trip;
    std::uint32_t boardPos = 0, alightPos = 0;
    Seconds dayOffset = 0;
    bool predicted = false; // live data predicts its times
    // walk (either end may be a position instead of a stop)
    StopIdx fromStop, toStop;
    std::optional<LatLng> fromPos, toPos;
    Seconds departure = 0, arrival = 0;
};

Journey assembleJourney(
    Timetable const& tt, std::vector<RawLeg> const& legs, Seconds queryDeparture, bool withGeometry);

} // namespace trelvanto::transit
