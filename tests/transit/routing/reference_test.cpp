// Real feeds: the Queens reference answers, and hand-checked journeys in Kecskemét.
#include "test_files.h"
#include "transit/gtfs/csv.h"
#include "transit/gtfs/source.h"
#include "transit/routing/search.h"

#include "common/shared_data.h"

#include <gtest/gtest.h>

#include <random>

namespace trelvanto::transit {
namespace {

TEST(DataQueensReference, AllQueriesGiveTheExpectedEarliestArrival)
{
    TRELVANTO_SHARED_DATA(folder, "reference/queens-bus");
    std::string const dir = folder.string() + "/";
    TimetableOptions options;
    options.footpaths = FootpathMode::Transfers;
    auto const loaded = loadTimetable(*gtfs::zipSource(dir + "feed.zip"), options);
    ASSERT_FALSE(loaded.error) << loaded.error->text();
    auto const& tt = *loaded.timetable;

    std::string const expectedText = testing::readAll(dir + "expected.csv");
    // Every query by the rounds, by the connection scan for the earliest arrival alone, and by the
    // rounds over the hour that follows, whose first answer is the one at the departure asked.
    enum class Kind { Rounds, Scan, Range };
    for (auto const kind : {Kind::Rounds, Kind::Scan, Kind::Range}) {
        char const* const name = kind == Kind::Rounds ? "rounds" : kind == Kind::Scan ? "connection scan" : "range";
        gtfs::CsvTable expected(expectedText);
        ASSERT_TRUE(expected.readHeader());
        auto const cO = expected.column("origin"), cD = expected.column("destination"),
                   cT = expected.column("departure_secs"), cA = expected.column("oracle_ea");
        SearchMemory memory;
        std::size_t queries = 0, mismatches = 0;
        while (expected.next() == gtfs::CsvReader::Status::Record) {
            ++queries;
            Query q;
            q.origin = QueryPoint::atStops({tt.findStop(expected.get(cO)).value()});
            q.destination = QueryPoint::atStops({tt.findStop(expected.get(cD)).value()});
            q.date = ServiceDate::fromYmd(2026, 12, 16);
            q.departure = std::stoi(std::string(expected.get(cT)));
            q.maxTransfers = 30;
            q.withGeometry = false;
            q.earliestArrivalOnly = kind == Kind::Scan;
            SearchResult r;
            if (kind == Kind::Range) {
                auto range = searchRange(tt, q, q.departure + 3600, memory);
                if (!range.empty() && range.front().departure == q.departure)
                    r = std::move(range.front().result);
            } else {
                r = search(tt, q, memory);
            }
            std::string const got = r.found() ? std::to_string(r.earliestArrival()) : "";
            if (got != expected.get(cA) && ++mismatches <= 10)
                ADD_FAILURE() << name << ", line " << expected.line() << ": " << expected.get(cO) << " -> "
                              << expected.get(cD) << " at " << expected.get(cT) << ": got \"" << got
                              << "\", expected \"" << expected.get(cA) << "\"";
        }
        EXPECT_EQ(queries, 1000u);
        EXPECT_EQ(mismatches, 0u) << name;
    }
}

class DataKecskemet : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        auto const feed = testdata::path("kecskemet-2020/gtfs_kecskemet.zip");
        if (std::filesystem::exists(feed))
            loaded_ = new LoadResult(loadTimetable(*gtfs::zipSource(feed.string())));
    }
    static void TearDownTestSuite() { delete loaded_; }
    void SetUp() override
    {
        TRELVANTO_SHARED_DATA(feed, "kecskemet-2020/gtfs_kecskemet.zip");
        ASSERT_TRUE(loaded_ && loaded_->timetable)
            << (loaded_ && loaded_->error ? loaded_->error->text() : std::string("not loaded"));
    }

    static std::string plan(std::string const& from, std::string const& to, char const* at)
    {
        auto const& tt = *loaded_->timetable;
        Query q;
        q.origin = QueryPoint::atStops({tt.findStop(from).value()});
        q.destination = QueryPoint::atStops({tt.findStop(to).value()});
        q.date = ServiceDate::fromYmd(2020, 9, 7); // a Monday
        q.departure = *parseGtfsTime(at);
        SearchMemory memory;
        auto const r = search(tt, q, memory);
        return r.found() ? describe(tt, r.journeys.front()) : "none\n";
    }

