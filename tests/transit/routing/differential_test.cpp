// The search against two simple independent searches written here, on small random feeds:
// a connection scan for the earliest arrival, and trip-by-trip rounds for the best arrival with
// at most k vehicles (which gives the Pareto set over arrival and transfers).
#include "transit/gtfs/source.h"
#include "transit/routing/search.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <random>

namespace trelvanto::transit {
namespace {

constexpr Seconds inf = unreachable;

struct GenTrip {
    int service = 0;
    std::vector<int> stops;
    std::vector<Seconds> arr, dep;
    std::vector<bool> pickup, dropOff;
};

struct GenFeed {
    int stopCount = 0;
    std::vector<GenTrip> trips;
    std::vector<std::vector<Seconds>> walk; // closed: walk[a][b] <= walk[a][c] + walk[c][b]
    std::vector<int> weekdays;              // per service, bit 0 = Monday
    std::map<std::string, std::string> files;
};

std::string time(Seconds t)
{
    char buf[32];
    std::snprintf(buf, sizeof buf, "%02d:%02d:%02d", t / 3600, t / 60 % 60, t % 60);
    return buf;
}

GenFeed generate(unsigned seed)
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
        g.weekdays.push_back(pick(0, 127));
        calendar += "v" + std::to_string(v);
        for (int d = 0; d < 7; ++d)
            calendar += (g.weekdays.back() >> d & 1) ? ",1" : ",0";
        calendar += ",20260101,20261231\n";
    }
    std::string routes = "route_id,route_short_name,route_type\n";
    std::string trips = "route_id,service_id,trip_id\n";
    std::string stopTimes = "trip_id,arrival_time,departure_time,stop_id,stop_sequence,pickup_type,drop_off_type\n";
    int const lines = pick(1, 8);
    for (int l = 0; l < lines; ++l) {
        routes += "r" + std::to_string(l) + "," + std::to_string(l) + ",3\n";
        std::vector<int> order(static_cast<std::size_t>(g.stopCount));
        std::iota(order.begin(), order.end(), 0);
        std::shuffle(order.begin(), order.end(), rng);
        order.resize(static_cast<std::size_t>(pick(2, std::min(8, g.stopCount))));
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
                now += pick(0, 2) == 0 ? pick(0, 120) : 0;
                t.dep.push_back(now);
                t.pickup.push_back(pick(0, 9) != 0);
                t.dropOff.push_back(pick(0, 9) != 0);
            }
            std::string const id = "t" + std::to_string(g.trips.size());
            trips += "r" + std::to_string(l) + ",v" + std::to_string(t.service) + "," + id + "\n";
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
        if (a != b)
            g.walk[a][b] = std::min(g.walk[a][b], static_cast<Seconds>(pick(0, 600)));
    }
    for (std::size_t c = 0; c < n; ++c)
        for (std::size_t a = 0; a < n; ++a)
            for (std::size_t b = 0; b < n; ++b)
                if (a != b && g.walk[a][c] != inf && g.walk[c][b] != inf)
                    g.walk[a][b] = std::min(g.walk[a][b], g.walk[a][c] + g.walk[c][b]);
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

// (trip, day offset) pairs that run on the service date or the day after.
// The trips of the query's days, each with the start of its day.
std::vector<std::pair<GenTrip const*, Seconds>> running(GenFeed const& g, Query const& q)
{
    std::vector<std::pair<GenTrip const*, Seconds>> out;
    for (int day = 0; day < searchDays; ++day)
        for (auto const& t : g.trips)
            if (g.weekdays[static_cast<std::size_t>(t.service)] >> (q.date + (day - dateDay)).weekday() & 1)
                out.emplace_back(&t, q.dayStarts[static_cast<std::size_t>(day)]);
    return out;
}

