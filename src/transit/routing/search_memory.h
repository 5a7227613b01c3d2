#pragma once
// Internal: what every search shares. The view of the date's trips, the destination's stops, the
// walk legs and the marks a label uses to say how it was reached.

#include "transit/common/huge_pages.h"
#include "transit/realtime/live_overlay.h"
#include "transit/routing/assemble.h"
#include "transit/routing/journey.h"
#include "transit/routing/query.h"
#include "transit/timetable/timetable.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace trelvanto::transit {

// How a stop's label was reached, when not by a footpath from another stop (then the stop itself).
constexpr std::uint32_t fromOrigin = 0xFFFF'FFFFu;
constexpr std::uint32_t byVehicle = 0xFFFF'FFFEu;

// Departures, or days, this far from their date would overflow the 32-bit seconds.
inline bool departureInRange(Query const& q)
{
    constexpr Seconds latestDeparture = 7 * secondsPerDay;
    return q.departure >= -latestDeparture && q.departure <= latestDeparture
        && std::all_of(q.dayStarts.begin(), q.dayStarts.end(),
            [](Seconds s) { return s >= -latestDeparture && s <= latestDeparture; });
}

// The trips of each route that run on the query's search days, with their departures stop by stop
// (as predicted where live data says more), kept while queries ask for the same days of the same
// timetable and live data.
struct DayView {
    // Builds the view of the trips of the days around date, each day's times counted from its start
    // (starts, as in Query), with the runs of live's trips as it predicts them (cancelled ones left
    // out), unless it holds it already; says whether it built it anew.
    bool prepare(Timetable const& tt, ServiceDate date, std::array<Seconds, searchDays> const& starts,
        LiveOverlay const* live = nullptr);

    std::uint64_t serial = 0;
    std::int32_t date = 0;
    std::array<Seconds, searchDays> starts{};
    std::uint64_t liveSerial = 0; // of the overlay the view was built with, 0 for none
    std::uint64_t generation = 0; // unique to each build, so that what is derived from a view knows it
    // A route's entries are the trips of the search days (of the days before the date only those still
    // under way on it), their times moved by their day's start, in runs: one ordered by departure, or
    // one per day when a trip of one day would overtake one of another. Live data adds runs of their
    // own for the trips predicted to overtake others, and for each trip that skips a stop (no run
    // of trips with one stop's flags dominates such a trip). Within a run the departures and
    // arrivals at each position are in order, and its trips share where one may board and alight.
    std::vector<std::uint32_t> routeRuns; // route -> its first run; route + 1 -> one past its last
    std::vector<std::uint32_t> runBegin;  // run -> its first entry in trips; run + 1 -> one past its last
    // run -> where its trips' flags begin in ownFlags, or routeFlags: those of the route's stop times.
    std::vector<std::uint32_t> runFlags;
    static constexpr std::uint32_t routeFlags = 0xFFFF'FFFFu;
    std::vector<std::uint8_t> ownFlags;
    BigVector<std::uint32_t> trips;      // trip index within its route
    BigVector<Seconds> dayStart;         // per entry: the start of its trip's day (from starts)
    std::vector<std::uint32_t> depBegin; // route -> first departure in deps, and first arrival in arrs
    std::vector<std::uint8_t> flagged;   // per route: 1 when a stop of it lets riders not on or not off
    BigVector<Seconds> deps;             // position by position, then entry by entry
    BigVector<Seconds> arrs;             // entry by entry, then position by position: a trip's arrivals in a row
    // Per stop: its connected part of the network of these days (the stops joined by a trip of the
    // view or a footpath). No journey leads from one part to another.
    std::vector<std::uint32_t> part;
    // Per stop: the routes through it that have a trip in the view, so that the rounds never collect
    // a route with nothing to ride (a quarter to a third of them on a typical date). Those that end
    // at the stop come last: nothing is ridden on from there.
    std::vector<std::uint32_t> routesAtBegin; // stop -> first entry in routesAtStop, and one past the end
    std::vector<std::uint32_t> routesOnFrom;  // stop -> first entry of a route that ends there
    std::vector<RouteAtStop> routesAtStop;

