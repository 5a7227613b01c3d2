// The rides that live data takes away from the journey the timetable alone gives: named only when
// that journey rides them, and searched for only when a search with live data could have got to a
// disrupted run in time to be the better for it; by each kind of search the planner runs.
#include "transit/routing/lost_rides.h"

#include "transit/realtime/live_overlay.h"

#include "mini_feed.h"

#include <gtest/gtest.h>

namespace trelvanto::transit {
namespace {

using testing::MiniFeed;

//   A ---- B ---- C ---- D   line 7E: T1 at 14:05, T2 at 14:35, T3 at 20:00
//    \___________/ \         line 9: N1 at 14:10, straight to C but slower
//                   E        line 5: F1 from C at 14:25, F2 at 14:55; line 3: X1 from C at 14:30,
//                            the only ride to E, too far to walk to
ServiceDate const monday = ServiceDate::fromYmd(2026, 3, 2);

std::unique_ptr<Timetable> fixture()
{
    MiniFeed f;
    f.stop("A", 47.50, 19.00).stop("B", 47.52, 19.00).stop("C", 47.54, 19.00).stop("D", 47.56, 19.00);
    f.stop("E", 47.80, 19.30).route("L7E", "7E").route("L9", "9").route("L5", "5").route("L3", "3");
    for (auto const& [trip, times] : {std::pair{"T1", "A 14:05, B 14:12, C 14:20"}, {"T2", "A 14:35, B 14:42, C 14:50"},
             {"T3", "A 20:00, B 20:07, C 20:15"}})
        f.trip("L7E", "ALL", trip, times);
    f.trip("L9", "ALL", "N1", "A 14:10, C 14:40");
    f.trip("L5", "ALL", "F1", "C 14:25, D 14:35").trip("L5", "ALL", "F2", "C 14:55, D 15:05");
    f.trip("L3", "ALL", "X1", "C 14:30, E 14:50");
    auto loaded = f.load();
    EXPECT_TRUE(loaded.timetable) << (loaded.error ? loaded.error->message : "");
    return std::move(loaded.timetable);
}

struct Disruption {
    char const* trip;
    char const* skipped = nullptr; // the stop it skips; the whole run is cancelled without one
    char const* date = "20260302";
    int delay = 0; // a delay of the whole run instead, in seconds
};

LiveFeed feedOf(std::vector<Disruption> const& disruptions)
{
    LiveFeed feed;
    feed.timestamp = utcDayOrigin(monday) + 14 * 3600;
    for (auto const& d : disruptions) {
        LiveTripUpdate u;
        u.trip.tripId = d.trip;
        u.trip.startDate = d.date;
        if (d.delay) {
            u.delay = d.delay;
        } else if (d.skipped) {
            LiveStopUpdate s;
            s.stopId = d.skipped;
            s.relationship = LiveStopUpdate::Relationship::Skipped;
            u.stops.push_back(s);
        } else {
            u.trip.relationship = LiveTripDescriptor::Relationship::Canceled;
        }
        feed.tripUpdates.push_back(u);
    }
    return feed;
}

// "canceled 7E 14:05 A-C", one a line.
std::string print(Timetable const& tt, std::vector<LostRide> const& lost)
{
    std::string out;
    for (auto const& [ride, why] : lost) {
        out += why == LostRide::Why::Canceled     ? "canceled "
            : why == LostRide::Why::SkipsBoarding ? "skips boarding "
                                                  : "skips alighting ";
        out += ride.lineName + " " + formatTime(ride.scheduledDeparture).substr(0, 5) + " " + tt.stop(ride.fromStop).id
            + "-" + tt.stop(ride.toStop).id + "\n";
    }
    return out;
}

// The searches the planner asks with live data, each leaving its notes in memory; the arrival
// they plan, or an hour on without one.
enum class Kind { Rounds, Scan, Range, Trip };

Seconds searchLive(Timetable const& tt, Query q, Kind kind, SearchMemory& memory)
{
    SearchResult result;
    switch (kind) {
    case Kind::Rounds:
        result = search(tt, q, memory);
        break;
    case Kind::Scan:
        q.earliestArrivalOnly = true;
        result = search(tt, q, memory);
        break;
    case Kind::Range:
        if (auto range = searchRange(tt, q, q.departure + 3600, memory); !range.empty())
            result = std::move(range.front().result);
        break;
    case Kind::Trip:
        result = searchTrip(tt, q, 2, 3600, memory).result;
        break;
    }
    return result.found() ? result.earliestArrival() : q.departure + 3600;
}

struct LostCase {
    char const* name;
    std::vector<Disruption> disruptions;
    bool searched; // whether the timetable alone is asked
    char const* expected;
    char const* to = "C";

