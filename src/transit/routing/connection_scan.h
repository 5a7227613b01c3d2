#pragma once
// Internal: the earliest arrival alone, by a scan over the connections of the date.

#include "transit/routing/search_memory.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace trelvanto::transit {

// The scan's view of the date's trips and its working memory, reused between queries.
struct ScanState {
    // Every ride between two consecutive stops of a trip in the date's view, by departure. Built on
    // the first query that asks for it. A query reads tens of thousands of them in turn, so a ride is
    // kept to what the scan reads; the position of its first stop in the route, needed only to tell
    // the journey, is in a column of its own.
    struct Connection {
        Seconds departure = 0, arrival = 0;
        // Stops; a ride that cannot be boarded leaves from stop "stopCount", one that cannot be left
        // arrives at stop "stopCount + 1".
        std::uint32_t from = 0, to = 0;
        std::uint32_t entry = 0; // into the date's view of trips
    };
    std::uint64_t view = 0; // the generation of the day view the connections were built from
    bool built = false;
    BigVector<Connection> connections;
    BigVector<std::uint32_t> connectionPos; // per connection: the position of its from stop in the route
    std::vector<Seconds> lastOff, lastAny;  // per stop: the latest arrival off a vehicle; or one walk on
    std::vector<Seconds> lastOn;            // per stop: the latest departure of a ride boarded there
    std::vector<Seconds> entryLast;         // per entry of the date's view: its last ride's departure
    // Per stop: the earliest arrival by any means and the earliest off a vehicle, each in an array of
    // its own as the scan reads them at every ride, and how they were reached.
    std::vector<Seconds> best, transit;
    struct Label {
        std::uint32_t via = 0; // the origin, a vehicle, or the stop walked from
        Seconds walkDeparture = 0;
        std::uint32_t board = 0, alight = 0; // connections
    };
    std::vector<Label> labels;
    std::vector<StopIdx> reached;
    std::vector<std::uint8_t> boarded;    // per entry of the date's view: whether the trip is boarded
    std::vector<std::uint32_t> boardedAt; // and if so, the connection it was boarded at
    std::vector<std::uint32_t> boardedList;
    std::vector<std::pair<StopIdx, Seconds>> access;
};

// The journey of the earliest arrival, which may take more transfers than needed to arrive as
// early; nothing when unreachable.
std::optional<Journey> connectionScan(Timetable const& tt, Query const& q, SharedMemory& shared, ScanState& state);

} // namespace trelvanto::transit
