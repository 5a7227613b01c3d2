// The rides that live data takes away from the journey the timetable alone gives: named only when
// that journey rides them, and searched for only when a disrupted run is under way.
#include "transit/routing/lost_rides.h"

#include "transit/realtime/live_overlay.h"

#include "mini_feed.h"

#include <gtest/gtest.h>

namespace trelvanto::transit {
namespace {

using testing::MiniFeed;

//   A ---- B ---- C   line 7E: T1 at 14:05, T2 at 14:35, T3 at 20:00
//    \___________/    line 9: N1 at 14:10, straight to C but slower
ServiceDate const monday = ServiceDate::fromYmd(2026, 3, 2);

std::unique_ptr<Timetable> fixture()
{
    MiniFeed f;
    f.stop("A", 47.50, 19.00).stop("B", 47.52, 19.00).stop("C", 47.54, 19.00).route("L7E", "7E").route("L9", "9");
    for (auto const& [trip, times] : {std::pair{"T1", "A 14:05, B 14:12, C 14:20"}, {"T2", "A 14:35, B 14:42, C 14:50"},
             {"T3", "A 20:00, B 20:07, C 20:15"}})
        f.trip("L7E", "ALL", trip, times);
    f.trip("L9", "ALL", "N1", "A 14:10, C 14:40");
    auto loaded = f.load();
    EXPECT_TRUE(loaded.timetable) << (loaded.error ? loaded.error->message : "");
    return std::move(loaded.timetable);
}

struct Disruption {
    char const* trip;
    char const* skipped = nullptr; // the stop it skips; the whole run is cancelled without one
    char const* date = "20260302";
};

LiveFeed feedOf(std::vector<Disruption> const& disruptions)
{
    LiveFeed feed;
    feed.timestamp = utcDayOrigin(monday) + 14 * 3600;
    for (auto const& d : disruptions) {
        LiveTripUpdate u;
        u.trip.tripId = d.trip;
        u.trip.startDate = d.date;
        if (d.skipped) {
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

struct LostCase {
    char const* name;
    std::vector<Disruption> disruptions;
    bool searched; // whether the timetable alone is asked
    char const* expected;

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
    q.destination = QueryPoint::atStops({*tt->findStop("C")});
    q.date = monday;
    q.departure = 14 * 3600;
    q.live = &live;
    Seconds const until = 14 * 3600 + 50 * 60; // the arrival planned with live data
    EXPECT_EQ(meetsDisruption(*tt, q, until), c.searched);
    SearchMemory printed;
    EXPECT_EQ(print(*tt, lostRides(*tt, q, until, printed)), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Disruptions, LostRides,
    ::testing::Values(LostCase{"none", {}, false, ""},
        LostCase{"thePlannedRunCancelled", {{"T1"}}, true, "canceled 7E 14:05 A-C\n"},
        LostCase{"anotherRunCancelled", {{"N1"}, {"T2"}}, true, ""},
        LostCase{"aRunAfterTheArrivalCancelled", {{"T3"}}, false, ""},
        LostCase{
            "thePlannedRunCancelledAnotherDay", {{"T1", nullptr, "20260301"}, {"T1", nullptr, "20260303"}}, false, ""},
        LostCase{"itsBoardingStopSkipped", {{"T1", "A"}}, true, "skips boarding 7E 14:05 A-C\n"},
        LostCase{"itsAlightingStopSkipped", {{"T1", "C"}}, true, "skips alighting 7E 14:05 A-C\n"},
        LostCase{"aStopOnTheWaySkipped", {{"T1", "B"}}, true, ""}),
    [](auto const& info) { return std::string(info.param.name); });

} // namespace
} // namespace trelvanto::transit