    friend void PrintTo(LostCase const& c, std::ostream* os) { *os << c.name; }
};

class LostRides : public ::testing::TestWithParam<LostCase> {};

TEST_P(LostRides, ofTheJourneyOnTheTimetable)
{
    auto const tt = fixture();
    auto const& c = GetParam();
    auto const live = LiveOverlay::build(*tt, feedOf(c.disruptions), utcDayOrigin);
    Query q;
    q.origin = QueryPoint::atStops({*tt->findStop("A")});
    q.destination = QueryPoint::atStops({*tt->findStop(c.to)});
    q.date = monday;
    q.departure = 14 * 3600;
    q.live = &live;
    for (auto const kind : {Kind::Rounds, Kind::Scan, Kind::Range, Kind::Trip}) {
        SCOPED_TRACE(static_cast<int>(kind));
        SearchMemory memory, printed;
        auto const until = searchLive(*tt, q, kind, memory);
        EXPECT_EQ(meetsDisruption(memory, until), c.searched);
        EXPECT_EQ(print(*tt, lostRides(*tt, q, until, memory, printed)), c.expected);
        // The notes are taken: the next query starts without them.
        EXPECT_FALSE(meetsDisruption(memory, unreachable));
    }
}

INSTANTIATE_TEST_SUITE_P(Disruptions, LostRides,
    ::testing::Values(LostCase{"none", {}, false, ""},
        LostCase{"thePlannedRunCancelled", {{"T1"}}, true, "canceled 7E 14:05 A-C\n"},
        // N1 reaches C after T1 does, and T2 leaves after T1 arrives: neither would have helped.
        LostCase{"slowerAndLaterRunsCancelled", {{"N1"}, {"T2"}}, false, ""},
        LostCase{"aRunAfterTheArrivalCancelled", {{"T3"}}, false, ""},
        LostCase{
            "thePlannedRunCancelledAnotherDay", {{"T1", nullptr, "20260301"}, {"T1", nullptr, "20260303"}}, false, ""},
        LostCase{"itsBoardingStopSkipped", {{"T1", "A"}}, true, "skips boarding 7E 14:05 A-C\n"},
        LostCase{"itsAlightingStopSkipped", {{"T1", "C"}}, true, "skips alighting 7E 14:05 A-C\n"},
        LostCase{"aStopOnTheWaySkipped", {{"T1", "B"}}, true, ""},
        // The ride after the change of vehicle: reached in time with live data as well.
        LostCase{"theSecondRideCancelled", {{"F1"}}, true, "canceled 5 14:25 C-D\n", "D"},
        LostCase{"theSecondRideSkipsItsBoardingStop", {{"F1", "C"}}, true, "skips boarding 5 14:25 C-D\n", "D"},
        LostCase{"bothRidesCancelled", {{"T1"}, {"F1"}}, true, "canceled 7E 14:05 A-C\ncanceled 5 14:25 C-D\n", "D"},
        // Late by ten minutes, T1 misses F1 anyway: the delay changed the plan, not F1's cancellation.
        LostCase{
            "theSecondRideCancelledButMissedForADelay", {{"T1", nullptr, "20260302", 600}, {"F1"}}, false, "", "D"},
        // Without X1, today's and tomorrow's, nothing reaches E: the live search has nothing to tell
        // by, and asks.
        LostCase{"theOnlyRideCancelled", {{"X1"}, {"X1", nullptr, "20260303"}}, true, "canceled 3 14:30 C-E\n", "E"}),
    [](auto const& info) { return std::string(info.param.name); });

} // namespace
} // namespace trelvanto::transit
