#pragma once

#include "transit/realtime/live_feed.h"

#include <QString>
#include <QStringList>
#include <QUrl>

#include <stop_token>

namespace trelvanto::live {

// BKK's GTFS Realtime service, which the program asks when a key is set.
inline constexpr char const* bkkRealtimeBase = "https://go.bkk.hu/api/query/v1/ws/gtfs-rt/full/";

// How long a reply may take at the most, from the request to its last byte.
inline constexpr int feedTimeoutMs = 10'000;

// The three feeds of a GTFS Realtime service, as fetched once: what could be read, and a note for
// each that could not (never naming the key).
struct LiveFetch {
    transit::LiveFeed feed;   // the trip updates' timestamp; the vehicles and alerts beside them
    bool tripUpdates = false; // the trip updates were read
    QStringList notes;
    // The server asked to be left alone (429 or 503): for this many seconds by its Retry-After,
    // -1 when it named no time; 0 when it did not ask.
    int retryAfterSecs = 0;
};

// Fetches base + TripUpdates.pb, VehiclePositions.pb and Alerts.pb, with ?key= when key is not
// empty, each bounded by maxFeedBytes and timeoutMs. Blocks in an event loop of its own, which a
// stop requested from any thread ends at once: the reply under way is aborted and the feeds not
// yet asked for are left.
LiveFetch fetchLive(QUrl const& base, QString const& key, int timeoutMs = feedTimeoutMs, std::stop_token stop = {});

// The key from the environment (TRELVANTO_REALTIME_KEY), empty when not set.
QString keyFromEnvironment();

} // namespace trelvanto::live
