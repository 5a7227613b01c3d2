// Round-based earliest-arrival search (RAPTOR): round k finds the best arrivals with k vehicles.
#include "transit/search.h"

#include "transit/assemble.h"

#include <algorithm>

namespace trelvanto::transit {

namespace {
// Both marks share parentAny_ with plain stop indexes, which stand for a footpath from that stop,
// so no stop may have an index this high.
constexpr std::uint32_t fromOrigin = 0xFFFF'FFFFu;
constexpr std::uint32_t byVehicle = 0xFFFF'FFFEu;
// Being the largest 32-bit value, it lets std::min in scanRoutes replace it with the first real
// position.
constexpr std::uint32_t noPosition = 0xFFFF'FFFFu;
} // namespace

// Answers one query. The tables in SearchMemory have one layer per number of vehicles and one cell
// per stop. Each layer keeps two arrivals: arrTransit_ by vehicle, from which a walk may start,
// and arrAny_ by vehicle or on foot, from which a vehicle may be boarded. Keeping them apart is
// what prevents two walks in a row. The object holds references to the timetable, query and
// memory, so all three must outlive it.
class Raptor {
public:
    Raptor(Timetable const& tt, Query const& q, SearchMemory& m) : tt_(tt), q_(q), m_(m), n_(tt.stopCount()) {}

