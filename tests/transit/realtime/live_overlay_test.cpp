// The overlay of predicted times: how trip updates become the times of a trip's run.
#include "transit/realtime/live_overlay.h"

#include "mini_feed.h"

#include <gtest/gtest.h>

namespace trelvanto::transit {
namespace {

using testing::MiniFeed;
using Stop = LiveStopUpdate::Relationship;

//   A --- B --- C --- D   line 1: T1 at 08:00, T2 at 08:15; T3 on weekdays only
ServiceDate const monday = ServiceDate::fromYmd(2026, 3, 2);
// T1 has no update for this day, so looking it up here shows that a run is known by trip and
// service date together.
ServiceDate const sunday = ServiceDate::fromYmd(2026, 3, 1);

std::unique_ptr<Timetable> fixture()
{
    // T1 and T2 share one stop pattern, 15 minutes apart, so a delay that leaked from one run into
    // the other would show. T3 calls at C2 instead of C, and C2 names S as its parent, which lets
    // an update for S be matched to the platform.
    MiniFeed f;
    f.stop("A", 47.50, 19.00).stop("B", 47.51, 19.00).stop("C", 47.52, 19.00).stop("D", 47.53, 19.00);
    f.stop("S", 47.52, 19.001, "", 1);
    f.stops += "C2,Stop C2,47.52,19.002,0,S\n";
    f.route("L1", "1");
    f.trip("L1", "ALL", "T1", "A 08:00, B 08:10, C 08:20-08:21, D 08:30");
    f.trip("L1", "ALL", "T2", "A 08:15, B 08:25, C 08:35-08:36, D 08:45");
    f.trip("L1", "WK", "T3", "A 09:00, B 09:10, C2 09:20, D 09:30");
    auto loaded = f.load();
    // ASSERT_TRUE cannot stand here, because it returns without a value and this function returns
    // one. The loader's message goes into the failure text.
    EXPECT_TRUE(loaded.timetable) << (loaded.error ? loaded.error->message : "");
    // The pointer is a member of loaded, not a local of its own, so it is not moved implicitly,
    // and a unique_ptr cannot be copied.
    return std::move(loaded.timetable);
}

PosixSeconds at(ServiceDate d, Seconds t)
{
    return utcDayOrigin(d) + t;
}

// Delays are in seconds. An empty delay leaves that event unset, which differs from a delay of 0:
// zero says the vehicle is on time and ends an earlier delay, while an unset event takes its time
// from the rest of the update or from the stops before.
LiveStopUpdate update(std::string stop, std::optional<std::int32_t> arrivalDelay,
    std::optional<std::int32_t> departureDelay, Stop relation = Stop::Scheduled)
{
    LiveStopUpdate u;
    u.stopId = std::move(stop);
    if (arrivalDelay)
        u.arrival = LiveStopEvent{arrivalDelay, std::nullopt};
    if (departureDelay)
        u.departure = LiveStopEvent{departureDelay, std::nullopt};
    u.relationship = relation;
    return u;
}

LiveFeed feedOf(std::vector<LiveTripUpdate> updates)
{
    LiveFeed feed;
    // The feed speaks at 07:55 on Monday. An update without a start date is placed by this moment:
    // T1's Monday run leaves five minutes later, its runs of the days around about a day away.
    feed.timestamp = at(monday, 7 * 3600 + 55 * 60);
    feed.tripUpdates = std::move(updates);
    return feed;
}

// The default date is monday written as YYYYMMDD; the two must be changed together, since the
// tests look their runs up under monday.
LiveTripUpdate tripUpdate(std::string trip, std::vector<LiveStopUpdate> stops, std::string date = "20260302")
{
    LiveTripUpdate u;
    u.trip.tripId = std::move(trip);
    u.trip.startDate = std::move(date);
    u.stops = std::move(stops);
    return u;
}

// "A 08:00 | B 08:13* | C x08:23-08:24*": arrival-departure where they differ, * where predicted,
// x where skipped.
std::string printRun(Timetable const& tt, LiveOverlay const& o, TripIdx trip, ServiceDate date)
{
    auto const* run = o.find(trip, date);
    // A run without live data has no entry at all. A run whose updates were all refused still has
    // one and prints the timetable's times without a star.
    if (!run)
        return "none";
    if (run->canceled)
        return "canceled";
    // Times and marks are read by place in the route's stop list, so all three must have the same
    // length and order.
    auto const stops = tt.routeStops(tt.trip(trip).route);
    auto const times = o.times(*run, stops.size());
    auto const marks = o.marks(*run, stops.size());
    std::string out;
    for (std::size_t p = 0; p < stops.size(); ++p) {
        if (p)
            out += " | ";
        out += tt.stop(stops[p]).id + " ";
        if (marks[p] & noPickup)
            out += "x";
        // Seconds are cut off, not rounded, so delays in the cases should be whole minutes to be
        // seen in full.
        out += formatTime(times[p].arrival).substr(0, 5);
        if (times[p].departure != times[p].arrival)
            out += "-" + formatTime(times[p].departure).substr(0, 5);
        if (marks[p] & livePredicted)
            out += "*";
    }
    return out;
}

struct PredictionCase {
    char const* name;
    std::vector<LiveStopUpdate> stops;
    std::optional<std::int32_t> tripDelay;
    char const* expected;
    // These come last and default to zero, so that a case names them only when it expects
    // something to be dropped. The order matters, because the cases fill the fields by position.
    std::size_t refused = 0, unknownStops = 0;

