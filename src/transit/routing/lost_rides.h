#pragma once
// What live data takes away from the journey the timetable alone would give: its rides on runs
// that are cancelled, or that skip the stop the ride boards or leaves at.

#include "transit/routing/journey.h"
#include "transit/routing/query.h"
#include "transit/routing/search.h"
#include "transit/timetable/timetable.h"

#include <vector>

namespace trelvanto::transit {

struct LostRide {
    enum class Why { Canceled, SkipsBoarding, SkipsAlighting };
    Leg ride; // as the timetable has it
    Why why = Why::Canceled;
};

// Whether a run that q.live cancels or lets skip a stop is within reach, by `until`, of the searches
// with q.live that `live` ran since lostRides last took its notes: only such a run can be one the
// timetable's journey rides and live data takes away (disruption_reach.h says why).
bool meetsDisruption(SearchMemory& live, Seconds until);

// The rides of the first journey that the timetable alone gives for q (q.live aside) that q.live
// takes away, searched for only where the query meets a disruption before `until` (the arrival
// planned with live data) by the searches `live` ran for it: other queries cost nothing more. Takes
// the notes of those searches. `printed` is a search memory of its own, so that the live searches'
// view of the days stays built.
std::vector<LostRide> lostRides(
    Timetable const& tt, Query const& q, Seconds until, SearchMemory& live, SearchMemory& printed);

// The rides of j, planned on the timetable alone for q, that q.live takes away.
std::vector<LostRide> lostRidesOf(Timetable const& tt, Query const& q, Journey const& j);

} // namespace trelvanto::transit
