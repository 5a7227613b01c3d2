#pragma once
// Internal: the round-based search (RAPTOR), the Pareto set over arrival and transfers.

#include "transit/routing/route_scan.h"
#include "transit/routing/search_memory.h"

#include <cstdint>
#include <vector>

namespace trelvanto::transit {

// The rounds' working memory, reused between queries so that a query allocates nothing once it has
// run a few times.
struct RaptorState {
    // Per stop: the best arrival by any means so far, and the best arrival off a vehicle.
    struct Label {
        Seconds best = unreachable;
        Seconds bestTransit = unreachable;
    };
    std::size_t stopCount = 0, routeCount = 0;
    std::vector<Label> labels;
    std::vector<StopIdx> reached; // stops whose label is set, reset by the next query
    // Round by round (rows of stops, added as the rounds go on): the arrivals a round improved, by
    // any means (from which one may board) and off a vehicle (from which one may walk a footpath:
    // walks are never chained). Cells a round did not improve stay unreachable.
    std::vector<Seconds> arrAny, arrTransit;
    std::vector<std::uint32_t> parentAny; // how the any-arrival was reached
    std::vector<Boarding> parentTransit;  // which trip the transit arrival came by, or originStop
    std::vector<std::size_t> written;     // cells set, reset by the next query
    std::vector<std::uint8_t> marked, walkMarked;
    std::vector<StopIdx> markedList, walkList;
    RoundRoutes routes;
    std::vector<std::pair<StopIdx, Seconds>> access;
    std::vector<Seconds> targetByRound; // the best arrival at the destination with k vehicles
    std::vector<StopIdx> targetStopByRound;
};

// The Pareto set over (arrival, transfers), earliest arrival first; empty when unreachable.
std::vector<Journey> raptor(Timetable const& tt, Query const& q, SharedMemory& shared, RaptorState& state);

} // namespace trelvanto::transit
