#pragma once
// Internal: one round of the rounds' route scan, shared by the single search and the range search.
// The two keep their labels apart (a row per round, or the best so far per stop); a Labels type
// tells the scan where a trip may be boarded and takes the arrivals it finds:
//   Seconds bound() const;            arrivals from here on cannot reach the destination in time
//   Seconds ready(StopIdx s) const;   the arrival at s that the round before left to board from
//   Seconds bestTransit(StopIdx s) const;
//   bool mayImprove(StopIdx s, Seconds t, Seconds bound) const;   whether being at s at t may lead
//                                     to the destination before bound
//   void arrive(StopIdx s, Seconds t, Boarding b);   t improves on bestTransit(s)

#include "transit/routing/search_memory.h"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace trelvanto::transit {

// The routes a round scans: those of the date through a stop that the round before improved, each
// from its earliest such position to its latest.
struct RoundRoutes {
    static constexpr std::uint32_t none = 0xFFFF'FFFFu;

    void reset(std::size_t routeCount)
    {
        start.assign(routeCount, none);
        end.assign(routeCount, 0);
        list.clear();
    }

    // A route to scan from this position on.
    void add(RouteAtStop const& rs)
    {
        auto const r = rs.route.value();
        auto& first = start[r];
        if (first == none) {
            list.push_back(rs.route);
            first = end[r] = rs.position;
        } else if (rs.position < first) {
            first = rs.position;
        } else if (rs.position > end[r]) {
            end[r] = rs.position;
        }
    }

    // Takes the routes of the marked stops from which boarding may still lead to a better answer
    // (mayBoard), and clears the marks.
    template <class MayBoard>
    void collect(DayView const& days, std::vector<StopIdx>& marked, std::vector<std::uint8_t>& isMarked,
        MayBoard const& mayBoard)
    {
        for (auto s : marked) {
            isMarked[s.value()] = 0;
            if (!mayBoard(s))
                continue;
            for (auto const& rs : days.routesOn(s))
                add(rs);
        }
        marked.clear();
    }

    std::vector<std::uint32_t> start; // per route: earliest marked position, or none
    std::vector<std::uint32_t> end;   // per route: latest marked position
    std::vector<RouteIdx> list;
};

// Scans a route from its first marked stop (start) with its entries [lo, hi): one run of the trips
// of the search days, whose times are in order. Past its last marked
// stop (end) only the trip held can improve arrivals, until it arrives too late for the
// destination. The labels come by value, a few pointers: the scan's own copy, which no store of
// the scan can change, stays in registers. A route whose every stop lets riders on and off (most
// do) is scanned without reading the flags.
template <bool withFlags, class Labels>
void scanRoute(Timetable const& tt, DayView const& days, RouteIdx r, std::uint32_t start, std::uint32_t end,
    std::uint32_t lo, std::uint32_t hi, std::uint8_t const* flags, Labels labels)
{
    auto const& route = tt.route(r);
    auto const stops = tt.routeStops(r);
    std::uint32_t const n = route.stopCount;
    std::uint32_t const first = days.firstEntry(r);
    std::uint32_t const count = days.entryCount(r);
    Seconds const* deps = days.deps.data() + days.depBegin[r.value()];
    Seconds const* arrs = days.arrs.data() + days.depBegin[r.value()];
    bool held = false;
    std::uint32_t heldEntry = 0;
    Seconds const* heldArrs = nullptr; // the held trip's arrivals
    std::uint32_t heldTrip = 0;        // index within the route
    Seconds heldDayStart = 0;
    std::uint32_t boardPos = 0;
    // Only an arrival lowers the bound: kept in a register, not read back at every stop.
    Seconds bound = labels.bound();

    for (std::uint32_t pos = start; pos < n; ++pos) {
        StopIdx const s = stops[pos];
        if (held) {
            Seconds const arr = heldArrs[pos];
            if (!labels.mayImprove(s, arr, bound)) {
                // Nor at a later stop: a stop's bound is at most the ride to the next one (no trip
                // rides it faster than the bound graph) plus that one's.
                if (pos > end)
                    break;
            } else if (!(withFlags && (flags[pos] & noDropOff)) && arr < labels.bestTransit(s)) {
                labels.arrive(s, arr, Boarding{TripIdx(route.firstTrip.value() + heldTrip), boardPos, heldDayStart});
                bound = labels.bound();
            }
        } else if (pos > end) {
            break;
        }
        // Could an earlier trip be caught here, having arrived in the previous round?
        if (withFlags && (flags[pos] & noPickup))
            continue;
        Seconds const readyAt = labels.ready(s);
        if (readyAt >= bound || !labels.mayImprove(s, readyAt, bound))
            continue; // nothing boarded from here can arrive in time
        // Departures at a position grow with the entry: the routes were split where trips overtake.
        Seconds const* row = deps + static_cast<std::size_t>(pos) * count;
        std::uint32_t j = 0;
        if (held) {
            // Mostly the trip held is the earliest one still to be caught; look further only if not.
            if (readyAt > row[heldEntry] || heldEntry == lo || row[heldEntry - 1] < readyAt)
                continue;
            j = static_cast<std::uint32_t>(std::lower_bound(row + lo, row + heldEntry - 1, readyAt) - row);
        } else {
            j = static_cast<std::uint32_t>(std::lower_bound(row + lo, row + hi, readyAt) - row);
            if (j == hi)
                continue;
        }
        // Waiting for the trip counts too: it leaves s at row[j].
        if (labels.mayImprove(s, row[j], bound)) {
            held = true;
            heldEntry = j;
            heldTrip = days.trips[first + j];
            heldArrs = arrs + static_cast<std::size_t>(j) * n;
            heldDayStart = days.dayStart[first + j];
            boardPos = pos;
        }
    }
}

// Scans the routes collected for a round and forgets them.
template <class Labels>
void scanRoutes(Timetable const& tt, DayView const& days, RoundRoutes& routes, Labels& labels)
{
    for (auto r : routes.list) {
        auto const start = routes.start[r.value()];
        auto const end = routes.end[r.value()];
        routes.start[r.value()] = RoundRoutes::none;
        auto const first = days.firstEntry(r);
        for (auto run = days.routeRuns[r.value()]; run < days.routeRuns[r.value() + 1]; ++run) {
            auto const lo = days.runBegin[run] - first, hi = days.runBegin[run + 1] - first;
            // A run's trips share where one may board and alight (the routes and runs were split so).
            auto const* flags = days.flagsOf(tt, r, run);
            if (days.flagged[r.value()] || days.runFlags[run] != DayView::routeFlags)
                scanRoute<true>(tt, days, r, start, end, lo, hi, flags, labels);
            else
                scanRoute<false>(tt, days, r, start, end, lo, hi, flags, labels);
        }
    }
    routes.list.clear();
}

} // namespace trelvanto::transit
