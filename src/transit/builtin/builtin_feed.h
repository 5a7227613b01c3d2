#pragma once

#include "transit/gtfs/source.h"

#include <memory>
#include <string_view>

namespace trelvanto::transit {

// The word that names the built-in network where a feed path is expected (trelvanto-plan --feed).
inline constexpr std::string_view builtinFeedName = "builtin";

// The built-in Budapest network (metro M1-M4, H5, trams 2, 4, 6, 47, 49) with estimated times,
// compiled into the program: a feed that needs no file and no network.
std::unique_ptr<gtfs::FeedSource> builtinBudapestFeed();

} // namespace trelvanto::transit
