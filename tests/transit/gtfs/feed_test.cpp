/*
 * Loads small GTFS feeds from memory, a zip and a folder and compares the results with values
 * worked out by hand. The feeds start as MiniFeed text, often from smallFeed(); a test adds rows
 * or damages the files, loads them, and looks either into the timetable or at outcome(), which
 * folds the error, the report and the sizes into one string. The expected strings hold row numbers
 * and counts, so they depend on the exact rows of smallFeed(). Some tests go straight to the trip
 * index, the time and date parsers or the reader's progress callback.
 */
#include "mini_feed.h"

#include "transit/gtfs/feed.h"
#include "transit/gtfs/reader.h"
#include "transit/gtfs/source.h"

#include <gtest/gtest.h>
#include <zip.h>

#include <filesystem>
#include <fstream>
#include <random>

namespace trelvanto::transit {
namespace {

using testing::MiniFeed;

MiniFeed smallFeed()
{
    //   A ──1── B ──1── C
    MiniFeed f;
    f.stop("A", 47.5, 19.0).stop("B", 47.5, 19.01).stop("C", 47.5, 19.02);
    f.route("L1", "1").trip("L1", "ALL", "T1", "A 08:00, B 08:10, C 08:20");
    return f;
}

// What loading made of a feed: the error, or the skipped rows and notes and the sizes.
std::string outcome(LoadResult const& r)
{
    // Checked before anything else, because the timetable is dereferenced below and is there only
    // when loading gave no error.
    if (r.error)
        return "error: " + r.error->text();
    // summary() ends its messages with a line break and is empty when there is nothing to tell, so
    // an intact feed reads just "3 stops, 1 trips".
    return r.report.summary() + std::to_string(r.timetable->stopCount()) + " stops, "
        + std::to_string(r.timetable->tripCount()) + " trips";
}

std::string outcome(std::map<std::string, std::string> const& files)
{
    return outcome(loadTimetable(*gtfs::memorySource(files)));
}

struct MalformedCase {
    // Becomes part of the test's name, so gtest needs it unique and made of letters, digits and
    // underscores.
    char const* name;
    // Edits the map from file name to text in place. Erasing a key makes the file missing, while
    // setting it to "" leaves it present but empty; the two are reported differently.
    std::function<void(std::map<std::string, std::string>&)> damage;
    // The whole outcome() text: a message too many fails the case just as one too few does.
    char const* expected;
};

class MalformedFeeds : public ::testing::TestWithParam<MalformedCase> {};

TEST_P(MalformedFeeds, ReportedNeverFatal)
{
    auto files = smallFeed().files();
    GetParam().damage(files);
    EXPECT_EQ(outcome(files), GetParam().expected);
}

std::string randomBytes(std::size_t n, unsigned seed)
{
    // The standard fixes the sequence of mt19937 for a given seed, so these bytes are the same in
    // each run and on each platform.
    std::mt19937 rng(seed);
    std::string s(n, '\0');
    for (auto& c : s)
        c = static_cast<char>(rng());
    return s;
}

INSTANTIATE_TEST_SUITE_P(Feeds, MalformedFeeds,
    ::testing::Values(MalformedCase{"intact", [](auto&) {}, "3 stops, 1 trips"},
        MalformedCase{"missing_required_file", [](auto& f) { f.erase("trips.txt"); },
            "error: trips.txt: required file is missing"},
        MalformedCase{"missing_column", [](auto& f) { f["stops.txt"] = "stop_name,stop_lat,stop_lon\nA,47.5,19.0\n"; },
            "error: stops.txt:1: required column \"stop_id\" is missing"},
        MalformedCase{"no_calendar_at_all", [](auto& f) { f.erase("calendar.txt"); },
            "error: calendar.txt: neither calendar.txt nor calendar_dates.txt is in the feed"},
        MalformedCase{
            "empty_file", [](auto& f) { f["routes.txt"] = ""; }, "error: routes.txt:1: file is empty (no header row)"},
        MalformedCase{"random_bytes", [](auto& f) { f["stop_times.txt"] = randomBytes(4096, 7); },
            "error: stop_times.txt:1: required column \"trip_id\" is missing"},
        MalformedCase{"bad_time", [](auto& f) { f["stop_times.txt"] += "T1,08:6x:00,08:30:00,C,4,0,0\n"; },
            "stop_times.txt: 1 row skipped (bad arrival_time or departure_time), line 5\n3 stops, 1 trips"},
        MalformedCase{"unknown_stop_id",
            [](auto& f) {
                // Two rows with the same fault share one message that lists both lines.
                f["stop_times.txt"] += "T1,08:30:00,08:30:00,NOWHERE,4,0,0\nT1,08:40:00,08:40:00,NOWHERE,5,0,0\n";
            },
            "stop_times.txt: 2 rows skipped (unknown stop_id), lines 5, 6\n3 stops, 1 trips"},
        MalformedCase{"unterminated_quote",
            [](auto& f) { f["stops.txt"] += "D,\"Stop D,47.5,19.03,0,\nE,Stop E,47.5,19.04,0,\n"; },
            "stops.txt: 1 row skipped (unterminated quoted field; the rest of the file is lost), line 5\n"
            "3 stops, 1 trips"},
        MalformedCase{"duplicate_and_unknown_trip_ids",
            [](auto& f) {
                // The first T1 stays and the second is refused. T9 has a stop time but no row in
                // trips.txt, which is a separate message under its own file.
                f["trips.txt"] += "L1,ALL,T1,,\n";
                f["stop_times.txt"] += "T9,09:00:00,09:00:00,A,1,0,0\n";
            },
            "trips.txt: 1 row skipped (duplicate trip_id), line 3\n"
            "stop_times.txt: 1 row skipped (unknown trip_id), line 5\n3 stops, 1 trips"},
        MalformedCase{"unknown_route_of_a_trip", [](auto& f) { f["trips.txt"] += "NOPE,ALL,T2,,\n"; },
            "trips.txt: 1 row skipped (unknown route_id), line 3\n3 stops, 1 trips"},
        MalformedCase{"times_going_backwards",
            [](auto& f) {
                // Each row is fine by itself and only the pair is wrong, so the trip is dropped
                // whole and the message names T2 instead of a line.
                f["trips.txt"] += "L1,ALL,T2,,\n";
                f["stop_times.txt"] += "T2,09:00:00,09:00:00,A,1,0,0\nT2,08:00:00,08:00:00,B,2,0,0\n";
            },
            "stop_times.txt: 1 trip skipped (times go backwards), e.g. trip T2\n3 stops, 1 trips"},
        MalformedCase{"bad_coordinates",
            [](auto& f) { f["stops.txt"] += "D,Stop D,147.5,19.0,0,\nE,Stop E,x,19.0,0,\n"; },
            "stops.txt: 1 row skipped (stop_lat/stop_lon out of range), line 5\n"
            "stops.txt: 1 row skipped (bad or missing stop_lat/stop_lon), line 6\n3 stops, 1 trips"},
        MalformedCase{"service_nowhere_defined",
            [](auto& f) {
                // The stop times of T3 are good; only its service is undefined. The trip is
                // reported once, under trips.txt, and its stop times add no message of their own.
                f["trips.txt"] += "L1,GHOST,T3,,\n";
                f["stop_times.txt"] += "T3,09:00:00,09:00:00,A,1,0,0\nT3,09:10:00,09:10:00,B,2,0,0\n";
            },
            "trips.txt: 1 trip skipped (service_id in neither calendar.txt nor calendar_dates.txt)\n"
            "3 stops, 1 trips"}),
    [](auto const& info) { return std::string(info.param.name); });

// The index of trip ids as it grows from empty, its table rebuilt again and again.
TEST(FeedReading, TripIndexFindsEveryTripAndRefusesTheSameIdTwice)
{
    std::vector<gtfs::Trip> trips;
    // The index works on this very vector, not on a copy: addLast() takes no argument and enters
    // the element pushed last. Each push_back therefore needs its own addLast() before the next
    // one.
    gtfs::detail::TripIndex index(trips);
    EXPECT_FALSE(index.find("t0"));
    auto const trip = [](std::string id) {
        gtfs::Trip t;
        t.id = std::move(id);
        return t;
    };
    for (int i = 0; i < 5000; ++i) {
        trips.push_back(trip("t" + std::to_string(i)));
        ASSERT_TRUE(index.addLast()) << i;
    }
    // This id already stands at position 4321. The refused trip is popped again to keep vector and
    // index in step, and the loop below shows that the refusal left the first entry alone:
    // find("t4321") still gives 4321, not 5000.
    trips.push_back(trip("t4321"));
    EXPECT_FALSE(index.addLast());
    trips.pop_back();
    for (int i = 0; i < 5000; ++i)
        ASSERT_EQ(index.find("t" + std::to_string(i)), static_cast<std::uint32_t>(i));
    EXPECT_FALSE(index.find("t5000"));
    EXPECT_FALSE(index.find(""));
}

class ZipFeeds : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The test's name is part of the path, so two tests of this fixture running side by side
        // do not remove each other's folder.
        dir_ = std::filesystem::temp_directory_path()
            / ("trelvanto-feed-test-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-"
                + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(dir_);
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }

