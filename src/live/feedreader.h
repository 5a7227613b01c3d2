#pragma once

#include "transit/realtime/live_feed.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace trelvanto::live {

// A reply larger than this is refused unread: BKK's full trip updates are a few megabytes.
inline constexpr std::size_t maxFeedBytes = 32u * 1024 * 1024;

struct FeedReadResult {
    std::optional<transit::LiveFeed> feed; // none when error is set
    std::string error;
};

// Reads one GTFS Realtime reply (a FeedMessage). Entities marked deleted are left out.
FeedReadResult readFeed(std::string_view bytes);

} // namespace trelvanto::live