    static LoadResult* loaded_;
};
LoadResult* DataKecskemet::loaded_ = nullptr;

TEST_F(DataKecskemet, LoadsWithoutBadRows)
{
    ASSERT_FALSE(loaded_->error) << loaded_->error->text();
    EXPECT_EQ(loaded_->report.summary(), "");
    auto const& tt = *loaded_->timetable;
    EXPECT_EQ(tt.stopCount(), 382u);
    EXPECT_EQ(tt.lines().size(), 46u);
    EXPECT_EQ(tt.tripCount(), 2254u);
    EXPECT_EQ(tt.stopTimeCount(), 34257u);
    EXPECT_EQ(tt.timezone(), "Europe/Budapest");
    EXPECT_EQ(tt.stop(*tt.findStop("6169549092")).name, "Noszlopy Gáspár park");
    EXPECT_EQ(tt.line(tt.trip(*tt.findTrip("00100001")).line).longName, "Noszlopy Gáspár park - Homokbánya Kollégium");
}

TEST_F(DataKecskemet, HandCheckedJourneys)
{
    // Line 1's first weekday trip: Noszlopy Gáspár park 05:00, Vályogvető utca 05:24.
    EXPECT_EQ(plan("6169549092", "2453164545", "04:50:00"), "05:00:00 05:24:00 bus 1 6169549092 > 2453164545\n");
    // Auchan to the railway station: a 333 m walk to Kadafalvi út (361 s), bus 11 to Kodály Iskola, line 1
    // leaving there the same minute, and a step between the two Vasútállomás stops.
    EXPECT_EQ(plan("276210875", "2453164534", "07:30:00"),
        "07:33:59 07:40:00 walk 276210875 > 3313371822\n"
        "07:40:00 07:53:00 bus 11 3313371822 > 3439444234\n"
        "07:53:00 08:04:00 bus 1 3439444234 > 2543393235\n"
        "08:04:00 08:04:26 walk 2543393235 > 2453164534\n");
}

// The connection scan between positions (walks to and from the stops, the walking footpaths of a
// real feed): as early as the rounds, by legs that follow one another.
TEST_F(DataKecskemet, ConnectionScanArrivesAsEarlyAsTheRoundsBetweenPositions)
{
    auto const& tt = *loaded_->timetable;
    std::vector<StopIdx> served;
    for (std::uint32_t s = 0; s < tt.stopCount(); ++s)
        if (tt.served(StopIdx(s)))
            served.emplace_back(s);
    std::mt19937 rng(7);
    std::uniform_int_distribution<std::size_t> pick(0, served.size() - 1);
    std::uniform_real_distribution<double> jitter(-0.004, 0.004);
    SearchMemory rounds, scan;
    int answered = 0;
    for (int i = 0; i < 300; ++i) {
        auto const a = tt.stop(served[pick(rng)]).position, b = tt.stop(served[pick(rng)]).position;
        Query q;
        q.origin = QueryPoint::at({a.lat + jitter(rng), a.lon + jitter(rng)});
        q.destination = QueryPoint::at({b.lat + jitter(rng), b.lon + jitter(rng)});
        q.date = ServiceDate::fromYmd(2020, 9, 7) + static_cast<int>(rng() % 7);
        q.departure = static_cast<Seconds>(rng() % (26 * 3600));
        q.withGeometry = false;
        auto const expected = search(tt, q, rounds).earliestArrival();
        q.earliestArrivalOnly = true;
        auto const r = search(tt, q, scan);
        auto const context = "query " + std::to_string(i);
        ASSERT_EQ(r.earliestArrival(), expected) << context;
        if (!r.found())
            continue;
        ++answered;
        auto const& j = r.journeys.front();
        Seconds clock = q.departure;
        for (std::size_t k = 0; k < j.legs.size(); ++k) {
            auto const& leg = j.legs[k];
            ASSERT_GE(leg.departure, clock) << context;
            ASSERT_GE(leg.arrival, leg.departure) << context;
            if (k > 0) {
                ASSERT_EQ(leg.fromStop, j.legs[k - 1].toStop) << context;
                // Walks are never chained.
                ASSERT_FALSE(leg.kind == LegKind::Walk && j.legs[k - 1].kind == LegKind::Walk) << context;
            }
            clock = leg.arrival;
        }
        ASSERT_EQ(clock, j.arrival) << context;
    }
    EXPECT_GT(answered, 100);
}

