#pragma once

#include "transit/routing/journey.h"
#include "transit/routing/query.h"
#include "transit/timetable/timetable.h"

#include <memory>
#include <vector>

namespace trelvanto::transit {

struct SearchResult {
    // The Pareto set over (arrival, transfers), earliest arrival first; the first journey has the
    // earliest arrival and, among equal arrivals, the fewest transfers. Empty when unreachable.
    std::vector<Journey> journeys;
    [[nodiscard]] bool found() const { return !journeys.empty(); }
    [[nodiscard]] Seconds earliestArrival() const { return journeys.empty() ? unreachable : journeys.front().arrival; }
};

// The working memory of the searches, reused between queries on one thread so that a query
// allocates nothing once it has run a few times. What it holds is the searches' own business.
class SearchMemory {
public:
    SearchMemory();
    ~SearchMemory();
    SearchMemory(SearchMemory&&) noexcept;
    SearchMemory& operator=(SearchMemory&&) noexcept;

private:
    friend SearchResult search(Timetable const& tt, Query const& q, SearchMemory& memory);
    struct State;
    std::unique_ptr<State> state_;
};

SearchResult search(Timetable const& tt, Query const& q, SearchMemory& memory);

} // namespace trelvanto::transit