// Days of 24 hours, or the days beside a clock change: the day after 23 or 25 hours on, or the day
// before it (23 or 25 hours before the date).
void drawDays(Query& q, unsigned pick)
{
    constexpr Seconds h = 3600;
    constexpr std::array<std::array<Seconds, searchDays>, 5> days{{
        {-48 * h, -24 * h, 0, 24 * h},
        {-48 * h, -24 * h, 0, 23 * h},
        {-48 * h, -24 * h, 0, 25 * h},
        {-47 * h, -23 * h, 0, 24 * h},
        {-49 * h, -25 * h, 0, 24 * h},
    }};
    q.dayStarts = days[pick % days.size()];
}

Seconds connectionScan(GenFeed const& g, Query const& q, int origin, int dest, Seconds departure)
{
    struct Connection {
        Seconds dep, arr;
        int from, to;
        std::size_t trip;
        bool pickup, dropOff;
    };
    std::vector<Connection> cs;
    auto const trips = running(g, q);
    for (std::size_t k = 0; k < trips.size(); ++k) {
        auto const& [t, off] = trips[k];
        for (std::size_t i = 0; i + 1 < t->stops.size(); ++i)
            cs.push_back({t->dep[i] + off, t->arr[i + 1] + off, t->stops[i], t->stops[i + 1], k, t->pickup[i],
                t->dropOff[i + 1]});
    }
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
        if (onTrip[c.trip] || (c.pickup && T[static_cast<std::size_t>(c.from)] <= c.dep))
            onTrip[c.trip] = true;
        else
            continue;
        auto const b = static_cast<std::size_t>(c.to);
        if (c.dropOff && c.arr < T[b]) {
            T[b] = c.arr;
            for (std::size_t v = 0; v < T.size(); ++v)
                if (g.walk[b][v] != inf)
                    T[v] = std::min(T[v], c.arr + g.walk[b][v]);
        }
    }
    return T[static_cast<std::size_t>(dest)];
}

