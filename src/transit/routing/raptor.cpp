// Round-based earliest-arrival search (RAPTOR): round k finds the best arrivals with k vehicles.
#include "transit/routing/raptor.h"

#include "transit/routing/round_legs.h"
#include "transit/routing/route_scan.h"

#include <algorithm>
#include <limits>

namespace trelvanto::transit {

class Raptor {
public:
    Raptor(Timetable const& tt, Query const& q, SharedMemory& shared, RaptorState& m)
        : tt_(tt), q_(q), days_(shared.days), dest_(shared.destination), m_(m), n_(tt.stopCount())
    {
    }

    std::vector<Journey> run();

private:
    void prepare();
    void setAccessAndEgress();
    void scanRoutes(int k);
    void walkFootpaths(int k);
    void boundOnceReached(Seconds arrival);
    [[nodiscard]] Seconds bound() const { return targetBound_; }
    void improveTarget(StopIdx s, Seconds t);
    [[nodiscard]] RoundRows rows() const
    {
        return {m_.arrAny.data(), m_.arrTransit.data(), m_.parentAny.data(), m_.parentTransit.data(), n_, false};
    }
    [[nodiscard]] std::size_t at(int k, StopIdx s) const { return static_cast<std::size_t>(k) * n_ + s.value(); }
    void addRow(int k);
    void improveAny(int k, StopIdx s, Seconds t, std::uint32_t parent);
    void setTransit(int k, StopIdx s, Seconds t, Boarding b);
    void mark(StopIdx s)
    {
        if (!m_.marked[s.value()]) {
            m_.marked[s.value()] = 1;
            m_.markedList.push_back(s);
        }
    }

    // What the route scan of round k reads and writes. The labels and the row of round k - 1 are read
    // through pointers of the round's own: the scan's stores cannot move them, so they stay in
    // registers.
    struct Round {
        Raptor& search;
        RaptorState::Label const* labels;
        Seconds const* anyBelow;
        Seconds const* lowerBound; // of the time left to the destination
        int k;
        [[nodiscard]] Seconds bound() const { return search.bound(); }
        // The arrival at s from which round k boards, or unreachable: the one round k - 1 left in
        // its row. Only a stop that round k - 1 improved can offer a trip that is new: from any
        // other stop an earlier round already rode the earliest trip from the same arrival, and no
        // arrival of it beat the labels of that round.
        [[nodiscard]] Seconds ready(StopIdx s) const { return anyBelow[s.value()]; }
        [[nodiscard]] Seconds bestTransit(StopIdx s) const { return labels[s.value()].bestTransit; }
        [[nodiscard]] bool mayImprove(StopIdx s, Seconds t, Seconds bound) const
        {
            return Destination::mayImprove(lowerBound, s, t, bound);
        }
        [[gnu::always_inline]] void arrive(StopIdx s, Seconds t, Boarding b) { search.arrive(k, s, t, b); }
    };
    void arrive(int k, StopIdx s, Seconds t, Boarding b);

