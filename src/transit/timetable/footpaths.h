#pragma once
// Internal: the timetable's footpaths, built from a feed's transfers or from walks between stops.

#include "transit/gtfs/feed.h"
#include "transit/timetable/timetable.h"

#include <cstdint>
#include <vector>

namespace trelvanto::transit {

// The footpaths of every stop in compressed rows by origin stop: those of stop s are
// paths[begin[s]] to paths[begin[s + 1]], shortest first.
void buildFootpaths(Timetable const& tt, gtfs::Feed const& feed, TimetableOptions const& options,
    std::vector<std::uint32_t>& begin, std::vector<Footpath>& paths);

} // namespace trelvanto::transit
