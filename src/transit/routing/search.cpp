// Round-based earliest-arrival search (RAPTOR): round k finds the best arrivals with k vehicles.
#include "transit/routing/search.h"

#include "transit/routing/assemble.h"
#include "transit/routing/connection_scan.h"
#include "transit/timetable/river.h"

#include <algorithm>
#include <limits>

namespace trelvanto::transit {

namespace {
constexpr std::uint32_t fromOrigin = 0xFFFF'FFFFu;
constexpr std::uint32_t byVehicle = 0xFFFF'FFFEu;
constexpr std::uint32_t noPosition = 0xFFFF'FFFFu;
constexpr std::uint32_t roundBits = 0x7FFF'FFFFu;
constexpr std::uint32_t improvedInRoundBefore = 0x8000'0000u;
} // namespace

void SearchMemory::prepareDays(Timetable const& tt, ServiceDate date)
{
    if (daySerial_ == tt.serial() && dayDate_ == date.days && !dayBegin_.empty())
        return;
    daySerial_ = tt.serial();
    dayDate_ = date.days;
    auto const routes = tt.routeCount();
    dayBegin_.assign(routes * 2 + 1, 0);
    dayDepBegin_.assign(routes + 1, 0);
    dayTrips_.clear();
    dayDeps_.clear();
    std::uint64_t const* services[2] = {tt.activeServices(date), tt.activeServices(date + 1)};
    auto const allTimes = tt.allStopTimes();
    auto const tripServices = tt.tripServices();
    for (std::uint32_t r = 0; r < routes; ++r) {
        auto const& route = tt.route(RouteIdx(r));
        auto const first = static_cast<std::uint32_t>(dayTrips_.size());
        for (int d = 0; d < 2; ++d) {
            dayBegin_[r * 2 + static_cast<std::uint32_t>(d)] = static_cast<std::uint32_t>(dayTrips_.size());
            if (!services[d])
                continue;
            for (std::uint32_t t = 0; t < route.tripCount; ++t) {
                auto const sv = tripServices[route.firstTrip.value() + t].value();
                if (services[d][sv / 64] >> (sv % 64) & 1u)
                    dayTrips_.push_back(t);
            }
        }
        auto const count = dayTrips_.size() - first;
        auto const secondDay = dayBegin_[r * 2 + 1] - first;
        auto const base = dayDeps_.size();
        dayDepBegin_[r] = static_cast<std::uint32_t>(base);
        dayDeps_.resize(base + count * route.stopCount);
        for (std::size_t j = 0; j < count; ++j) {
            auto const* times = allTimes.data() + route.firstStopTime
                + static_cast<std::size_t>(dayTrips_[first + j]) * route.stopCount;
            Seconds const offset = j < secondDay ? 0 : secondsPerDay;
            for (std::uint32_t pos = 0; pos < route.stopCount; ++pos)
                dayDeps_[base + pos * count + j] = times[pos].departure + offset;
        }
    }
    dayBegin_[routes * 2] = static_cast<std::uint32_t>(dayTrips_.size());
    dayDepBegin_[routes] = static_cast<std::uint32_t>(dayDeps_.size());
}

void SearchMemory::markDestination(Timetable const& tt, Query const& q)
{
    auto const n = tt.stopCount();
    if (egress_.size() != n) {
        egress_.assign(n, unreachable);
        isTarget_.assign(n, 0);
    }
    egressStops_.clear();
    if (!q.destination.stops.empty()) {
        for (auto s : q.destination.stops)
            if (s.value() < n) {
                isTarget_[s.value()] = 1;
                egressStops_.push_back(s);
            }
    } else if (q.destination.position) {
        for (auto const& [s, meters] : tt.stopsNear(*q.destination.position, q.maxAccessMeters / walkDetourFactor)) {
            egress_[s.value()] = walkSeconds(meters);
            egressStops_.push_back(s);
        }
    }
}

void SearchMemory::clearDestination()
{
    for (auto s : egressStops_) {
        egress_[s.value()] = unreachable;
        isTarget_[s.value()] = 0;
    }
    egressStops_.clear();
}

class Raptor {
public:
    Raptor(Timetable const& tt, Query const& q, SearchMemory& m) : tt_(tt), q_(q), m_(m), n_(tt.stopCount()) {}