    Timetable const& tt_;
    Query const& q_;
    DayView& days_;
    Destination& dest_;
    RaptorState& m_;
    std::size_t n_;
    Seconds targetBound_ = unreachable;
    Seconds const* lowerBound_ = nullptr;
    bool destinationIsPosition_ = false;
};

void Raptor::prepare()
{
    if (m_.stopCount != n_ || m_.routeCount != tt_.routeCount()) {
        m_.stopCount = n_;
        m_.routeCount = tt_.routeCount();
        m_.labels.assign(n_, {});
        m_.reached.clear();
        m_.arrAny.assign(n_, unreachable);
        m_.arrTransit.assign(n_, unreachable);
        m_.parentAny.assign(n_, fromOrigin);
        m_.parentTransit.assign(n_, {});
        m_.written.clear();
        m_.marked.assign(n_, 0);
        m_.walkMarked.assign(n_, 0);
        m_.routes.reset(tt_.routeCount());
    } else {
        // Only what the last query touched: most queries reach a small part of a large network.
        for (auto s : m_.reached)
            m_.labels[s.value()] = {};
        m_.reached.clear();
        for (auto c : m_.written)
            m_.arrAny[c] = m_.arrTransit[c] = unreachable;
        m_.written.clear();
    }
    m_.markedList.clear();
    m_.walkList.clear();
    m_.targetByRound.clear();
    m_.targetStopByRound.clear();
}

// Rows are added when a query first needs that many rounds, so memory follows the longest journey
// asked for, not a cap on the rides.
void Raptor::addRow(int k)
{
    auto const cells = at(k + 1, StopIdx(0));
    if (m_.arrAny.size() < cells) {
        m_.arrAny.resize(cells, unreachable);
        m_.arrTransit.resize(cells, unreachable);
        m_.parentAny.resize(cells, fromOrigin);
        m_.parentTransit.resize(cells);
    }
    m_.targetByRound.push_back(unreachable);
    m_.targetStopByRound.emplace_back();
}

// The label updates below run inside the route scan's loop, a few thousand times a query: inlined
// there, the loop keeps its state in registers instead of spilling it around each call.
[[gnu::always_inline]] inline void Raptor::improveAny(int k, StopIdx s, Seconds t, std::uint32_t parent)
{
    auto& l = m_.labels[s.value()];
    if (l.best == unreachable)
        m_.reached.push_back(s);
    l.best = t;
    auto const c = at(k, s);
    if (m_.arrAny[c] == unreachable && m_.arrTransit[c] == unreachable)
        m_.written.push_back(c);
    m_.arrAny[c] = t;
    m_.parentAny[c] = parent;
    mark(s);
}

// A transit arrival at s; the caller checked that it improves on the best one.
[[gnu::always_inline]] inline void Raptor::setTransit(int k, StopIdx s, Seconds t, Boarding b)
{
    m_.labels[s.value()].bestTransit = t;
    auto const c = at(k, s);
    if (m_.arrAny[c] == unreachable && m_.arrTransit[c] == unreachable)
        m_.written.push_back(c);
    m_.arrTransit[c] = t;
    m_.parentTransit[c] = b;
}

void Raptor::setAccessAndEgress()
{
    accessStops(tt_, q_, m_.access);
    dest_.mark(tt_, q_);
    destinationIsPosition_ = dest_.isPosition;
}

// Records an arrival at the destination (through the stop s) in the current round.
[[gnu::always_inline]] inline void Raptor::improveTarget(StopIdx s, Seconds t)
{
    Seconds total = unreachable;
    if (!destinationIsPosition_) {
        if (dest_.isTarget[s.value()])
            total = t;
    } else if (dest_.egress[s.value()] != unreachable) {
        total = t + dest_.egress[s.value()];
    }
    if (total < targetBound_) {
        if (targetBound_ == unreachable)
            boundOnceReached(total);
        targetBound_ = total;
    }
}

// Bounds of the time left from every stop let the rounds drop what cannot arrive before the best
// arrival found so far; until the destination is reached they drop nothing. Then only the stops
// nearer than that arrival need their own: the rest are dropped by any bound that far. On a
// country's network the journeys are long and the rounds reach far beyond the destination; a
// short journey computes the bounds of few stops.
// The bounds are computed in place: the route scan under way reads them through its own pointer.
[[gnu::noinline]] void Raptor::boundOnceReached(Seconds arrival)
{
    days_.prepareTowards(tt_);
    dest_.boundFrom(days_, arrival - q_.departure);
}

void Raptor::scanRoutes(int k)
{
    Round round{*this, m_.labels.data(), m_.arrAny.data() + at(k - 1, StopIdx(0)), lowerBound_, k};
    // The round before may have found a faster way to the destination after marking a stop.
    m_.routes.collect(days_, m_.markedList, m_.marked, [&](StopIdx s) {
        Seconds const t = round.ready(s);
        return t < bound() && round.mayImprove(s, t, bound());
    });
    transit::scanRoutes(tt_, days_, m_.routes, round);
}

// A transit arrival that beats the best one off a vehicle at s.
[[gnu::always_inline]] inline void Raptor::arrive(int k, StopIdx s, Seconds t, Boarding b)
{
    setTransit(k, s, t, b);
    // Riders walk on from the best arrival off a vehicle, even where someone arrived earlier on
    // foot: that one may not walk again (walks are never chained), they may.
    if (!m_.walkMarked[s.value()]) {
        m_.walkMarked[s.value()] = 1;
        m_.walkList.push_back(s);
    }
    if (t < m_.labels[s.value()].best)
        improveAny(k, s, t, byVehicle);
    improveTarget(s, t);
}

void Raptor::walkFootpaths(int k)
{
    auto const* labels = m_.labels.data(); // in a register: the stores of improveAny cannot move it
    for (auto s : m_.walkList) {
        m_.walkMarked[s.value()] = 0;
        Seconds const t0 = labels[s.value()].bestTransit;
        for (auto const& f : tt_.footpaths(s)) {
            Seconds const t = t0 + f.duration;
            if (t >= bound())
                break; // the footpaths after it are longer
            auto const v = f.to;
            if (t < labels[v.value()].best && Destination::mayImprove(lowerBound_, v, t, bound())) {
                improveAny(k, v, t, s.value());
                if (!destinationIsPosition_)
                    improveTarget(v, t);
            }
        }
    }
    m_.walkList.clear();
}

std::vector<Journey> Raptor::run()
{
    std::vector<Journey> journeys;
    if (!departureInRange(q_))
        return journeys;
    prepare();
    days_.prepare(tt_, q_.date, q_.dayStarts, q_.live);
    setAccessAndEgress();
    if (!mayConnect(days_, m_.access, dest_)) {
        dest_.clear();
        if (auto walk = walkAlone(tt_, q_))
            journeys.push_back(std::move(*walk));
        return journeys;
    }

    dest_.lowerBound.assign(n_, 0);
    lowerBound_ = dest_.lowerBound.data();
    // Round 0: the walks (or the 0 s step) to the first stops.
    addRow(0);
    for (auto const& [s, walk] : m_.access) {
        Seconds const t = q_.departure + walk;
        if (t < m_.labels[s.value()].best)
            improveAny(0, s, t, fromOrigin);
    }
    // From a stop as the origin one may first walk a footpath; from a position the walk to the
    // stops is already that walk.
    if (!q_.origin.stops.empty()) {
        for (auto const& [s, walk] : m_.access) {
            (void)walk;
            setTransit(0, s, m_.labels[s.value()].best, {TripIdx(), originStop, 0});
            if (!m_.walkMarked[s.value()]) {
                m_.walkMarked[s.value()] = 1;
                m_.walkList.push_back(s);
            }
        }
    }
    for (auto const& [s, walk] : m_.access) {
        (void)walk;
        Seconds const t = m_.labels[s.value()].best;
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
        for (auto s : dest_.stops) {
            auto const& l = m_.labels[s.value()];
            Seconds t = unreachable;
            if (!destinationIsPosition_)
                t = l.best;
            else if (l.bestTransit != unreachable)
                t = l.bestTransit + dest_.egress[s.value()];
            if (t < best)
                best = t, bestStop = s;
        }
        m_.targetByRound[static_cast<std::size_t>(k)] = best;
        m_.targetStopByRound[static_cast<std::size_t>(k)] = bestStop;
    };
    walkFootpaths(0);
    recordRound(0);

    // Without a cap the rounds end by themselves: a round marks only stops that it improved.
    int const lastRound = q_.maxTransfers ? std::max(*q_.maxTransfers, 0) + 1 : std::numeric_limits<int>::max();
    for (int k = 1; k <= lastRound && !m_.markedList.empty(); ++k) {
        addRow(k);
        scanRoutes(k);
        walkFootpaths(k);
        recordRound(k);
    }
    for (auto s : m_.markedList)
        m_.marked[s.value()] = 0;
    m_.markedList.clear();

    auto const cells = rows();
    journeys = paretoJourneys(tt_, q_, m_.targetByRound, [&](int k, Seconds arrival) {
        return roundLegs(tt_, q_, dest_, cells, k, m_.targetStopByRound[static_cast<std::size_t>(k)], arrival);
    });
    dest_.clear();
    return journeys;
}

std::vector<Journey> raptor(Timetable const& tt, Query const& q, SharedMemory& shared, RaptorState& state)
{
    return Raptor(tt, q, shared, state).run();
}

} // namespace trelvanto::transit
