#pragma once

#include "transit/common/huge_pages.h"
#include "transit/routing/journey.h"
#include "transit/routing/query.h"
#include "transit/timetable/timetable.h"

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
    friend class ConnectionScan;
    // Builds the view of the trips of date and the day after, unless it holds it already.
    void prepareDays(Timetable const& tt, ServiceDate date);
    // Marks the destination's stops (with their walks to a destination position), and clears them.
    void markDestination(Timetable const& tt, Query const& q);
    void clearDestination();
    struct Boarding {
        TripIdx trip;
        std::uint32_t boardPos = 0;
        std::uint8_t day = 0; // 0 = the query's service date, 1 = the day after
    };
    // Per stop: the best arrival by any means so far, the best before the round that last improved
    // it, and the best arrival off a vehicle.
    struct Label {
        Seconds best = unreachable;
        Seconds before = unreachable;
        Seconds bestTransit = unreachable;
        // The round that last improved best; the top bit says that the round before improved it too.
        std::uint32_t round = 0x7FFF'FFFFu;
    };
    std::vector<Label> labels_;
    std::vector<StopIdx> reached_; // stops whose label is set, reset by the next query
    // Round by round (rows of stops, added as the rounds go on): the arrivals a round improved, by
    // any means (from which one may board) and off a vehicle (from which one may walk a footpath:
    // walks are never chained). Cells a round did not improve stay unreachable.
    std::vector<Seconds> arrAny_, arrTransit_;
    std::vector<std::uint32_t> parentAny_; // how the any-arrival was reached
    std::vector<Boarding> parentTransit_;  // which trip the transit arrival came by
    std::vector<std::size_t> written_;     // cells set, reset by the next query
    std::vector<std::uint8_t> marked_, walkMarked_;
    std::vector<StopIdx> markedList_, walkList_;
    std::vector<std::uint32_t> routeStart_; // per route: earliest marked position, or none
    std::vector<std::uint32_t> routeEnd_;   // per route: latest marked position
    std::vector<RouteIdx> routeList_;
    std::vector<Seconds> egress_; // per stop: walking time to the destination, or unreachable
    std::vector<StopIdx> egressStops_;
    std::vector<std::uint8_t> isTarget_;
    std::vector<std::pair<StopIdx, Seconds>> access_;
    std::vector<Seconds> targetByRound_; // the best arrival at the destination with k vehicles
    std::vector<StopIdx> targetStopByRound_;

    // The trips of each route that run on the query's date and the day after, with their departures
    // stop by stop, kept while queries ask for the same date of the same timetable.
    std::uint64_t daySerial_ = 0;
    std::int32_t dayDate_ = 0;
    // A route's entries are its trips of the date, then those of the day after (their times a day
    // later), so that at each position the departures of a route within one day are in order.
    std::vector<std::uint32_t> dayBegin_;    // (route * 2 + day) -> first entry in dayTrips_, and one past the end
    BigVector<std::uint32_t> dayTrips_;      // trip index within its route
    std::vector<std::uint32_t> dayDepBegin_; // route -> first departure in dayDeps_
    BigVector<Seconds> dayDeps_;             // position by position, then entry by entry
    std::size_t stopCount_ = 0, routeCount_ = 0;

    // The connection scan's view of the same days: every ride between two consecutive stops of a
    // trip in the view above, by departure. Built on the first query that asks for it. A query reads
    // tens of thousands of them in turn, so a ride is kept to what the scan reads; the position of
    // its first stop in the route, needed only to tell the journey, is in a column of its own.
    struct Connection {
        Seconds departure = 0, arrival = 0;
        // Stops; a ride that cannot be boarded leaves from stop "stopCount", one that cannot be left
        // arrives at stop "stopCount + 1".
        std::uint32_t from = 0, to = 0;
        std::uint32_t entry = 0; // into dayTrips_
    };
    std::uint64_t connSerial_ = 0;
    std::int32_t connDate_ = 0;
    bool connBuilt_ = false;
    BigVector<Connection> connections_;
    BigVector<std::uint32_t> connectionPos_; // per connection: the position of its from stop in the route
    std::vector<Seconds> lastOff_, lastAny_; // per stop: the latest arrival off a vehicle; or one walk on
    // Per stop: the earliest arrival by any means and the earliest off a vehicle, each in an array of
    // its own as the scan reads them at every ride, and how they were reached.
    std::vector<Seconds> scanBest_, scanTransit_;
    struct ScanLabel {
        std::uint32_t via = 0; // the origin, a vehicle, or the stop walked from
        Seconds walkDeparture = 0;
        std::uint32_t board = 0, alight = 0; // connections
    };
    std::vector<ScanLabel> scan_;
    std::vector<StopIdx> scanReached_;
    std::vector<std::uint8_t> boarded_;    // per entry of dayTrips_: whether the trip is boarded
    std::vector<std::uint32_t> boardedAt_; // and if so, the connection it was boarded at
    std::vector<std::uint32_t> boardedList_;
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
