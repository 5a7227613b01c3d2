/*
 * Builds a small transit feed from a seed and keeps it in two forms: plain vectors that the
 * reference searches read, and GTFS text that the planner's own loader compiles. Both forms number
 * things alike, so stop 3 is "s3" and trip 3 is "t3", and an answer from one side can be looked up
 * in the other. A random query carries its own day starts; `running` turns these and the weekday
 * masks into dated rides, which both reference searches take as input. Planner answers are then
 * reduced to arrivals and vehicle counts for comparison, or walked leg by leg against the
 * timetable, live data and walks.
 */
#pragma once
// Small random feeds for the differential tests, and two simple independent searches over their
// trips: a connection scan for the earliest arrival, and trip-by-trip rounds for the best arrival
// with at most k vehicles (which gives the Pareto set over arrival and transfers).
#include "transit/gtfs/source.h"
#include "transit/realtime/live_overlay.h"
#include "transit/routing/journey.h"
#include "transit/routing/query.h"
#include "transit/timetable/timetable.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <map>
#include <numeric>
#include <random>
#include <string>
#include <vector>

namespace trelvanto::transit::testing {

// Marks a stop not reached or a walk that does not exist. The code below tests for it before
// adding to a time, since a sum with it would look like a real time or overflow.
inline constexpr Seconds inf = unreachable;

// The vectors run in parallel, one entry per stop in riding order. Times are seconds from the
// start of the service day and may pass 24 hours; `service` indexes `GenFeed::weekdays`.
struct GenTrip {
    int service = 0;
    std::vector<int> stops;
    std::vector<Seconds> arr, dep;
    std::vector<bool> pickup, dropOff;
};

struct GenFeed {
    int stopCount = 0;
    std::vector<GenTrip> trips;
    // Directed, in seconds. The diagonal stays `inf`: the searches set a stop's own time
    // separately from the walks out of it.
    std::vector<std::vector<Seconds>> walk; // closed: walk[a][b] <= walk[a][c] + walk[c][b]
    std::vector<int> weekdays;              // per service, bit 0 = Monday
    std::map<std::string, std::string> files;
};

// Hours are not wrapped at 24, as GTFS writes trips that run past midnight: 93784 gives
// "26:03:04".
inline std::string time(Seconds t)
{
    char buf[32];
    std::snprintf(buf, sizeof buf, "%02d:%02d:%02d", t / 3600, t / 60 % 60, t % 60);
    return buf;
}

// All choices come from one generator in sequence, so a draw added, removed or moved changes the
// feed that a seed stands for.
inline GenFeed generate(unsigned seed)
{
    std::mt19937 rng(seed);
    auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    GenFeed g;
    g.stopCount = pick(4, 25);
    // East of the Danube, whose bridges the reference's straight walks know nothing of.
    std::string stops = "stop_id,stop_name,stop_lat,stop_lon\n";
    for (int s = 0; s < g.stopCount; ++s)
        stops += "s" + std::to_string(s) + ",Stop " + std::to_string(s) + ",47." + std::to_string(pick(100, 999))
            + ",20." + std::to_string(pick(100, 999)) + "\n";
    int const services = pick(1, 3);
    std::string calendar = "service_id,monday,tuesday,wednesday,thursday,friday,saturday,sunday,start_date,end_date\n";
    for (int v = 0; v < services; ++v) {
        // A mask of 5 is Monday and Wednesday, written "1,0,1,0,0,0,0". A mask of 0 gives a
        // service that runs on no day.
        g.weekdays.push_back(pick(0, 127));
        calendar += "v" + std::to_string(v);
        for (int d = 0; d < 7; ++d)
            calendar += (g.weekdays.back() >> d & 1) ? ",1" : ",0";
        // The range covers the whole year around the June queries, so `running` can go by the
        // weekday alone.
        calendar += ",20260101,20261231\n";
    }
    std::string routes = "route_id,route_short_name,route_type\n";
    std::string trips = "route_id,service_id,trip_id\n";
    std::string stopTimes = "trip_id,arrival_time,departure_time,stop_id,stop_sequence,pickup_type,drop_off_type\n";
    int const lines = pick(1, 8);
    for (int l = 0; l < lines; ++l) {
        routes += "r" + std::to_string(l) + "," + std::to_string(l) + ",3\n";
        // Shuffling all stops and keeping the first few gives a line that visits no stop twice.
        // `checkJourney` relies on this when it finds a leg's place in the run by its stop.
        std::vector<int> order(static_cast<std::size_t>(g.stopCount));
        std::iota(order.begin(), order.end(), 0);
        std::shuffle(order.begin(), order.end(), rng);
        order.resize(static_cast<std::size_t>(pick(2, std::min(8, g.stopCount))));
        // The trips of a line share its stops but draw their times separately, so one may overtake
        // another.
        int const count = pick(1, 12);
        for (int k = 0; k < count; ++k) {
            GenTrip t;
            t.service = pick(0, services - 1);
            t.stops = order;
            Seconds now = pick(0, 30 * 3600);
            for (std::size_t i = 0; i < order.size(); ++i) {
                if (i > 0)
                    now += pick(1, 900); // travel takes at least a second
                t.arr.push_back(now);
                // About one stop in three gets a dwell of up to two minutes; elsewhere departure
                // equals arrival.
                now += pick(0, 2) == 0 ? pick(0, 120) : 0;
                t.dep.push_back(now);
                t.pickup.push_back(pick(0, 9) != 0);
                t.dropOff.push_back(pick(0, 9) != 0);
            }
            // Taken before the trip is pushed, so the number in the id is the trip's index in
            // `g.trips`.
            std::string const id = "t" + std::to_string(g.trips.size());
            trips += "r" + std::to_string(l) + ",v" + std::to_string(t.service) + "," + id + "\n";
            // GTFS writes 0 for a regular pickup or drop-off and 1 for none, hence the inverted
            // flags.
            for (std::size_t i = 0; i < order.size(); ++i)
                stopTimes += id + "," + time(t.arr[i]) + "," + time(t.dep[i]) + ",s" + std::to_string(order[i]) + ","
                    + std::to_string(i * 10) + "," + (t.pickup[i] ? "0" : "1") + "," + (t.dropOff[i] ? "0" : "1")
                    + "\n";
            g.trips.push_back(std::move(t));
        }
    }
    // Random walks, closed so that walking twice is never faster than one row.
    auto const n = static_cast<std::size_t>(g.stopCount);
    g.walk.assign(n, std::vector<Seconds>(n, inf));
    int const rows = pick(0, g.stopCount * 2);
    for (int r = 0; r < rows; ++r) {
        auto const a = static_cast<std::size_t>(pick(0, g.stopCount - 1)),
                   b = static_cast<std::size_t>(pick(0, g.stopCount - 1));
        // A pair drawn twice keeps its shorter walk. The way back is a separate draw and may be
        // missing.
        if (a != b)
            g.walk[a][b] = std::min(g.walk[a][b], static_cast<Seconds>(pick(0, 600)));
    }
    // The stop in between, `c`, must be the outermost loop, or chains of several walks could be
    // missed. With 0 to 1 in 100, 1 to 2 in 200 and 0 to 2 in 400, the last becomes 300 at `c` =
    // 1.
    for (std::size_t c = 0; c < n; ++c)
        for (std::size_t a = 0; a < n; ++a)
            for (std::size_t b = 0; b < n; ++b)
                if (a != b && g.walk[a][c] != inf && g.walk[c][b] != inf)
                    g.walk[a][b] = std::min(g.walk[a][b], g.walk[a][c] + g.walk[c][b]);
    // Written only after the closure, so the planner is given the same walks as the reference
    // searches.
    std::string transfers = "from_stop_id,to_stop_id,transfer_type,min_transfer_time\n";
    for (std::size_t a = 0; a < n; ++a)
        for (std::size_t b = 0; b < n; ++b)
            if (a != b && g.walk[a][b] != inf)
                transfers
                    += "s" + std::to_string(a) + ",s" + std::to_string(b) + ",2," + std::to_string(g.walk[a][b]) + "\n";
    g.files = {{"agency.txt", "agency_name,agency_url,agency_timezone\nA,http://a,Europe/Budapest\n"},
        {"stops.txt", stops}, {"routes.txt", routes}, {"trips.txt", trips}, {"stop_times.txt", stopTimes},
        {"calendar.txt", calendar}, {"transfers.txt", transfers}};
    return g;
}

// The trips of the query's days, each with the start of its day.
using Rides = std::vector<std::pair<GenTrip const*, Seconds>>;
// A trip appears once for each searched day it runs on. With the day before starting at -24 h, its
// 25:00 departure becomes 01:00 on the query's date. `q.dayStarts` must be set first, and the
// result points into `g.trips`, so the feed must outlive it unchanged.
inline Rides running(GenFeed const& g, Query const& q)
{
    Rides out;
    for (int day = 0; day < searchDays; ++day)
        for (auto const& t : g.trips)
            if (g.weekdays[static_cast<std::size_t>(t.service)] >> (q.date + (day - dateDay)).weekday() & 1)
                out.emplace_back(&t, q.dayStarts[static_cast<std::size_t>(day)]);
    return out;
}

// Days of 24 hours, or the days beside a clock change: the day after 23 or 25 hours on, or the day
// before it (23 or 25 hours before the date).
inline void drawDays(Query& q, unsigned pick)
{
    constexpr Seconds h = 3600;
    // The query's date is the third entry and starts at 0. The offsets go straight into the query,
    // so a June date can get a clock change too.
    constexpr std::array<std::array<Seconds, searchDays>, 5> days{{
        {-48 * h, -24 * h, 0, 24 * h},
        {-48 * h, -24 * h, 0, 23 * h},
        {-48 * h, -24 * h, 0, 25 * h},
        {-47 * h, -23 * h, 0, 24 * h},
        {-49 * h, -25 * h, 0, 24 * h},
    }};
    q.dayStarts = days[pick % days.size()];
}

// The earliest arrival at dest over the rides of trips.
inline Seconds connectionScan(GenFeed const& g, Rides const& trips, int origin, int dest, Seconds departure)
{
    // One hop between neighbouring stops of a ride. `trip` indexes the dated rides, not `g.trips`,
    // so the same trip on two days is boarded separately.
    struct Connection {
        Seconds dep, arr;
        int from, to;
        std::size_t trip;
        bool pickup, dropOff;
    };
    std::vector<Connection> cs;
    for (std::size_t k = 0; k < trips.size(); ++k) {
        auto const& [t, off] = trips[k];
        for (std::size_t i = 0; i + 1 < t->stops.size(); ++i)
            cs.push_back({t->dep[i] + off, t->arr[i + 1] + off, t->stops[i], t->stops[i + 1], k, t->pickup[i],
                t->dropOff[i + 1]});
    }
    // Departure order is enough because each hop takes at least a second: whatever an arrival
    // makes catchable departs later than the hop that brought it. Hops with equal departures
    // therefore cannot depend on one another.
    std::stable_sort(cs.begin(), cs.end(), [](auto const& a, auto const& b) { return a.dep < b.dep; });
    std::vector<Seconds> T(static_cast<std::size_t>(g.stopCount), inf);
    std::vector<bool> onTrip(trips.size(), false);
    auto const o = static_cast<std::size_t>(origin);
    T[o] = departure;
    for (std::size_t v = 0; v < T.size(); ++v)
        if (g.walk[o][v] != inf)
            T[v] = std::min(T[v], departure + g.walk[o][v]);
    for (auto const& c : cs) {
        if (c.dep < departure)
            continue;
        // Once aboard, a rider stays aboard through stops without pickup. Changing takes no time:
        // an arrival at 600 catches a departure at 600.
        if (onTrip[c.trip] || (c.pickup && T[static_cast<std::size_t>(c.from)] <= c.dep))
            onTrip[c.trip] = true;
        else
            continue;
        auto const b = static_cast<std::size_t>(c.to);
        // Walks are spread only when the ride improves the stop. Otherwise the earlier time there
        // has already been spread, by its own ride or, thanks to the closed walks, by the direct
        // walk from where that walk began.
        if (c.dropOff && c.arr < T[b]) {
            T[b] = c.arr;
            for (std::size_t v = 0; v < T.size(); ++v)
                if (g.walk[b][v] != inf)
                    T[v] = std::min(T[v], c.arr + g.walk[b][v]);
        }
    }
    // Gives `inf` when nothing reaches `dest`, and the departure itself when origin and
    // destination are the same.
    return T[static_cast<std::size_t>(dest)];
}

// Earliest arrival at dest with at most k vehicles, for k = 0..maxTrips, over the rides of trips.
inline std::vector<Seconds> tripRounds(
    GenFeed const& g, Rides const& trips, int origin, int dest, Seconds departure, int maxTrips)
{
    auto const n = static_cast<std::size_t>(g.stopCount);
    std::vector<Seconds> prev(n, inf);
    auto const o = static_cast<std::size_t>(origin);
    prev[o] = departure;
    for (std::size_t v = 0; v < n; ++v)
        if (g.walk[o][v] != inf)
            prev[v] = std::min(prev[v], departure + g.walk[o][v]);
    // Entry 0 is walking alone. In a result of inf, 5000, 5000, 4200, the best trade-offs are one
    // vehicle at 5000 and three at 4200; the repeated 5000 gains nothing.
    std::vector<Seconds> out{prev[static_cast<std::size_t>(dest)]};
    for (int k = 1; k <= maxTrips; ++k) {
        // Rides board from `prev` and land in `ride`, so two vehicles cannot be chained within one
        // round.
        std::vector<Seconds> ride(n, inf);
        for (auto const& [t, off] : trips) {
            bool on = false;
            for (std::size_t i = 0; i < t->stops.size(); ++i) {
                auto const s = static_cast<std::size_t>(t->stops[i]);
                // Alighting is tested before boarding, so a ride cannot end at the stop where it
                // began. Boarding at the first catchable stop loses nothing, as the run's later
                // times are the same.
                if (on && t->dropOff[i])
                    ride[s] = std::min(ride[s], t->arr[i] + off);
                if (!on && t->pickup[i] && prev[s] <= t->dep[i] + off)
                    on = true;
            }
        }
        // Starting from the previous round makes the result "at most k" vehicles, so arrivals
        // never get later as k grows.
        auto next = prev;
        for (std::size_t s = 0; s < n; ++s) {
            if (ride[s] == inf)
                continue;
            // Walks start from the ride's arrival, not from times already improved by a walk, so
            // one walk at most follows each ride.
            next[s] = std::min(next[s], ride[s]);
            for (std::size_t v = 0; v < n; ++v)
                if (g.walk[s][v] != inf)
                    next[v] = std::min(next[v], ride[s] + g.walk[s][v]);
        }
        prev = std::move(next);
        out.push_back(prev[static_cast<std::size_t>(dest)]);
    }
    return out;
}

// The feed compiled with exactly its transfers for footpaths, as the searches above walk.
inline LoadResult loadGenerated(GenFeed const& g)
{
    TimetableOptions options;
    options.footpaths = FootpathMode::Transfers;
    return loadTimetable(*gtfs::memorySource(g.files), options);
}

// A query between two random stops (o and d) of the feed at a random moment of a June week.
inline Query randomQuery(Timetable const& tt, GenFeed const& g, std::mt19937& rng, int& o, int& d)
{
    // The two may be the same stop. The indices go back to the caller for the reference searches,
    // which do not know the timetable's own stop numbers.
    o = static_cast<int>(rng() % static_cast<unsigned>(g.stopCount));
    d = static_cast<int>(rng() % static_cast<unsigned>(g.stopCount));
    Query q;
    q.origin = QueryPoint::atStops({*tt.findStop("s" + std::to_string(o))});
    q.destination = QueryPoint::atStops({*tt.findStop("s" + std::to_string(d))});
    q.date = ServiceDate::fromYmd(2026, 6, 1) + static_cast<int>(rng() % 7);
    // Up to just under 30 hours, so some queries start after midnight, on the next day's service.
    q.departure = static_cast<Seconds>(rng() % (30 * 3600));
    drawDays(q, rng());
    return q;
}

// (arrival, vehicles) of each journey, in the answer's order.
inline std::vector<std::pair<Seconds, int>> outline(std::vector<Journey> const& journeys)
{
    std::vector<std::pair<Seconds, int>> out;
    for (auto const& j : journeys) {
        // Counts rides, not transfers, to match k in `tripRounds`.
        int vehicles = 0;
        for (auto const& l : j.legs)
            vehicles += l.kind == LegKind::Transit;
        out.emplace_back(j.arrival, vehicles);
    }
    return out;
}

// Checks that a journey can be made: on the timetable, or as live data predicts it, runs that run
// on their day and are not cancelled, boarded and left where they stop, at their times, and walks
// that exist.
inline void checkJourney(Timetable const& tt, GenFeed const& g, LiveOverlay const* live, Query const& q,
    Journey const& j, std::string const& context)
{
    // `clock` and `at` carry the end of one leg to the start of the next. A failed ASSERT leaves
    // only this function, so the caller's test goes on. Only the first stop of origin and
    // destination is compared, which suits queries between single stops.
    Seconds clock = q.departure;
    StopIdx at = q.origin.stops.front();
    for (auto const& leg : j.legs) {
        ASSERT_EQ(leg.fromStop, at) << context;
        ASSERT_GE(leg.departure, clock) << context;
        if (leg.kind == LegKind::Transit) {
            auto const stops = tt.routeStops(tt.trip(leg.trip).route);
            auto const board
                = static_cast<std::size_t>(std::find(stops.begin(), stops.end(), leg.fromStop) - stops.begin());
            // Searched from the stop after boarding, so a leg that rides backwards is not found
            // and gives `stops.size()`.
            auto const alight = static_cast<std::size_t>(
                std::find(stops.begin() + static_cast<std::ptrdiff_t>(board) + 1, stops.end(), leg.toStop)
                - stops.begin());
            ASSERT_LT(alight, stops.size()) << context;
            // The run's day: the one whose start puts the timetable's or the predicted time there.
            bool found = false;
            for (int day = 0; day < searchDays && !found; ++day) {
                auto const date = q.date + (day - dateDay);
                auto const start = q.dayStarts[static_cast<std::size_t>(day)];
                if (!tt.runs(leg.trip, date))
                    continue;
                auto times = tt.tripTimes(leg.trip);
                std::uint8_t skip[2] = {0, 0};
                // Live times replace the timetable's for this day's run only. A cancelled run
                // cannot carry the leg, but the same trip on another day still may.
                if (auto const* run = live ? live->find(leg.trip, date) : nullptr) {
                    if (run->canceled)
                        continue;
                    times = live->times(*run, stops.size());
                    skip[0] = live->marks(*run, stops.size())[board] & noPickup;
                    skip[1] = live->marks(*run, stops.size())[alight] & noDropOff;
                }
                // A leg leaving at 3600 on a trip timed 25:00 fits the day that starts at -86400,
                // since 90000 - 86400 = 3600; on other days the times differ and the search moves
                // on.
                if (times[board].departure + start != leg.departure || times[alight].arrival + start != leg.arrival)
                    continue;
                found = true;
                ASSERT_FALSE(skip[0] || (tt.tripFlags(leg.trip)[board] & noPickup)) << context;
                ASSERT_FALSE(skip[1] || (tt.tripFlags(leg.trip)[alight] & noDropOff)) << context;
                // Compared with the timetable even when live data moved the run: ten minutes late,
                // a ride planned for 3600 has departure 4200 and still 3600 here.
                ASSERT_EQ(leg.scheduledDeparture, tt.tripTimes(leg.trip)[board].departure + start) << context;
            }
            ASSERT_TRUE(found) << context << ": no run of " << tt.trip(leg.trip).id << " rides so";
        } else {
            // The digits after the "s" are the stop's index in `g.walk`.
            auto const a = std::stoul(tt.stop(leg.fromStop).id.substr(1)),
                       b = std::stoul(tt.stop(leg.toStop).id.substr(1));
            ASSERT_EQ(leg.arrival - leg.departure, g.walk[a][b]) << context;
        }
        clock = leg.arrival;
        at = leg.toStop;
    }
    // A journey without legs passes only if origin and destination are the same stop and it
    // arrives at the departure time.
    ASSERT_EQ(at, q.destination.stops.front()) << context;
    ASSERT_EQ(j.arrival, clock) << context;
}

} // namespace trelvanto::transit::testing
