#pragma once

#include "transit/routing/journey.h"
#include "transit/routing/query.h"
#include "transit/timetable/timetable.h"

#include <memory>
#include <span>
#include <vector>

namespace trelvanto::transit {

struct SearchResult {
    // The Pareto set over (arrival, transfers), earliest arrival first; the first journey has the
    // earliest arrival and, among equal arrivals, the fewest transfers. Empty when unreachable.
    std::vector<Journey> journeys;
    [[nodiscard]] bool found() const { return !journeys.empty(); }
    [[nodiscard]] Seconds earliestArrival() const { return journeys.empty() ? unreachable : journeys.front().arrival; }
};

// The answer of the rounds at one departure of a range.
struct SearchAt {
    Seconds departure = 0;
    SearchResult result;
};

// The working memory of the searches, reused between queries on one thread so that a query
// allocates nothing once it has run a few times. What it holds is the searches' own business.
class SearchMemory {
public:
    SearchMemory();
    ~SearchMemory();
    SearchMemory(SearchMemory&&) noexcept;
    SearchMemory& operator=(SearchMemory&&) noexcept;

    struct State;

private:
    friend State& stateOf(SearchMemory& memory);
    std::unique_ptr<State> state_;
};

SearchResult search(Timetable const& tt, Query const& q, SearchMemory& memory);

// A run that live data cancels or lets skip a stop, which a search with that live data reached in
// time: the earliest departure of it (by the timetable, in seconds after the start of the query's
// date) from a stop the search got to before it.
struct DisruptionInReach {
    TripIdx trip;
    ServiceDate date;
    Seconds departure = 0;
};
// Those the searches with live data in memory found since forgetDisruptionsInReach, one per run.
std::span<DisruptionInReach const> disruptionsInReach(SearchMemory& memory);
void forgetDisruptionsInReach(SearchMemory& memory);

// The answers at the departures from q.departure to lastDeparture at which they change: the first,
// and each at which a vehicle can be caught from the origin and the answer is not the one of the
// next later departure listed; earliest departure first. A query at any moment up to the last
// departure listed is answered as at the first listed at or after it, unless that answer holds a
// journey without a vehicle (which leaves at the moment asked). Found in one pass of the rounds
// from the latest departure to the earliest.
std::vector<SearchAt> searchRange(Timetable const& tt, Query const& q, Seconds lastDeparture, SearchMemory& memory);

// What a trip planned at q.departure offers: the journey to take first, its alternatives, and the
// departures after it.
struct TripAnswer {
    // The journey to take first: of the journeys leaving within `window` of q.departure, one of those
    // arriving earliest, and of those the one leaving latest (a journey that waits on the way for
    // nothing is not offered), with the fewest transfers. Then the journeys of that departure with
    // fewer transfers, unless they arrive much later than the first (see searchTrip).
    SearchResult result;
    // Up to the count asked of journeys leaving after the first, at most `window` after it, earliest
    // first: each the first journey a query at its departure is answered with.
    std::vector<Journey> later;
};

// Fewer transfers are worth this long a wait at the destination, or half the first journey's length
// where that is longer; an alternative arriving later than that is not offered.
inline constexpr Seconds alternativeSlack = 30 * 60;

TripAnswer searchTrip(Timetable const& tt, Query const& q, int laterCount, Seconds window, SearchMemory& memory);

} // namespace trelvanto::transit