    [[nodiscard]] std::span<RouteAtStop const> routesAt(StopIdx s) const
    {
        return {routesAtStop.data() + routesAtBegin[s.value()], routesAtStop.data() + routesAtBegin[s.value() + 1]};
    }
    // Those a ride can start on at the stop: all but the routes that end there.
    [[nodiscard]] std::span<RouteAtStop const> routesOn(StopIdx s) const
    {
        return {routesAtStop.data() + routesAtBegin[s.value()], routesAtStop.data() + routesOnFrom[s.value()]};
    }
    [[nodiscard]] bool runs(RouteIdx r) const { return routeRuns[r.value()] != routeRuns[r.value() + 1]; }
    // The route's entries: the first, and how many.
    [[nodiscard]] std::uint32_t firstEntry(RouteIdx r) const { return runBegin[routeRuns[r.value()]]; }
    [[nodiscard]] std::uint32_t entryCount(RouteIdx r) const
    {
        return runBegin[routeRuns[r.value() + 1]] - runBegin[routeRuns[r.value()]];
    }
    // The flags of a run's trips at each stop of its route.
    [[nodiscard]] std::uint8_t const* flagsOf(Timetable const& tt, RouteIdx r, std::uint32_t run) const
    {
        return runFlags[run] == routeFlags ? tt.allStopTimeFlags().data() + tt.route(r).firstStopTime
                                           : ownFlags.data() + runFlags[run];
    }
    // The run of an entry of the view.
    [[nodiscard]] std::uint32_t runOf(std::uint32_t entry) const
    {
        return static_cast<std::uint32_t>(
            std::upper_bound(runBegin.begin(), runBegin.end(), entry) - runBegin.begin() - 1);
    }
    // The departures of a route at one of its stops, run by run, each in order (use(span)); none of a
    // run whose trips may not be boarded there.
    template <class Use>
    void forEachDepartureRun(Timetable const& tt, RouteAtStop const& at, Use&& use) const
    {
        auto const r = at.route;
        auto const first = firstEntry(r), count = entryCount(r);
        Seconds const* row = deps.data() + depBegin[r.value()] + static_cast<std::size_t>(at.position) * count;
        for (auto run = routeRuns[r.value()]; run < routeRuns[r.value() + 1]; ++run)
            if (!(flagsOf(tt, r, run)[at.position] & noPickup))
                use(std::span<Seconds const>(row + (runBegin[run] - first), runBegin[run + 1] - runBegin[run]));
    }

    // The network as a graph of lower bounds, reversed: per stop, the stops with a ride of the view
    // or a footpath to it, each with the shortest time any trip of the view or the walk takes. Built
    // by prepareTowards on first use: only the range search bounds its rounds.
    void prepareTowards(Timetable const& tt);
    struct Edge {
        std::uint32_t from = 0;
        Seconds seconds = 0;
    };
    std::vector<std::uint32_t> towardsBegin; // stop -> first entry in towards, and one past the end
    std::vector<Edge> towards;
    // Per stop, the stops with a footpath to it (the graph above keeps only the footpaths that no two
    // edges beat).
    std::vector<std::uint32_t> walksIntoBegin;
    std::vector<std::uint32_t> walksInto;
};

// The queue of a shortest-path search over whole seconds, taking its entries in the order of their
// time to within 2^grain seconds (their coarse time): no time pushed is earlier than the last one
// taken. Buckets of one coarse time each, in a ring over the next `window` of them, take the
// entries that near; those further wait apart until the ring gets to them. Times that differ by
// seconds (as predicted ones do) share a bucket; the search corrects a label taken too early when
// a shorter path reaches it.
class MonotoneQueue {
public:
    using Entry = std::pair<Seconds, std::uint32_t>; // time (not negative), stop
    static constexpr int grain = 4;
    static constexpr std::uint32_t window = 1024; // buckets in the ring, a power of two

    void clear()
    {
        if (near_ != 0)
            for (auto& b : ring_)
                b.clear();
        far_.clear();
        near_ = size_ = 0;
        current_ = 0;
        farFirst_ = noFar;
    }
    [[nodiscard]] bool empty() const { return size_ == 0; }
    void push(Seconds t, std::uint32_t v)
    {
        auto const c = coarse(t);
        if (c - current_ < window) {
            ring_[c % window].emplace_back(t, v);
            ++near_;
        } else {
            far_.emplace_back(t, v);
            farFirst_ = std::min(farFirst_, c);
        }
        ++size_;
    }
    // An entry of the earliest coarse time; the queue must not be empty.
    Entry pop()
    {
        if (near_ == 0) {
            current_ = farFirst_;
            takeNear();
        }
        while (ring_[current_ % window].empty())
            if (++current_ == farFirst_)
                takeNear();
        auto& b = ring_[current_ % window];
        auto const e = b.back();
        b.pop_back();
        --near_;
        --size_;
        return e;
    }

private:
    static constexpr std::uint32_t noFar = 0xFFFF'FFFFu;
    [[nodiscard]] static std::uint32_t coarse(Seconds t) { return static_cast<std::uint32_t>(t) >> grain; }
    // Moves the entries waiting apart that the ring now covers into it.
    void takeNear()
    {
        farFirst_ = noFar;
        std::size_t kept = 0;
        for (auto const& e : far_) {
            auto const c = coarse(e.first);
            if (c - current_ < window) {
                ring_[c % window].push_back(e);
                ++near_;
            } else {
                far_[kept++] = e;
                farFirst_ = std::min(farFirst_, c);
            }
        }
        far_.resize(kept);
    }

    std::array<std::vector<Entry>, window> ring_;
    std::vector<Entry> far_;
    std::size_t near_ = 0, size_ = 0;
    std::uint32_t current_ = 0;
    std::uint32_t farFirst_ = noFar; // the earliest coarse time waiting apart
};

