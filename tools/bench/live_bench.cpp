/*
 * Builds a made-up live feed from a timetable: it picks random trips running on the date, then
 * cancels each or walks its stops with a drifting delay. One generator with a fixed seed feeds the
 * shuffle and each later draw, so adding, removing or reordering a draw changes everything after
 * it.
 */
#include "live_bench.h"

#include <algorithm>
#include <numeric>
#include <random>

namespace trelvanto::bench {

transit::LiveFeed syntheticLiveFeed(transit::Timetable const& tt, transit::ServiceDate date, std::size_t trips)
{
    std::mt19937 rng(7);
    std::vector<std::uint32_t> running;
    for (std::uint32_t t = 0; t < tt.tripCount(); ++t)
        if (tt.runs(transit::TripIdx(t), date))
            running.push_back(t);
    std::shuffle(running.begin(), running.end(), rng);
    // The minimum keeps resize from growing the list, which would pad it with trip 0.
    running.resize(std::min(running.size(), trips));
    auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    std::vector<int> lineDelay(tt.lines().size());
    for (auto& d : lineDelay)
        d = pick(-30, 300);
    transit::LiveFeed feed;
    auto const startDate = [&] {
        int y = 0, m = 0, d = 0;
        date.toYmd(y, m, d);
        // Year, month and day packed as digits: 16 December 2026 gives 20261216.
        return std::to_string(y * 10000 + m * 100 + d);
    }();
    for (auto const t : running) {
        transit::TripIdx const trip(t);
        transit::LiveTripUpdate u;
        u.trip.tripId = tt.trip(trip).id;
        u.trip.startDate = startDate;
        if (pick(0, 29) == 0) {
            u.trip.relationship = transit::LiveTripDescriptor::Relationship::Canceled;
            feed.tripUpdates.push_back(std::move(u));
            // A cancelled trip carries no stop updates.
            continue;
        }
        auto const stops = tt.routeStops(tt.trip(trip).route);
        auto const sequences = tt.routeSequences(tt.trip(trip).route);
        // The trips of a line share its traffic: a delay of the line, and a little of their own.
        int delay = lineDelay[tt.trip(trip).line.value()] + pick(-30, 90);
        bool const skips = pick(0, 99) == 0;
        // Needs a route with at least one stop. The skip takes effect only if the walk below,
        // moving 1 to 3 stops at a time, lands on this index.
        auto const skipped = static_cast<std::size_t>(pick(0, static_cast<int>(stops.size()) - 1));
        for (std::size_t p = 0; p < stops.size(); p += static_cast<std::size_t>(pick(1, 3))) {
            transit::LiveStopUpdate s;
            s.stopSequence = sequences[p];
            s.stopId = tt.stop(stops[p]).id;
            if (skips && p == skipped) {
                s.relationship = transit::LiveStopUpdate::Relationship::Skipped;
            } else {
                // The drift adds up along the trip: 100 s, then draws of 30 and -20, gives 130 and
                // 110. No stop is more than 120 s early.
                delay = std::max(-120, delay + pick(-20, 30));
                s.arrival = transit::LiveStopEvent{delay, std::nullopt};
                s.departure = transit::LiveStopEvent{delay, std::nullopt};
            }
            u.stops.push_back(std::move(s));
        }
        feed.tripUpdates.push_back(std::move(u));
    }
    return feed;
}

} // namespace trelvanto::bench