// (arrival, transfers) of each journey, and whether its legs follow one another from the departure.
std::vector<std::pair<Seconds, int>> outline(std::vector<Journey> const& journeys, Seconds departure)
{
    std::vector<std::pair<Seconds, int>> out;
    for (auto const& j : journeys) {
        Seconds clock = departure;
        for (std::size_t k = 0; k < j.legs.size(); ++k) {
            auto const& leg = j.legs[k];
            if (leg.departure < clock || leg.arrival < leg.departure || (k > 0 && leg.fromStop != j.legs[k - 1].toStop))
                return {{-1, -1}};
            clock = leg.arrival;
        }
        out.emplace_back(j.arrival, j.transfers);
    }
    return out;
}

// The rounds over an hour of departures answer at each departure as a query there does: between
// stops on the Queens feed, and between positions (walks at both ends) in Kecskemét.
TEST_F(DataKecskemet, RangeAgreesWithSingleQueriesOnRealFeeds)
{
    TRELVANTO_SHARED_DATA(folder, "reference/queens-bus");
    TimetableOptions options;
    options.footpaths = FootpathMode::Transfers;
    auto const queens = loadTimetable(*gtfs::zipSource(folder.string() + "/feed.zip"), options);
    ASSERT_FALSE(queens.error) << queens.error->text();
    struct Case {
        Timetable const* tt;
        ServiceDate date;
        bool positions;
    };
    std::mt19937 rng(11);
    std::uniform_real_distribution<double> jitter(-0.004, 0.004);
    int departures = 0, earlier = 0;
    for (auto const& c : {Case{queens.timetable.get(), ServiceDate::fromYmd(2026, 12, 16), false},
             Case{loaded_->timetable.get(), ServiceDate::fromYmd(2020, 9, 7), true}}) {
        auto const& tt = *c.tt;
        std::vector<StopIdx> served;
        for (std::uint32_t s = 0; s < tt.stopCount(); ++s)
            if (tt.served(StopIdx(s)))
                served.emplace_back(s);
        std::uniform_int_distribution<std::size_t> pick(0, served.size() - 1);
        SearchMemory range, single;
        for (int i = 0; i < 40; ++i) {
            auto const a = served[pick(rng)], b = served[pick(rng)];
            Query q;
            if (c.positions) {
                auto const pa = tt.stop(a).position, pb = tt.stop(b).position;
                q.origin = QueryPoint::at({pa.lat + jitter(rng), pa.lon + jitter(rng)});
                q.destination = QueryPoint::at({pb.lat + jitter(rng), pb.lon + jitter(rng)});
            } else {
                q.origin = QueryPoint::atStops({a});
                q.destination = QueryPoint::atStops({b});
            }
            q.date = c.date;
            q.departure = static_cast<Seconds>(5 * 3600 + rng() % (18 * 3600));
            q.withGeometry = false;
            for (auto const& at : searchRange(tt, q, q.departure + 3600, range)) {
                Query one = q;
                one.departure = at.departure;
                auto const context = "query " + std::to_string(i) + " at " + std::to_string(at.departure);
                auto const got = outline(at.result.journeys, at.departure);
                auto const expected = outline(search(tt, one, single).journeys, at.departure);
                ++departures;
                if (got == expected)
                    continue;
                // A single query walks no footpath from a stop after a ride that arrives no earlier
                // than it could be at that stop already (by a walk from the origin, or a footpath).
                // Where the footpaths are not closed (a feed's own transfers) or the origin is a
                // position, a later departure of the range may have walked it: never a later
                // arrival, by legs that follow one another. On closed footpaths between stops the
                // two agree exactly (the differential test).
                ASSERT_FALSE(got.empty()) << context;
                ASSERT_NE(got.front().first, -1) << context;
                ASSERT_FALSE(expected.empty()) << context;
                ASSERT_LT(got.front().first, expected.front().first) << context;
                ++earlier;
            }
        }
    }
    EXPECT_GT(departures, 400);
    EXPECT_LT(earlier * 20, departures) << earlier;
}

} // namespace
} // namespace trelvanto::transit