// The trip a transit arrival came by and where it was boarded.
struct Boarding {
    TripIdx trip;
    std::uint32_t boardPos = 0; // the searches may keep marks of their own here beside positions
    Seconds dayStart = 0;       // the start of the trip's day, in seconds after the start of the date
};

// The destination's stops: the stops themselves, or those in walking distance of a position with
// their walks to it. Marked for a query and cleared after it, so that a query touches only its own.
struct Destination {
    void mark(Timetable const& tt, Query const& q);
    void clear();

    // Per stop, a time no journey from it to the destination takes less than: the shortest path over
    // the view's fastest rides and the footpaths (unreachable from where none leads there). An arrival
    // whose time and bound are not earlier than the best arrival known can lead to nothing better and
    // is dropped. With within, only the bounds below it are exact: the others are within, which no
    // stop left unsettled is nearer than; a search that knows its answers arrive less than within
    // after it departs needs no more.
    void boundFrom(DayView const& days, Seconds within = unreachable);
    // Whether a journey at s at time t may still arrive before bound.
    [[nodiscard]] bool mayImprove(StopIdx s, Seconds t, Seconds bound) const
    {
        return mayImprove(lowerBound.data(), s, t, bound);
    }
    // The same over bounds read from elsewhere (a pointer the route scan keeps in a register).
    [[nodiscard]] static bool mayImprove(Seconds const* lowerBound, StopIdx s, Seconds t, Seconds bound)
    {
        return static_cast<std::int64_t>(t) + lowerBound[s.value()] < bound;
    }

    bool isPosition = false;
    std::vector<Seconds> egress; // per stop: walking time to the destination, or unreachable
    std::vector<StopIdx> stops;
    std::vector<std::uint8_t> isTarget;
    std::vector<Seconds> lowerBound;
    MonotoneQueue queue;
};

// Whether any stop where a query starts lies in the same part of the date's network as a stop of
// its destination: if not, no vehicle leads there, and the search need not run.
bool mayConnect(DayView const& days, std::vector<std::pair<StopIdx, Seconds>> const& access, Destination const& dest);

// What the searches share, kept between queries on one thread.
struct SharedMemory {
    DayView days;
    Destination destination;
};

// The walk alone between two positions, when it is short enough to offer.
std::optional<Journey> walkAlone(Timetable const& tt, Query const& q);

// The stops where a query starts, with the walk to each (0 s from a stop of the origin itself).
void accessStops(Timetable const& tt, Query const& q, std::vector<std::pair<StopIdx, Seconds>>& out);

// The walk legs of a journey: from the origin position to a stop, from a stop to the destination
// position, and a footpath between two stops.
RawLeg walkFromOrigin(Query const& q, StopIdx to, Seconds arrival);
RawLeg walkToDestination(Query const& q, StopIdx from, Seconds departure, Seconds arrival);
RawLeg footpath(StopIdx from, StopIdx to, Seconds departure, Seconds arrival);
// The ride on the boarded trip to the first visit of s after boarding, at its times as predicted.
RawLeg ride(Timetable const& tt, Query const& q, Boarding const& b, StopIdx s);
// The live data's run of a trip of the search day that starts at dayStart; none without live data.
LiveOverlay::Run const* liveRun(Timetable const& tt, Query const& q, TripIdx trip, Seconds dayStart);

// The rounds of the Pareto set over arrival and vehicles, fewest vehicles first: each number of rounds
// k with an arrival strictly earlier than with fewer (targetByRound[k]), with that arrival.
inline void paretoRounds(std::vector<Seconds> const& targetByRound, std::vector<std::pair<int, Seconds>>& out)
{
    out.clear();
    Seconds last = unreachable;
    for (std::size_t k = 0; k < targetByRound.size(); ++k) {
        if (targetByRound[k] < last) {
            out.emplace_back(static_cast<int>(k), targetByRound[k]);
            last = targetByRound[k];
        }
    }
}

// The journeys of the Pareto set: for each of its rounds k, the chain of legs legsOf(k, arrival)
// makes a journey. The walk alone is offered when it beats every vehicle or nothing else gets there.
template <class LegsOf>
std::vector<Journey> paretoJourneys(
    Timetable const& tt, Query const& q, std::vector<Seconds> const& targetByRound, LegsOf&& legsOf)
{
    std::vector<std::pair<int, Seconds>> options;
    paretoRounds(targetByRound, options);
    std::vector<Journey> journeys;
    std::optional<Journey> pureWalk = walkAlone(tt, q);
    for (auto it = options.rbegin(); it != options.rend(); ++it) {
        if (pureWalk && it->second >= pureWalk->arrival)
            continue;
        journeys.push_back(assembleJourney(tt, legsOf(it->first, it->second), q.departure, q.withGeometry));
    }
    if (pureWalk && journeys.empty())
        journeys.push_back(std::move(*pureWalk));
    std::sort(journeys.begin(), journeys.end(), [](Journey const& a, Journey const& b) {
        return a.arrival != b.arrival ? a.arrival < b.arrival : a.transfers < b.transfers;
    });
    return journeys;
}

} // namespace trelvanto::transit