// Earliest arrival at dest with at most k vehicles, for k = 0..maxTrips.
std::vector<Seconds> tripRounds(GenFeed const& g, Query const& q, int origin, int dest, Seconds departure, int maxTrips)
{
    auto const n = static_cast<std::size_t>(g.stopCount);
    auto const trips = running(g, q);
    std::vector<Seconds> prev(n, inf);
    auto const o = static_cast<std::size_t>(origin);
    prev[o] = departure;
    for (std::size_t v = 0; v < n; ++v)
        if (g.walk[o][v] != inf)
            prev[v] = std::min(prev[v], departure + g.walk[o][v]);
    std::vector<Seconds> out{prev[static_cast<std::size_t>(dest)]};
    for (int k = 1; k <= maxTrips; ++k) {
        std::vector<Seconds> ride(n, inf);
        for (auto const& [t, off] : trips) {
            bool on = false;
            for (std::size_t i = 0; i < t->stops.size(); ++i) {
                auto const s = static_cast<std::size_t>(t->stops[i]);
                if (on && t->dropOff[i])
                    ride[s] = std::min(ride[s], t->arr[i] + off);
                if (!on && t->pickup[i] && prev[s] <= t->dep[i] + off)
                    on = true;
            }
        }
        auto next = prev;
        for (std::size_t s = 0; s < n; ++s) {
            if (ride[s] == inf)
                continue;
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

// Checks that a journey is one that can be made: trips that run, times that fit, walks that exist.
void checkJourney(Timetable const& tt, GenFeed const& g, Query const& q, Journey const& j, std::string const& context)
{
    Seconds clock = q.departure;
    StopIdx at = q.origin.stops.front();
    for (auto const& leg : j.legs) {
        ASSERT_EQ(leg.fromStop, at) << context;
        ASSERT_GE(leg.departure, clock) << context;
        if (leg.kind == LegKind::Transit) {
            auto const& trip = tt.trip(leg.trip);
            auto const times = tt.tripTimes(leg.trip);
            auto const stops = tt.routeStops(trip.route);
            auto const board
                = static_cast<std::size_t>(std::find(stops.begin(), stops.end(), leg.fromStop) - stops.begin());
            Seconds const offset = leg.departure - times[board].departure;
            auto const day = std::find(q.dayStarts.begin(), q.dayStarts.end(), offset) - q.dayStarts.begin();
            ASSERT_LT(day, searchDays) << context;
            ASSERT_TRUE(tt.runs(leg.trip, q.date + static_cast<int>(day - dateDay))) << context;
            ASSERT_FALSE(tt.tripFlags(leg.trip)[board] & noPickup) << context;
            std::size_t alight = board + 1;
            while (alight < stops.size() && stops[alight] != leg.toStop)
                ++alight;
            ASSERT_LT(alight, stops.size()) << context;
            ASSERT_FALSE(tt.tripFlags(leg.trip)[alight] & noDropOff) << context;
            ASSERT_EQ(leg.arrival, times[alight].arrival + offset) << context;
        } else {
            auto const a = std::stoul(tt.stop(leg.fromStop).id.substr(1)),
                       b = std::stoul(tt.stop(leg.toStop).id.substr(1));
            ASSERT_EQ(leg.arrival - leg.departure, g.walk[a][b]) << context;
        }
        clock = leg.arrival;
        at = leg.toStop;
    }
    ASSERT_EQ(at, q.destination.stops.front()) << context;
    ASSERT_EQ(j.arrival, clock) << context;
}

TEST(Differential, SearchAgreesWithConnectionScanAndTripRounds)
{
    constexpr int maxTrips = 6;
    int feeds = 0, queries = 0, answered = 0;
    for (unsigned seed = 1; seed <= 300; ++seed) {
        auto const g = generate(seed);
        TimetableOptions options;
        options.footpaths = FootpathMode::Transfers;
        auto const loaded = loadTimetable(*gtfs::memorySource(g.files), options);
        ASSERT_FALSE(loaded.error) << loaded.error->text();
        ASSERT_EQ(loaded.report.summary(), "") << seed;
        auto const& tt = *loaded.timetable;
        ++feeds;
        std::mt19937 rng(seed * 7919u);
        SearchMemory memory;
        for (int i = 0; i < 40; ++i) {
            int const o = static_cast<int>(rng() % static_cast<unsigned>(g.stopCount));
            int const d = static_cast<int>(rng() % static_cast<unsigned>(g.stopCount));
            Query q;
            q.origin = QueryPoint::atStops({*tt.findStop("s" + std::to_string(o))});
            q.destination = QueryPoint::atStops({*tt.findStop("s" + std::to_string(d))});
            q.date = ServiceDate::fromYmd(2026, 6, 1) + static_cast<int>(rng() % 7);
            q.departure = static_cast<Seconds>(rng() % (30 * 3600));
            drawDays(q, rng());
            q.maxTransfers = maxTrips - 1;
            auto const context = "seed " + std::to_string(seed) + ": s" + std::to_string(o) + " -> s"
                + std::to_string(d) + " at " + std::to_string(q.departure) + " on " + q.date.iso();
            auto const r = search(tt, q, memory);
            ++queries;

            // With at most maxTrips vehicles the rounds must agree with the search; the scan has no
            // limit, so it may only be earlier when the rounds ran out of vehicles.
            auto const rounds = tripRounds(g, q, o, d, q.departure, maxTrips);
            Seconds const scan = connectionScan(g, q, o, d, q.departure);
            ASSERT_LE(scan, rounds.back()) << context;
            if (tripRounds(g, q, o, d, q.departure, maxTrips + 3).back() == rounds.back()) {
                ASSERT_EQ(scan, rounds.back()) << context;
            }

            std::vector<std::pair<Seconds, int>> pareto; // (arrival, vehicles), earliest first
            Seconds last = inf;
            for (int k = 0; k <= maxTrips; ++k)
                if (rounds[static_cast<std::size_t>(k)] < last) {
                    last = rounds[static_cast<std::size_t>(k)];
                    pareto.emplace_back(last, k);
                }
            std::reverse(pareto.begin(), pareto.end());
            std::vector<std::pair<Seconds, int>> got;
            for (auto const& j : r.journeys) {
                int vehicles = 0;
                for (auto const& l : j.legs)
                    vehicles += l.kind == LegKind::Transit;
                got.emplace_back(j.arrival, vehicles);
                checkJourney(tt, g, q, j, context);
            }
            ASSERT_EQ(got, pareto) << context;
            answered += r.found();

            // Without a cap the search finds the scan's earliest arrival, however many vehicles it takes.
            q.maxTransfers.reset();
            ASSERT_EQ(search(tt, q, memory).earliestArrival(), scan) << context;

            // The engine's own connection scan: the same arrival, by a journey that can be made.
            q.earliestArrivalOnly = true;
            auto const fast = search(tt, q, memory);
            ASSERT_EQ(fast.earliestArrival(), scan) << context << " (connection scan)";
            ASSERT_LE(fast.journeys.size(), 1u) << context;
            if (fast.found())
                checkJourney(tt, g, q, fast.journeys.front(), context + " (connection scan)");
        }
    }
    EXPECT_EQ(queries, feeds * 40);
    EXPECT_GT(answered, queries / 4); // the feeds are not so sparse that nothing connects
}

// (arrival, vehicles) of each journey, in the answer's order.
std::vector<std::pair<Seconds, int>> outline(std::vector<Journey> const& journeys)
{
    std::vector<std::pair<Seconds, int>> out;
    for (auto const& j : journeys) {
        int vehicles = 0;
        for (auto const& l : j.legs)
            vehicles += l.kind == LegKind::Transit;
        out.emplace_back(j.arrival, vehicles);
    }
    return out;
}

// The rounds over a window answer at each of its departures as a query at that departure does,
// with journeys that can be made from there; and the later departures are the first answers of
// those queries, each leaving later than the one before.
TEST(Differential, RangeAgreesWithSingleQueries)
{
    int ranges = 0, departures = 0, between = 0;
    for (unsigned seed = 1; seed <= 300; ++seed) {
        auto const g = generate(seed);
        TimetableOptions options;
        options.footpaths = FootpathMode::Transfers;
        auto const loaded = loadTimetable(*gtfs::memorySource(g.files), options);
        ASSERT_FALSE(loaded.error) << loaded.error->text();
        auto const& tt = *loaded.timetable;
        std::mt19937 rng(seed * 104729u);
        SearchMemory memory, single;
        for (int i = 0; i < 12; ++i) {
            int const o = static_cast<int>(rng() % static_cast<unsigned>(g.stopCount));
            int const d = static_cast<int>(rng() % static_cast<unsigned>(g.stopCount));
            Query q;
            q.origin = QueryPoint::atStops({*tt.findStop("s" + std::to_string(o))});
            q.destination = QueryPoint::atStops({*tt.findStop("s" + std::to_string(d))});
            q.date = ServiceDate::fromYmd(2026, 6, 1) + static_cast<int>(rng() % 7);
            q.departure = static_cast<Seconds>(rng() % (30 * 3600));
            drawDays(q, rng());
            if (i % 3 == 0)
                q.maxTransfers = static_cast<int>(rng() % 3);
            Seconds const window = static_cast<Seconds>(rng() % (4 * 3600));
            // Some windows open at the very second a trip leaves the origin.
            if (i % 4 == 1) {
                auto const first = search(tt, q, single);
                if (first.found())
                    q.departure = first.journeys.front().departure;
            }
            auto const context = "seed " + std::to_string(seed) + ": s" + std::to_string(o) + " -> s"
                + std::to_string(d) + " from " + std::to_string(q.departure) + " for " + std::to_string(window) + " on "
                + q.date.iso();
            auto const range = searchRange(tt, q, q.departure + window, memory);
            ++ranges;
            ASSERT_FALSE(range.empty()) << context;
            ASSERT_EQ(range.front().departure, q.departure) << context;
            Seconds before = q.departure - 1;
            for (auto const& a : range) {
                ASSERT_GT(a.departure, before) << context;
                ASSERT_LE(a.departure, q.departure + window) << context;
                before = a.departure;
                Query at = q;
                at.departure = a.departure;
                auto const expected = search(tt, at, single);
                auto const where = context + " at " + std::to_string(a.departure);
                ASSERT_EQ(outline(a.result.journeys), outline(expected.journeys)) << where;
                for (auto const& j : a.result.journeys)
                    checkJourney(tt, g, at, j, where);
                ++departures;
            }
            // Between the departures listed, a query has the answer of the next one listed, unless
            // that holds a journey without a vehicle, whose times follow the moment of leaving.
            for (int p = 0; p < 4; ++p) {
                Seconds const t = q.departure
                    + static_cast<Seconds>(rng() % static_cast<unsigned>(range.back().departure - q.departure + 1));
                auto const next
                    = std::find_if(range.begin(), range.end(), [&](SearchAt const& a) { return a.departure >= t; });
                auto const listed = outline(next->result.journeys);
                if (std::any_of(listed.begin(), listed.end(), [](auto const& j) { return j.second == 0; }))
                    continue;
                Query at = q;
                at.departure = t;
                ASSERT_EQ(outline(search(tt, at, single).journeys), listed) << context << " between, at " << t;
                ++between;
            }

            // What a trip offers: the first journey arrives as early as the query asked can, leaves as
            // late as that allows within the window, and no later departure listed beats it.
            auto const asked = search(tt, q, single);
            if (!asked.found())
                continue;
            auto const trip = searchTrip(tt, q, 3, window, memory);
            ASSERT_TRUE(trip.result.found()) << context;
            auto const& first = trip.result.journeys.front();
            ASSERT_EQ(first.arrival, asked.earliestArrival()) << context;
            Query at = q;
            at.departure = first.departure;
            checkJourney(tt, g, at, first, context + " (first)");
            if (first.departure < q.departure + window && outline(asked.journeys).front().second > 0) {
                at.departure = first.departure + 1;
                auto const after = search(tt, at, single);
                ASSERT_TRUE(!after.found() || after.earliestArrival() > first.arrival
                    || after.journeys.front().transfers > first.transfers
                    || after.journeys.front().departure > q.departure + window)
                    << context << " (latest): first leaves " << first.departure << ", a query after it leaves "
                    << after.journeys.front().departure << " and arrives " << after.earliestArrival();
            }
            for (auto const& j : trip.result.journeys) {
                ASSERT_LE(j.arrival, first.arrival + std::max(alternativeSlack, (first.arrival - first.departure) / 2))
                    << context;
                at.departure = j.departure;
                checkJourney(tt, g, at, j, context + " (option)");
            }
            Seconds previous = first.departure;
            for (auto const& j : trip.later) {
                ASSERT_GT(j.departure, previous) << context;
                ASSERT_LE(j.departure, first.departure + window) << context;
                ASSERT_FALSE(j.arrival <= first.arrival && j.transfers <= first.transfers) << context;
                for (auto const& k : trip.later)
                    ASSERT_FALSE(k.departure > j.departure && k.arrival <= j.arrival && k.transfers <= j.transfers)
                        << context << " (a later one listed is as good)";
                at.departure = j.departure;
                auto const expected = search(tt, at, single);
                ASSERT_TRUE(expected.found()) << context;
                ASSERT_EQ(j.arrival, expected.journeys.front().arrival) << context;
                ASSERT_EQ(j.transfers, expected.journeys.front().transfers) << context;
                checkJourney(tt, g, at, j, context + " (later)");
                previous = j.departure;
            }
        }
    }
    EXPECT_GT(departures, 2 * ranges); // most windows hold departures to range over
    EXPECT_GT(between, 2 * ranges);
}

} // namespace
} // namespace trelvanto::transit