    SearchResult run();

private:
    void prepare();
    void setAccessAndEgress();
    void scanRoutes(int k);
    void scanRoute(int k, RouteIdx r, std::uint32_t start, std::uint32_t end, std::uint32_t lo, std::uint32_t hi);
    void walkFootpaths(int k);
    [[nodiscard]] Seconds bound() const { return targetBound_; }
    void improveTarget(StopIdx s, Seconds t);
    std::vector<RawLeg> reconstruct(int k, Seconds arrival);
    [[nodiscard]] std::size_t at(int k, StopIdx s) const { return static_cast<std::size_t>(k) * n_ + s.value(); }
    void addRow(int k);
    // The arrival at s from which round k boards, or unreachable. Only a stop that round k - 1
    // improved can offer a trip that is new: from any other stop an earlier round already rode the
    // earliest trip from the same arrival, and no arrival of it beat the labels of that round.
    [[nodiscard]] Seconds ready(int k, StopIdx s) const
    {
        auto const& l = m_.labels_[s.value()];
        auto const last = static_cast<std::uint32_t>(k - 1);
        if ((l.round & roundBits) == last)
            return l.best;
        if (l.round == (static_cast<std::uint32_t>(k) | improvedInRoundBefore))
            return l.before;
        return unreachable;
    }
    void improveAny(int k, StopIdx s, Seconds t, std::uint32_t parent);
    void setTransit(int k, StopIdx s, Seconds t, SearchMemory::Boarding b);
    void mark(StopIdx s)
    {
        if (!m_.marked_[s.value()]) {
            m_.marked_[s.value()] = 1;
            m_.markedList_.push_back(s);
        }
    }

