// Which search answers a query: the scan when only the earliest arrival is wanted, else the rounds.
#include "transit/routing/search.h"

#include "transit/routing/connection_scan.h"
#include "transit/routing/raptor.h"

namespace trelvanto::transit {

struct SearchMemory::State {
    SharedMemory shared;
    RaptorState rounds;
    ScanState scan;
};

SearchMemory::SearchMemory() : state_(std::make_unique<State>()) {}
SearchMemory::~SearchMemory() = default;
SearchMemory::SearchMemory(SearchMemory&&) noexcept = default;
SearchMemory& SearchMemory::operator=(SearchMemory&&) noexcept = default;

SearchResult search(Timetable const& tt, Query const& q, SearchMemory& memory)
{
    if (!memory.state_) // moved from
        memory.state_ = std::make_unique<SearchMemory::State>();
    auto& m = *memory.state_;
    SearchResult result;
    if (q.earliestArrivalOnly) {
        if (auto j = connectionScan(tt, q, m.shared, m.scan))
            result.journeys.push_back(std::move(*j));
    } else {
        result.journeys = raptor(tt, q, m.shared, m.rounds);
    }
    return result;
}

} // namespace trelvanto::transit