    std::filesystem::path writeZip(std::map<std::string, std::string> const& files)
    {
        auto const path = dir_ / "feed.zip";
        int err = 0;
        zip_t* z = zip_open(path.string().c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
        EXPECT_TRUE(z);
        for (auto const& [name, text] : files) {
            // With 0 as the last argument libzip does not take over the text, and it reads it only
            // in zip_close(). The strings must live until then; they do, as they belong to the
            // caller's map.
            zip_source_t* s = zip_source_buffer(z, text.data(), text.size(), 0);
            zip_file_add(z, name.c_str(), s, ZIP_FL_OVERWRITE);
        }
        EXPECT_EQ(zip_close(z), 0);
        return path;
    }

    std::filesystem::path dir_;
};

TEST_F(ZipFeeds, LoadsTheSameFromAZipAndAFolder)
{
    auto const files = smallFeed().files();
    auto const zip = writeZip(files);
    EXPECT_EQ(outcome(loadTimetable(*gtfs::openSource(zip))), "3 stops, 1 trips");
    // The files land beside feed.zip, which must make no difference to the folder's feed. Each
    // temporary stream closes at the end of its statement, so the files are complete before they
    // are loaded.
    for (auto const& [name, text] : files)
        std::ofstream(dir_ / name, std::ios::binary) << text;
    EXPECT_EQ(outcome(loadTimetable(*gtfs::openSource(dir_))), "3 stops, 1 trips");
}

TEST_F(ZipFeeds, TruncatedOrBogusZipIsAnErrorNamingTheFile)
{
    auto const zip = writeZip(smallFeed().files());
    auto const size = std::filesystem::file_size(zip);
    // A zip keeps its central directory at the end, so cutting off the second half removes the
    // list of entries.
    std::filesystem::resize_file(zip, size / 2);
    auto const r = loadTimetable(*gtfs::openSource(zip));
    ASSERT_TRUE(r.error);
    EXPECT_NE(r.error->text().find("feed.zip"), std::string::npos) << r.error->text();

    std::ofstream(zip, std::ios::binary | std::ios::trunc) << randomBytes(1000, 3);
    auto const bogus = loadTimetable(*gtfs::openSource(zip));
    ASSERT_TRUE(bogus.error);
    EXPECT_NE(bogus.error->text().find("Not a zip archive"), std::string::npos) << bogus.error->text();

    auto const missing = loadTimetable(*gtfs::openSource(dir_ / "nothing-here.zip"));
    ASSERT_TRUE(missing.error);
    EXPECT_NE(missing.error->text().find("nothing-here.zip"), std::string::npos) << missing.error->text();
}

TEST(FeedReading, RandomBytesInEveryFileNeverCrash)
{
    // Each seed damages one file, and the seed printed on failure is enough to repeat the case.
    // Which outcome comes is left open: the load must only return, with an error or a timetable.
    for (unsigned seed = 0; seed < 200; ++seed) {
        auto files = smallFeed().files();
        std::mt19937 rng(seed);
        auto it = files.begin();
        std::advance(it, rng() % files.size());
        auto& text = it->second;
        // Flip a few bytes of one file, sometimes cut it short.
        for (int k = 0; k < 4 && !text.empty(); ++k)
            text[rng() % text.size()] = static_cast<char>(rng());
        // Cuts about one text in three. The + 1 allows lengths from 0 to the full size and keeps
        // the divisor above zero when the text is empty.
        if (rng() % 3 == 0)
            text.resize(rng() % (text.size() + 1));
        auto const r = loadTimetable(*gtfs::memorySource(files));
        EXPECT_TRUE(r.error || r.timetable) << seed;
    }
}

TEST(FeedReading, CalendarDatesAddAndRemoveDays)
{
    auto f = smallFeed();
    // Type 2 takes a day away and type 1 adds one. ALL loses 4 March 2026 from its daily calendar;
    // EXTRA has no row in calendar.txt and exists only through its one added day.
    f.calendarDates = "service_id,date,exception_type\nALL,20260304,2\nEXTRA,20270105,1\n";
    f.trip("L1", "EXTRA", "T9", "A 09:00, B 09:10");
    auto const r = f.load();
    ASSERT_FALSE(r.error);
    auto const& tt = *r.timetable;
    auto const t1 = *tt.findTrip("T1"), t9 = *tt.findTrip("T9");
    EXPECT_TRUE(tt.runs(t1, ServiceDate::fromYmd(2026, 3, 3)));
    EXPECT_FALSE(tt.runs(t1, ServiceDate::fromYmd(2026, 3, 4)));
    EXPECT_FALSE(tt.runs(t9, ServiceDate::fromYmd(2026, 3, 3)));
    EXPECT_TRUE(tt.runs(t9, ServiceDate::fromYmd(2027, 1, 5)));
    EXPECT_EQ(tt.firstDate()->iso(), "2026-01-01");
    // The added day carries the timetable past the calendar's own end, 2026-12-31.
    EXPECT_EQ(tt.lastDate()->iso(), "2027-01-05");
    EXPECT_EQ(tt.timezone(), "Europe/Budapest");
}

TEST(FeedReading, FrequenciesExpandIntoTrips)
{
    auto f = smallFeed();
    // The template gives only the offsets, 0, 10 and 20 minutes, laid from each start. The end is
    // exclusive: 3600 / 1200 makes three starts and none at 07:00.
    f.frequencies = "trip_id,start_time,end_time,headway_secs\nT1,06:00:00,07:00:00,1200\n";
    auto const r = f.load();
    ASSERT_FALSE(r.error);
    auto const& tt = *r.timetable;
    ASSERT_EQ(tt.tripCount(), 3u); // 06:00, 06:20, 06:40; the template's own 08:00 is not a trip
    std::string departures;
    for (std::uint32_t t = 0; t < tt.tripCount(); ++t)
        departures += formatTime(tt.tripTimes(TripIdx(t))[0].departure) + "/"
            + formatTime(tt.tripTimes(TripIdx(t))[2].arrival) + " ";
    EXPECT_EQ(departures, "06:00:00/06:20:00 06:20:00/06:40:00 06:40:00/07:00:00 ");
}

TEST(FeedReading, MissingTimesAreInterpolatedByDistance)
{
    //   A ── B ─────── C     B is a third of the way; its time is left out
    MiniFeed f;
    f.stop("A", 47.5, 19.0).stop("B", 47.5, 19.01).stop("C", 47.5, 19.03);
    f.route("L1", "1");
    f.trips += "L1,ALL,T1,,\n";
    // Written by hand because trip() puts a time at each stop. A to B is 0.01 degrees and B to C
    // 0.02 on one latitude, so B gets 10 of the 30 minutes; by stop count it would be 08:15.
    f.stopTimes += "T1,08:00:00,08:00:00,A,1,0,0\nT1,,,B,2,0,0\nT1,08:30:00,08:30:00,C,3,0,0\n";
    auto const r = f.load();
    ASSERT_FALSE(r.error);
    EXPECT_EQ(formatTime(r.timetable->tripTimes(TripIdx(0))[1].arrival), "08:10:00");
}

// Every trip of a timetable: its id, its route's stops with their numbers, and its times.
std::string tripsOf(Timetable const& tt)
{
    // Trips are walked by index, so two timetables give the same text only if their trips also
    // stand in the same order. Stops and numbers come from the route, times from the trip, all
    // matched by position k.
    std::string out;
    for (std::uint32_t t = 0; t < tt.tripCount(); ++t) {
        auto const& trip = tt.trip(TripIdx(t));
        out += trip.id + ":";
        auto const stops = tt.routeStops(trip.route);
        auto const numbers = tt.routeSequences(trip.route);
        auto const times = tt.tripTimes(TripIdx(t));
        for (std::size_t k = 0; k < stops.size(); ++k)
            out += " " + tt.stop(stops[k]).id + "#" + std::to_string(numbers[k]) + "@" + formatTime(times[k].arrival)
                + "-" + formatTime(times[k].departure);
        out += "\n";
    }
    return out;
}

// stop_times.txt in any order (trips interleaved, a trip's rows backwards, a time left out) makes
// the same timetable as the rows trip by trip.
TEST(FeedReading, StopTimesInAnyOrderMakeTheSameTimetable)
{
    MiniFeed f;
    f.stop("A", 47.5, 19.0).stop("B", 47.5, 19.01).stop("C", 47.5, 19.03).stop("D", 47.6, 19.03);
    f.route("L1", "1").route("L2", "2");
    f.trips += "L1,ALL,T1,,\nL1,ALL,T2,,\nL2,ALL,T3,,\nL2,ALL,T4,,\n";
    // Positions 0 to 2 are T1, 3 to 5 T2, 6 and 7 T3, 8 and 9 T4. T1 leaves out the time at B,
    // which can be filled only once A and C are known. T3 and T4 number their stops 5 and 7, since
    // the numbers need only rise.
    std::vector<std::string> const rows{"T1,08:00:00,08:00:00,A,1,0,0", "T1,,,B,2,0,0", "T1,08:30:00,08:30:00,C,3,0,0",
        "T2,09:00:00,09:00:00,A,1,0,0", "T2,09:10:00,09:11:00,B,2,0,0", "T2,09:30:00,09:30:00,C,3,0,0",
        "T3,10:00:00,10:00:00,D,5,0,1", "T3,10:20:00,10:20:00,C,7,1,0", "T4,11:00:00,11:00:00,D,5,0,1",
        "T4,11:20:00,11:20:00,C,7,1,0"};
    auto const header = f.stopTimes;
    for (auto const& r : rows)
        f.stopTimes += r + "\n";
    auto const inOrder = f.load();
    ASSERT_TRUE(inOrder.timetable);
    auto const expected = tripsOf(*inOrder.timetable);
    // Checks the reference itself, interpolated time included, so that the orders below are not
    // compared with a wrong result.
    ASSERT_NE(expected.find("T1: A#1@08:00:00-08:00:00 B#2@08:10:00-08:10:00"), std::string::npos) << expected;

    // All rows backwards; the trips interleaved, with T4 backwards; then T1 backwards and T4 ahead
    // of T3.
    std::vector<std::size_t> const orders[]
        = {{9, 8, 7, 6, 5, 4, 3, 2, 1, 0}, {6, 0, 9, 3, 7, 1, 4, 8, 2, 5}, {2, 1, 0, 3, 4, 5, 8, 9, 6, 7}};
    for (auto const& order : orders) {
        f.stopTimes = header;
        for (auto i : order)
            f.stopTimes += rows[i] + "\n";
        SCOPED_TRACE(f.stopTimes);
        auto const r = f.load();
        ASSERT_TRUE(r.timetable);
        EXPECT_EQ(tripsOf(*r.timetable), expected);
        EXPECT_EQ(r.report.badRowCount(), 0u);
    }
}

TEST(FeedReading, OvertakingTripsGoToSeparateRoutes)
{
    //   A ── B ── C: the express leaves after the local and arrives before it
    auto f = smallFeed();
    // T2 leaves A five minutes after T1 but is at B at 08:08, before T1's 08:10. T3 runs an hour
    // later and overtakes nobody, so it can share T1's route.
    f.trip("L1", "ALL", "T2", "A 08:05, B 08:08, C 08:12").trip("L1", "ALL", "T3", "A 09:00, B 09:10, C 09:20");
    auto const r = f.load();
    ASSERT_FALSE(r.error);
    auto const& tt = *r.timetable;
    // These are the timetable's routes, not the rows of routes.txt: the single row L1 yields two.
    EXPECT_EQ(tt.routeCount(), 2u);
    EXPECT_EQ(tt.trip(*tt.findTrip("T1")).route, tt.trip(*tt.findTrip("T3")).route);
    EXPECT_NE(tt.trip(*tt.findTrip("T1")).route, tt.trip(*tt.findTrip("T2")).route);
}

TEST(FeedReading, StationsKnowTheirPlatforms)
{
    MiniFeed f;
    // Type 1 makes S a station, P1 and P2 name it as their parent, and Q names one that is not in
    // the feed. Q must still load, without a parent and with a note in the report.
    f.stop("S", 47.5, 19.0, "", 1)
        .stop("P1", 47.5, 19.0, "S")
        .stop("P2", 47.5001, 19.0, "S")
        .stop("Q", 47.5, 19.01, "GONE");
    f.route("L1", "1").trip("L1", "ALL", "T1", "P1 08:00, Q 08:10");
    auto const r = f.load();
    ASSERT_FALSE(r.error);
    auto const& tt = *r.timetable;
    auto const s = *tt.findStop("S");
    ASSERT_EQ(tt.platforms(s).size(), 2u);
    EXPECT_EQ(tt.stop(tt.platforms(s)[1]).id, "P2");
    EXPECT_EQ(tt.stop(*tt.findStop("P1")).parent, s);
    EXPECT_FALSE(tt.stop(*tt.findStop("Q")).parent.valid());
    EXPECT_EQ(r.report.summary(), "stops.txt: 1 stop names an unknown parent_station; kept without a station\n");
}

struct TimeCase {
    char const* text;
    std::optional<Seconds> expected;
};

TEST(FeedReading, GtfsTimes)
{
    // Hours may pass 24, as a service day runs on after midnight: 25:30:00 is 91800 seconds.
    // Minutes may not reach 60, seconds are required, and an hour too large for the type is
    // refused instead of wrapping round.
    TimeCase const cases[]
        = {{"08:05:09", 8 * 3600 + 5 * 60 + 9}, {"8:05:09", 8 * 3600 + 5 * 60 + 9}, {"25:30:00", 25 * 3600 + 1800},
            {" 07:00:00", 7 * 3600}, {"7:60:00", std::nullopt}, {"07:00", std::nullopt}, {"", std::nullopt},
            {"-1:00:00", std::nullopt}, {"aa:bb:cc", std::nullopt}, {"99999999999:00:00", std::nullopt}};
    for (auto const& c : cases)
        EXPECT_EQ(parseGtfsTime(c.text), c.expected) << c.text;
}

TEST(FeedReading, ServiceDates)
{
    EXPECT_EQ(ServiceDate::parse("20261216")->iso(), "2026-12-16");
    EXPECT_EQ(ServiceDate::parse("2026-12-16")->weekday(), 2); // a Wednesday
    EXPECT_EQ(ServiceDate::parse("20240229")->iso(), "2024-02-29");
    EXPECT_FALSE(ServiceDate::parse("20230229"));
    EXPECT_FALSE(ServiceDate::parse("2026-13-01"));
    EXPECT_FALSE(ServiceDate::parse("2026121"));
    EXPECT_EQ((ServiceDate::parse("20261231").value() + 1).iso(), "2027-01-01");
    // The century rules, and days before 1970 (negative counts).
    EXPECT_FALSE(ServiceDate::parse("19000229"));
    EXPECT_EQ(ServiceDate::parse("20000229")->iso(), "2000-02-29");
    // Day 0 is 1970-01-01, a Thursday, or 3 when Monday is 0; the day before it is therefore -1
    // and weekday 2.
    EXPECT_EQ(ServiceDate::parse("1969-12-31")->days, -1);
    EXPECT_EQ(ServiceDate::parse("1969-12-31")->weekday(), 2); // a Wednesday
    EXPECT_EQ(ServiceDate::parse("1900-01-01")->weekday(), 0); // a Monday
    EXPECT_EQ(ServiceDate::fromYmd(1000, 1, 1).iso(), "1000-01-01");
    EXPECT_EQ(ServiceDate::fromYmd(9999, 12, 31).iso(), "9999-12-31");
}

} // namespace
} // namespace trelvanto::transit

namespace trelvanto::transit {
namespace {

TEST(FeedReading, TellsItsProgressInOrder)
{
    std::vector<double> told;
    auto const r = gtfs::readFeed(*gtfs::memorySource(smallFeed().files()), [&](double f) { told.push_back(f); });
    ASSERT_FALSE(r.error);
    ASSERT_GE(told.size(), 2u);
    EXPECT_EQ(told.front(), 0.0);
    EXPECT_EQ(told.back(), 1.0);
    // Equal neighbours pass, so a fraction may be told twice but must not fall back.
    EXPECT_TRUE(std::is_sorted(told.begin(), told.end()));
}

} // namespace
} // namespace trelvanto::transit
