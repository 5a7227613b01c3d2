/*
 * Finds which rides of the timetable's own journey live data takes away. The notes of disrupted
 * runs left by the live searches decide whether a second search, without live data, is run at all.
 * Each vehicle leg of its first journey is then traced back to a run and looked up in the overlay.
 */
#include "transit/routing/lost_rides.h"

#include "transit/realtime/live_overlay.h"
#include "transit/routing/disruption_reach.h"

#include <algorithm>

namespace trelvanto::transit {
namespace {

// What live data takes from one ride, found by the day and the stops whose scheduled times it has
// (a trip may pass a stop twice).
std::optional<LostRide::Why> lossOf(Timetable const& tt, Query const& q, Leg const& leg)
{
    auto const stops = tt.routeStops(tt.trip(leg.trip).route);
    auto const times = tt.tripTimes(leg.trip);
    for (int day = 0; day < searchDays; ++day) {
        auto const date = q.date + (day - dateDay);
        auto const start = q.dayStarts[static_cast<std::size_t>(day)];
        // The leg carries no service date, so the day is found by matching times: with the default
        // dayStarts, a departure at 90,000 s on the day before the query's date matches a
        // scheduled 3,600.
        for (std::size_t board = 0; board < stops.size(); ++board) {
            if (stops[board] != leg.fromStop || start + times[board].departure != leg.scheduledDeparture)
                continue;
            for (auto alight = board + 1; alight < stops.size(); ++alight) {
                if (stops[alight] != leg.toStop || start + times[alight].arrival != leg.scheduledArrival)
                    continue;
                // Ends only the search for an alighting stop; later boarding positions and days
                // are still tried.
                if (!tt.runs(leg.trip, date))
                    break;
                auto const* run = q.live->find(leg.trip, date);
                if (!run)
                    return std::nullopt;
                if (run->canceled)
                    return LostRide::Why::Canceled;
                // Marks go by position in the route, so of two visits to a stop the one ridden is
                // tested.
                auto const marks = q.live->marks(*run, stops.size());
                if (marks[board] & noPickup)
                    return LostRide::Why::SkipsBoarding;
                if (marks[alight] & noDropOff)
                    return LostRide::Why::SkipsAlighting;
                return std::nullopt;
            }
        }
    }
    return std::nullopt;
}

} // namespace

std::vector<LostRide> lostRidesOf(Timetable const& tt, Query const& q, Journey const& j)
{
    std::vector<LostRide> out;
    if (!q.live || !q.live->isOf(tt))
        return out;
    for (auto const& leg : j.legs)
        if (leg.kind == LegKind::Transit)
            if (auto const why = lossOf(tt, q, leg))
                out.push_back(LostRide{leg, *why});
    return out;
}

void noteDisruptionsUnderWay(Timetable const& tt, Query const& q, std::vector<DisruptionInReach>& out)
{
    forEachDisruptedRun(tt, q, [&](LiveOverlay::Run const& run, Seconds start, std::span<StopTimes const> times) {
        // The last stop is left out, as nobody rides on from it. With departures at 100, 200 and
        // 300 and a query at 150, 200 is noted.
        auto const leaves = std::find_if(
            times.begin(), times.end() - 1, [&](StopTimes const& t) { return start + t.departure >= q.departure; });
        if (leaves != times.end() - 1)
            noteDisruption(run, start + leaves->departure, out);
    });
}

bool meetsDisruption(SearchMemory& live, Seconds until)
{
    auto const reached = disruptionsInReach(live);
    return std::any_of(reached.begin(), reached.end(), [&](auto const& r) { return r.departure <= until; });
}

std::vector<LostRide> lostRides(
    Timetable const& tt, Query const& q, Seconds until, SearchMemory& live, SearchMemory& printed)
{
    // The notes are read before they are cleared, and cleared even when nothing was met, so that
    // they don't count for the next query.
    auto const met = meetsDisruption(live, until);
    forgetDisruptionsInReach(live);
    if (!met || !q.live || !q.live->isOf(tt))
        return {};
    // Only trips, stops and scheduled times are compared, so the second search goes without
    // geometry.
    Query alone = q;
    alone.live = nullptr;
    alone.withGeometry = false;
    auto const result = search(tt, alone, printed);
    return result.found() ? lostRidesOf(tt, q, result.journeys.front()) : std::vector<LostRide>{};
}

} // namespace trelvanto::transit