    // GoogleTest finds this by argument-dependent lookup and prints the case's name on failure
    // instead of the bytes of the struct.
    friend void PrintTo(PredictionCase const& c, std::ostream* os) { *os << c.name; }
};

class LivePrediction : public ::testing::TestWithParam<PredictionCase> {};

TEST_P(LivePrediction, timesOfTheRun)
{
    auto const tt = fixture();
    auto const& c = GetParam();
    auto u = tripUpdate("T1", c.stops);
    u.delay = c.tripDelay;
    auto const o = LiveOverlay::build(*tt, feedOf({u}), utcDayOrigin);
    EXPECT_EQ(printRun(*tt, o, *tt->findTrip("T1"), monday), c.expected);
    // Refusals are counted per event, not per stop: one update whose arrival and departure are
    // both two days late counts 2. So does a shift of -9 h at A, which would put 08:00 at -01:00.
    EXPECT_EQ(o.counts().refusedTimes, c.refused);
    EXPECT_EQ(o.counts().unknownStops, c.unknownStops);
    // The other run of the line and the run of another day are the timetable's.
    EXPECT_EQ(o.find(*tt->findTrip("T2"), monday), nullptr);
    EXPECT_EQ(o.find(*tt->findTrip("T1"), sunday), nullptr);
}

// A departure delay alone also moves the arrival: B with 180 prints 08:13 for both. In
// timesNeverGoBack, B's 08:10 less 300 s is 08:05 and is raised to A's 08:10, yet the delay
// carried on is still -300, so C arrives at 08:15. In the last case Z is no stop of the trip and B
// lies before C, which makes 2 unknown stops. The names become parts of test names, so they must
// be unique and hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Updates, LivePrediction,
    ::testing::Values(PredictionCase{"delayHoldsForLaterStops", {update("B", std::nullopt, 180)}, std::nullopt,
                          "A 08:00 | B 08:13* | C 08:23-08:24* | D 08:33*"},
        PredictionCase{"laterUpdateTakesOver", {update("B", 180, 180), update("C", 0, 0)}, std::nullopt,
            "A 08:00 | B 08:13* | C 08:20-08:21* | D 08:30*"},
        PredictionCase{"arrivalDelayCarriesToDeparture", {update("C", 120, std::nullopt)}, std::nullopt,
            "A 08:00 | B 08:10 | C 08:22-08:23* | D 08:32*"},
        PredictionCase{"tripDelayBeforeTheFirstUpdate", {update("C", 0, 0)}, 60,
            "A 08:01* | B 08:11* | C 08:20-08:21* | D 08:30*"},
        PredictionCase{"skippedStop", {update("B", 120, 120), update("C", std::nullopt, std::nullopt, Stop::Skipped)},
            std::nullopt, "A 08:00 | B 08:12* | C x08:22-08:23* | D 08:32*"},
        PredictionCase{"noDataEndsTheDelay",
            {update("B", 300, 300), update("C", std::nullopt, std::nullopt, Stop::NoData)}, std::nullopt,
            "A 08:00 | B 08:15* | C 08:20-08:21 | D 08:30"},
        // An earlier departure than the arrival before it is not a vehicle's: held at the arrival.
        PredictionCase{"timesNeverGoBack", {update("A", 600, 600), update("B", -300, -300)}, std::nullopt,
            "A 08:10* | B 08:10* | C 08:15-08:16* | D 08:25*"},
        PredictionCase{"delayOfDaysRefused", {update("B", 2 * secondsPerDay, 2 * secondsPerDay)}, std::nullopt,
            "A 08:00 | B 08:10 | C 08:20-08:21 | D 08:30", 2},
        PredictionCase{"negativeTimeRefused", {update("A", -9 * 3600, -9 * 3600), update("C", 60, 60)}, std::nullopt,
            "A 08:00 | B 08:10 | C 08:21-08:22* | D 08:31*", 2},
        PredictionCase{"unknownAndPassedStopsIgnored",
            {update("C", 60, 60), update("Z", 0, 0), update("B", 0, 0), update("D", 120, std::nullopt)}, std::nullopt,
            "A 08:00 | B 08:10 | C 08:21-08:22* | D 08:32*", 0, 2}),
    [](auto const& info) { return std::string(info.param.name); });

//   A --- B        line 2: LP at 09:00 round A, B, back to A and on to C, its stops numbered
//    \___/ \-- C   10, 20, 30, 40 (not by their places)
std::unique_ptr<Timetable> loopFixture()
{
    MiniFeed f;
    f.stop("A", 47.50, 19.00).stop("B", 47.51, 19.00).stop("C", 47.52, 19.00).route("L2", "2");
    f.trips += "L2,ALL,LP,,\n";
    // The rows are written out by hand to choose the sequence numbers. With A at both 10 and 30, a
    // stop name alone does not tell the visits apart.
    f.stopTimes += "LP,09:00:00,09:00:00,A,10,0,0\nLP,09:10:00,09:10:00,B,20,0,0\n"
                   "LP,09:20:00,09:20:00,A,30,0,0\nLP,09:30:00,09:30:00,C,40,0,0\n";
    auto loaded = f.load();
    EXPECT_TRUE(loaded.timetable) << (loaded.error ? loaded.error->message : "");
    return std::move(loaded.timetable);
}

// Both events get the same delay, also for a skipped stop, so that the visit and those after it
// have a predicted time.
LiveStopUpdate numbered(std::uint32_t sequence, std::string stop, std::int32_t delay, Stop relation = Stop::Scheduled)
{
    auto u = update(std::move(stop), delay, delay, relation);
    u.stopSequence = sequence;
    return u;
}

struct SequenceCase {
    char const* name;
    std::vector<LiveStopUpdate> stops;
    char const* expected;
    std::size_t unknownStops = 0;

