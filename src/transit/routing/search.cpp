// Which search answers a query: the scan when only the earliest arrival is wanted, else the rounds;
// and the rounds over a range of departures.
#include "transit/routing/search.h"

#include "transit/routing/connection_scan.h"
#include "transit/routing/disruption_reach.h"
#include "transit/routing/range_raptor.h"
#include "transit/routing/raptor.h"

#include <algorithm>

namespace trelvanto::transit {

struct SearchMemory::State {
    SharedMemory shared;
    RaptorState rounds;
    ScanState scan;
    RangeState range;
    std::vector<DisruptionInReach> inReach;
};

SearchMemory::SearchMemory() : state_(std::make_unique<State>()) {}
SearchMemory::~SearchMemory() = default;
SearchMemory::SearchMemory(SearchMemory&&) noexcept = default;
SearchMemory& SearchMemory::operator=(SearchMemory&&) noexcept = default;

SearchMemory::State& stateOf(SearchMemory& memory)
{
    if (!memory.state_) // moved from
        memory.state_ = std::make_unique<SearchMemory::State>();
    return *memory.state_;
}

namespace {

// The arrival of a journey's rides at their times by the timetable, where they still connect so.
std::optional<Seconds> scheduledArrival(Query const& q, std::vector<Leg> const& legs)
{
    Seconds t = q.departure;
    for (auto const& l : legs) {
        if (l.kind == LegKind::Walk) {
            t += l.arrival - l.departure;
        } else if (l.scheduledDeparture < t) {
            return std::nullopt;
        } else {
            t = l.scheduledArrival;
        }
    }
    return t;
}

// Notes the disrupted runs the search got to in time, by its arrivals and the bounds of the time
// left from each stop (those of the query, a journey by vehicle found). Without such a journey the
// search may have stopped short, and every disrupted run under way counts.
template <class ArrivalAt>
void noteInReach(Timetable const& tt, Query const& q, SearchResult const* result, SearchMemory::State& m,
    ArrivalAt&& arrivalAt, Seconds const* toDestination)
{
    if (!q.live || q.live->disruptedRuns().empty())
        return;
    auto const isTransit = [](Leg const& l) { return l.kind == LegKind::Transit; };
    if (result && result->found() && std::ranges::any_of(result->journeys.front().legs, isTransit)) {
        auto const limit = scheduledArrival(q, result->journeys.front().legs).value_or(result->earliestArrival());
        noteDisruptionsInReach(tt, q, limit, arrivalAt, toDestination, m.inReach);
    } else {
        noteDisruptionsUnderWay(tt, q, m.inReach);
    }
}

} // namespace

SearchResult search(Timetable const& tt, Query const& q, SearchMemory& memory)
{
    auto& m = stateOf(memory);
    SearchResult result;
    if (q.earliestArrivalOnly) {
        if (auto j = connectionScan(tt, q, m.shared, m.scan))
            result.journeys.push_back(std::move(*j));
        // The scan has no bounds of the time left: working them out would cost more than the
        // searches of the timetable they spare.
        noteInReach(
            tt, q, &result, m, [&](StopIdx s) { return m.scan.best[s.value()]; }, nullptr);
    } else {
        result.journeys = raptor(tt, q, m.shared, m.rounds);
        noteInReach(
            tt, q, &result, m, [&](StopIdx s) { return m.rounds.labels[s.value()].best; },
            m.shared.destination.lowerBound.data());
    }
    return result;
}

std::vector<SearchAt> searchRange(Timetable const& tt, Query const& q, Seconds lastDeparture, SearchMemory& memory)
{
    auto& m = stateOf(memory);
    std::vector<SearchAt> out;
    for (auto& a : rangeRaptor(tt, q, lastDeparture, m.shared, m.range))
        out.push_back({a.departure, {std::move(a.journeys)}});
    // The rounds end on the range's first departure: their rows (one per number of vehicles, those
    // above the last run's rounds unreachable) hold a query's arrivals then.
    auto const& rows = m.range.any;
    auto const n = m.range.stopCount, used = std::min(rows.size(), m.range.target.size() * n);
    noteInReach(
        tt, q, out.empty() ? nullptr : &out.front().result, m,
        [&](StopIdx s) {
            Seconds best = unreachable;
            for (auto c = static_cast<std::size_t>(s.value()); c < used; c += n)
                best = std::min(best, rows[c]);
            return best;
        },
        m.shared.destination.lowerBound.data());
    return out;
}

std::span<DisruptionInReach const> disruptionsInReach(SearchMemory& memory)
{
    return stateOf(memory).inReach;
}

void forgetDisruptionsInReach(SearchMemory& memory)
{
    stateOf(memory).inReach.clear();
}

} // namespace trelvanto::transit