    SearchResult run();

private:
    void prepare();
    void setAccessAndEgress();
    void scanRoutes(int k);
    void scanRoute(int k, RouteIdx r, std::uint32_t start, int day, std::uint64_t const* services);
    void walkFootpaths(int k);
    [[nodiscard]] Seconds bound() const { return targetBound_; }
    void improveTarget(StopIdx s, Seconds t, bool byTransit);
    std::vector<RawLeg> reconstruct(int k, Seconds arrival);
    // Layer k starts at k * n_: with 100 stops, stop 7 after two vehicles is cell 207.
    [[nodiscard]] std::size_t at(int k, StopIdx s) const { return static_cast<std::size_t>(k) * n_ + s.value(); }
    // The flag keeps a stop from entering markedList_ twice. The list says whose routes the next
    // round has to scan.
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
    int rounds_ = 0;
    // The earliest arrival at the destination over all rounds so far. An arrival that is not
    // strictly earlier is dropped, as it could not improve the answer with more vehicles.
    Seconds targetBound_ = unreachable;
    std::vector<Seconds> targetByRound_;
    // The stop through which each round's best arrival came, where reconstruct begins.
    std::vector<StopIdx> targetStopByRound_;
    std::vector<std::pair<StopIdx, Seconds>> access_;
    bool destinationIsPosition_ = false;
};

void Raptor::prepare()
{
    // One more vehicle than transfers: a limit of 2 gives 3 rounds and, with round 0, 4 layers.
    // The clamp bounds the memory at 32 layers.
    rounds_ = std::clamp(q_.maxTransfers, 0, 30) + 1;
    auto const cells = static_cast<std::size_t>(rounds_ + 1) * n_;
    // The tables are allocated anew only when their shape changes.
    if (m_.stopCount_ != n_ || m_.routeCount_ != tt_.routeCount() || m_.rounds_ != rounds_) {
        m_.stopCount_ = n_;
        m_.routeCount_ = tt_.routeCount();
        m_.rounds_ = rounds_;
        m_.arrAny_.assign(cells, unreachable);
        m_.arrTransit_.assign(cells, unreachable);
        m_.parentAny_.assign(cells, fromOrigin);
        m_.parentTransit_.assign(cells, {});
        m_.bestAny_.assign(n_, unreachable);
        m_.bestTransit_.assign(n_, unreachable);
        m_.marked_.assign(n_, 0);
        m_.walkMarked_.assign(n_, 0);
        m_.routeStart_.assign(tt_.routeCount(), noPosition);
        m_.egress_.assign(n_, unreachable);
        m_.isTarget_.assign(n_, 0);
    } else {
        // Only the arrivals are reset here. Parents may keep old values, because they are read
        // only for a round that set its arrival and so wrote the parent too. The marks,
        // routeStart_, egress_ and isTarget_ must have been restored by the previous query.
        std::fill(m_.arrAny_.begin(), m_.arrAny_.end(), unreachable);
        std::fill(m_.arrTransit_.begin(), m_.arrTransit_.end(), unreachable);
        std::fill(m_.bestAny_.begin(), m_.bestAny_.end(), unreachable);
        std::fill(m_.bestTransit_.begin(), m_.bestTransit_.end(), unreachable);
    }
    m_.markedList_.clear();
    m_.walkList_.clear();
    m_.routeList_.clear();
    targetByRound_.assign(static_cast<std::size_t>(rounds_ + 1), unreachable);
    targetStopByRound_.assign(static_cast<std::size_t>(rounds_ + 1), StopIdx{});
}

// Named stops take precedence over a position at both ends, and named stops beyond the timetable
// are skipped. Every destination stop touched goes into egressStops_, the list from which run
// later undoes the entries.
void Raptor::setAccessAndEgress()
{
    access_.clear();
    if (!q_.origin.stops.empty()) {
        for (auto s : q_.origin.stops)
            if (s.value() < n_)
                access_.emplace_back(s, 0);
    } else if (q_.origin.position) {
        for (auto const& [s, meters] : tt_.stopsNear(*q_.origin.position, q_.maxAccessMeters / walkDetourFactor))
            access_.emplace_back(s, walkSeconds(meters));
    }
    destinationIsPosition_ = q_.destination.stops.empty();
    if (!destinationIsPosition_) {
        for (auto s : q_.destination.stops)
            if (s.value() < n_) {
                m_.isTarget_[s.value()] = 1;
                m_.egressStops_.push_back(s);
            }
    } else if (q_.destination.position) {
        for (auto const& [s, meters] : tt_.stopsNear(*q_.destination.position, q_.maxAccessMeters / walkDetourFactor)) {
            m_.egress_[s.value()] = walkSeconds(meters);
            m_.egressStops_.push_back(s);
        }
    }
}

// Records an arrival at the destination (through the stop s) in the current round.
void Raptor::improveTarget(StopIdx s, Seconds t, bool byTransit)
{
    (void)byTransit;
    // Stays unreachable for a stop that is no way to the destination, so the bound is left alone.
    // With a position as the destination, an arrival at 1000 and a walk of 90 s give 1090.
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
        // Flags and list are cleared before any route is scanned, because scanRoute marks stops
        // for the next round through the same list.
        m_.marked_[s.value()] = 0;
        for (auto const& rs : tt_.stopRoutes(s)) {
            auto& start = m_.routeStart_[rs.route.value()];
            if (start == noPosition)
                m_.routeList_.push_back(rs.route);
            // A route met through positions 5 and 2 is scanned once, from 2, since a vehicle
            // boarded at 2 may also improve the stops before 5.
            start = std::min(start, rs.position);
        }
    }
    m_.markedList_.clear();
    std::uint64_t const* services[2] = {tt_.activeServices(q_.date), tt_.activeServices(q_.date + 1)};
    for (auto r : m_.routeList_) {
        auto const start = m_.routeStart_[r.value()];
        // Put back at once, so that the next round finds each entry unset.
        m_.routeStart_[r.value()] = noPosition;
        // The two days are scanned apart, each with its own trip in hand, as the order of
        // departures holds within one day's trips.
        for (int day = 0; day < 2; ++day)
            if (services[day])
                scanRoute(k, r, start, day, services[day]);
    }
    m_.routeList_.clear();
}

