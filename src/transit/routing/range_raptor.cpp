// The rounds over a window of departures. A cell of round k holds the best arrival with at most k
// vehicles: a round starts from the cells of the round before (copied where they are better) and
// from what the later departures left in its own row.
#include "transit/routing/range_raptor.h"

#include "transit/routing/round_legs.h"
#include "transit/routing/route_scan.h"

#include <algorithm>
#include <limits>

namespace trelvanto::transit {

class RangeRaptor {
public:
    RangeRaptor(Timetable const& tt, Query const& q, SharedMemory& shared, RangeState& m)
        : tt_(tt), q_(q), days_(shared.days), dest_(shared.destination), m_(m), n_(tt.stopCount())
    {
    }

    std::vector<DepartureAnswer> run(Seconds lastDeparture);

private:
    void prepare();
    void markNearTarget();
    void collectDepartures(Seconds lastDeparture);
    void departuresFrom(StopIdx s, Seconds walk, Seconds lastDeparture);
    void runAt(Seconds departure);
    void reachAtStart(StopIdx s, Seconds t, Seconds before);
    void startAt(Seconds departure);
    [[nodiscard]] bool leavesBetween(RouteAtStop const& rs, Seconds from, Seconds before) const;
    void addRow();
    void startRound(int k);
    void copyBelow(int k);
    void scanRoutes(int k);
    void walkFootpaths(int k);
    [[nodiscard]] Seconds arrivalVia(int k, StopIdx s) const;
    void recordRound(int k);
    void recordRowsAbove(int k);
    std::vector<Journey> answer(Query const& at);
    [[nodiscard]] RoundRows rows() const
    {
        return {m_.any.data(), m_.transit.data(), m_.parentAny.data(), m_.parentTransit.data(), n_, true};
    }

    [[nodiscard]] std::size_t at(int k, StopIdx s) const { return static_cast<std::size_t>(k) * n_ + s.value(); }
    [[nodiscard]] std::size_t at(int k, std::uint32_t s) const { return static_cast<std::size_t>(k) * n_ + s; }
    void touch(int k, StopIdx s);
    void setAny(int k, StopIdx s, Seconds t, std::uint32_t parent);
    void setTransit(int k, StopIdx s, Seconds t, Boarding b);
    void improveTarget(StopIdx s, Seconds t, bool byTransit);
    // Boarding at s is open to round k + 1 (see ready).
    void improved(int k, StopIdx s)
    {
        auto const now = m_.roundSerial[static_cast<std::size_t>(k)];
        if (m_.improved[s.value()] != now) {
            m_.improvedBefore[s.value()] = m_.improved[s.value()];
            m_.improved[s.value()] = now;
        }
    }
    // And round k + 1 scans the routes through s.
    void mark(int k, StopIdx s)
    {
        improved(k, s);
        if (!m_.marked[s.value()]) {
            m_.marked[s.value()] = 1;
            m_.markedList.push_back(s);
        }
    }
    // Whether boarding at s, reached at t in this round, may lead to a better answer. A journey on from
    // there takes one vehicle more at least, so it must beat the best arrival with one more, which the
    // later runs found (this run can only make it earlier); without a vehicle more it is walked on.
    [[nodiscard]] bool boardsOn(StopIdx s, Seconds t) const
    {
        return dest_.mayImprove(s, t, std::min(bound_, nextTarget_));
    }
    void walkMark(StopIdx s)
    {
        if (!m_.walkMarked[s.value()]) {
            m_.walkMarked[s.value()] = 1;
            m_.walkList.push_back(s);
        }
    }

