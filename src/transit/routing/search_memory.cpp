#include "transit/routing/search_memory.h"

#include "transit/timetable/river.h"

#include <algorithm>
#include <atomic>
#include <functional>
#include <tuple>

namespace trelvanto::transit {

namespace {

// A trip of the view being built: which of its route, of which search day, and its times there
// (the timetable's or as predicted); skips says that live data has it skip a stop.
struct ViewEntry {
    std::uint32_t trip = 0;
    std::uint8_t day = 0;
    bool skips = false;
    StopTimes const* times = nullptr;
    std::uint8_t const* marks = nullptr; // the live run's marks, when it skips
};

// Whether b is at or after a at every stop, leaving and arriving: then the two may share a run.
bool follows(ViewEntry const& a, ViewEntry const& b, std::uint32_t n, std::array<Seconds, searchDays> const& starts)
{
    Seconds const da = starts[a.day], db = starts[b.day];
    for (std::uint32_t pos = 0; pos < n; ++pos)
        if (a.times[pos].departure + da > b.times[pos].departure + db
            || a.times[pos].arrival + da > b.times[pos].arrival + db)
            return false;
    return true;
}

using Spans = std::vector<std::pair<std::size_t, std::size_t>>; // runs of a route, as ranges of its entries

// Within each run of order (spans), the trips that fall out of order and those that skip a stop go
// to runs of their own: each overtaker to the first of those runs it follows, each skipper alone.
void splitOffOvertakers(
    std::vector<ViewEntry>& order, Spans& spans, std::uint32_t n, std::array<Seconds, searchDays> const& starts)
{
    std::vector<ViewEntry> sorted, skippers;
    Spans split;
    std::vector<std::vector<ViewEntry>> chains;
    for (auto const& [lo, hi] : spans) {
        chains.assign(1, {});
        for (auto i = lo; i < hi; ++i) {
            auto const& e = order[i];
            if (e.skips) {
                skippers.push_back(e);
                continue;
            }
            auto chain = std::find_if(chains.begin(), chains.end(),
                [&](auto const& c) { return c.empty() || follows(c.back(), e, n, starts); });
            if (chain == chains.end())
                chain = chains.emplace(chains.end());
            chain->push_back(e);
        }
        for (auto const& c : chains) {
            if (c.empty())
                continue;
            split.emplace_back(sorted.size(), sorted.size() + c.size());
            sorted.insert(sorted.end(), c.begin(), c.end());
        }
    }
    for (auto const& e : skippers) {
        split.emplace_back(sorted.size(), sorted.size() + 1);
        sorted.push_back(e);
    }
    order.swap(sorted);
    spans.swap(split);
}

} // namespace

bool DayView::prepare(
    Timetable const& tt, ServiceDate d, std::array<Seconds, searchDays> const& dayStarts, LiveOverlay const* live)
{
    if (live && !live->isOf(tt))
        live = nullptr; // of another timetable: its trips are not these
    auto const liveId = live ? live->id() : 0;
    if (serial == tt.serial() && date == d.days && starts == dayStarts && liveSerial == liveId && !runBegin.empty())
        return false;
    serial = tt.serial();
    date = d.days;
    starts = dayStarts;
    liveSerial = liveId;
    static std::atomic<std::uint64_t> builds{0};
    generation = ++builds;
    auto const routes = tt.routeCount();
    routeRuns.assign(routes + 1, 0);
    runBegin.clear();
    runFlags.clear();
    ownFlags.clear();
    depBegin.assign(routes + 1, 0);
    trips.clear();
    dayStart.clear();
    deps.clear();
    arrs.clear();
    std::array<std::uint64_t const*, searchDays> services{};
    for (int day = 0; day < searchDays; ++day)
        services[day] = tt.activeServices(d + (day - dateDay));
    // The days follow each other at least a whole day apart (no day of 23 hours among them): then a
    // route whose times span at most a day has the trips of each day after those of the one before.
    bool const daysApart = std::adjacent_find(dayStarts.begin(), dayStarts.end(), [](Seconds a, Seconds b) {
        return static_cast<std::int64_t>(b) - a < secondsPerDay;
    }) == dayStarts.end();
    auto const allTimes = tt.allStopTimes();
    auto const tripServices = tt.tripServices();
    flagged.assign(routes, 0);
    auto const flags = tt.allStopTimeFlags();
    std::vector<ViewEntry> order;                       // a route's entries
    std::array<std::size_t, searchDays + 1> dayBegin{}; // where each day's entries begin in order
    Spans spans;                                        // a route's runs
    for (std::uint32_t r = 0; r < routes; ++r) {
        auto const& route = tt.route(RouteIdx(r));
        auto const n = route.stopCount;
        auto const* f = flags.data() + route.firstStopTime; // its trips share them
        flagged[r] = std::any_of(f, f + n, [](std::uint8_t x) { return x != 0; });
        auto const* times = allTimes.data() + route.firstStopTime;
        auto const at = [&](ViewEntry const& e, std::uint32_t pos) {
            Seconds const offset = dayStarts[e.day];
            return std::pair(e.times[pos].departure + offset, e.times[pos].arrival + offset);
        };
        order.clear();
        bool predicted = false; // whether live data changes a trip of the route
        for (std::uint8_t day = 0; day < searchDays; ++day) {
            dayBegin[day] = order.size();
            if (!services[day])
                continue;
            for (std::uint32_t t = 0; t < route.tripCount; ++t) {
                auto const sv = tripServices[route.firstTrip.value() + t].value();
                if (!(services[day][sv / 64] >> (sv % 64) & 1u))
                    continue;
                ViewEntry e{t, day, false, times + static_cast<std::size_t>(t) * n, nullptr};
                if (auto const* run
                    = live ? live->find(TripIdx(route.firstTrip.value() + t), d + (day - dateDay)) : nullptr) {
                    predicted = true;
                    if (run->canceled)
                        continue;
                    e.times = live->times(*run, n).data();
                    auto const marks = live->marks(*run, n);
                    e.skips = std::any_of(marks.begin(), marks.end(), [](std::uint8_t m) { return m & noPickup; });
                    if (e.skips)
                        e.marks = marks.data();
                }
                // Of the days before the date, only a trip still under way when the date starts.
                if (day >= dateDay || at(e, n - 1).second >= 0)
                    order.push_back(e);
            }
        }
        dayBegin[searchDays] = order.size();
        // Predictions may change the order of a day's trips: in order again, fewer are split off below.
        if (predicted)
            for (int day = 0; day < searchDays; ++day)
                std::stable_sort(order.begin() + static_cast<std::ptrdiff_t>(dayBegin[day]),
                    order.begin() + static_cast<std::ptrdiff_t>(dayBegin[day + 1]),
                    [&](auto const& a, auto const& b) { return at(a, 0).first < at(b, 0).first; });
        // Each day's trips are in order. Where the days' times may interleave (trips that span over
        // a day, or a day of 23 hours, or delays), a later day's first trips may leave before an
        // earlier day's last ones: merged by departure they make one run, unless a trip overtakes
        // another; then one run per day.
        bool together = true;
        int daysWithTrips = 0;
        for (int day = 0; day < searchDays; ++day)
            daysWithTrips += dayBegin[day + 1] > dayBegin[day];
        if (!(route.withinOneDay && daysApart && !predicted) && daysWithTrips > 1) {
            std::stable_sort(order.begin(), order.end(),
                [&](auto const& a, auto const& b) { return at(a, 0).first < at(b, 0).first; });
            for (std::size_t j = 1; j < order.size() && together; ++j)
                together = follows(order[j - 1], order[j], n, dayStarts);
            if (!together)
                std::stable_sort(
                    order.begin(), order.end(), [](auto const& a, auto const& b) { return a.day < b.day; });
        }
        spans.clear();
        for (int day = 0; day < searchDays; ++day) {
            if (together ? day == 0 && !order.empty() : dayBegin[day + 1] > dayBegin[day])
                spans.emplace_back(together ? 0 : dayBegin[day], together ? order.size() : dayBegin[day + 1]);
        }
        if (predicted)
            splitOffOvertakers(order, spans, n, dayStarts);
        auto const first = static_cast<std::uint32_t>(trips.size());
        auto const count = order.size();
        routeRuns[r] = static_cast<std::uint32_t>(runBegin.size());
        for (auto const& [lo, hi] : spans) {
            runBegin.push_back(first + static_cast<std::uint32_t>(lo));
            if (!order[lo].skips) {
                runFlags.push_back(routeFlags);
                continue;
            }
            runFlags.push_back(static_cast<std::uint32_t>(ownFlags.size()));
            for (std::uint32_t pos = 0; pos < n; ++pos)
                ownFlags.push_back(static_cast<std::uint8_t>(f[pos] | (order[lo].marks[pos] & (noPickup | noDropOff))));
        }
        auto const base = deps.size();
        depBegin[r] = static_cast<std::uint32_t>(base);
        deps.resize(base + count * n);
        arrs.resize(base + count * n);
        for (std::size_t j = 0; j < count; ++j) {
            auto const& e = order[j];
            trips.push_back(e.trip);
            dayStart.push_back(dayStarts[e.day]);
            Seconds const offset = dayStarts[e.day];
            for (std::uint32_t pos = 0; pos < n; ++pos) {
                deps[base + pos * count + j] = e.times[pos].departure + offset;
                arrs[base + j * n + pos] = e.times[pos].arrival + offset;
            }
        }
    }
    routeRuns[routes] = static_cast<std::uint32_t>(runBegin.size());
    runBegin.push_back(static_cast<std::uint32_t>(trips.size()));
    depBegin[routes] = static_cast<std::uint32_t>(deps.size());

    auto const n = tt.stopCount();
    routesAtBegin.assign(n + 1, 0);
    routesOnFrom.assign(n, 0);
    routesAtStop.clear();
    for (std::uint32_t s = 0; s < n; ++s) {
        routesAtBegin[s] = static_cast<std::uint32_t>(routesAtStop.size());
        for (int last = 0; last < 2; ++last) {
            if (last)
                routesOnFrom[s] = static_cast<std::uint32_t>(routesAtStop.size());
            for (auto const& rs : tt.stopRoutes(StopIdx(s)))
                if (runs(rs.route) && (rs.position + 1 == tt.route(rs.route).stopCount) == (last == 1))
                    routesAtStop.push_back(rs);
        }
    }
    routesAtBegin[n] = static_cast<std::uint32_t>(routesAtStop.size());

    towardsBegin.clear(); // built when a search first asks for bounds (prepareTowards)
    towards.clear();
    walksIntoBegin.clear();
    walksInto.clear();

    // The parts, by union-find over the stops of the routes that run and over the footpaths.
    part.resize(n);
    for (std::uint32_t s = 0; s < n; ++s)
        part[s] = s;
    auto root = [&](std::uint32_t s) {
        while (part[s] != s)
            s = part[s] = part[part[s]];
        return s;
    };
    auto join = [&](std::uint32_t a, std::uint32_t b) {
        a = root(a), b = root(b);
        if (a != b)
            part[std::max(a, b)] = std::min(a, b);
    };
    for (std::uint32_t r = 0; r < routes; ++r) {
        if (!runs(RouteIdx(r)))
            continue;
        auto const stops = tt.routeStops(RouteIdx(r));
        for (std::size_t i = 1; i < stops.size(); ++i)
            join(stops[0].value(), stops[i].value());
    }
    for (std::uint32_t s = 0; s < n; ++s)
        for (auto const& f : tt.footpaths(StopIdx(s)))
            join(s, f.to.value());
    for (std::uint32_t s = 0; s < n; ++s)
        part[s] = root(s);
    return true;
}

// The fastest ride between each two stops that follow each other on a route, over all the view's
// trips of the route, and the footpaths.
void DayView::prepareTowards(Timetable const& tt)
{
    if (!towardsBegin.empty())
        return;
    std::vector<std::tuple<std::uint32_t, std::uint32_t, Seconds>> edges; // to, from, seconds
    for (std::uint32_t r = 0; r < tt.routeCount(); ++r) {
        if (!runs(RouteIdx(r)))
            continue;
        auto const stops = tt.routeStops(RouteIdx(r));
        auto const n = static_cast<std::uint32_t>(stops.size());
        auto const count = entryCount(RouteIdx(r));
        Seconds const* dep = deps.data() + depBegin[r];
        Seconds const* arr = arrs.data() + depBegin[r];
        for (std::uint32_t pos = 0; pos + 1 < n; ++pos) {
            Seconds fastest = unreachable;
            for (std::uint32_t j = 0; j < count; ++j)
                fastest = std::min(fastest, std::max<Seconds>(0, arr[j * n + pos + 1] - dep[pos * count + j]));
            edges.emplace_back(stops[pos + 1].value(), stops[pos].value(), fastest);
        }
    }
    auto const n = tt.stopCount();
    walksIntoBegin.assign(n + 1, 0);
    walksInto.clear();
    for (std::uint32_t s = 0; s < n; ++s) {
        for (auto const& f : tt.footpaths(StopIdx(s))) {
            edges.emplace_back(f.to.value(), s, f.duration);
            ++walksIntoBegin[f.to.value() + 1];
        }
    }
    for (std::size_t s = 0; s < n; ++s)
        walksIntoBegin[s + 1] += walksIntoBegin[s];
    walksInto.resize(walksIntoBegin[n]);
    {
        auto fill = walksIntoBegin;
        for (std::uint32_t s = 0; s < n; ++s)
            for (auto const& f : tt.footpaths(StopIdx(s)))
                walksInto[fill[f.to.value()]++] = s;
    }
    std::sort(edges.begin(), edges.end());
    edges.erase(std::unique(edges.begin(), edges.end(),
                    [](auto const& a, auto const& b) {
                        return std::get<0>(a) == std::get<0>(b) && std::get<1>(a) == std::get<1>(b);
                    }),
        edges.end()); // of two between the same stops, the fastest comes first
    // An edge with a path of two others that is shorter changes no bound: dropped, the search for the
    // bounds relaxes fewer (on footpaths closed over a city's transfers, 40 % fewer). Each of the two
    // is shorter than the edge dropped, so by induction on the length the bounds stay the same though
    // the two may be dropped as well.
    std::vector<std::uint32_t> outBegin(n + 1, 0);
    for (auto const& [to, from, seconds] : edges)
        ++outBegin[from + 1];
    for (std::size_t s = 0; s < n; ++s)
        outBegin[s + 1] += outBegin[s];
    std::vector<std::pair<Seconds, std::uint32_t>> out(edges.size()); // per stop from: (seconds, to)
    {
        auto fill = outBegin;
        for (auto const& [to, from, seconds] : edges)
            out[fill[from]++] = {seconds, to};
        for (std::size_t s = 0; s < n; ++s)
            std::sort(out.begin() + outBegin[s], out.begin() + outBegin[s + 1]);
    }
    // The edges come sorted by the stop they lead to: those into one stop at a time, with the seconds
    // from each stop into it at hand.
    std::vector<Seconds> into(n, unreachable);
    towardsBegin.assign(n + 1, 0);
    for (std::size_t first = 0, last = 0; first < edges.size(); first = last) {
        auto const to = std::get<0>(edges[first]);
        for (last = first; last < edges.size() && std::get<0>(edges[last]) == to; ++last)
            into[std::get<1>(edges[last])] = std::get<2>(edges[last]);
        for (auto i = first; i < last; ++i) {
            auto const [_, from, seconds] = edges[i];
            bool redundant = false;
            for (auto j = outBegin[from]; j < outBegin[from + 1] && out[j].first < seconds && !redundant; ++j) {
                auto const [part, via] = out[j];
                redundant = via != to && static_cast<std::int64_t>(part) + into[via] < seconds;
            }
            if (redundant)
                continue;
            towards.push_back({from, seconds});
            ++towardsBegin[to + 1];
        }
        for (auto i = first; i < last; ++i)
            into[std::get<1>(edges[i])] = unreachable;
    }
    for (std::size_t s = 0; s < n; ++s)
        towardsBegin[s + 1] += towardsBegin[s];
}

// Parts ignore the direction of travel, so true only means that a connection is not ruled out.
// Without access stops or destination stops the answer is false.
bool mayConnect(DayView const& days, std::vector<std::pair<StopIdx, Seconds>> const& access, Destination const& dest)
{
    for (auto const& [s, walk] : access) {
        (void)walk;
        for (auto d : dest.stops)
            if (days.part[s.value()] == days.part[d.value()])
                return true;
    }
    return false;
}

void Destination::mark(Timetable const& tt, Query const& q)
{
    auto const n = tt.stopCount();
    if (egress.size() != n) {
        egress.assign(n, unreachable);
        isTarget.assign(n, 0);
    }
    stops.clear();
    isPosition = q.destination.stops.empty();
    if (!q.destination.stops.empty()) {
        for (auto s : q.destination.stops)
            if (s.value() < n) {
                isTarget[s.value()] = 1;
                stops.push_back(s);
            }
    } else if (q.destination.position) {
        for (auto const& [s, meters] : tt.stopsWithinWalk(*q.destination.position, q.maxAccessMeters)) {
            egress[s.value()] = walkSeconds(meters);
            stops.push_back(s);
        }
    }
}

// Dijkstra from the destination's stops, backwards over the view's lower-bound graph.
void Destination::boundFrom(DayView const& days, Seconds within)
{
    lowerBound.assign(days.towardsBegin.size() - 1, unreachable);
    queue.clear();
    for (auto s : stops) {
        Seconds const start = isPosition ? egress[s.value()] : 0;
        if (start < lowerBound[s.value()]) {
            lowerBound[s.value()] = start;
            queue.push(start, s.value());
        }
    }
    // The queue orders its times only roughly: a stop taken before a shorter path to it was found is
    // taken again with that one, so the bounds come out exact all the same. Nothing as far as within
    // is queued: the stops left that far are bounded by within alone.
    // Through pointers of its own: the loop's stores cannot move them, so they stay in registers.
    Seconds* const bound = lowerBound.data();
    DayView::Edge const* const edges = days.towards.data();
    std::uint32_t const* const edgesInto = days.towardsBegin.data();
    while (!queue.empty()) {
        auto const [t, v] = queue.pop();
        if (t != bound[v])
            continue;
        for (auto const *e = edges + edgesInto[v], *end = edges + edgesInto[v + 1]; e != end; ++e) {
            Seconds const via = e->seconds >= unreachable - t ? unreachable : t + e->seconds;
            if (via < bound[e->from]) {
                bound[e->from] = via;
                if (via < within)
                    queue.push(via, e->from);
            }
        }
    }
    if (within != unreachable)
        for (auto& b : lowerBound)
            b = std::min(b, within);
}

// Resets just the entries listed in stops, so it has to read the list before emptying it. The
// bounds stay, since boundFrom and noBounds refill them whole.
void Destination::clear()
{
    for (auto s : stops) {
        egress[s.value()] = unreachable;
        isTarget[s.value()] = 0;
    }
    stops.clear();
}

void accessStops(Timetable const& tt, Query const& q, std::vector<std::pair<StopIdx, Seconds>>& out)
{
    out.clear();
    if (!q.origin.stops.empty()) {
        for (auto s : q.origin.stops)
            if (s.value() < tt.stopCount())
                out.emplace_back(s, 0);
    } else if (q.origin.position) {
        for (auto const& [s, meters] : tt.stopsWithinWalk(*q.origin.position, q.maxAccessMeters))
            out.emplace_back(s, walkSeconds(meters));
    }
}

RawLeg walkFromOrigin(Query const& q, StopIdx to, Seconds arrival)
{
    RawLeg w;
    w.fromPos = q.origin.position;
    w.toStop = to;
    w.departure = q.departure;
    w.arrival = arrival;
    return w;
}

RawLeg walkToDestination(Query const& q, StopIdx from, Seconds departure, Seconds arrival)
{
    RawLeg w;
    w.fromStop = from;
    w.toPos = q.destination.position;
    w.departure = departure;
    w.arrival = arrival;
    return w;
}

RawLeg footpath(StopIdx from, StopIdx to, Seconds departure, Seconds arrival)
{
    RawLeg w;
    w.fromStop = from;
    w.toStop = to;
    w.departure = departure;
    w.arrival = arrival;
    return w;
}

LiveOverlay::Run const* liveRun(Timetable const& tt, Query const& q, TripIdx trip, Seconds dayStart)
{
    if (!q.live || !q.live->isOf(tt))
        return nullptr;
    auto const day = std::find(q.dayStarts.begin(), q.dayStarts.end(), dayStart) - q.dayStarts.begin();
    return q.live->find(trip, q.date + static_cast<int>(day - dateDay));
}

RawLeg ride(Timetable const& tt, Query const& q, Boarding const& b, StopIdx s)
{
    RawLeg leg;
    leg.transit = true;
    leg.trip = b.trip;
    leg.boardPos = b.boardPos;
    auto const route = tt.trip(b.trip).route;
    auto const stops = tt.routeStops(route);
    std::uint32_t pos = b.boardPos + 1;
    while (pos < stops.size() && stops[pos] != s)
        ++pos;
    leg.alightPos = pos;
    leg.dayOffset = b.dayStart;
    auto times = tt.tripTimes(b.trip);
    if (auto const* run = liveRun(tt, q, b.trip, b.dayStart)) {
        times = q.live->times(*run, stops.size());
        auto const marks = q.live->marks(*run, stops.size());
        leg.predicted = (marks[b.boardPos] | marks[pos]) & livePredicted;
    }
    leg.fromStop = stops[b.boardPos];
    leg.toStop = s;
    leg.departure = times[b.boardPos].departure + leg.dayOffset;
    leg.arrival = times[pos].arrival + leg.dayOffset;
    return leg;
}

std::optional<Journey> walkAlone(Timetable const& tt, Query const& q)
{
    if (!q.origin.stops.empty() || !q.destination.stops.empty() || !q.origin.position || !q.destination.position)
        return std::nullopt;
    auto const walk
        = River::danube().walkMeters(*q.origin.position, *q.destination.position, straightReach(q.maxPureWalkMeters));
    if (!walk)
        return std::nullopt;
    double const meters = *walk;
    RawLeg w;
    w.fromPos = q.origin.position;
    w.toPos = q.destination.position;
    w.departure = q.departure;
    w.arrival = q.departure + walkSeconds(meters);
    return assembleJourney(tt, {w}, q.departure, q.withGeometry);
}

} // namespace trelvanto::transit
