// Earliest arrival by a connection scan: the rides between consecutive stops of the date's trips,
// by departure, each taken when its trip is already boarded or its stop reached in time. The scan
// ends when departures reach the best arrival at the destination, so a query reads the connections
// between its departure and its arrival once, with no rounds over routes.
#include "transit/routing/connection_scan.h"

#include <algorithm>
#include <array>
#include <limits>
#include <tuple>
#include <utility>

namespace trelvanto::transit {

namespace {
constexpr std::uint32_t none = 0xFFFF'FFFFu;
constexpr Seconds never = std::numeric_limits<Seconds>::min();
} // namespace

class ConnectionScan {
public:
    ConnectionScan(Timetable const& tt, Query const& q, SharedMemory& shared, ScanState& m)
        : tt_(tt), q_(q), days_(shared.days), dest_(shared.destination), m_(m)
    {
    }
    std::optional<Journey> run();

private:
    using Connection = ScanState::Connection;
    void prepareConnections();
    void prepare();
    void scan(Connection const* c, Connection const* end);
    void touch(StopIdx s);
    void reach(StopIdx s, Seconds t, std::uint32_t via, Seconds walkDeparture);
    void arriveByVehicle(StopIdx s, Seconds t, std::uint32_t board, std::uint32_t alight);
    void walkFrom(StopIdx s, Seconds t);
    void improveTarget(StopIdx s, Seconds t, bool byTransit);
    [[nodiscard]] bool reconstruct(std::vector<RawLeg>& legs) const;
    [[nodiscard]] RawLeg ride(StopIdx s) const;