// Rides along the route with the earliest trip caught so far. At each position it first uses that
// trip's arrival and only then looks for an earlier one to board, so a trip is never credited with
// an arrival where it was just boarded. The services must not be null, which scanRoutes checks.
void Raptor::scanRoute(int k, RouteIdx r, std::uint32_t start, int day, std::uint64_t const* services)
{
    auto const& route = tt_.route(r);
    auto const stops = tt_.routeStops(r);
    auto const times = tt_.allStopTimes().subspan(route.firstStopTime, static_cast<std::size_t>(route.tripCount) * route.stopCount);
    auto const flags = tt_.allStopTimeFlags().subspan(route.firstStopTime, times.size());
    auto const tripServices = tt_.tripServices();
    Seconds const offset = day * secondsPerDay;
    std::uint32_t const n = route.stopCount;
    std::uint32_t trip = noPosition; // index within the route
    std::uint32_t boardPos = 0;
    auto const runs = [&](std::uint32_t t) {
        auto const s = tripServices[route.firstTrip.value() + t].value();
        return (services[s / 64] >> (s % 64)) & 1u;
    };

    for (std::uint32_t pos = start; pos < n; ++pos) {
        StopIdx const s = stops[pos];
        if (trip != noPosition) {
            std::size_t const i = static_cast<std::size_t>(trip) * n + pos;
            Seconds const arr = times[i].arrival + offset;
            if (!(flags[i] & noDropOff) && arr < m_.bestTransit_[s.value()] && arr < bound()) {
                // Recorded even when someone on foot was here earlier, since the walk to a
                // destination position may start only from a vehicle. With a footpath arrival at
                // 1000, a vehicle at 1030 and a walk of 120 s, the destination is reached at 1150.
                m_.bestTransit_[s.value()] = arr;
                m_.arrTransit_[at(k, s)] = arr;
                m_.parentTransit_[at(k, s)] = {TripIdx(route.firstTrip.value() + trip), boardPos, static_cast<std::uint8_t>(day)};
                // Footpaths start only from an arrival that is the best at its stop so far, even when an
                // earlier arrival there came on foot, as in a connection scan; walks are never chained.
                if (arr < m_.bestAny_[s.value()]) {
                    if (!m_.walkMarked_[s.value()]) {
                        m_.walkMarked_[s.value()] = 1;
                        m_.walkList_.push_back(s);
                    }
                    m_.bestAny_[s.value()] = arr;
                    m_.arrAny_[at(k, s)] = arr;
                    m_.parentAny_[at(k, s)] = byVehicle;
                    mark(s);
                }
                improveTarget(s, arr, true);
            }
        }
        // Could an earlier trip be caught here, having arrived in the previous round?
        Seconds const ready = m_.arrAny_[at(k - 1, s)];
        if (ready == unreachable)
            continue;
        // The trip in hand has left this position before the traveller is ready, so trips ahead of
        // it cannot be caught either.
        if (trip != noPosition && ready > times[static_cast<std::size_t>(trip) * n + pos].departure + offset)
            continue;
        // Departures at a position grow with the trip index: the routes were split where trips overtake.
        std::uint32_t lo = 0, hi = trip == noPosition ? route.tripCount : trip;
        // Finds the first departure not before ready; one at exactly that time still counts. With
        // departures 600, 720 and 840 and ready at 700, lo ends at 1.
        while (lo < hi) {
            std::uint32_t const mid = (lo + hi) / 2;
            if (times[static_cast<std::size_t>(mid) * n + pos].departure + offset < ready)
                lo = mid + 1;
            else
                hi = mid;
        }
        std::uint32_t const limit = trip == noPosition ? route.tripCount : trip;
        // The search ignores services and pickup flags, so the trips are tried in order from
        // there. Stopping at the trip in hand means it is replaced only by one ahead of it, and
        // boardPos stays where it was otherwise.
        for (std::uint32_t t = lo; t < limit; ++t) {
            if (runs(t) && !(flags[static_cast<std::size_t>(t) * n + pos] & noPickup)) {
                trip = t;
                boardPos = pos;
                break;
            }
        }
    }
}

// Must follow the scan of round k, so that each walk starts from the final vehicle arrival of the
// round. It reads arrTransit_ but writes only arrAny_, hence a stop reached on foot starts no
// further footpath.
void Raptor::walkFootpaths(int k)
{
    for (auto s : m_.walkList_) {
        m_.walkMarked_[s.value()] = 0;
        Seconds const t0 = m_.arrTransit_[at(k, s)];
        if (t0 == unreachable)
            continue;
        for (auto const& f : tt_.footpaths(s)) {
            Seconds const t = t0 + f.duration;
            auto const v = f.to;
            if (t < m_.bestAny_[v.value()] && t < bound()) {
                m_.bestAny_[v.value()] = t;
                m_.arrAny_[at(k, v)] = t;
                m_.parentAny_[at(k, v)] = s.value();
                mark(v);
                // With a position as the destination, a footpath followed by the final walk would
                // be two walks in a row, so the bound is not touched.
                if (!destinationIsPosition_)
                    improveTarget(v, t, false);
            }
        }
    }
    m_.walkList_.clear();
}

