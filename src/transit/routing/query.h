#pragma once

#include "transit/common/geo.h"
#include "transit/common/types.h"

#include <array>
#include <optional>
#include <vector>

namespace trelvanto::transit {

class LiveOverlay;

// One end of a journey: a set of stops (a stop, or a station's platforms), or a position that is
// reached on foot from the stops around it.
struct QueryPoint {
    std::vector<StopIdx> stops;     // used when not empty
    std::optional<LatLng> position; // used when stops is empty

    static QueryPoint atStops(std::vector<StopIdx> s) { return QueryPoint{std::move(s), std::nullopt}; }
    static QueryPoint at(LatLng p) { return QueryPoint{{}, p}; }
};

// A search rides the trips of four service days: of the two days before its date those still under
// way on it (GTFS times past 24:00 or 48:00), the date's, and the day after's.
inline constexpr int searchDays = 4;
inline constexpr int dateDay = 2; // the date's place among them

struct Query {
    QueryPoint origin;
    QueryPoint destination;
    ServiceDate date;      // the service day of departure
    Seconds departure = 0; // seconds after the start of date
    // Where each of the search days (date - 2 to date + 1) starts, in seconds after the start of date.
    // A service day counts from noon minus twelve hours, so beside a clock change it lasts 23 or 25
    // hours; whoever knows the timetable's zone says so here.
    std::array<Seconds, searchDays> dayStarts = {-2 * secondsPerDay, -secondsPerDay, 0, secondsPerDay};
    // Live data of the same timetable (that of another is not used): its predicted times replace the
    // timetable's, its cancelled runs are not ridden, its skipped stops neither boarded nor left.
    // None: the timetable alone.
    LiveOverlay const* live = nullptr;
    // None: rounds go on while any stop improves, so no journey is lost to a cap on its rides.
    std::optional<int> maxTransfers;
    double maxAccessMeters = 1000.0;   // walking distance (straight x detour) to and from stops
    double maxPureWalkMeters = 5000.0; // a walk-only journey is offered up to this walking distance
    bool withGeometry = true;          // journeys with leg geometry and overview path
    // Only the earliest arrival is wanted: one journey (not the Pareto set over transfers), found by a
    // connection scan, which may take more transfers than needed to arrive as early.
    bool earliestArrivalOnly = false;
};

} // namespace trelvanto::transit
