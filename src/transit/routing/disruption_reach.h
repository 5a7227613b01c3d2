#pragma once
// Internal: the runs that live data cancels or lets skip a stop and that a search with that live
// data got to in time, so that the timetable alone need be searched again only where its journey
// may ride one of them.
//
// A run R is noted where the search got to a stop of R by R's time there and R, boarded there,
// would have brought one to a later stop of it earlier than the search got there, early enough to
// arrive by the limit on the bounds of the time left from there: the arrival of the search's journey
// with its rides at their timetable times (which the timetable's own journey arrives no later than),
// else the search's arrival.
//
// Why nothing is missed in the common cases: say the timetable's journey rides R from s to s',
// boarding it at its time d at s, and the rides before are ones that live data leaves as they are
// (R is the first it disrupts). Then the journey's way to s runs with live data as well: the live
// search is at s by d. The journey is at s' at R's time a there and arrives by the limit, so a plus
// the bound from s' is within it. Were the live search at s' by a too, the rest of the journey would
// take it from there as early, and R would have cost it nothing: the cancellation did not change
// the plan. So R goes unnoted only where live data makes an earlier ride late (then that delay, not
// R, changed the plan: R could not have been caught had it run), live data ends the journey's later
// rides late or drops them (when the live search got to s' by a, without R), or the bounds of the
// live view are above the timetable's (where R or another disrupted run was the fastest ride
// between two stops). Without a journey by vehicle the search has nothing to tell by, and every
// disrupted run under way counts.

#include "transit/realtime/live_overlay.h"
#include "transit/routing/query.h"
#include "transit/routing/search.h"
#include "transit/timetable/timetable.h"

#include <algorithm>
#include <span>
#include <vector>

namespace trelvanto::transit {

// The place of a date among the query's search days, or -1 outside them.
inline int searchDay(Query const& q, ServiceDate date)
{
    auto const day = date.days - q.date.days + dateDay;
    return day >= 0 && day < searchDays ? day : -1;
}

// Calls visit(run, start of its day, its times by the timetable) for each disrupted run of q.live on
// the query's search days.
template <class Visit>
void forEachDisruptedRun(Timetable const& tt, Query const& q, Visit&& visit)
{
    if (!q.live || !q.live->isOf(tt))
        return;
    for (auto const& run : q.live->disruptedRuns())
        if (auto const day = searchDay(q, run.date); day >= 0)
            visit(run, q.dayStarts[static_cast<std::size_t>(day)], tt.tripTimes(run.trip));
}

// Adds the run to `out`, or moves its entry there to an earlier departure.
inline void noteDisruption(LiveOverlay::Run const& run, Seconds departure, std::vector<DisruptionInReach>& out)
{
    auto const known = std::find_if(
        out.begin(), out.end(), [&](DisruptionInReach const& d) { return d.trip == run.trip && d.date == run.date; });
    if (known == out.end())
        out.push_back({run.trip, run.date, departure});
    else
        known->departure = std::min(known->departure, departure);
}

// Adds to `out` (one entry per run, at its earliest departure noted) each disrupted run of q.live
// noted as above, by the search's earliest arrival at each stop (arrivalAt, unreachable where it has
// none), the bound of the time left from each stop (toDestination; none: 0 s) and the limit.
template <class ArrivalAt>
void noteDisruptionsInReach(Timetable const& tt, Query const& q, Seconds limit, ArrivalAt&& arrivalAt,
    Seconds const* toDestination, std::vector<DisruptionInReach>& out)
{
    forEachDisruptedRun(tt, q, [&](LiveOverlay::Run const& run, Seconds start, std::span<StopTimes const> times) {
        if (start + times.back().arrival < q.departure || start + times.front().departure > limit)
            return;
        auto const stops = tt.routeStops(tt.trip(run.trip).route);
        std::size_t board = 0;
        while (board + 1 < stops.size()
            && (start + times[board].departure < q.departure
                || arrivalAt(stops[board]) > start + times[board].departure))
            ++board;
        auto const departure = start + times[board].departure;
        if (board + 1 >= stops.size() || departure > limit)
            return;
        // Boarded there, it brings one to a stop earlier than the search got there, in time to
        // arrive by the limit.
        bool faster = false;
        for (auto k = board + 1; k < stops.size() && !faster; ++k) {
            auto const arrival = start + times[k].arrival;
            auto const left = toDestination ? toDestination[stops[k].value()] : 0;
            faster = arrival < arrivalAt(stops[k]) && left != unreachable
                && static_cast<std::int64_t>(arrival) + left <= limit;
        }
        if (faster)
            noteDisruption(run, departure, out);
    });
}

// Adds to `out` each disrupted run of q.live that leaves a stop at or after q.departure, at the first
// such departure: for a search that found no journey to tell by.
void noteDisruptionsUnderWay(Timetable const& tt, Query const& q, std::vector<DisruptionInReach>& out);

} // namespace trelvanto::transit