    friend void PrintTo(SequenceCase const& c, std::ostream* os) { *os << c.name; }
};

class LiveStopSequence : public ::testing::TestWithParam<SequenceCase> {};

TEST_P(LiveStopSequence, findsTheStopOfTheLoop)
{
    auto const tt = loopFixture();
    auto const& c = GetParam();
    auto const o = LiveOverlay::build(*tt, feedOf({tripUpdate("LP", c.stops)}), utcDayOrigin);
    EXPECT_EQ(printRun(*tt, o, *tt->findTrip("LP"), monday), c.expected);
    EXPECT_EQ(o.counts().unknownStops, c.unknownStops);
}

// A number must match exactly: 25 is not taken for the next stop, 30. When number and name
// disagree the update is dropped rather than one of them believed. In theStopAloneAfterANumber, 20
// is B at 09:11, so the search for A starts behind it and finds the second visit, 09:20 plus 180
// s, leaving the first at 09:00.
INSTANTIATE_TEST_SUITE_P(Updates, LiveStopSequence,
    ::testing::Values(SequenceCase{"onlyTheNumberOfTheSecondVisit", {numbered(30, "", 120)},
                          "A 09:00 | B 09:10 | A 09:22* | C 09:32*"},
        SequenceCase{
            "onlyTheNumberOfTheFirstVisit", {numbered(10, "", 60)}, "A 09:01* | B 09:11* | A 09:21* | C 09:31*"},
        SequenceCase{"numberAndStopAgree", {numbered(30, "A", 120)}, "A 09:00 | B 09:10 | A 09:22* | C 09:32*"},
        SequenceCase{"numberAndStopDisagree", {numbered(30, "B", 120)}, "A 09:00 | B 09:10 | A 09:20 | C 09:30", 1},
        SequenceCase{"noSuchNumber", {numbered(25, "", 120), numbered(40, "C", 60)},
            "A 09:00 | B 09:10 | A 09:20 | C 09:31*", 1},
        SequenceCase{"aNumberPassedAlready", {numbered(30, "", 120), numbered(10, "", 0)},
            "A 09:00 | B 09:10 | A 09:22* | C 09:32*", 1},
        // Without a number the stop is the next visit after the last update.
        SequenceCase{"theStopAloneAfterANumber", {numbered(20, "", 60), update("A", 180, 180)},
            "A 09:00 | B 09:11* | A 09:23* | C 09:33*"},
        SequenceCase{
            "theSecondVisitSkipped", {numbered(30, "", 0, Stop::Skipped)}, "A 09:00 | B 09:10 | A x09:20* | C 09:30*"}),
    [](auto const& info) { return std::string(info.param.name); });

TEST(LiveOverlay, momentsCountFromTheDayOrigin)
{
    auto const tt = fixture();
    LiveStopUpdate u;
    u.stopId = "S"; // the station of T3's platform C2
    // A moment instead of a delay: the overlay must work out the delay itself, and it needs the
    // day's origin for that.
    u.arrival = LiveStopEvent{std::nullopt, at(monday, 9 * 3600 + 25 * 60)};
    // A zone an hour ahead of UTC: its days start an hour earlier.
    auto const origin = [](ServiceDate d) { return utcDayOrigin(d) - 3600; };
    auto const o = LiveOverlay::build(*tt, feedOf({tripUpdate("T3", {u})}), origin);
    // 09:25 UTC is 10:25 counted from an origin an hour earlier. Against the planned 09:20 that is
    // 65 minutes late, and D carries the same delay from 09:30 to 10:35.
    EXPECT_EQ(printRun(*tt, o, *tt->findTrip("T3"), monday), "A 09:00 | B 09:10 | C2 10:25* | D 10:35*");
}

TEST(LiveOverlay, tripsThatCannotBeUsedAreCounted)
{
    auto const tt = fixture();
    auto cancelled = tripUpdate("T2", {});
    cancelled.trip.relationship = LiveTripDescriptor::Relationship::Canceled;
    // T9 is not in the timetable either, but it is counted as unsupported and not as unknown: the
    // relationship decides first.
    auto added = tripUpdate("T9", {update("A", 0, 0)});
    added.trip.relationship = LiveTripDescriptor::Relationship::Added;
    auto undated = tripUpdate("T1", {update("B", 60, 60)}, "");
    // The order of the list matters for T1: the undated update comes first and takes Monday's run,
    // so the dated one at the end meets a run already filled. Had it won, B would read 08:25
    // instead of 08:11.
    auto const o = LiveOverlay::build(*tt,
        feedOf({cancelled, added, undated, tripUpdate("nope", {}), tripUpdate("T3", {}, "20260301"),
            tripUpdate("T1", {}, "garbage"), tripUpdate("T1", {update("B", 900, 900)})}),
        utcDayOrigin);
    EXPECT_EQ(printRun(*tt, o, *tt->findTrip("T2"), monday), "canceled");
    // Without a start date: the run nearest the feed's moment. The second update of it is left out.
    EXPECT_EQ(printRun(*tt, o, *tt->findTrip("T1"), monday), "A 08:00 | B 08:11* | C 08:21-08:22* | D 08:31*");
    auto const& n = o.counts();
    EXPECT_EQ(n.tripsCanceled, 1u);
    EXPECT_EQ(n.unsupportedTrips, 1u);
    EXPECT_EQ(n.unknownTrips, 1u);
    EXPECT_EQ(n.tripsNotRunning, 2u); // T3 on a Sunday, a date that is none
}

TEST(LiveOverlay, freshness)
{
    LiveFeed feed;
    auto const tt = fixture();
    // A feed whose timestamp was not set is Undated whatever moment is asked about.
    EXPECT_EQ(LiveOverlay::build(*tt, feed, utcDayOrigin).freshness(1000), LiveFreshness::Undated);
    feed.timestamp = 10'000;
    auto const o = LiveOverlay::build(*tt, feed, utcDayOrigin);
    EXPECT_EQ(o.timestamp(), 10'000);
    // Both bounds are inclusive: exactly one lifetime after or before the timestamp is still
    // Fresh, and one second more on either side is not. Clocks that differ a little thus do not
    // turn a feed into one from the future.
    EXPECT_EQ(o.freshness(10'000 + liveDataLifetime), LiveFreshness::Fresh);
    EXPECT_EQ(o.freshness(10'000 + liveDataLifetime + 1), LiveFreshness::Stale);
    EXPECT_EQ(o.freshness(10'000 - liveDataLifetime), LiveFreshness::Fresh);
    EXPECT_EQ(o.freshness(10'000 - liveDataLifetime - 1), LiveFreshness::FromFuture);
    // This moment is 10'000 seconds past the timestamp, so a liveDataLifetime of that length or
    // more would make it Fresh by the bounds above.
    EXPECT_FALSE(o.usableAt(20'000));
}

} // namespace
} // namespace trelvanto::transit
