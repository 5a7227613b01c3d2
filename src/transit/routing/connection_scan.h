#pragma once
// Internal: the two searches behind search(), and what they share.

#include "transit/routing/search.h"

#include <optional>

namespace trelvanto::transit {

// The earliest arrival alone, by a scan over the connections of the date.
SearchResult connectionScan(Timetable const& tt, Query const& q, SearchMemory& memory);

// The walk alone between two positions, when it is short enough to offer.
std::optional<Journey> walkAlone(Timetable const& tt, Query const& q);

// Departures this far from their date would overflow the 32-bit seconds.
inline bool departureInRange(Query const& q)
{
    constexpr Seconds latestDeparture = 7 * secondsPerDay;
    return q.departure >= -latestDeparture && q.departure <= latestDeparture;
}

} // namespace trelvanto::transit
