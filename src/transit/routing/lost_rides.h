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

// Whether a run that q.live cancels or that skips a stop is under way by the timetable at some
// moment from q.departure to until.
bool meetsDisruption(Timetable const& tt, Query const& q, Seconds until);

// The rides of the first journey that the timetable alone gives for q (q.live aside) that q.live
// takes away. Searched only where the query meets a disruption before `until` (the arrival
// planned with live data): other queries cost nothing more. `printed` is a search memory of its
// own, so that the live searches' view of the days stays built.
std::vector<LostRide> lostRides(Timetable const& tt, Query const& q, Seconds until, SearchMemory& printed);

// The rides of j, planned on the timetable alone for q, that q.live takes away.
std::vector<LostRide> lostRidesOf(Timetable const& tt, Query const& q, Journey const& j);

} // namespace trelvanto::transit
