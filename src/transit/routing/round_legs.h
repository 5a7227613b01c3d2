#pragma once
// Internal: a journey's legs read back from the rows of the round-based searches, shared by the
// single search and the range search. Both keep per round and stop the best arrival by any means
// and off a vehicle, with how each was reached; they differ in what a cell that round k left alone
// holds: unreachable (the single search), or the round below's marked copied (the range).

#include "transit/routing/search_memory.h"

#include <cstdint>
#include <vector>

namespace trelvanto::transit {

// The arrival off a vehicle at a stop of the origin in round 0: from there one may walk a footpath
// as from a vehicle, though none was ridden.
inline constexpr std::uint32_t originStop = 0xFFFF'FFFEu;
// A cell that holds the round below's (in parentAny, or as the boardPos of parentTransit).
inline constexpr std::uint32_t copied = 0xFFFF'FFFDu;

// A search's rows of cells, round k's of stop s at k * stops + s.
struct RoundRows {
    Seconds const* any;
    Seconds const* transit;
    std::uint32_t const* parentAny; // fromOrigin, byVehicle, copied or the stop walked from
    Boarding const* parentTransit;  // the trip ridden; boardPos may be originStop or copied
    std::size_t stops;
    bool copies; // cells a round left alone hold the round below's, else unreachable
};

// The legs of the journey with at most k vehicles that arrives at the destination through the stop
// target at arrival. A cell may have improved since a later one was built on it (in a range, by an
// earlier departure's run), so each leg arrives no later than the next one leaves.
std::vector<RawLeg> roundLegs(Timetable const& tt, Query const& q, Destination const& dest, RoundRows const& rows,
    int k, StopIdx target, Seconds arrival);

} // namespace trelvanto::transit
