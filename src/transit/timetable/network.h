#pragma once
// Internal: several feeds joined into one, for the builder to compile as one network.

#include "transit/gtfs/feed.h"
#include "transit/timetable/timetable.h"

#include <string>
#include <string_view>
#include <vector>

namespace trelvanto::transit {

// One feed of all the feeds' rows, indices shifted to the joined vectors, the ids that only join
// rows (services, shapes, agencies) made distinct per feed; the stop and trip ids stay as they
// are. parts gets each feed's name and where its stops and routes begin.
gtfs::Feed joinFeeds(std::vector<NamedFeed>&& feeds, std::vector<FeedPart>& parts, TimetableOptions const& options,
    gtfs::LoadReport& report);

// How joinFeeds makes a feed's joining ids its own: the feed's number and a unit separator, which no
// feed's id holds, before the id; and which feed such an id is of (0 for an id of no prefix).
std::string ownId(std::size_t feed, std::string_view id);
std::size_t feedOfOwnId(std::string_view id);

// Moves the times of a feed in `zone` into `networkZone`'s, as utcOffset tells the two apart on each
// of its days; a zone it does not know leaves the times as they are, with a note naming the feed.
void readInZone(gtfs::Feed& feed, std::string const& zone, std::string const& networkZone, UtcOffset const& utcOffset,
    std::string const& name, gtfs::LoadReport& report);

} // namespace trelvanto::transit
