#include "mini_feed.h"

#include "transit/routing/search.h"
#include "transit/routing/search_memory.h"

#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <set>

namespace trelvanto::transit {
namespace {

using testing::MiniFeed;

ServiceDate const wednesday = ServiceDate::fromYmd(2026, 3, 4);
ServiceDate const friday = ServiceDate::fromYmd(2026, 3, 6);
ServiceDate const saturday = ServiceDate::fromYmd(2026, 3, 7);
ServiceDate const sunday = ServiceDate::fromYmd(2026, 3, 8);

QueryPoint point(Timetable const& tt, std::string const& text)
{
    if (text.starts_with('@')) {
        auto const comma = text.find(',');
        return QueryPoint::at({std::stod(text.substr(1, comma - 1)), std::stod(text.substr(comma + 1))});
    }
    auto const s = tt.findStop(text);
    EXPECT_TRUE(s) << text;
    return QueryPoint::atStops({*s});
}

// Every journey of an answer as printed text, alternatives after "--".
std::string answerText(Timetable const& tt, SearchResult const& r)
{
    if (!r.found())
        return "none\n";
    std::string out;
    for (std::size_t i = 0; i < r.journeys.size(); ++i)
        out += (i ? "--\n" : "") + describe(tt, r.journeys[i]);
    return out;
}

// A range from A to Z at 08:00 over window seconds, checked against single queries at each of its
// departures; the range's answers.
std::vector<SearchAt> rangeAgreeingWithSingleQueries(Timetable const& tt, Seconds window)
{
    Query q;
    q.origin = point(tt, "A");
    q.destination = point(tt, "Z");
    q.date = wednesday;
    q.departure = *parseGtfsTime("08:00:00");
    SearchMemory rangeMemory, singleMemory;
    auto range = searchRange(tt, q, q.departure + window, rangeMemory);
    for (auto const& at : range) {
        Query single = q;
        single.departure = at.departure;
        EXPECT_EQ(answerText(tt, at.result), answerText(tt, search(tt, single, singleMemory))) << "at " << at.departure;
    }
    return range;
}

std::string plan(Timetable const& tt, std::string const& from, std::string const& to, std::string const& at,
    ServiceDate date = wednesday, std::optional<int> maxTransfers = std::nullopt)
{
    Query q;
    q.origin = point(tt, from);
    q.destination = point(tt, to);
    q.date = date;
    q.departure = *parseGtfsTime(at + ":00");
    q.maxTransfers = maxTransfers;
    SearchMemory memory;
    return answerText(tt, search(tt, q, memory));
}

std::unique_ptr<Timetable> loadOrFail(MiniFeed const& f, FootpathMode mode = FootpathMode::Transfers)
{
    auto r = f.load(mode);
    EXPECT_FALSE(r.error) << r.error->text();
    EXPECT_EQ(r.report.summary(), "");
    return std::move(r.timetable);
}

// The network of most cases, about 750 m between neighbours (too far to walk between them):
//
//   A ──1── B ──1── C ──1── D        1: A 08:00  B 08:10  C 08:20  D 08:30, and the same an hour later
//   │        ╲      │
//   └───3────╳──────┘  C ──4── D     3: A 08:05 express to C 08:15;  4: C 08:16, D 08:24
//             ╲
//              ──2── E               2: B 08:12, E 08:25
MiniFeed network()
{
    MiniFeed f;
    f.stop("A", 47.5, 19.00)
        .stop("B", 47.5, 19.01)
        .stop("C", 47.5, 19.02)
        .stop("D", 47.5, 19.03)
        .stop("E", 47.51, 19.02);
    f.route("L1", "1", 0, "FFD800").route("L2", "2").route("L3", "3").route("L4", "4", 1);
    f.trip("L1", "ALL", "1a", "A 08:00, B 08:10, C 08:20, D 08:30", "D")
        .trip("L1", "ALL", "1b", "A 09:00, B 09:10, C 09:20, D 09:30", "D")
        .trip("L2", "ALL", "2a", "B 08:12, E 08:25", "E")
        .trip("L3", "WK", "3a", "A 08:05, C 08:15", "C")
        .trip("L4", "ALL", "4a", "C 08:16, D 08:24", "D");
    return f;
}

struct PlanCase {
    char const* name;
    char const* from;
    char const* to;
    char const* at;
    ServiceDate date;
    char const* expected;
};

class NetworkPlans : public ::testing::TestWithParam<PlanCase> {
protected:
    static void SetUpTestSuite() { tt_ = loadOrFail(network()).release(); }
    static void TearDownTestSuite() { delete tt_; }
    static Timetable* tt_;
};
Timetable* NetworkPlans::tt_ = nullptr;

TEST_P(NetworkPlans, Answer)
{
    auto const& c = GetParam();
    EXPECT_EQ(plan(*tt_, c.from, c.to, c.at, c.date), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Search, NetworkPlans,
    ::testing::Values(PlanCase{"earliest_first_then_fewer_transfers", "A", "D", "07:55", wednesday,
                          "08:05:00 08:15:00 bus 3 (C) A > C\n08:16:00 08:24:00 metro 4 (D) C > D\n--\n"
                          "08:00:00 08:30:00 tram 1 (D) A > D\n"},
        PlanCase{
            "weekday_service_not_on_saturday", "A", "D", "07:55", saturday, "08:00:00 08:30:00 tram 1 (D) A > D\n"},
        PlanCase{"change_at_a_stop", "A", "E", "07:30", wednesday,
            "08:00:00 08:10:00 tram 1 (D) A > B\n08:12:00 08:25:00 bus 2 (E) B > E\n"},
        PlanCase{"missed_the_first_trip", "A", "D", "08:06", wednesday, "09:00:00 09:30:00 tram 1 (D) A > D\n"},
        PlanCase{"boards_exactly_on_time", "B", "C", "09:10", wednesday, "09:10:00 09:20:00 tram 1 (D) B > C\n"},
        PlanCase{"next_service_day", "A", "B", "23:00", wednesday, "32:00:00 32:10:00 tram 1 (D) A > B\n"},
        PlanCase{"against_the_direction", "D", "A", "07:00", wednesday, "none\n"},
        PlanCase{"already_there", "C", "C", "10:00", wednesday, "10:00:00 already there\n"}),
    [](auto const& info) { return std::string(info.param.name); });

TEST(Search, AmongEqualArrivalsTakesFewestTransfers)
{
    //   A ──3── C ──4── D   arrives 08:24 with one change
    //   A ─────5─────── D   arrives 08:24 direct
    auto f = network();
    f.route("L5", "5").trip("L5", "ALL", "5a", "A 08:02, D 08:24", "D");
    auto const tt = loadOrFail(f);
    EXPECT_EQ(plan(*tt, "A", "D", "07:55"), "08:02:00 08:24:00 bus 5 (D) A > D\n");
}

TEST(Search, AbsurdDepartureTimesFindNothing)
{
    auto const tt = loadOrFail(network());
    SearchMemory memory;
    Query q;
    q.origin = QueryPoint::atStops({*tt->findStop("A")});
    q.destination = QueryPoint::atStops({*tt->findStop("B")});
    q.date = wednesday;
    for (Seconds t : {std::numeric_limits<Seconds>::max(), std::numeric_limits<Seconds>::min(), 30 * secondsPerDay}) {
        q.departure = t;
        EXPECT_FALSE(search(*tt, q, memory).found()) << t;
    }
}

TEST(Search, MaxTransfersLimitsTheRounds)
{
    auto const tt = loadOrFail(network());
    EXPECT_EQ(plan(*tt, "A", "E", "07:30", wednesday, 0), "none\n");
    EXPECT_EQ(plan(*tt, "A", "D", "07:55", wednesday, 0), "08:00:00 08:30:00 tram 1 (D) A > D\n");
}

TEST(Search, NoCapOnTheRidesUnlessAsked)
{
    //   S0 ─1─ S1 ─2─ S2 ─3─ ... ─12─ S12    line k: S(k-1) at 08:00 + 5(k-1) min, S(k) 4 min later
    MiniFeed f;
    std::string expected;
    auto hhmm = [](int minutes) {
        char buf[8];
        std::snprintf(buf, sizeof buf, "%02d:%02d", minutes / 60, minutes % 60);
        return std::string(buf);
    };
    for (int k = 0; k <= 12; ++k)
        f.stop("S" + std::to_string(k), 47.5, 19.0 + 0.01 * k);
    for (int k = 1; k <= 12; ++k) {
        auto const line = std::to_string(k), from = "S" + std::to_string(k - 1), to = "S" + std::to_string(k);
        int const dep = 8 * 60 + 5 * (k - 1);
        f.route("L" + line, line)
            .trip("L" + line, "ALL", "t" + line, from + " " + hhmm(dep) + ", " + to + " " + hhmm(dep + 4));
        expected += hhmm(dep) + ":00 " + hhmm(dep + 4) + ":00 bus " + line + " " + from + " > " + to + "\n";
    }
    auto const tt = loadOrFail(f);
    EXPECT_EQ(plan(*tt, "S0", "S12", "07:00"), expected);
    EXPECT_EQ(plan(*tt, "S0", "S12", "07:00", wednesday, 11), expected);
    EXPECT_EQ(plan(*tt, "S0", "S12", "07:00", wednesday, 10), "none\n");
    // The rows of the rounds grow for the long journey, and a short one before and after it is unharmed.
    SearchMemory memory;
    Query q;
    q.date = wednesday;
    q.departure = 7 * 3600;
    for (auto const& [to, arrival] : {std::pair{"S1", 8 * 3600 + 4 * 60}, std::pair{"S12", 8 * 3600 + 59 * 60},
             std::pair{"S1", 8 * 3600 + 4 * 60}}) {
        q.origin = QueryPoint::atStops({*tt->findStop("S0")});
        q.destination = QueryPoint::atStops({*tt->findStop(to)});
        EXPECT_EQ(search(*tt, q, memory).earliestArrival(), arrival) << to;
    }
}

TEST(Search, HonoursPickupAndDropOffTypes)
{
    //   A ──1── B_ ──1── C      the trip does not stop to let riders off at B
    //   X^ ──6── A ──6── C      nobody boards at X
    MiniFeed f;
    f.stop("A", 47.5, 19.0).stop("B", 47.5, 19.01).stop("C", 47.5, 19.02).stop("X", 47.49, 19.0);
    f.route("L1", "1").route("L6", "6");
    f.trip("L1", "ALL", "1a", "A 08:00, B_ 08:10, C 08:20").trip("L6", "ALL", "6a", "X^ 07:50, A 08:30, C 08:40");
    auto const tt = loadOrFail(f);
    EXPECT_EQ(plan(*tt, "A", "B", "07:00"), "none\n");
    EXPECT_EQ(plan(*tt, "B", "C", "07:00"), "08:10:00 08:20:00 bus 1 B > C\n");
    EXPECT_EQ(plan(*tt, "X", "C", "07:00"), "none\n");
}

TEST(Search, TimesPastMidnightBelongToTheServiceDay)
{
    //   A ──N── B   N runs at 24:30 of each day
    MiniFeed f;
    f.stop("A", 47.5, 19.0).stop("B", 47.5, 19.01);
    f.route("LN", "N").trip("LN", "WK", "n1", "A 24:30, B 24:45");
    auto const tt = loadOrFail(f);
    EXPECT_EQ(plan(*tt, "A", "B", "23:00"), "24:30:00 24:45:00 bus N A > B\n");
    // Friday's night trip runs; Saturday's does not exist; Sunday's day after is Monday's.
    EXPECT_EQ(plan(*tt, "A", "B", "23:00", friday), "24:30:00 24:45:00 bus N A > B\n");
    EXPECT_EQ(plan(*tt, "A", "B", "23:00", saturday), "none\n");
    EXPECT_EQ(plan(*tt, "A", "B", "23:00", sunday), "48:30:00 48:45:00 bus N A > B\n");
}

TEST(Search, TripsOfTheDayAfterMixWithTheDatesOnARouteOverADayLong)
{
    // One route whose trips run from just past midnight to past the next midnight, so that late at
    // night the day after's first trip may leave before the date's last one, or overtake it.
    struct Case {
        char const* name;
        char const* firstTrip;
        char const* lastTrip;
        char const* at;
        char const* expected;
    };
    char const* early = "A 00:05, B 00:15";
    char const* late = "A 00:55, B 01:10";
    for (auto const& c : {
             Case{"day_after_before_date", early, "A 24:50, B 25:00", "23:00", "24:05:00 24:15:00 bus N A > B\n"},
             Case{"date_after_day_after", early, "A 24:50, B 25:00", "24:10", "24:50:00 25:00:00 bus N A > B\n"},
             Case{"overtaken_by_day_after", late, "A 24:50, B 26:00", "23:00", "24:55:00 25:10:00 bus N A > B\n"},
             Case{"day_after_last_trip", late, "A 24:50, B 26:00", "24:56", "48:50:00 50:00:00 bus N A > B\n"},
             Case{"last_date_trip", late, "A 25:30, B 25:40", "25:00", "25:30:00 25:40:00 bus N A > B\n"},
         }) {
        SCOPED_TRACE(c.name);
        MiniFeed f;
        f.stop("A", 47.5, 19.0).stop("B", 47.5, 19.01);
        f.route("LN", "N").trip("LN", "ALL", "n1", c.firstTrip).trip("LN", "ALL", "n2", c.lastTrip);
        auto const tt = loadOrFail(f);
        EXPECT_EQ(plan(*tt, "A", "B", c.at), c.expected);
    }
}

TEST(Search, TransferRowsAreWalkedOneAtATime)
{
    //   A ──1── B ·· W ·· V ──7── Z     B·W 60 s and W·V 60 s are rows; B·V is not
    //                 W ──8── Z
    MiniFeed f;
    f.stop("A", 47.5, 19.0)
        .stop("B", 47.5, 19.01)
        .stop("W", 47.5, 19.0101)
        .stop("V", 47.5, 19.0102)
        .stop("Z", 47.5, 19.03);
    f.route("L1", "1").route("L7", "7").route("L8", "8");
    f.trip("L1", "ALL", "1a", "A 08:00, B 08:10")
        .trip("L7", "ALL", "7a", "V 08:13, Z 08:20")
        .trip("L8", "ALL", "8a", "W 08:30, Z 08:40");
    f.transfer("B", "W", 60).transfer("W", "V", 60);
    auto const tt = loadOrFail(f);
    EXPECT_EQ(plan(*tt, "A", "Z", "07:00"),
        "08:00:00 08:10:00 bus 1 A > B\n08:10:00 08:11:00 walk B > W\n08:30:00 08:40:00 bus 8 W > Z\n");
    // Walking mode adds every stop within reach and closes the walks: B to V is now possible.
    auto const walking = loadOrFail(f, FootpathMode::Walking);
    auto const answer = plan(*walking, "A", "Z", "07:00");
    EXPECT_TRUE(answer.starts_with("08:00:00 08:10:00 bus 1 A > B\n08:10:00 08:10:")) << answer;
    EXPECT_NE(answer.find("walk B > V\n08:13:00 08:20:00 bus 7 V > Z\n"), std::string::npos) << answer;
}

// A stop reached on foot lets the riders of a later vehicle walk on from it (one walk, not two):
// every search, and a range whose later run never saw the earlier walk, arrive by that walk.
TEST(Search, RidersWalkOnFromAStopReachedEarlierOnFoot)
{
    //   A ──1── B ·· V ·· W ──5── Z     B·V and V·W are rows of 60 s; 1, 3 and 4 at 08:00 and 08:30
    //   A ──3── C ──4── V                4 comes to V after the walk from B got there
    MiniFeed f;
    f.stop("A", 47.5, 19.0)
        .stop("B", 47.5, 19.01)
        .stop("C", 47.51, 19.0)
        .stop("V", 47.5, 19.02)
        .stop("W", 47.5, 19.03)
        .stop("Z", 47.5, 19.04);
    f.route("L1", "1").route("L3", "3").route("L4", "4").route("L5", "5");
    f.trip("L1", "ALL", "1a", "A 08:00, B 08:10")
        .trip("L1", "ALL", "1b", "A 08:30, B 08:40")
        .trip("L3", "ALL", "3a", "A 08:00, C 08:05")
        .trip("L3", "ALL", "3b", "A 08:30, C 08:35")
        .trip("L4", "ALL", "4a", "C 08:15, V 08:20")
        .trip("L4", "ALL", "4b", "C 08:45, V 08:50")
        .trip("L5", "ALL", "5a", "W 08:25, Z 08:30");
    f.transfer("B", "V", 60).transfer("V", "W", 60);
    auto const tt = loadOrFail(f);
    EXPECT_EQ(plan(*tt, "A", "Z", "08:00"),
        "08:00:00 08:05:00 bus 3 A > C\n08:15:00 08:20:00 bus 4 C > V\n08:20:00 08:21:00 walk V > W\n"
        "08:25:00 08:30:00 bus 5 W > Z\n");
    Query q;
    q.origin = point(*tt, "A");
    q.destination = point(*tt, "Z");
    q.date = wednesday;
    q.departure = *parseGtfsTime("08:00:00");
    q.earliestArrivalOnly = true;
    SearchMemory memory;
    EXPECT_EQ(search(*tt, q, memory).earliestArrival(), *parseGtfsTime("08:30:00"));
    auto const range = rangeAgreeingWithSingleQueries(*tt, 1800);
    ASSERT_FALSE(range.empty());
    EXPECT_EQ(range.front().result.earliestArrival(), *parseGtfsTime("08:30:00"));
}

// An earlier departure may reach a stop too late to board on from it, yet walk from there to the
// destination with fewer vehicles than the best answer. That walk must stay, though a ride and a
// shorter walk beat it in the graph of lower bounds.
TEST(Search, RangeKeepsTheWalkToTheDestinationThatTheBoundsGoAround)
{
    //   A ──1── U ·· Z       1 at 08:00 only; U·Z 300 s
    //   U ──9── X ·· Z       9 at 09:00, 60 s; X·Z 60 s: U is 120 s from Z in the bounds
    //   A ──2── B ──3── Z    2 at 08:05 and 3 arrive 08:11, before U is reached plus 120 s
    MiniFeed f;
    f.stop("A", 47.5, 19.0).stop("U", 47.5, 19.01).stop("X", 47.5, 19.02).stop("B", 47.51, 19.0).stop("Z", 47.5, 19.03);
    f.route("L1", "1").route("L2", "2").route("L3", "3").route("L9", "9");
    f.trip("L1", "ALL", "1a", "A 08:00, U 08:10")
        .trip("L2", "ALL", "2a", "A 08:05, B 08:07")
        .trip("L3", "ALL", "3a", "B 08:08, Z 08:11")
        .trip("L9", "ALL", "9a", "U 09:00, X 09:01");
    f.transfer("U", "Z", 300).transfer("X", "Z", 60);
    auto const tt = loadOrFail(f);
    auto const range = rangeAgreeingWithSingleQueries(*tt, 600);
    ASSERT_FALSE(range.empty());
    auto const first = answerText(*tt, range.front().result);
    EXPECT_NE(first.find("08:00:00 08:10:00 bus 1 A > U\n08:10:00 08:15:00 walk U > Z\n"), std::string::npos) << first;
}

// The journey offered first leaves as late as the best arrival allows, not on the first vehicle
// that happens to get there; an alternative with fewer transfers that arrives far later is left out;
// a later departure exactly an hour after the first is still listed.
TEST(Search, TripLeavesAsLateAsTheBestArrivalAllows)
{
    //   A ──1── B ──3── Z     1 at 08:00 and 08:05 (B 08:10, 08:15); 3 leaves B 08:30, 09:35
    //   A ────────9────── Z   9 at 08:00, at Z 09:30: no transfer, 50 minutes after the best
    MiniFeed f;
    f.stop("A", 47.5, 19.0).stop("B", 47.5, 19.01).stop("Z", 47.5, 19.02);
    f.route("L1", "1").route("L3", "3").route("L9", "9");
    f.trip("L1", "ALL", "1a", "A 08:00, B 08:10")
        .trip("L1", "ALL", "1b", "A 08:05, B 08:15")
        .trip("L1", "ALL", "1c", "A 09:05, B 09:15")
        .trip("L3", "ALL", "3a", "B 08:30, Z 08:40")
        .trip("L3", "ALL", "3b", "B 09:35, Z 09:45")
        .trip("L9", "ALL", "9a", "A 08:00, Z 09:30");
    auto const tt = loadOrFail(f);
    Query q;
    q.origin = point(*tt, "A");
    q.destination = point(*tt, "Z");
    q.date = wednesday;
    q.departure = *parseGtfsTime("07:55:00");
    SearchMemory memory;
    auto const trip = searchTrip(*tt, q, 3, 3600, memory);
    EXPECT_EQ(answerText(*tt, trip.result), "08:05:00 08:15:00 bus 1 A > B\n08:30:00 08:40:00 bus 3 B > Z\n");
    ASSERT_EQ(trip.later.size(), 1u);
    EXPECT_EQ(describe(*tt, trip.later.front()), "09:05:00 09:15:00 bus 1 A > B\n09:35:00 09:45:00 bus 3 B > Z\n");
}

// A departure whose runs take more rounds, yet arrive no earlier, changes nothing: it is not listed
// with the answer of the next later one again.
TEST(Search, RangeListsADepartureOnlyWhenItsAnswerChanges)
{
    //   A ──1── Z                     1 at 08:10, arrives 08:30
    //   A ──2── B ──3── C ──4── Z     2 at 08:05, and on, but Z only at 08:40
    MiniFeed f;
    f.stop("A", 47.5, 19.0).stop("B", 47.51, 19.0).stop("C", 47.51, 19.01).stop("Z", 47.5, 19.02);
    f.route("L1", "1").route("L2", "2").route("L3", "3").route("L4", "4");
    f.trip("L1", "ALL", "1a", "A 08:10, Z 08:30")
        .trip("L2", "ALL", "2a", "A 08:05, B 08:07")
        .trip("L3", "ALL", "3a", "B 08:10, C 08:20")
        .trip("L4", "ALL", "4a", "C 08:35, Z 08:40");
    auto const tt = loadOrFail(f);
    auto const range = rangeAgreeingWithSingleQueries(*tt, 900);
    ASSERT_EQ(range.size(), 2u);
    EXPECT_EQ(range[0].departure, 8 * 3600);
    EXPECT_EQ(range[1].departure, 8 * 3600 + 600);
}

TEST(Search, WalkingModeLinksPlatformsOfAStation)
{
    //   station S with platforms P1 (line 1 arrives) and P2 (line 2 leaves), 30 m apart
    MiniFeed f;
    f.stop("S", 47.5, 19.01, "", 1).stop("P1", 47.5, 19.01, "S").stop("P2", 47.5003, 19.01, "S");
    f.stop("A", 47.5, 19.0).stop("Z", 47.5, 19.03);
    f.route("L1", "1").route("L2", "2");
    f.trip("L1", "ALL", "1a", "A 08:00, P1 08:10").trip("L2", "ALL", "2a", "P2 08:12, Z 08:20");
    auto const tt = loadOrFail(f, FootpathMode::Walking);
    EXPECT_EQ(plan(*tt, "A", "Z", "07:00"),
        "08:00:00 08:10:00 bus 1 A > P1\n08:10:00 08:10:37 walk P1 > P2\n08:12:00 08:20:00 bus 2 P2 > Z\n");
    EXPECT_EQ(plan(*loadOrFail(f), "A", "Z", "07:00"), "none\n");
}

TEST(Search, WalksBetweenPositionsAndStops)
{
    //   o ·· A ──1── B ·· d      o 150 m before A (163 s on foot), d 150 m past B; o·d 1.2 km (1,303 s)
    MiniFeed f;
    f.stop("A", 47.5, 19.0).stop("B", 47.5, 19.012);
    f.route("L1", "1").trip("L1", "ALL", "1a", "A 08:00, B 08:03");
    auto const tt = loadOrFail(f);
    EXPECT_EQ(plan(*tt, "@47.5,18.998", "@47.5,19.014", "07:50"),
        "07:57:17 08:00:00 walk (47.50000, 18.99800) > A\n08:00:00 08:03:00 bus 1 A > B\n"
        "08:03:00 08:05:43 walk B > (47.50000, 19.01400)\n");
    // Too late for the bus: walking all the way is the answer.
    EXPECT_EQ(plan(*tt, "@47.5,18.998", "@47.5,19.014", "08:00"),
        "08:00:00 08:21:43 walk (47.50000, 18.99800) > (47.50000, 19.01400)\n");
    // A stop to a position and back.
    EXPECT_EQ(plan(*tt, "A", "@47.5,19.014", "07:50"),
        "08:00:00 08:03:00 bus 1 A > B\n08:03:00 08:05:43 walk B > (47.50000, 19.01400)\n");
    // Nothing within reach of a position far away.
    EXPECT_EQ(plan(*tt, "@47.6,19.0", "B", "07:50"), "none\n");
}

TEST(Search, JourneyCarriesNamesColoursAndGeometry)
{
    auto f = network();
    f.shapes = "shape_id,shape_pt_lat,shape_pt_lon,shape_pt_sequence\n"
               "S1,47.5,19.0,1\nS1,47.501,19.005,2\nS1,47.5,19.01,3\nS1,47.499,19.015,4\nS1,47.5,19.02,5\n";
    f.trip("L1", "ALL", "1c", "A 10:00, B 10:10, C 10:20", "C", "S1");
    auto const tt = loadOrFail(f);
    Query q;
    q.origin = QueryPoint::atStops({*tt->findStop("A")});
    q.destination = QueryPoint::atStops({*tt->findStop("B")});
    q.date = wednesday;
    q.departure = 9 * 3600 + 30 * 60;
    SearchMemory memory;
    auto const r = search(*tt, q, memory);
    ASSERT_EQ(r.journeys.size(), 1u);
    auto const& j = r.journeys[0];
    ASSERT_EQ(j.legs.size(), 1u);
    auto const& leg = j.legs[0];
    EXPECT_EQ(leg.lineName, "1");
    EXPECT_EQ(leg.mode, Mode::Tram);
    EXPECT_EQ(leg.color, 0xFFD800u);
    EXPECT_EQ(leg.headsign, "C");
    EXPECT_EQ(leg.stops.size(), 2u);
    // The shape from A to B, not the straight line between the stops.
    ASSERT_EQ(leg.geometry.size(), 3u);
    EXPECT_EQ(leg.geometry[1], (LatLng{47.501, 19.005}));
    EXPECT_EQ(j.overviewPath, leg.geometry);
    EXPECT_EQ(j.bounds.southWest, (LatLng{47.5, 19.0}));
    EXPECT_EQ(j.bounds.northEast, (LatLng{47.501, 19.01}));
}

TEST(Search, MemoryIsReusedAcrossQueriesAndTimetables)
{
    auto const a = loadOrFail(network());
    MiniFeed small;
    small.stop("A", 47.5, 19.0).stop("B", 47.5, 19.01).route("L1", "1").trip("L1", "ALL", "x", "A 08:00, B 08:10");
    auto const b = loadOrFail(small);
    SearchMemory memory;
    Query q;
    q.date = wednesday;
    q.departure = 7 * 3600;
    for (int i = 0; i < 3; ++i) {
        q.origin = QueryPoint::atStops({*a->findStop("A")});
        q.destination = QueryPoint::atStops({*a->findStop("E")});
        EXPECT_EQ(search(*a, q, memory).earliestArrival(), 8 * 3600 + 25 * 60);
        q.origin = QueryPoint::atStops({*b->findStop("A")});
        q.destination = QueryPoint::atStops({*b->findStop("B")});
        EXPECT_EQ(search(*b, q, memory).earliestArrival(), 8 * 3600 + 10 * 60);
    }
}

// The lower bounds take stops from this queue: it must hand out every entry, each of the earliest
// coarse time (to within 2^grain seconds), for times close together and far apart, with pushes and
// takes interleaved as a search does them.
TEST(MonotoneQueue, TakesEntriesEarliestFirstToWithinItsGrain)
{
    std::mt19937 rng(7);
    MonotoneQueue queue;
    auto const coarse = [](Seconds t) { return t >> MonotoneQueue::grain; };
    for (Seconds spread : {3, 600, 1'000'000}) {
        queue.clear();
        std::multiset<MonotoneQueue::Entry> expected;
        Seconds last = 0;
        for (std::uint32_t i = 0; i < 5000 || !expected.empty(); ++i) {
            if (i < 5000 && (expected.empty() || rng() % 3 != 0)) {
                Seconds const t = last + static_cast<Seconds>(rng() % static_cast<std::uint32_t>(spread));
                queue.push(t, i);
                expected.emplace(t, i);
                continue;
            }
            ASSERT_FALSE(queue.empty());
            auto const e = queue.pop();
            last = e.first;
            EXPECT_EQ(coarse(last), coarse(expected.begin()->first)) << "spread " << spread << ", step " << i;
            auto const it = expected.find(e);
            ASSERT_NE(it, expected.end()) << "spread " << spread << ", step " << i;
            expected.erase(it);
        }
        EXPECT_TRUE(queue.empty());
    }
}

} // namespace
} // namespace trelvanto::transit
