#pragma once

#include "transit/journey.h"
#include "transit/query.h"
#include "transit/timetable.h"

#include <cstdint>
#include <vector>

namespace trelvanto::transit {

// The working memory of the search, reused between queries on one thread so that a query
// allocates nothing once it has run a few times.
class SearchMemory {
public:
    SearchMemory() = default;

private:
    friend class Raptor;
    std::vector<Seconds> best_;                 // earliest arrival at each stop, any round
    std::vector<Seconds> arrivals_;             // (rounds + 1) x stops, round by round
    std::vector<std::uint32_t> parents_;        // how each arrival of each round was reached
    std::vector<std::uint8_t> marked_, footMarked_;
    std::vector<StopIdx> markedList_, footList_;
    std::vector<std::uint32_t> routeStart_;      // per route: earliest marked position, or none
    std::vector<RouteIdx> routeList_;
    std::vector<Seconds> egress_;                // per stop: walking time to the destination, or unreachable
    std::vector<StopIdx> egressStops_;
    std::vector<std::pair<StopIdx, Seconds>> access_;
    std::size_t stopCount_ = 0, routeCount_ = 0;
    int rounds_ = 0;
};

struct SearchResult {
    // The Pareto set over (arrival, transfers), earliest arrival first; the first journey has the
    // earliest arrival and, among equal arrivals, the fewest transfers. Empty when unreachable.
    std::vector<Journey> journeys;
    [[nodiscard]] bool found() const { return !journeys.empty(); }
    [[nodiscard]] Seconds earliestArrival() const { return journeys.empty() ? unreachable : journeys.front().arrival; }
};

SearchResult search(Timetable const& tt, Query const& q, SearchMemory& memory);

} // namespace trelvanto::transit