    // What the route scan of round k reads and writes. What it reads goes through pointers of the
    // round's own: the scan's stores cannot move them, so they stay in registers.
    struct Round {
        RangeRaptor& search;
        int k;
        Seconds const* transit;  // row k
        Seconds const* anyBelow; // row k - 1
        Seconds const* lowerBound;
        std::uint32_t const* improved;
        std::uint32_t const* improvedBefore;
        std::uint32_t before, now; // the serials of rounds k - 1 and k
        [[nodiscard]] Seconds bound() const { return search.bound_; }
        // Only a stop this run improved in the round before can offer a trip that is new: from any
        // other, a later departure or an earlier round already rode the earliest trip from there.
        [[nodiscard]] Seconds ready(StopIdx s) const
        {
            auto const last = improved[s.value()];
            return last == before || (last == now && improvedBefore[s.value()] == before) ? anyBelow[s.value()]
                                                                                          : unreachable;
        }
        [[nodiscard]] Seconds bestTransit(StopIdx s) const { return transit[s.value()]; }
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
    RangeState& m_;
    std::size_t n_;
    int rows_ = 0;
    Seconds bound_ = unreachable;
    Seconds nextTarget_ = unreachable; // the best arrival with one vehicle more, from the later runs
    bool firstRun_ = true;
    bool lastRun_ = false;
    std::size_t nextStartRoute_ = 0;
};

void RangeRaptor::prepare()
{
    if (m_.stopCount != n_ || m_.routeCount != tt_.routeCount()) {
        m_.stopCount = n_;
        m_.routeCount = tt_.routeCount();
        m_.any.assign(n_, unreachable);
        m_.transit.assign(n_, unreachable);
        m_.parentAny.assign(n_, fromOrigin);
        m_.parentTransit.assign(n_, {});
        m_.written.clear();
        m_.improved.assign(n_, 0);
        m_.improvedBefore.assign(n_, 0);
        m_.changed.assign(n_, 0);
        m_.serial = 0;
        m_.marked.assign(n_, 0);
        m_.walkMarked.assign(n_, 0);
        m_.nearTarget.assign(n_, 0);
        m_.nearTargetList.clear();
        m_.routes.reset(tt_.routeCount());
    } else {
        for (auto c : m_.written)
            m_.any[c] = m_.transit[c] = unreachable;
        m_.written.clear();
    }
    if (m_.serial > 0xF000'0000u) {
        std::fill(m_.improved.begin(), m_.improved.end(), 0);
        std::fill(m_.improvedBefore.begin(), m_.improvedBefore.end(), 0);
        std::fill(m_.changed.begin(), m_.changed.end(), 0);
        m_.serial = 0;
    }
    m_.markedList.clear();
    m_.walkList.clear();
    m_.target.clear();
    m_.targetStop.clear();
    m_.roundSerial.clear();
}

// The stops of the destination, and those with a footpath to one. A walk to a position ends no
// journey.
void RangeRaptor::markNearTarget()
{
    days_.prepareTowards(tt_);
    auto const note = [&](StopIdx s) {
        if (!m_.nearTarget[s.value()]) {
            m_.nearTarget[s.value()] = 1;
            m_.nearTargetList.push_back(s);
        }
    };
    for (auto d : dest_.stops) {
        note(d);
        if (!dest_.isPosition)
            for (auto i = days_.walksIntoBegin[d.value()]; i < days_.walksIntoBegin[d.value() + 1]; ++i)
                note(StopIdx(days_.walksInto[i]));
    }
}

void RangeRaptor::departuresFrom(StopIdx s, Seconds walk, Seconds lastDeparture)
{
    for (auto const& rs : days_.routesAt(s)) {
        days_.forEachDepartureRun(tt_, rs, [&](std::span<Seconds const> run) {
            auto j = std::upper_bound(run.begin(), run.end(), q_.departure + walk);
            for (; j != run.end() && *j - walk <= lastDeparture; ++j)
                m_.startRoutes.push_back({*j - walk, s, rs});
        });
    }
}

void RangeRaptor::collectDepartures(Seconds lastDeparture)
{
    m_.departures.clear();
    m_.startRoutes.clear();
    for (auto const& [s, walk] : m_.access)
        departuresFrom(s, walk, lastDeparture);
    // From a stop as the origin one may first walk a footpath.
    if (!q_.origin.stops.empty())
        for (auto const& [s, walk] : m_.access)
            for (auto const& f : tt_.footpaths(s))
                departuresFrom(f.to, f.duration, lastDeparture);
    std::sort(m_.startRoutes.begin(), m_.startRoutes.end(),
        [](auto const& a, auto const& b) { return a.departure > b.departure; });
    for (auto const& start : m_.startRoutes)
        if (m_.departures.empty() || m_.departures.back() != start.departure)
            m_.departures.push_back(start.departure);
    m_.departures.push_back(q_.departure);
}

void RangeRaptor::addRow()
{
    auto const cells = at(rows_ + 1, StopIdx(0));
    if (m_.any.size() < cells) {
        m_.any.resize(cells, unreachable);
        m_.transit.resize(cells, unreachable);
        m_.parentAny.resize(cells, fromOrigin);
        m_.parentTransit.resize(cells);
    }
    m_.target.push_back(rows_ > 0 ? m_.target.back() : unreachable);
    m_.targetStop.push_back(rows_ > 0 ? m_.targetStop.back() : StopIdx());
    m_.roundSerial.push_back(0);
    if (m_.pending.size() <= static_cast<std::size_t>(rows_))
        m_.pending.emplace_back();
    m_.pending[static_cast<std::size_t>(rows_)].clear();
    ++rows_;
    // A new row starts as the row below: what fewer vehicles reach, more reach too. Later rows are
    // kept so by copying what each round changes.
    if (rows_ > 1)
        for (std::uint32_t s = 0; s < n_; ++s) {
            auto const below = at(rows_ - 2, s), here = at(rows_ - 1, s);
            if (m_.any[below] == unreachable && m_.transit[below] == unreachable)
                continue;
            m_.written.push_back(here);
            m_.any[here] = m_.any[below];
            m_.parentAny[here] = copied;
            m_.transit[here] = m_.transit[below];
            m_.parentTransit[here] = {TripIdx(), copied, 0};
        }
}

// The cell updates below run inside the route scan's loop and the copies between rows: inlined, as
// in the single search.
[[gnu::always_inline]] inline void RangeRaptor::touch(int k, StopIdx s)
{
    auto const c = at(k, s);
    if (m_.any[c] == unreachable && m_.transit[c] == unreachable)
        m_.written.push_back(c);
    if (m_.changed[s.value()] != m_.roundSerial[static_cast<std::size_t>(k)]) {
        m_.changed[s.value()] = m_.roundSerial[static_cast<std::size_t>(k)];
        m_.changedNow.push_back(s);
    }
}

[[gnu::always_inline]] inline void RangeRaptor::setAny(int k, StopIdx s, Seconds t, std::uint32_t parent)
{
    touch(k, s);
    m_.any[at(k, s)] = t;
    m_.parentAny[at(k, s)] = parent;
}

[[gnu::always_inline]] inline void RangeRaptor::setTransit(int k, StopIdx s, Seconds t, Boarding b)
{
    touch(k, s);
    m_.transit[at(k, s)] = t;
    m_.parentTransit[at(k, s)] = b;
}

[[gnu::always_inline]] inline void RangeRaptor::improveTarget(StopIdx s, Seconds t, bool byTransit)
{
    Seconds total = unreachable;
    if (!dest_.isPosition) {
        if (dest_.isTarget[s.value()])
            total = t;
    } else if (byTransit && dest_.egress[s.value()] != unreachable) {
        total = t + dest_.egress[s.value()];
    }
    bound_ = std::min(bound_, total);
}

void RangeRaptor::startRound(int k)
{
    m_.roundSerial[static_cast<std::size_t>(k)] = ++m_.serial;
    nextTarget_
        = static_cast<std::size_t>(k + 1) < m_.target.size() ? m_.target[static_cast<std::size_t>(k + 1)] : unreachable;
    std::swap(m_.changedBefore, m_.changedNow);
    m_.changedNow.clear();
    if (k > 0)
        copyBelow(k);
}

// What round k - 1 changed in this run, and earlier runs after their last round, where it beats
// round k's cell.
void RangeRaptor::copyBelow(int k)
{
    // Rows k - 1 and k through pointers of the loop's own, which its push_backs cannot move; so the
    // bookkeeping of touch() is spelled out below over them (through touch, 1 % more instructions).
    auto const serial = m_.roundSerial[static_cast<std::size_t>(k)];
    auto const* anyBelow = m_.any.data() + at(k - 1, StopIdx(0));
    auto const* transitBelow = m_.transit.data() + at(k - 1, StopIdx(0));
    auto* any = m_.any.data() + at(k, StopIdx(0));
    auto* transit = m_.transit.data() + at(k, StopIdx(0));
    auto* parentAny = m_.parentAny.data() + at(k, StopIdx(0));
    auto* parentTransit = m_.parentTransit.data() + at(k, StopIdx(0));
    auto* changed = m_.changed.data();
    auto const copy = [&](StopIdx s) {
        auto const i = s.value();
        bool const betterAny = anyBelow[i] < any[i], betterTransit = transitBelow[i] < transit[i];
        if (!betterAny && !betterTransit)
            return;
        if (any[i] == unreachable && transit[i] == unreachable)
            m_.written.push_back(at(k, s));
        if (changed[i] != serial) {
            changed[i] = serial;
            m_.changedNow.push_back(s);
        }
        if (betterAny) {
            any[i] = anyBelow[i];
            parentAny[i] = copied;
        }
        if (betterTransit) {
            transit[i] = transitBelow[i];
            parentTransit[i] = {TripIdx(), copied, 0};
        }
    };
    for (auto s : m_.changedBefore)
        copy(s);
    // And what earlier runs changed there after their last round.
    auto& pending = m_.pending[static_cast<std::size_t>(k)];
    for (auto s : pending)
        copy(s);
    pending.clear();
    bound_ = std::min(m_.target[static_cast<std::size_t>(k)], m_.target[static_cast<std::size_t>(k - 1)]);
}

void RangeRaptor::scanRoutes(int k)
{
    Round round{*this, k, m_.transit.data() + at(k, StopIdx(0)), m_.any.data() + at(k - 1, StopIdx(0)),
        dest_.lowerBound.data(), m_.improved.data(), m_.improvedBefore.data(),
        m_.roundSerial[static_cast<std::size_t>(k - 1)], m_.roundSerial[static_cast<std::size_t>(k)]};
    // The round before, or later runs, may have found a faster way to the destination after marking a
    // stop.
    m_.routes.collect(days_, m_.markedList, m_.marked,
        [&](StopIdx s) { return round.mayImprove(s, round.anyBelow[s.value()], bound_); });
    transit::scanRoutes(tt_, days_, m_.routes, round);
}

// A transit arrival that beats the round's best one off a vehicle at s.
[[gnu::always_inline]] inline void RangeRaptor::arrive(int k, StopIdx s, Seconds t, Boarding b)
{
    // An arrival from which nothing better can be boarded, and no footpath leads to the destination,
    // serves only a journey that ends at s; it is not kept. (A walk from s boards on no better than s
    // itself: the bounds count the footpaths.) Any later one at s, in this run or an earlier
    // departure's, is dropped alike.
    bool const boards = boardsOn(s, t);
    if (boards || m_.nearTarget[s.value()]) {
        setTransit(k, s, t, b);
        // Riders walk on even where someone arrived earlier on foot (who may not walk again).
        walkMark(s);
        if (t < m_.any[at(k, s)]) {
            setAny(k, s, t, byVehicle);
            if (boards)
                mark(k, s);
        }
    }
    improveTarget(s, t, true);
}

void RangeRaptor::walkFootpaths(int k)
{
    // Row k, in registers: the stores of setAny cannot move it.
    auto const* any = m_.any.data() + at(k, StopIdx(0));
    auto const* transit = m_.transit.data() + at(k, StopIdx(0));
    for (auto s : m_.walkList) {
        m_.walkMarked[s.value()] = 0;
        Seconds const t0 = transit[s.value()];
        for (auto const& f : tt_.footpaths(s)) {
            Seconds const t = t0 + f.duration;
            if (t >= bound_)
                break; // the footpaths after it are longer
            auto const v = f.to;
            if (t < any[v.value()] && dest_.mayImprove(v, t, bound_)) {
                // After round 0 a walk ends at the destination or boards on in the next round.
                bool const boards = k == 0 || boardsOn(v, t);
                if (!boards && !dest_.isTarget[v.value()])
                    continue;
                Seconds const before = any[v.value()];
                setAny(k, v, t, s.value());
                if (k == 0)
                    reachAtStart(v, t, before);
                else if (boards)
                    mark(k, v);
                improveTarget(v, t, false);
            }
        }
    }
    m_.walkList.clear();
}

// The arrival at the destination through its stop s by the cell of row k.
Seconds RangeRaptor::arrivalVia(int k, StopIdx s) const
{
    if (!dest_.isPosition)
        return m_.any[at(k, s)];
    Seconds const t = m_.transit[at(k, s)];
    return t == unreachable ? unreachable : t + dest_.egress[s.value()];
}

// The best arrival at the destination with at most k vehicles, after round k.
void RangeRaptor::recordRound(int k)
{
    Seconds best = unreachable;
    StopIdx bestStop;
    for (auto s : dest_.stops) {
        if (Seconds const t = arrivalVia(k, s); t < best)
            best = t, bestStop = s;
    }
    m_.target[static_cast<std::size_t>(k)] = best;
    m_.targetStop[static_cast<std::size_t>(k)] = bestStop;
}

// The same for the rows above a run's last round k - 1: those have not taken its arrivals yet, so
// the best through each stop is the least over the rows from k - 1 up.
void RangeRaptor::recordRowsAbove(int k)
{
    auto& low = m_.destinationLow;
    low.clear();
    for (auto s : dest_.stops)
        low.push_back(arrivalVia(k - 1, s));
    for (int j = k; j < rows_; ++j) {
        Seconds best = unreachable;
        StopIdx bestStop;
        for (std::size_t i = 0; i < low.size(); ++i) {
            low[i] = std::min(low[i], arrivalVia(j, dest_.stops[i]));
            if (low[i] < best)
                best = low[i], bestStop = dest_.stops[i];
        }
        m_.target[static_cast<std::size_t>(j)] = best;
        m_.targetStop[static_cast<std::size_t>(j)] = bestStop;
    }
}

// At the start of a run, a route through a stop reached earlier than in the later run offers a new
// trip only when one leaves between the two arrivals: any later trip the later run boarded already,
// with the same arrivals. Round 1 scans just those routes; of the many around an origin position,
// mostly one or two. They are the routes of the departures collected at this run's departure
// (startAt), except in the run at the query's own departure, which is no departure of a route.
void RangeRaptor::reachAtStart(StopIdx s, Seconds t, Seconds before)
{
    if (firstRun_) {
        mark(0, s);
        return;
    }
    if (!lastRun_)
        return;
    bool boards = false;
    for (auto const& rs : days_.routesAt(s)) {
        if (leavesBetween(rs, t, before)) {
            m_.routes.add(rs);
            boards = true;
        }
    }
    if (boards)
        improved(0, s);
}

void RangeRaptor::startAt(Seconds departure)
{
    auto& next = nextStartRoute_;
    for (; next < m_.startRoutes.size() && m_.startRoutes[next].departure >= departure; ++next) {
        if (firstRun_ || m_.startRoutes[next].departure != departure)
            continue; // the first run boards everywhere
        m_.routes.add(m_.startRoutes[next].at);
        improved(0, m_.startRoutes[next].stop);
    }
}

bool RangeRaptor::leavesBetween(RouteAtStop const& rs, Seconds from, Seconds before) const
{
    bool leaves = false;
    days_.forEachDepartureRun(tt_, rs, [&](std::span<Seconds const> run) {
        auto const j = std::lower_bound(run.begin(), run.end(), from);
        leaves = leaves || (j != run.end() && *j < before);
    });
    return leaves;
}

void RangeRaptor::runAt(Seconds departure)
{
    if (rows_ == 0)
        addRow();
    startRound(0);
    bound_ = m_.target[0];
    for (auto const& [s, walk] : m_.access) {
        Seconds const t = departure + walk;
        if (t < m_.any[at(0, s)]) {
            Seconds const before = m_.any[at(0, s)];
            setAny(0, s, t, fromOrigin);
            reachAtStart(s, t, before);
        }
    }
    if (!q_.origin.stops.empty()) {
        for (auto const& [s, walk] : m_.access) {
            (void)walk;
            if (departure < m_.transit[at(0, s)])
                setTransit(0, s, departure, {TripIdx(), originStop, 0});
            walkMark(s);
        }
    }
    walkFootpaths(0);
    startAt(departure);
    recordRound(0);

    int const lastRound = q_.maxTransfers ? std::max(*q_.maxTransfers, 0) + 1 : std::numeric_limits<int>::max();
    int k = 1;
    for (; k <= lastRound && !(m_.markedList.empty() && m_.routes.list.empty()); ++k) {
        if (k == rows_)
            addRow();
        startRound(k);
        scanRoutes(k);
        walkFootpaths(k);
        recordRound(k);
    }
    for (auto s : m_.markedList)
        m_.marked[s.value()] = 0;
    m_.markedList.clear();
    // The rows above the last round run take what it changed when a later run gets to them; most
    // never do, or take a stop's arrivals of several runs at once.
    if (k < rows_) {
        auto& pending = m_.pending[static_cast<std::size_t>(k)];
        pending.insert(pending.end(), m_.changedNow.begin(), m_.changedNow.end());
        // The same stops change in run after run: over a long window each is kept once, so that a
        // row waits with at most eight times the stops. (Taking a stop twice costs less than
        // sorting it: the bound is for memory.)
        if (pending.size() > 8 * n_) {
            std::sort(pending.begin(), pending.end());
            pending.erase(std::unique(pending.begin(), pending.end()), pending.end());
        }
    }
    recordRowsAbove(k);
    firstRun_ = false;
}

std::vector<Journey> RangeRaptor::answer(Query const& query)
{
    auto const cells = rows();
    return paretoJourneys(tt_, query, m_.target, [&](int k, Seconds arrival) {
        return roundLegs(tt_, query, dest_, cells, k, m_.targetStop[static_cast<std::size_t>(k)], arrival);
    });
}

std::vector<DepartureAnswer> RangeRaptor::run(Seconds lastDeparture)
{
    std::vector<DepartureAnswer> answers;
    Query last = q_;
    last.departure = lastDeparture;
    if (!departureInRange(q_) || !departureInRange(last) || lastDeparture < q_.departure)
        return answers;
    prepare();
    days_.prepare(tt_, q_.date, q_.dayStarts, q_.live);
    accessStops(tt_, q_, m_.access);
    dest_.mark(tt_, q_);
    if (!mayConnect(days_, m_.access, dest_)) {
        dest_.clear();
        answers.push_back({q_.departure, {}});
        if (auto walk = walkAlone(tt_, q_))
            answers.back().journeys.push_back(std::move(*walk));
        return answers;
    }
    markNearTarget();
    // Lower bounds of the time to the destination let every run, the first too, drop what cannot
    // arrive before the answers found so far.
    dest_.boundFrom(days_);
    collectDepartures(lastDeparture);
    Query at = q_;
    // What an answer is built from: the rounds of its Pareto set, and the stop each arrives by (rows
    // that improve on nothing come and go with the runs' lengths).
    std::vector<std::pair<int, Seconds>> options, lastOptions;
    std::vector<StopIdx> stops, lastStops;
    auto const optionsNow = [&] {
        paretoRounds(m_.target, options);
        stops.resize(options.size());
        for (std::size_t i = 0; i < options.size(); ++i)
            stops[i] = m_.targetStop[static_cast<std::size_t>(options[i].first)];
    };
    // Most departures change nothing at the destination. Then the answer of the later departure
    // stands (its journeys can be made from an earlier one too) and is not repeated, unless a journey
    // without a vehicle is among the answers, whose times follow the departure.
    bool const walkable = walkAlone(tt_, q_).has_value();
    for (auto departure : m_.departures) {
        lastRun_ = departure == q_.departure;
        runAt(departure);
        at.departure = departure;
        optionsNow();
        if (!walkable && !answers.empty() && m_.target[0] == unreachable && options == lastOptions
            && stops == lastStops) {
            if (departure == q_.departure) // the query's own departure always has its answer
                answers.push_back({departure, answers.back().journeys});
            continue;
        }
        answers.push_back({departure, answer(at)});
        std::swap(lastOptions, options);
        std::swap(lastStops, stops);
    }
    dest_.clear();
    for (auto s : m_.nearTargetList)
        m_.nearTarget[s.value()] = 0;
    m_.nearTargetList.clear();
    std::reverse(answers.begin(), answers.end());
    return answers;
}

std::vector<DepartureAnswer> rangeRaptor(
    Timetable const& tt, Query const& q, Seconds lastDeparture, SharedMemory& shared, RangeState& state)
{
    return RangeRaptor(tt, q, shared, state).run(lastDeparture);
}

} // namespace trelvanto::transit