    Timetable const& tt_;
    Query const& q_;
    DayView& days_;
    Destination& dest_;
    ScanState& m_;
    bool destinationIsPosition_ = false;
    Seconds target_ = unreachable;
    StopIdx targetStop_;
    // The latest departure of a ride that a stop reached so far, or a trip boarded, still offers:
    // past it the scan finds nothing, though the destination is unreached.
    Seconds frontier_ = never;
};

void ConnectionScan::prepareConnections()
{
    days_.prepare(tt_, q_.date, q_.dayStarts, q_.live);
    if (m_.built && m_.view == days_.generation)
        return;
    m_.built = true;
    m_.view = days_.generation;
    // Sorted by departure in two stable counting passes: first into blocks of 256 seconds, which
    // keeps the few hundred places being written to in the cache, then each block, small enough to
    // stay there, by its seconds. Writing a large city's millions of rides straight to their
    // second's place misses the cache at nearly every ride. The rides of one second keep the order
    // they were visited in, trip by trip along the trip.
    // A ride that cannot be boarded leaves from a stop no one is at, and one that cannot be left
    // arrives at a stop where every arrival is too late: the two just past the real stops.
    auto const noBoarding = static_cast<std::uint32_t>(tt_.stopCount()), noAlighting = noBoarding + 1;
    // Each ride of the view (its times as the view has them, predicted where live data says more)
    // with its run's flags at the stop it leaves.
    auto forEachRide = [&](auto&& use) {
        for (std::uint32_t r = 0; r < tt_.routeCount(); ++r) {
            RouteIdx const route(r);
            auto const n = tt_.route(route).stopCount;
            auto const first = days_.firstEntry(route), count = days_.entryCount(route);
            Seconds const* deps = days_.deps.data() + days_.depBegin[r];
            Seconds const* arrs = days_.arrs.data() + days_.depBegin[r];
            for (auto run = days_.routeRuns[r]; run < days_.routeRuns[r + 1]; ++run) {
                auto const* flags = days_.flagsOf(tt_, route, run);
                for (auto e = days_.runBegin[run]; e < days_.runBegin[run + 1]; ++e)
                    for (std::uint32_t pos = 0; pos + 1 < n; ++pos)
                        use(r, e, pos, deps[static_cast<std::size_t>(pos) * count + (e - first)],
                            arrs[static_cast<std::size_t>(e - first) * n + pos + 1], flags + pos);
            }
        }
    };
    Seconds lo = unreachable, hi = 0;
    forEachRide([&](std::uint32_t, std::uint32_t, std::uint32_t, Seconds dep, Seconds, std::uint8_t const*) {
        lo = std::min(lo, dep);
        hi = std::max(hi, dep);
    });
    constexpr int secondBits = 8;
    constexpr std::size_t blockSeconds = std::size_t{1} << secondBits;
    auto const blockOf = [lo](Seconds dep) { return static_cast<std::size_t>(dep - lo) >> secondBits; };
    auto const secondOf = [lo](Seconds dep) { return static_cast<std::size_t>(dep - lo) & (blockSeconds - 1); };
    std::vector<std::uint32_t> blockStart(lo <= hi ? blockOf(hi) + 2 : 1, 0);
    forEachRide([&](std::uint32_t, std::uint32_t, std::uint32_t, Seconds dep, Seconds, std::uint8_t const*) {
        ++blockStart[blockOf(dep) + 1];
    });
    for (std::size_t b = 1; b < blockStart.size(); ++b)
        blockStart[b] += blockStart[b - 1];
    auto& cs = m_.connections;
    auto& positions = m_.connectionPos;
    cs.resize(blockStart.back());
    positions.resize(cs.size());
    {
        std::vector<std::uint32_t> next(blockStart.begin(), blockStart.end() - 1);
        forEachRide([&](std::uint32_t r, std::uint32_t e, std::uint32_t pos, Seconds dep, Seconds arr,
                        std::uint8_t const* flags) {
            auto const stops = tt_.routeStops(RouteIdx(r));
            auto const from = flags[0] & noPickup ? noBoarding : stops[pos].value();
            auto const to = flags[1] & noDropOff ? noAlighting : stops[pos + 1].value();
            auto const i = next[blockOf(dep)]++;
            cs[i] = {dep, arr, from, to, e};
            positions[i] = pos;
        });
    }
    // Within a second, by arrival, so that a ride of no time reaches its stop before the rides from
    // there at that second leave; stable, so that a trip's rides at one time stay in order. Such
    // seconds are rare, so their rides are sorted with their positions as pairs, through a copy.
    auto const byArrival = [](Connection const& a, Connection const& b) { return a.arrival < b.arrival; };
    std::vector<std::pair<Connection, std::uint32_t>> scratch;
    std::array<std::uint32_t, blockSeconds + 1> secondEnd{};
    for (std::size_t b = 0; b + 1 < blockStart.size(); ++b) {
        auto const begin = blockStart[b], end = blockStart[b + 1];
        secondEnd.fill(0);
        for (auto i = begin; i < end; ++i)
            ++secondEnd[secondOf(cs[i].departure) + 1];
        for (std::size_t t = 1; t <= blockSeconds; ++t)
            secondEnd[t] += secondEnd[t - 1];
        scratch.resize(end - begin);
        for (auto i = begin; i < end; ++i)
            scratch[secondEnd[secondOf(cs[i].departure)]++] = {cs[i], positions[i]};
        // secondEnd[t] is now where second t ends, and so where second t + 1 begins.
        for (std::size_t t = 0, from = 0; t < blockSeconds && from < scratch.size(); from = secondEnd[t++]) {
            auto const first = scratch.begin() + static_cast<std::ptrdiff_t>(from);
            auto const last = scratch.begin() + static_cast<std::ptrdiff_t>(secondEnd[t]);
            if (!std::is_sorted(first, last, [&](auto const& x, auto const& y) { return byArrival(x.first, y.first); }))
                std::stable_sort(
                    first, last, [&](auto const& x, auto const& y) { return byArrival(x.first, y.first); });
        }
        for (auto i = begin; i < end; ++i)
            std::tie(cs[i], positions[i]) = scratch[i - begin];
    }
    // Per stop, the latest arrival off a vehicle, and that or one footpath on: a scan for a
    // destination that nothing reaches after its departure ends there, not at the end of the view.
    auto const n = tt_.stopCount();
    m_.lastOff.assign(n, never);
    for (auto const& c : cs)
        if (c.to != noAlighting)
            m_.lastOff[c.to] = std::max(m_.lastOff[c.to], c.arrival);
    m_.lastAny = m_.lastOff;
    for (std::uint32_t u = 0; u < n; ++u)
        if (m_.lastOff[u] != never)
            for (auto const& f : tt_.footpaths(StopIdx(u)))
                m_.lastAny[f.to.value()] = std::max(m_.lastAny[f.to.value()], m_.lastOff[u] + f.duration);
    m_.lastOn.assign(n + 2, never);
    m_.entryLast.assign(days_.trips.size(), never);
    for (auto const& c : cs) {
        m_.lastOn[c.from] = std::max(m_.lastOn[c.from], c.departure);
        m_.entryLast[c.entry] = std::max(m_.entryLast[c.entry], c.departure);
    }
    m_.boarded.assign(days_.trips.size(), 0);
    m_.boardedAt.resize(days_.trips.size());
    m_.boardedList.clear();
}

void ConnectionScan::prepare()
{
    if (m_.labels.size() != tt_.stopCount()) {
        m_.labels.assign(tt_.stopCount(), {});
        // And the two stops of no place: no one is ever at the first, and every arrival at the
        // second is too late.
        m_.best.assign(tt_.stopCount() + 2, unreachable);
        m_.transit.assign(tt_.stopCount() + 2, unreachable);
        m_.transit[tt_.stopCount() + 1] = never;
        m_.reached.clear();
    }
    for (auto s : m_.reached)
        m_.best[s.value()] = m_.transit[s.value()] = unreachable;
    m_.reached.clear();
    for (auto e : m_.boardedList)
        m_.boarded[e] = 0;
    m_.boardedList.clear();
}

void ConnectionScan::touch(StopIdx s)
{
    if (m_.best[s.value()] == unreachable && m_.transit[s.value()] == unreachable)
        m_.reached.push_back(s);
}

void ConnectionScan::reach(StopIdx s, Seconds t, std::uint32_t via, Seconds walkDeparture)
{
    touch(s);
    m_.best[s.value()] = t;
    frontier_ = std::max(frontier_, m_.lastOn[s.value()]);
    auto& l = m_.labels[s.value()];
    l.via = via;
    l.walkDeparture = walkDeparture;
}

void ConnectionScan::improveTarget(StopIdx s, Seconds t, bool byTransit)
{
    Seconds total = unreachable;
    if (!destinationIsPosition_) {
        if (dest_.isTarget[s.value()])
            total = t;
    } else if (byTransit && dest_.egress[s.value()] != unreachable) {
        total = t + dest_.egress[s.value()];
    }
    if (total < target_) {
        target_ = total;
        targetStop_ = s;
    }
}

// Footpaths start from the best arrival off a vehicle at a stop (or the origin stop), even where
// the stop was reached earlier on foot; walks are never chained.
void ConnectionScan::walkFrom(StopIdx s, Seconds t)
{
    for (auto const& f : tt_.footpaths(s)) {
        Seconds const at = t + f.duration;
        if (at >= target_)
            break; // the footpaths after it are longer
        if (at < m_.best[f.to.value()]) {
            reach(f.to, at, s.value(), t);
            improveTarget(f.to, at, false);
        }
    }
}

void ConnectionScan::arriveByVehicle(StopIdx s, Seconds t, std::uint32_t board, std::uint32_t alight)
{
    if (t >= m_.transit[s.value()])
        return;
    touch(s);
    m_.transit[s.value()] = t;
    auto& l = m_.labels[s.value()];
    l.board = board;
    l.alight = alight;
    improveTarget(s, t, true);
    if (t < m_.best[s.value()])
        reach(s, t, byVehicle, 0);
    walkFrom(s, t);
}

std::optional<Journey> ConnectionScan::run()
{
    if (!departureInRange(q_))
        return std::nullopt;
    prepareConnections();
    prepare();
    auto const n = tt_.stopCount();
    dest_.mark(tt_, q_);
    destinationIsPosition_ = dest_.isPosition;
    // Ends in different parts of the date's network: nothing to scan, however long the day.
    accessStops(tt_, q_, m_.access);
    if (!mayConnect(days_, m_.access, dest_)) {
        dest_.clear();
        return walkAlone(tt_, q_);
    }

    // The origin: its stops at the departure (each may start with a footpath), or the stops around a
    // position at the end of a walk.
    if (!q_.origin.stops.empty()) {
        for (auto s : q_.origin.stops)
            if (s.value() < n && q_.departure < m_.transit[s.value()]) {
                touch(s);
                m_.transit[s.value()] = q_.departure;
                auto& l = m_.labels[s.value()];
                l.board = l.alight = none;
                improveTarget(s, q_.departure, true);
                reach(s, q_.departure, fromOrigin, 0);
            }
        for (auto s : q_.origin.stops)
            if (s.value() < n)
                walkFrom(s, q_.departure);
    } else if (q_.origin.position) {
        for (auto const& [s, meters] : tt_.stopsWithinWalk(*q_.origin.position, q_.maxAccessMeters)) {
            Seconds const t = q_.departure + walkSeconds(meters);
            if (t < m_.best[s.value()]) {
                reach(s, t, fromOrigin, q_.departure);
                improveTarget(s, t, false);
            }
        }
    }

    auto const& cs = m_.connections;
    auto it = std::lower_bound(
        cs.begin(), cs.end(), q_.departure, [](Connection const& c, Seconds t) { return c.departure < t; });
    // Every ride of a journey leaves no later than it arrives at the destination.
    Seconds lastUseful = never;
    for (auto s : dest_.stops)
        lastUseful = std::max(lastUseful,
            destinationIsPosition_
                ? (m_.lastOff[s.value()] == never ? never : m_.lastOff[s.value()] + dest_.egress[s.value()])
                : m_.lastAny[s.value()]);
    auto const end
        = std::upper_bound(it, cs.end(), lastUseful, [](Seconds t, Connection const& c) { return t < c.departure; });
    scan(cs.data() + (it - cs.begin()), cs.data() + (end - cs.begin()));

    std::optional<Journey> journey = walkAlone(tt_, q_);
    if (target_ != unreachable && !(journey && target_ >= journey->arrival)) {
        std::vector<RawLeg> legs;
        if (reconstruct(legs))
            journey = assembleJourney(tt_, legs, q_.departure, q_.withGeometry);
    }
    dest_.clear();
    return journey;
}

// The hot loop: plain pointers and the target in a local, which only a ride off a vehicle changes,
// so that nothing is read again from memory at every ride for fear that a write changed it. Whether
// a ride is on a boarded trip or leaves from a stop reached in time is a coin toss from one ride to
// the next, so both are read at every ride and combined without a branch; only the rare first
// boarding of a trip and the rarer better arrival take one.
void ConnectionScan::scan(Connection const* c, Connection const* const end)
{
    Connection const* const first = m_.connections.data();
    Seconds const* const best = m_.best.data();
    Seconds const* const transit = m_.transit.data();
    std::uint8_t* const boarded = m_.boarded.data();
    Seconds const* const entryLast = m_.entryLast.data();
    // Rides leaving at or after limit cannot help: the destination is reached by then, or nothing
    // reached offers a ride any more.
    Seconds limit = std::min(target_, frontier_ + 1);
    for (; c != end && c->departure < limit; ++c) {
        unsigned const onBoard = boarded[c->entry];
        unsigned const canBoard = best[c->from] <= c->departure;
        unsigned const better = c->arrival < transit[c->to];
        if (canBoard & ~onBoard) [[unlikely]] {
            boarded[c->entry] = 1;
            m_.boardedAt[c->entry] = static_cast<std::uint32_t>(c - first);
            m_.boardedList.push_back(c->entry);
            frontier_ = std::max(frontier_, entryLast[c->entry]);
            limit = std::min(target_, frontier_ + 1);
        }
        if ((onBoard | canBoard) & better) [[unlikely]] {
            arriveByVehicle(StopIdx(c->to), c->arrival, m_.boardedAt[c->entry], static_cast<std::uint32_t>(c - first));
            limit = std::min(target_, frontier_ + 1);
        }
    }
}

// The ride that brought the best arrival off a vehicle at s.
RawLeg ConnectionScan::ride(StopIdx s) const
{
    auto const& l = m_.labels[s.value()];
    auto const& board = m_.connections[l.board];
    auto const& alight = m_.connections[l.alight];
    auto const entry = board.entry;
    auto const run = days_.runOf(entry);
    RouteIdx const route(static_cast<std::uint32_t>(
        std::upper_bound(days_.routeRuns.begin(), days_.routeRuns.end(), run) - days_.routeRuns.begin() - 1));
    RawLeg leg;
    leg.transit = true;
    leg.trip = TripIdx(tt_.route(route).firstTrip.value() + days_.trips[entry]);
    leg.boardPos = m_.connectionPos[l.board];
    leg.alightPos = m_.connectionPos[l.alight] + 1;
    leg.dayOffset = days_.dayStart[entry];
    leg.fromStop = StopIdx(board.from);
    leg.toStop = s;
    leg.departure = board.departure;
    leg.arrival = alight.arrival;
    if (auto const* live = liveRun(tt_, q_, leg.trip, leg.dayOffset)) {
        auto const marks = q_.live->marks(*live, tt_.route(route).stopCount);
        leg.predicted = (marks[leg.boardPos] | marks[leg.alightPos]) & livePredicted;
    }
    return leg;
}

// Follows the labels back from the destination. A label may have improved after a later one was
// built on it, so each step back arrives no later than the next leg leaves: the chain stays valid.
bool ConnectionScan::reconstruct(std::vector<RawLeg>& legs) const
{
    StopIdx s = targetStop_;
    bool wantTransit = false;
    if (destinationIsPosition_) {
        legs.push_back(walkToDestination(q_, s, target_ - dest_.egress[s.value()], target_));
        wantTransit = true;
    }
    // Each stop is left at most twice (on foot and by vehicle), so a longer chain is a fault.
    std::size_t const limit = 2 * tt_.stopCount() + 2;
    while (legs.size() <= limit) {
        auto const& l = m_.labels[s.value()];
        if (wantTransit) {
            if (l.board == none) // the origin stop itself
                break;
            legs.push_back(ride(s));
            s = legs.back().fromStop;
            wantTransit = false;
            continue;
        }
        if (l.via == fromOrigin) {
            if (q_.origin.stops.empty() && q_.origin.position)
                legs.push_back(walkFromOrigin(q_, s, m_.best[s.value()]));
            break;
        }
        if (l.via == byVehicle) {
            wantTransit = true;
            continue;
        }
        legs.push_back(footpath(StopIdx(l.via), s, l.walkDeparture, m_.best[s.value()]));
        s = legs.back().fromStop;
        wantTransit = true;
    }
    if (legs.size() > limit)
        return false;
    std::reverse(legs.begin(), legs.end());
    return true;
}

std::optional<Journey> connectionScan(Timetable const& tt, Query const& q, SharedMemory& shared, ScanState& state)
{
    return ConnectionScan(tt, q, shared, state).run();
}

} // namespace trelvanto::transit