// Follows the parents from the destination back to the origin and reverses the legs at the end.
// The pair of k and s names the current cell, and wantTransit says which of the two tables it is
// read from. It may be called only for a round whose target was reached.
std::vector<RawLeg> Raptor::reconstruct(int k, Seconds arrival)
{
    std::vector<RawLeg> legs;
    StopIdx const target = targetStopByRound_[static_cast<std::size_t>(k)];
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
            Seconds const t = m_.arrTransit_[at(k, s)];
            // Layers are copied forward, so the same arrival repeats in later ones, but its parent
            // was written only where it first appeared. An arrival set in round 2 and asked for in
            // round 4 leads back to 2. Round 1 is the first with vehicles.
            while (k > 1 && m_.arrTransit_[at(k - 1, s)] == t)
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
            // The trip was boarded from an arrival of the round before, which may have come on
            // foot or by vehicle.
            --k;
            wantTransit = false;
            continue;
        }
        Seconds const t = m_.arrAny_[at(k, s)];
        while (k > 0 && m_.arrAny_[at(k - 1, s)] == t)
            --k;
        auto const p = m_.parentAny_[at(k, s)];
        if (p == fromOrigin) {
            // Only an origin position needs a walking leg; from a named stop the journey begins at
            // the stop itself.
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
            // Adds no leg: the same arrival is read again from the vehicle table, where the
            // boarding is kept.
            wantTransit = true;
            continue;
        }
        StopIdx const from(p);
        RawLeg w;
        w.fromStop = from;
        w.toStop = s;
        w.arrival = t;
        // The footpath was measured from the vehicle arrival at its first stop, not from an
        // earlier arrival there on foot.
        w.departure = m_.arrTransit_[at(k, from)];
        legs.push_back(w);
        s = from;
        wantTransit = k > 0; // in round 0 the walk started at the origin stop
    }
    std::reverse(legs.begin(), legs.end());
    return legs;
}

