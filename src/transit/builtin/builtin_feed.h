#pragma once

#include "transit/common/types.h"
#include "transit/gtfs/source.h"

#include <memory>
#include <string_view>

namespace trelvanto::transit {

// The word that names the built-in network where a feed path is expected (trelvanto-plan --feed).
inline constexpr std::string_view builtinFeedName = "builtin";

// The built-in Budapest network (every BKK stop and line) with estimated times, compiled into the
// program: a feed that needs no file and no network.
//
// It runs every day. Its calendar is served for the year before and the two years after `around`
// (today when not given), so that a timetable's limited span of dates always holds the present.
std::unique_ptr<gtfs::FeedSource> builtinBudapestFeed();
std::unique_ptr<gtfs::FeedSource> builtinBudapestFeed(ServiceDate around);

} // namespace trelvanto::transit
