#include "transit/builtin/builtin_feed.h"
#include "transit/places.h"
#include "transit/search.h"
#include "transit/timetable.h"

#include <gtest/gtest.h>

#include <string>

using namespace trelvanto::transit;

namespace {

ServiceDate const wednesday = ServiceDate::fromYmd(2026, 12, 16);

struct Builtin {
    LoadResult loaded = loadTimetable(*builtinBudapestFeed(wednesday));
    Timetable const& tt = *loaded.timetable;
    PlaceFinder places{tt};

    // The journeys between two typed names, as text, at the given time of a weekday.
    std::string plan(char const* from, char const* to, Seconds departure, ServiceDate date = wednesday)
    {
        auto const a = places.lookup(from);
        auto const b = places.lookup(to);
        if (!a.found() || !b.found())
            return "not found: " + a.error + b.error;
        Query q;
        q.origin = queryPoint(tt, *a.place);
        q.destination = queryPoint(tt, *b.place);
        q.date = date;
        q.departure = departure;
        SearchMemory memory;
        auto const result = search(tt, q, memory);
        if (!result.found())
            return "none";
        return describe(tt, result.journeys.front());
    }
};

Seconds hm(int h, int m)
{
    return h * 3600 + m * 60;
}

} // namespace

TEST(BuiltinNetwork, LoadsWithoutBadRows)
{
    auto const loaded = loadTimetable(*builtinBudapestFeed(wednesday));
    ASSERT_TRUE(loaded.timetable) << (loaded.error ? loaded.error->text() : "");
    EXPECT_EQ(loaded.report.badRowCount(), 0u) << loaded.report.summary();
    EXPECT_TRUE(loaded.report.notes.empty());
    auto const& tt = *loaded.timetable;
    EXPECT_EQ(tt.timezone(), "Europe/Budapest");
    EXPECT_EQ(tt.lines().size(), 10u);
    ASSERT_TRUE(tt.feedInfo());
    EXPECT_EQ(tt.feedInfo()->version, "becsült menetrend");
    // Every day from a year before to two years after the date it was loaded for.
    EXPECT_EQ(tt.firstDate(), wednesday + -365);
    EXPECT_EQ(tt.lastDate(), wednesday + 730);
    for (auto d : {wednesday + -365, wednesday, wednesday + 4, wednesday + 730})
        EXPECT_TRUE(tt.runs(TripIdx(0), d)) << d.iso();
    EXPECT_FALSE(tt.runs(TripIdx(0), wednesday + 731));

    // Stops of one name are platforms of one station: M1, M2 and M3 both ways, and the trams' stop.
    auto const deak = PlaceFinder(tt).lookup("Deák Ferenc tér");
    ASSERT_TRUE(deak.found());
    EXPECT_EQ(deak.place->kind, Place::Kind::Station);
    EXPECT_EQ(deak.place->stops.size(), 7u);
}

TEST(BuiltinNetwork, LoadsAroundTodayByDefault)
{
    auto const loaded = loadTimetable(*builtinBudapestFeed());
    ASSERT_TRUE(loaded.timetable);
    EXPECT_TRUE(loaded.timetable->runs(TripIdx(0), today()));
}

TEST(BuiltinNetwork, PlansJourneysAcrossLines)
{
    Builtin b;
    ASSERT_TRUE(b.loaded.timetable);
    struct Case {
        char const* from;
        char const* to;
        Seconds departure;
        char const* journey;
    };
    Case const cases[] = {
        // M2 straight through.
        {"Deák Ferenc tér", "Keleti pályaudvar", hm(10, 0),
            "10:02:00 10:07:00 metro M2 (Örs vezér tere) M2-0-05 > M2-0-08\n"},
        // M2 in, a change to M3 at Deák Ferenc tér, one stop north.
        {"Puskás Ferenc Stadion", "Arany János utca", hm(10, 0),
            "10:00:00 10:08:00 metro M2 (Déli pályaudvar) M2-1-03 > M2-1-07\n"
            "10:08:00 10:09:20 walk M2-1-07 > M3-1-11\n"
            "10:13:00 10:15:00 metro M3 (Újpest-központ) M3-1-11 > M3-1-12\n"},
        // Tram 6 through the night.
        {"Széll Kálmán tér M", "Oktogon M", hm(2, 0),
            "02:00:00 02:13:00 tram 6 (Móricz Zs. körtér M) 4-0-01 > 4-0-08\n"},
        // The H5 has gone to bed: the first train of the morning.
        {"Batthyány tér", "Szentendre", hm(23, 50), "28:30:00 29:08:00 rail H5 (Szentendre) H5-0-01 > H5-0-17\n"},
    };
    for (auto const& c : cases)
        EXPECT_EQ(b.plan(c.from, c.to, c.departure), c.journey) << c.from << " -> " << c.to;
}
