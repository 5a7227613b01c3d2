// Which search answers a query: the scan when only the earliest arrival is wanted, else the rounds;
// and the rounds over a range of departures.
#include "transit/routing/search.h"

#include "transit/routing/connection_scan.h"
#include "transit/routing/range_raptor.h"
#include "transit/routing/raptor.h"

#include <algorithm>

namespace trelvanto::transit {

struct SearchMemory::State {
    SharedMemory shared;
    RaptorState rounds;
    ScanState scan;
    RangeState range;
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

SearchResult search(Timetable const& tt, Query const& q, SearchMemory& memory)
{
    auto& m = stateOf(memory);
    SearchResult result;
    if (q.earliestArrivalOnly) {
        if (auto j = connectionScan(tt, q, m.shared, m.scan))
            result.journeys.push_back(std::move(*j));
    } else {
        result.journeys = raptor(tt, q, m.shared, m.rounds);
    }
    return result;
}

std::vector<SearchAt> searchRange(Timetable const& tt, Query const& q, Seconds lastDeparture, SearchMemory& memory)
{
    auto& m = stateOf(memory);
    std::vector<SearchAt> out;
    for (auto& a : rangeRaptor(tt, q, lastDeparture, m.shared, m.range))
        out.push_back({a.departure, {std::move(a.journeys)}});
    return out;
}

} // namespace trelvanto::transit