// Sets up the tables, fills round 0, runs the rounds, turns the rounds worth offering into
// journeys and restores the shared memory. The restoring at the end is what lets the next prepare
// skip the marks.
SearchResult Raptor::run()
{
    SearchResult result;
    prepare();
    m_.egressStops_.clear();
    setAccessAndEgress();

    // Round 0: the walks (or the 0 s step) to the first stops.
    for (auto const& [s, walk] : access_) {
        Seconds const t = q_.departure + walk;
        // A stop listed twice among the access stops keeps its shortest walk.
        if (t < m_.arrAny_[at(0, s)]) {
            m_.arrAny_[at(0, s)] = t;
            m_.bestAny_[s.value()] = t;
            m_.parentAny_[at(0, s)] = fromOrigin;
            mark(s);
        }
    }
    // From a stop as the origin one may first walk a footpath; from a position the walk to the
    // stops is already that walk.
    if (!q_.origin.stops.empty()) {
        for (auto const& [s, walk] : access_) {
            (void)walk;
            // Counts the origin stops as reached by vehicle in round 0, because walkFootpaths and
            // the final walk start only from such arrivals.
            m_.arrTransit_[at(0, s)] = m_.bestTransit_[s.value()] = m_.arrAny_[at(0, s)];
            if (!m_.walkMarked_[s.value()]) {
                m_.walkMarked_[s.value()] = 1;
                m_.walkList_.push_back(s);
            }
        }
    }
    for (auto const& [s, walk] : access_) {
        (void)walk;
        Seconds const t = m_.arrAny_[at(0, s)];
        if (destinationIsPosition_) {
            // A stop as the origin may walk straight to the destination; a position does that below.
            if (!q_.origin.stops.empty())
                improveTarget(s, t, false);
        } else {
            improveTarget(s, t, false);
        }
    }
    // Takes the best arrival over the destination's stops in layer k. On equal times the stop
    // listed first wins. When nothing is reached the time stays unreachable, and the round is
    // never offered.
    auto recordRound = [&](int k) {
        Seconds best = unreachable;
        StopIdx bestStop;
        for (auto s : m_.egressStops_) {
            Seconds t = unreachable;
            if (!destinationIsPosition_)
                t = m_.arrAny_[at(k, s)];
            else if (m_.arrTransit_[at(k, s)] != unreachable)
                t = m_.arrTransit_[at(k, s)] + m_.egress_[s.value()];
            if (t < best)
                best = t, bestStop = s;
        }
        targetByRound_[static_cast<std::size_t>(k)] = best;
        targetStopByRound_[static_cast<std::size_t>(k)] = bestStop;
    };
    walkFootpaths(0);
    recordRound(0);

    // Ends early once a round has marked no stop, as another vehicle could then improve nothing.
    // The rounds not run keep unreachable as their target.
    for (int k = 1; k <= rounds_ && !m_.markedList_.empty(); ++k) {
        // Arrivals with at most k vehicles start as those with at most k - 1.
        std::copy_n(m_.arrAny_.begin() + static_cast<std::ptrdiff_t>(at(k - 1, StopIdx(0))), n_,
                    m_.arrAny_.begin() + static_cast<std::ptrdiff_t>(at(k, StopIdx(0))));
        std::copy_n(m_.arrTransit_.begin() + static_cast<std::ptrdiff_t>(at(k - 1, StopIdx(0))), n_,
                    m_.arrTransit_.begin() + static_cast<std::ptrdiff_t>(at(k, StopIdx(0))));
        scanRoutes(k);
        walkFootpaths(k);
        recordRound(k);
    }
    // Stops are still marked when the rounds run out before the improvements do. A flag left set
    // would keep its stop out of the list in the next query.
    for (auto s : m_.markedList_)
        m_.marked_[s.value()] = 0;
    m_.markedList_.clear();

    // The Pareto set: each round that arrives strictly earlier than all rounds with fewer vehicles.
    std::vector<std::pair<int, Seconds>> options;
    Seconds last = unreachable;
    for (int k = 0; k <= rounds_; ++k) {
        Seconds const t = targetByRound_[static_cast<std::size_t>(k)];
        // Targets of unreachable, 1500, 1500 and 1300 for rounds 0 to 3 give the options (1, 1500)
        // and (3, 1300): the second vehicle gained nothing.
        if (t < last) {
            options.emplace_back(k, t);
            last = t;
        }
    }

    // The walk alone, between two positions.
    std::optional<Journey> pureWalk;
    if (q_.origin.stops.empty() && q_.destination.stops.empty() && q_.origin.position && q_.destination.position) {
        double const meters = distanceMeters(*q_.origin.position, *q_.destination.position);
        if (meters * walkDetourFactor <= q_.maxPureWalkMeters) {
            RawLeg w;
            w.fromPos = q_.origin.position;
            w.toPos = q_.destination.position;
            w.departure = q_.departure;
            w.arrival = q_.departure + walkSeconds(meters);
            pureWalk = assembleJourney(tt_, {w}, q_.departure, q_.withGeometry);
        }
    }

    for (auto it = options.rbegin(); it != options.rend(); ++it) {
        // A vehicle that is no earlier than the walk is left out. With a walk arriving at 1400,
        // the option at 1500 is dropped and the one at 1300 kept, so the walk itself is not
        // listed.
        if (pureWalk && it->second >= pureWalk->arrival)
            continue;
        result.journeys.push_back(assembleJourney(tt_, reconstruct(it->first, it->second), q_.departure, q_.withGeometry));
    }
    // Offered only when it beats every vehicle, or when no vehicle gets there at all.
    if (pureWalk && result.journeys.empty())
        result.journeys.push_back(std::move(*pureWalk));
    std::sort(result.journeys.begin(), result.journeys.end(), [](Journey const& a, Journey const& b) {
        return a.arrival != b.arrival ? a.arrival < b.arrival : a.transfers < b.transfers;
    });

    // Undoes just the entries this query set, which is cheaper than clearing arrays of all stops.
    for (auto s : m_.egressStops_) {
        m_.egress_[s.value()] = unreachable;
        m_.isTarget_[s.value()] = 0;
    }
    m_.egressStops_.clear();
    return result;
}

// The Raptor object lives for one query, while the tables stay in memory for the next. Two
// searches must not use the same memory at the same time.
SearchResult search(Timetable const& tt, Query const& q, SearchMemory& memory)
{
    return Raptor(tt, q, memory).run();
}

} // namespace trelvanto::transit
