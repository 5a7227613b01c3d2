#pragma once

#include "transit/realtime/live_feed.h"
#include "transit/timetable/timetable.h"

#include <cstddef>

namespace trelvanto::bench {

// Trip updates as a large city's live feed sends them: for `trips` runs of the date's trips, a
// delay at about every other stop, the line's (up to 5 minutes) and a little of the trip's own,
// drifting by seconds from stop to stop (so that now and then a trip overtakes another); one run
// in thirty cancelled and one in a hundred skipping a stop.
transit::LiveFeed syntheticLiveFeed(transit::Timetable const& tt, transit::ServiceDate date, std::size_t trips);

} // namespace trelvanto::bench