    Timetable const& tt_;
    Query const& q_;
    SearchMemory& m_;
    std::size_t n_;
    int rounds_ = 0; // the last round run
    Seconds targetBound_ = unreachable;
    bool destinationIsPosition_ = false;
};

void Raptor::prepare()
{
    if (m_.stopCount_ != n_ || m_.routeCount_ != tt_.routeCount()) {
        m_.stopCount_ = n_;
        m_.routeCount_ = tt_.routeCount();
        m_.labels_.assign(n_, {});
        m_.reached_.clear();
        m_.arrAny_.assign(n_, unreachable);
        m_.arrTransit_.assign(n_, unreachable);
        m_.parentAny_.assign(n_, fromOrigin);
        m_.parentTransit_.assign(n_, {});
        m_.written_.clear();
        m_.marked_.assign(n_, 0);
        m_.walkMarked_.assign(n_, 0);
        m_.routeStart_.assign(tt_.routeCount(), noPosition);
        m_.routeEnd_.assign(tt_.routeCount(), 0);
    } else {
        // Only what the last query touched: most queries reach a small part of a large network.
        for (auto s : m_.reached_)
            m_.labels_[s.value()] = {};
        m_.reached_.clear();
        for (auto c : m_.written_)
            m_.arrAny_[c] = m_.arrTransit_[c] = unreachable;
        m_.written_.clear();
    }
    m_.markedList_.clear();
    m_.walkList_.clear();
    m_.routeList_.clear();
    m_.targetByRound_.clear();
    m_.targetStopByRound_.clear();
}

// Rows are added when a query first needs that many rounds, so memory follows the longest journey
// asked for, not a cap on the rides.
void Raptor::addRow(int k)
{
    auto const cells = at(k + 1, StopIdx(0));
    if (m_.arrAny_.size() < cells) {
        m_.arrAny_.resize(cells, unreachable);
        m_.arrTransit_.resize(cells, unreachable);
        m_.parentAny_.resize(cells, fromOrigin);
        m_.parentTransit_.resize(cells);
    }
    m_.targetByRound_.push_back(unreachable);
    m_.targetStopByRound_.emplace_back();
}

void Raptor::improveAny(int k, StopIdx s, Seconds t, std::uint32_t parent)
{
    auto& l = m_.labels_[s.value()];
    if (l.best == unreachable)
        m_.reached_.push_back(s);
    auto const last = l.round & roundBits;
    if (last != static_cast<std::uint32_t>(k)) {
        l.before = l.best;
        l.round
            = static_cast<std::uint32_t>(k) | (last + 1 == static_cast<std::uint32_t>(k) ? improvedInRoundBefore : 0);
    }
    l.best = t;
    auto const c = at(k, s);
    if (m_.arrAny_[c] == unreachable && m_.arrTransit_[c] == unreachable)
        m_.written_.push_back(c);
    m_.arrAny_[c] = t;
    m_.parentAny_[c] = parent;
    mark(s);
}

// A transit arrival at s; the caller checked that it improves on the best one.
void Raptor::setTransit(int k, StopIdx s, Seconds t, SearchMemory::Boarding b)
{
    m_.labels_[s.value()].bestTransit = t;
    auto const c = at(k, s);
    if (m_.arrAny_[c] == unreachable && m_.arrTransit_[c] == unreachable)
        m_.written_.push_back(c);
    m_.arrTransit_[c] = t;
    m_.parentTransit_[c] = b;
}

void Raptor::setAccessAndEgress()
{
    auto& access = m_.access_;
    access.clear();
    if (!q_.origin.stops.empty()) {
        for (auto s : q_.origin.stops)
            if (s.value() < n_)
                access.emplace_back(s, 0);
    } else if (q_.origin.position) {
        for (auto const& [s, meters] : tt_.stopsNear(*q_.origin.position, q_.maxAccessMeters / walkDetourFactor))
            access.emplace_back(s, walkSeconds(meters));
    }
    destinationIsPosition_ = q_.destination.stops.empty();
    m_.markDestination(tt_, q_);
}

// Records an arrival at the destination (through the stop s) in the current round.
void Raptor::improveTarget(StopIdx s, Seconds t)
{
    Seconds total = unreachable;
    if (!destinationIsPosition_) {
        if (m_.isTarget_[s.value()])
            total = t;
    } else if (m_.egress_[s.value()] != unreachable) {
        total = t + m_.egress_[s.value()];
    }
    if (total < targetBound_)
        targetBound_ = total;
}

void Raptor::scanRoutes(int k)
{
    // Collect the routes through the stops marked in the last round, from their earliest marked stop.
    for (auto s : m_.markedList_) {
        m_.marked_[s.value()] = 0;
        for (auto const& rs : tt_.stopRoutes(s)) {
            auto& start = m_.routeStart_[rs.route.value()];
            auto& end = m_.routeEnd_[rs.route.value()];
            if (start == noPosition) {
                m_.routeList_.push_back(rs.route);
                end = rs.position;
            }
            start = std::min(start, rs.position);
            end = std::max(end, rs.position);
        }
    }
    m_.markedList_.clear();
    for (auto r : m_.routeList_) {
        auto const start = m_.routeStart_[r.value()];
        auto const end = m_.routeEnd_[r.value()];
        m_.routeStart_[r.value()] = noPosition;
        auto const first = m_.dayBegin_[r.value() * 2];
        auto const secondDay = m_.dayBegin_[r.value() * 2 + 1] - first;
        auto const count = m_.dayBegin_[r.value() * 2 + 2] - first;
        // A trip of the day after may pass one of the date on a route that runs past a day long.
        if (tt_.route(r).withinOneDay) {
            scanRoute(k, r, start, end, 0, count);
        } else {
            scanRoute(k, r, start, end, 0, secondDay);
            scanRoute(k, r, start, end, secondDay, count);
        }
    }
    m_.routeList_.clear();
}

// Scans a route from its first marked stop (start) with its entries [lo, hi): the trips of the
// query's service date and of the day after, together when their departures are in order, else
// apart. Past its last marked stop (end) only the trip held can improve arrivals, until it arrives
// too late for the destination.
void Raptor::scanRoute(int k, RouteIdx r, std::uint32_t start, std::uint32_t end, std::uint32_t lo, std::uint32_t hi)
{
    auto const& route = tt_.route(r);
    auto const stops = tt_.routeStops(r);
    StopTimes const* times = tt_.allStopTimes().data() + route.firstStopTime;
    // A route's trips share where one may board and alight (the routes were split so).
    std::uint8_t const* flags = tt_.allStopTimeFlags().data() + route.firstStopTime;
    std::uint32_t const n = route.stopCount;
    std::uint32_t const first = m_.dayBegin_[r.value() * 2];
    std::uint32_t const secondDay = m_.dayBegin_[r.value() * 2 + 1] - first;
    std::uint32_t const count = m_.dayBegin_[r.value() * 2 + 2] - first;
    Seconds const* deps = m_.dayDeps_.data() + m_.dayDepBegin_[r.value()];
    bool held = false;
    std::uint32_t heldEntry = 0;
    std::size_t heldTimes = 0;  // the held trip's first stop time, relative to times
    std::uint32_t heldTrip = 0; // index within the route
    Seconds offset = 0;
    std::uint32_t boardPos = 0;

    for (std::uint32_t pos = start; pos < n; ++pos) {
        StopIdx const s = stops[pos];
        if (held) {
            Seconds const arr = times[heldTimes + pos].arrival + offset;
            if (arr >= bound()) {
                if (pos > end)
                    break; // a trip's arrivals never go backwards
            } else if (!(flags[pos] & noDropOff) && arr < m_.labels_[s.value()].bestTransit) {
                setTransit(k, s, arr,
                    {TripIdx(route.firstTrip.value() + heldTrip), boardPos, static_cast<std::uint8_t>(offset != 0)});
                // Footpaths start only from an arrival that is the best at its stop so far, even when an
                // earlier arrival there came on foot, as in a connection scan; walks are never chained.
                if (arr < m_.labels_[s.value()].best) {
                    if (!m_.walkMarked_[s.value()]) {
                        m_.walkMarked_[s.value()] = 1;
                        m_.walkList_.push_back(s);
                    }
                    improveAny(k, s, arr, byVehicle);
                }
                improveTarget(s, arr);
            }
        } else if (pos > end) {
            break;
        }
        // Could an earlier trip be caught here, having arrived in the previous round?
        if (flags[pos] & noPickup)
            continue;
        Seconds const readyAt = ready(k, s);
        if (readyAt >= bound())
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
        if (row[j] < bound()) {
            held = true;
            heldEntry = j;
            heldTrip = m_.dayTrips_[first + j];
            heldTimes = static_cast<std::size_t>(heldTrip) * n;
            offset = j < secondDay ? 0 : secondsPerDay;
            boardPos = pos;
        }
    }
}

void Raptor::walkFootpaths(int k)
{
    for (auto s : m_.walkList_) {
        m_.walkMarked_[s.value()] = 0;
        Seconds const t0 = m_.labels_[s.value()].bestTransit;
        for (auto const& f : tt_.footpaths(s)) {
            Seconds const t = t0 + f.duration;
            auto const v = f.to;
            if (t < m_.labels_[v.value()].best && t < bound()) {
                improveAny(k, v, t, s.value());
                if (!destinationIsPosition_)
                    improveTarget(v, t);
            }
        }
    }
    m_.walkList_.clear();
}

std::vector<RawLeg> Raptor::reconstruct(int k, Seconds arrival)
{
    std::vector<RawLeg> legs;
    StopIdx const target = m_.targetStopByRound_[static_cast<std::size_t>(k)];
    // The walk from the last stop to the destination position.
    if (destinationIsPosition_) {
        RawLeg w;
        w.fromStop = target;
        w.toPos = q_.destination.position;
        w.arrival = arrival;
        w.departure = arrival - m_.egress_[target.value()];
        legs.push_back(w);
    }
    StopIdx s = target;
    bool wantTransit = destinationIsPosition_ && k > 0; // round 0: the egress walk starts at the origin stop
    while (true) {
        if (wantTransit) {
            // A transit arrival: find the round that set it.
            while (k > 1 && m_.arrTransit_[at(k, s)] == unreachable)
                --k;
            auto const b = m_.parentTransit_[at(k, s)];
            RawLeg leg;
            leg.transit = true;
            leg.trip = b.trip;
            leg.boardPos = b.boardPos;
            auto const& route = tt_.route(tt_.trip(b.trip).route);
            auto const stops = tt_.routeStops(tt_.trip(b.trip).route);
            // The alighting position: the first visit of s after boarding.
            std::uint32_t pos = b.boardPos + 1;
            while (pos < route.stopCount && stops[pos] != s)
                ++pos;
            leg.alightPos = pos;
            leg.dayOffset = b.day * secondsPerDay;
            auto const times = tt_.tripTimes(b.trip);
            leg.fromStop = stops[b.boardPos];
            leg.toStop = s;
            leg.departure = times[b.boardPos].departure + leg.dayOffset;
            leg.arrival = times[pos].arrival + leg.dayOffset;
            legs.push_back(leg);
            s = leg.fromStop;
            --k;
            wantTransit = false;
            continue;
        }
        while (k > 0 && m_.arrAny_[at(k, s)] == unreachable)
            --k;
        Seconds const t = m_.arrAny_[at(k, s)];
        auto const p = m_.parentAny_[at(k, s)];
        if (p == fromOrigin) {
            if (q_.origin.stops.empty() && q_.origin.position) {
                RawLeg w;
                w.fromPos = q_.origin.position;
                w.toStop = s;
                w.arrival = t;
                w.departure = q_.departure;
                legs.push_back(w);
            }
            break;
        }
        if (p == byVehicle) {
            wantTransit = true;
            continue;
        }
        StopIdx const from(p);
        RawLeg w;
        w.fromStop = from;
        w.toStop = s;
        w.arrival = t;
        w.departure = m_.arrTransit_[at(k, from)];
        legs.push_back(w);
        s = from;
        wantTransit = k > 0; // in round 0 the walk started at the origin stop
    }
    std::reverse(legs.begin(), legs.end());
    return legs;
}

SearchResult Raptor::run()
{
    SearchResult result;
    if (!departureInRange(q_))
        return result;
    prepare();
    m_.prepareDays(tt_, q_.date);
    m_.egressStops_.clear();
    setAccessAndEgress();

    // Round 0: the walks (or the 0 s step) to the first stops.
    addRow(0);
    for (auto const& [s, walk] : m_.access_) {
        Seconds const t = q_.departure + walk;
        if (t < m_.labels_[s.value()].best)
            improveAny(0, s, t, fromOrigin);
    }
    // From a stop as the origin one may first walk a footpath; from a position the walk to the
    // stops is already that walk.
    if (!q_.origin.stops.empty()) {
        for (auto const& [s, walk] : m_.access_) {
            (void)walk;
            setTransit(0, s, m_.labels_[s.value()].best, {});
            if (!m_.walkMarked_[s.value()]) {
                m_.walkMarked_[s.value()] = 1;
                m_.walkList_.push_back(s);
            }
        }
    }
    for (auto const& [s, walk] : m_.access_) {
        (void)walk;
        Seconds const t = m_.labels_[s.value()].best;
        if (destinationIsPosition_) {
            // A stop as the origin may walk straight to the destination; a position does that below.
            if (!q_.origin.stops.empty())
                improveTarget(s, t);
        } else {
            improveTarget(s, t);
        }
    }
    // After round k the labels hold the best arrivals with at most k vehicles.
    auto recordRound = [&](int k) {
        Seconds best = unreachable;
        StopIdx bestStop;
        for (auto s : m_.egressStops_) {
            auto const& l = m_.labels_[s.value()];
            Seconds t = unreachable;
            if (!destinationIsPosition_)
                t = l.best;
            else if (l.bestTransit != unreachable)
                t = l.bestTransit + m_.egress_[s.value()];
            if (t < best)
                best = t, bestStop = s;
        }
        m_.targetByRound_[static_cast<std::size_t>(k)] = best;
        m_.targetStopByRound_[static_cast<std::size_t>(k)] = bestStop;
    };
    walkFootpaths(0);
    recordRound(0);

    // Without a cap the rounds end by themselves: a round marks only stops that it improved.
    int const lastRound = q_.maxTransfers ? std::max(*q_.maxTransfers, 0) + 1 : std::numeric_limits<int>::max();
    for (int k = 1; k <= lastRound && !m_.markedList_.empty(); ++k) {
        addRow(k);
        rounds_ = k;
        scanRoutes(k);
        walkFootpaths(k);
        recordRound(k);
    }
    for (auto s : m_.markedList_)
        m_.marked_[s.value()] = 0;
    m_.markedList_.clear();

    // The Pareto set: each round that arrives strictly earlier than all rounds with fewer vehicles.
    std::vector<std::pair<int, Seconds>> options;
    Seconds last = unreachable;
    for (int k = 0; k <= rounds_; ++k) {
        Seconds const t = m_.targetByRound_[static_cast<std::size_t>(k)];
        if (t < last) {
            options.emplace_back(k, t);
            last = t;
        }
    }

    std::optional<Journey> pureWalk = walkAlone(tt_, q_);

    for (auto it = options.rbegin(); it != options.rend(); ++it) {
        if (pureWalk && it->second >= pureWalk->arrival)
            continue;
        result.journeys.push_back(
            assembleJourney(tt_, reconstruct(it->first, it->second), q_.departure, q_.withGeometry));
    }
    // Offered only when it beats every vehicle, or when no vehicle gets there at all.
    if (pureWalk && result.journeys.empty())
        result.journeys.push_back(std::move(*pureWalk));
    std::sort(result.journeys.begin(), result.journeys.end(), [](Journey const& a, Journey const& b) {
        return a.arrival != b.arrival ? a.arrival < b.arrival : a.transfers < b.transfers;
    });

    m_.clearDestination();
    return result;
}

std::optional<Journey> walkAlone(Timetable const& tt, Query const& q)
{
    if (!q.origin.stops.empty() || !q.destination.stops.empty() || !q.origin.position || !q.destination.position)
        return std::nullopt;
    auto const walk = River::danube().walkMeters(
        *q.origin.position, *q.destination.position, q.maxPureWalkMeters / walkDetourFactor);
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

SearchResult search(Timetable const& tt, Query const& q, SearchMemory& memory)
{
    if (q.earliestArrivalOnly)
        return connectionScan(tt, q, memory);
    return Raptor(tt, q, memory).run();
}

} // namespace trelvanto::transit
