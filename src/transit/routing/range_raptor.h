#pragma once
// Internal: the rounds over a window of departures (rRAPTOR). Runs go from the latest departure to
// the earliest and keep their labels, as whatever a later departure reaches an earlier one reaches
// too: each run only improves on what the runs before it found.

#include "transit/routing/route_scan.h"
#include "transit/routing/search_memory.h"

#include <cstdint>
#include <vector>

namespace trelvanto::transit {

struct RangeState {
    std::size_t stopCount = 0, routeCount = 0;
    // Round by round, rows of stops: the best arrival with at most k vehicles by any means, and off a
    // vehicle, with how each was reached. Kept between the runs of one range, reset by the next.
    std::vector<Seconds> any, transit;
    std::vector<std::uint32_t> parentAny;
    std::vector<Boarding> parentTransit; // its boardPos may mark a copied cell or the origin stop
    std::vector<std::size_t> written;
    // Per stop: the round (by its serial) that last improved it, and that last changed its cells.
    std::vector<std::uint32_t> improved, improvedBefore, changed;
    std::uint32_t serial = 0;
    std::vector<std::uint32_t> roundSerial; // per round of the current run
    std::vector<std::uint8_t> marked, walkMarked;
    std::vector<std::uint8_t> nearTarget; // per stop: 1 for the destination's and those a footpath leads there from
    std::vector<StopIdx> nearTargetList;
    std::vector<StopIdx> markedList, walkList, changedBefore, changedNow;
    // Per row: the stops whose cells in the row below changed after the last round of a run, to be
    // taken when a later run gets to the row.
    std::vector<std::vector<StopIdx>> pending;
    RoundRoutes routes;
    std::vector<std::pair<StopIdx, Seconds>> access;
    std::vector<Seconds> target;         // per round: the best arrival at the destination
    std::vector<Seconds> destinationLow; // per stop of the destination: the best through it so far
    std::vector<StopIdx> targetStop;
    std::vector<Seconds> departures; // of the start routes, each once, latest first; then the query's own
    // The routes that the departures leave by: at which departure from the origin, from which stop.
    struct StartRoute {
        Seconds departure = 0;
        StopIdx stop;
        RouteAtStop at;
    };
    std::vector<StartRoute> startRoutes;
};

struct DepartureAnswer {
    Seconds departure = 0;
    std::vector<Journey> journeys; // as the rounds answer a query at this departure
};

// The answers at the departures from q.departure to lastDeparture at which they change: the first,
// and each at which a vehicle can be caught from the origin and the answer is not the one of the
// next later departure listed. Earliest departure first.
std::vector<DepartureAnswer> rangeRaptor(
    Timetable const& tt, Query const& q, Seconds lastDeparture, SharedMemory& shared, RangeState& state);

} // namespace trelvanto::transit
