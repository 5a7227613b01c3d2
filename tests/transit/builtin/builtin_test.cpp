#include "test_files.h"
#include "transit/builtin/builtin_feed.h"
#include "transit/places/places.h"
#include "transit/routing/search.h"
#include "transit/timetable/river.h"
#include "transit/timetable/timetable.h"

#include "common/shared_data.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <memory>
#include <random>
#include <set>
#include <span>
#include <sstream>
#include <string>
#include <vector>

using namespace trelvanto::transit;

namespace {

ServiceDate const wednesday = ServiceDate::fromYmd(2026, 12, 16);

Seconds hm(int h, int m)
{
    return h * 3600 + m * 60;
}

// Loaded once: the whole network takes a moment to compile.
struct Builtin {
    LoadResult loaded = loadTimetable(*builtinBudapestFeed(wednesday));
    Timetable const& tt = *loaded.timetable;
    PlaceFinder places{tt};
    SearchMemory memory;

    static Builtin& shared()
    {
        static Builtin b;
        return b;
    }

    std::optional<SearchResult> plan(Place const& from, Place const& to, Seconds departure)
    {
        return plan(queryPoint(tt, from), queryPoint(tt, to), departure, false);
    }

    std::optional<SearchResult> plan(QueryPoint from, QueryPoint to, Seconds departure, bool withGeometry)
    {
        Query q;
        q.origin = std::move(from);
        q.destination = std::move(to);
        q.date = wednesday;
        q.departure = departure;
        q.withGeometry = withGeometry;
        auto result = search(tt, q, memory);
        if (!result.found())
            return std::nullopt;
        return result;
    }

    // The best journey between two typed names at the given time of a weekday: its legs as text,
    // or only its lines ("tram 56 + bus 22A").
    std::string answer(char const* from, char const* to, Seconds departure, bool linesOnly)
    {
        auto const a = places.lookup(from);
        auto const b = places.lookup(to);
        if (!a.found() || !b.found())
            return "not found: " + a.error + b.error;
        auto const result = plan(*a.place, *b.place, departure);
        if (!result)
            return "none";
        auto const& best = result->journeys.front();
        if (!linesOnly)
            return describe(tt, best);
        std::string out;
        for (auto const& leg : best.legs)
            if (leg.kind == LegKind::Transit)
                out.append(out.empty() ? "" : " + ").append(modeName(leg.mode)).append(" ").append(leg.lineName);
        return out.empty() ? "walk" : out;
    }
};

struct TypedTrip {
    char const* from;
    char const* to;
    Seconds departure;
    char const* answer;
};

void expectAnswers(std::span<TypedTrip const> trips, bool linesOnly)
{
    auto& b = Builtin::shared();
    ASSERT_TRUE(b.loaded.timetable);
    for (auto const& t : trips)
        EXPECT_EQ(b.answer(t.from, t.to, t.departure, linesOnly), t.answer) << t.from << " -> " << t.to;
}

} // namespace

TEST(BuiltinNetwork, LoadsWithoutBadRows)
{
    auto const& b = Builtin::shared();
    ASSERT_TRUE(b.loaded.timetable) << (b.loaded.error ? b.loaded.error->text() : "");
    EXPECT_EQ(b.loaded.report.badRowCount(), 0u) << b.loaded.report.summary();
    EXPECT_TRUE(b.loaded.report.notes.empty());
    auto const& tt = b.tt;
    EXPECT_EQ(tt.timezone(), "Europe/Budapest");
    // Every BKK line but festive runs, a replacement bus and depot runs.
    EXPECT_EQ(tt.lines().size(), 355u);
    EXPECT_EQ(tt.stopCount(), 6153u);
    ASSERT_TRUE(tt.feedInfo());
    EXPECT_EQ(tt.feedInfo()->version, "becsült menetrend");
    // Every day from a year before to two years after the date it was loaded for.
    EXPECT_EQ(tt.firstDate(), wednesday + -365);
    EXPECT_EQ(tt.lastDate(), wednesday + 730);
    for (auto d : {wednesday + -365, wednesday, wednesday + 4, wednesday + 730})
        EXPECT_TRUE(tt.runs(TripIdx(0), d)) << d.iso();
    EXPECT_FALSE(tt.runs(TripIdx(0), wednesday + 731));

    // The metro station stands for its platforms: M1, M2 and M3, both ways.
    auto const deak = b.places.lookup("Deák Ferenc tér");
    ASSERT_TRUE(deak.found());
    EXPECT_EQ(deak.place->kind, Place::Kind::Station);
    EXPECT_EQ(deak.place->stops.size(), 6u);
}

TEST(BuiltinNetwork, LoadsAroundTodayByDefault)
{
    auto const loaded = loadTimetable(*builtinBudapestFeed());
    ASSERT_TRUE(loaded.timetable);
    EXPECT_TRUE(loaded.timetable->runs(TripIdx(0), today()));
}

TEST(BuiltinNetwork, KeepsTheMeasuredLines)
{
    TypedTrip const trips[] = {
        // M2 straight through, at the metro's measured speed.
        {"Deák Ferenc tér", "Keleti pályaudvar", hm(10, 0),
            "10:02:00 10:07:00 metro M2 (Örs vezér tere) F00961 > F01336\n"},
        // Tram 6 through the night.
        {"Széll Kálmán tér M", "Oktogon M", hm(2, 0),
            "02:00:00 02:13:00 tram 6 (Móricz Zs. körtér M) F02477 > F01081\n"},
    };
    expectAnswers(trips, false);
}

namespace {

struct LineHours {
    std::string from = "none", to = "none"; // earliest and latest start at the first stop
    std::string quietDepartures;            // departures from any stop inside the quiet hours
};

std::string clock(Seconds s)
{
    auto const two = [](Seconds v) { return (v < 10 ? "0" : "") + std::to_string(v); };
    return two(s / 3600) + ":" + two(s / 60 % 60);
}

// When the trips of a line leave their first stop (the day counted from the end of the quiet hours,
// so that a night bus's trips after midnight come last), and any departure from a stop within
// [quietFrom, quietTo) of the clock, which may wrap past midnight.
LineHours lineHours(Timetable const& tt, std::string_view shortName, int type, Seconds quietFrom, Seconds quietTo)
{
    LineHours out;
    Seconds first = unreachable, last = -1;
    auto const dayStart = quietTo, day = hm(24, 0);
    for (std::size_t i = 0; i < tt.tripCount(); ++i) {
        TripIdx const t(static_cast<std::uint32_t>(i));
        auto const& line = tt.line(tt.trip(t).line);
        if (line.shortName != shortName || line.type != type)
            continue;
        auto const times = tt.tripTimes(t);
        auto const start = (times.front().departure % day - dayStart + day) % day + dayStart;
        first = std::min(first, start);
        last = std::max(last, start);
        for (std::size_t k = 0; k + 1 < times.size(); ++k) {
            auto const at = times[k].departure % day;
            bool const quiet = quietFrom <= quietTo ? at >= quietFrom && at < quietTo : at >= quietFrom || at < quietTo;
            if (quiet && out.quietDepartures.size() < 40)
                out.quietDepartures += clock(at) + " ";
        }
    }
    if (last >= 0) {
        out.from = clock(first);
        out.to = clock(last);
    }
    return out;
}

} // namespace

// Each line's hours: night buses only at night, day lines not at night but tram 6, the metro from
// its first to its last train.
TEST(BuiltinNetwork, RunsEachLineInItsHours)
{
    auto const& b = Builtin::shared();
    ASSERT_TRUE(b.loaded.timetable);
    struct Case {
        char const* line;
        int type;
        char const* from; // first start at the first stop
        char const* to;   // the last start there begins so (after midnight counts as 24:00 on)
        Seconds quietFrom, quietTo;
    };
    Case const cases[] = {
        // Night buses, with and without a letter: never between 05:00 and 22:00.
        {"914", 3, "23:00", "2", hm(5, 0), hm(22, 0)},
        {"979A", 3, "23:00", "2", hm(5, 0), hm(22, 0)},
        {"922B", 3, "23:00", "2", hm(5, 0), hm(22, 0)},
        {"907A", 3, "23:00", "2", hm(5, 0), hm(22, 0)},
        {"990", 3, "23:00", "2", hm(5, 0), hm(22, 0)},
        // Tram 6 all night; the other big-ring tram and buses not.
        {"6", 0, "00:00", "23:5", hm(0, 0), hm(0, 0)},
        {"4", 0, "04:30", "23:30", hm(0, 45), hm(4, 0)},
        {"7", 3, "04:30", "23:30", hm(1, 30), hm(4, 0)},
        {"100E", 3, "04:30", "23:30", hm(1, 30), hm(4, 0)},
        {"H5", 109, "04:30", "23:30", hm(0, 45), hm(4, 0)},
        // The metro: first trains at 04:30, last at 23:30 from the termini.
        {"M1", 1, "04:30", "23:30", hm(0, 45), hm(4, 0)},
        {"M2", 1, "04:30", "23:30", hm(0, 45), hm(4, 0)},
        {"M3", 1, "04:30", "23:30", hm(0, 45), hm(4, 0)},
        {"M4", 1, "04:30", "23:30", hm(0, 45), hm(4, 0)},
        // The ferry in daytime.
        {"D14", 4, "07:00", "19:30", hm(20, 30), hm(7, 0)},
    };
    for (auto const& c : cases) {
        auto const hours = lineHours(b.tt, c.line, c.type, c.quietFrom, c.quietTo);
        EXPECT_EQ(hours.from, c.from) << c.line;
        EXPECT_TRUE(hours.to.starts_with(c.to)) << c.line << " last start " << hours.to;
        EXPECT_EQ(hours.quietDepartures, "") << c.line;
    }
}

// Express and night buses ride as long as their published run times say (run_times.csv), not at
// the crawl of a day bus that stops everywhere.
TEST(BuiltinNetwork, FastBusesRideInTheirPublishedTimes)
{
    auto& b = Builtin::shared();
    ASSERT_TRUE(b.loaded.timetable);
    struct Case {
        char const* line;
        char const* from;
        char const* to;
        Seconds departure;
        int fewestMinutes, mostMinutes;
    };
    Case const cases[] = {
        {"100E", "Deák Ferenc tér M", "Liszt Ferenc Airport 2", hm(10, 0), 35, 40},
        {"200E", "Kőbánya-Kispest M", "Liszt Ferenc Airport 2", hm(10, 0), 22, 27},
        {"909", "Deák Ferenc tér M", "Kőbánya-Kispest M", hm(1, 0), 35, 40},
    };
    for (auto const& c : cases) {
        auto const from = b.places.lookup(c.from);
        auto const to = b.places.lookup(c.to);
        ASSERT_TRUE(from.found() && to.found()) << c.from << " -> " << c.to;
        auto const result = b.plan(*from.place, *to.place, c.departure);
        ASSERT_TRUE(result) << c.line;
        auto const& legs = result->journeys.front().legs;
        auto const ride
            = std::find_if(legs.begin(), legs.end(), [](Leg const& l) { return l.kind == LegKind::Transit; });
        ASSERT_NE(ride, legs.end()) << c.line;
        EXPECT_EQ(ride->lineName, c.line) << describe(b.tt, result->journeys.front());
        Seconds const minutes = (ride->arrival - ride->departure) / 60;
        EXPECT_GE(minutes, c.fewestMinutes) << c.line;
        EXPECT_LE(minutes, c.mostMinutes) << c.line;
    }
}

TEST(BuiltinNetwork, AnswersTripsTypedAsPeopleTypeThem)
{
    TypedTrip const trips[] = {
        // Buses alone in Buda, out to a town beyond the city's edge.
        {"gazdagreti ter", "Budaörsi út / Villányi út", hm(10, 0), "bus 8E + bus 240"},
        {"szell kalman ter", "budakeszi dozsa gyorgy ter", hm(10, 0), "bus 22A"},
        // Trolleybuses in Pest.
        {"dozsa gyorgy ut m", "Kassák Lajos u.", hm(10, 0), "trolleybus 75"},
        {"Lövölde tér", "reformacio park", hm(10, 0), "trolleybus 70"},
        // Night buses at half past one, when the metro has stopped, and not by day.
        {"Deák Ferenc tér", "kispest kossuth ter", hm(1, 30), "bus 914"},
        {"Deák Ferenc tér", "kispest kossuth ter", hm(10, 0), "metro M3 + tram 50"},
        {"Blaha Lujza tér", "Gödöllő H", hm(1, 30), "bus 908 + bus 992"},
        // From the H5's end at Szentendre to a stop that only buses serve.
        {"Szentendre", "budakalasz auchan", hm(10, 0), "rail H5 + bus 204"},
        // Suburban rail other than the H5, the ferry in daytime, trams in Buda.
        {"boraros ter", "Csepel", hm(10, 0), "rail H7"},
        {"Csepel-Királyerdő", "Soroksár, Molnár-sziget", hm(12, 0), "ferry D14"},
        {"huvosvolgy", "szell kalman ter", hm(10, 0), "tram 56"},
        // Typos, abbreviations and missing accents: metro and tram.
        {"kleeti pu", "örs vezer tere", hm(10, 0), "metro M2"},
        {"moricz zs korter", "hosok tere", hm(10, 0), "tram 47 + metro M1"},
        {"Ors vezer tere", "ujpalota nyirpalota ut", hm(10, 0), "tram 62 + bus 7"},
    };
    expectAnswers(trips, true);
}

TEST(BuiltinNetwork, FindsNamesTypedWithTypos)
{
    auto const& b = Builtin::shared();
    ASSERT_TRUE(b.loaded.timetable);
    struct Case {
        char const* typed;
        char const* first; // the best match's name and level, empty when nothing matches
    };
    Case const cases[] = {
        // One edit of each kind, with accents left out and abbreviations.
        {"kosuth lajos ter", "Kossuth Lajos tér (typo)"},           // a letter missing
        {"Batthyány tter", "Batthyány tér (typo)"},                 // one added
        {"Blaha Lujsa tér", "Blaha Lujza tér (typo)"},              // one changed
        {"kőbánya-kipsest", "Kőbánya-Kispest (typo)"},              // two neighbours swapped
        {"Nyugati pályaudvr", "Nyugati pályaudvar (typo)"},         // the busiest place (the station) first
        {"kelenfold vasutalomsa", "Kelenföld vasútállomás (typo)"}, // two in a long word
        {"Szell Kalman tre", "Széll Kálmán tér (typo)"},            // a short word beside words typed right
        {"Móricz Zsigmnod krt.", ""},                               // "krt." is körút, not körtér
        // The name with no words left over before the one with more stops.
        {"gubcsi út", "Gubacsi út (typo)"},
        // An exact name is never beaten by a typo of another one, nor a typo by a longer one.
        {"Aradi utca", "Aradi utca (exact)"},
        {"Varadi utca", "Váradi utca (exact)"},
        {"Gát utca", "Gát utca (exact)"},
        {"gaat utca", "Gát utca (typo)"},
        // Near misses stay unfound.
        {"xyzzy tér", ""},
        {"Deák Frnc tér", ""},
        {"Hsk tr", ""},
    };
    for (auto const& c : cases) {
        auto const found = b.places.find(c.typed, 1);
        std::string first;
        if (!found.empty())
            first = found.front().place.name
                + (found.front().level == MatchLevel::Typo         ? " (typo)"
                        : found.front().level == MatchLevel::Exact ? " (exact)"
                                                                   : " (other)");
        EXPECT_EQ(first, c.first) << c.typed;
    }
}

namespace {

// The stop ids of every stop order in route_patterns.json, but those of the night lines (9xx). A
// scanner for this file's shape: string keys and values, and arrays of strings.
std::set<std::string> daytimeStops(std::string const& json)
{
    std::set<std::string> out;
    std::string shortName, key;
    bool inList = false;
    std::vector<std::string> list;
    for (std::size_t i = 0; i < json.size(); ++i) {
        char const c = json[i];
        if (c == ']' && inList) {
            // 9xx with or without a letter: 914, 979A.
            bool const night = (shortName.size() == 3 || (shortName.size() == 4 && std::isalpha(shortName[3])))
                && shortName[0] == '9' && std::isdigit(shortName[1]) && std::isdigit(shortName[2]);
            if (!night)
                out.insert(list.begin(), list.end());
            list.clear();
            inList = false;
        } else if (c == '[') {
            inList = key == "list_of_stops";
        } else if (c == '"') {
            auto const end = json.find('"', i + 1);
            std::string s = json.substr(i + 1, end - i - 1);
            i = end;
            auto const next = json.find_first_not_of(" \n\r\t", i + 1);
            if (next != std::string::npos && json[next] == ':')
                key = s;
            else if (inList)
                list.push_back(std::move(s));
            else if (key == "route_short_name")
                shortName = s;
        }
    }
    return out;
}

} // namespace

TEST(DataBuiltinNetwork, FindsAndPlansToEveryStopThatADaytimeLineServes)
{
    auto& b = Builtin::shared();
    ASSERT_TRUE(b.loaded.timetable);
    TRELVANTO_SHARED_DATA(folder, "bkk-2025-12");
    auto const served = daytimeStops(trelvanto::transit::testing::readAll(folder / "route_patterns.json"));
    ASSERT_GT(served.size(), 5000u);

    // The names of those stops, from the shared stop list.
    std::set<std::string> names;
    std::istringstream stops(trelvanto::transit::testing::readAll(folder / "stops.txt"));
    std::string line;
    std::getline(stops, line); // stop_id,stop_name,... and the names quoted when they hold a comma
    while (std::getline(stops, line)) {
        auto const comma = line.find(',');
        if (!served.contains(line.substr(0, comma)))
            continue;
        std::string name;
        if (line[comma + 1] == '"')
            name = line.substr(comma + 2, line.find('"', comma + 2) - comma - 2);
        else
            name = line.substr(comma + 1, line.find(',', comma + 1) - comma - 1);
        names.insert(name);
    }
    ASSERT_GT(names.size(), 2000u);

    auto const deak = b.places.lookup("Deák Ferenc tér");
    ASSERT_TRUE(deak.found());
    std::size_t failed = 0;
    for (auto const& name : names) {
        // Among the suggestions: a minor stop whose name is a hub's said short ("Deák tér") comes
        // after the hub, but is there to pick.
        auto const found = b.places.find(name, 8);
        auto const to = std::find_if(
            found.begin(), found.end(), [](PlaceMatch const& m) { return m.level == MatchLevel::Exact; });
        std::string problem;
        if (to == found.end())
            problem = "not found";
        else if (!b.plan(*deak.place, to->place, hm(10, 0)))
            problem = "no journey from Deák Ferenc tér at 10:00";
        if (!problem.empty() && ++failed <= 10)
            ADD_FAILURE() << name << ": " << problem;
    }
    EXPECT_EQ(failed, 0u) << "of " << names.size() << " names";
}

namespace {

// 900-999, with or without one letter after it (979A).
bool isNightLine(std::string const& name)
{
    auto const digit = [&](std::size_t i) { return name[i] >= '0' && name[i] <= '9'; };
    return (name.size() == 3 || (name.size() == 4 && name[3] >= 'A' && name[3] <= 'Z')) && name[0] == '9' && digit(1)
        && digit(2);
}

// Why a leg breaks the rules of a Budapest journey, or "" when it keeps them: a walk across the
// water away from a bridge, a night bus by day, the metro in the small hours.
std::string brokenRule(Timetable const& tt, Leg const& leg)
{
    auto const& river = River::danube();
    Seconds const at = leg.departure % hm(24, 0);
    if (leg.kind == LegKind::Walk) {
        if (!river.crosses(leg.from, leg.to))
            return "";
        auto const walk = river.walkMeters(leg.from, leg.to, 1e6);
        if (!walk)
            return "a walk across the water with no bridge";
        if (leg.arrival - leg.departure < walkSeconds(*walk))
            return "a walk across the water in " + std::to_string(leg.arrival - leg.departure)
                + " s, shorter than the way over a bridge (" + std::to_string(walkSeconds(*walk)) + " s)";
        if (!leg.geometry.empty() && leg.geometry.size() < 3)
            return "a walk across the water drawn straight";
        return "";
    }
    auto const& line = tt.line(leg.line);
    if (isNightLine(line.shortName) && at >= hm(5, 0) && at < hm(22, 0))
        return "night line " + line.shortName + " by day";
    if (line.type == 1 && at >= hm(0, 45) && at < hm(4, 0))
        return "metro " + line.shortName + " in the small hours";
    return "";
}

std::string journeyProblems(Timetable const& tt, SearchResult const& result)
{
    std::string out;
    for (auto const& j : result.journeys)
        for (auto const& leg : j.legs)
            if (auto const why = brokenRule(tt, leg); !why.empty())
                out += why + "; ";
    return out;
}

} // namespace

// The water between two stops facing each other, and the ways over it.
TEST(BuiltinNetwork, WalksCrossTheRiverOnlyOverABridge)
{
    auto const& river = River::danube();
    ASSERT_GE(river.bridges().size(), 10u);
    struct Case {
        char const* what;
        LatLng a, b;
        char const* bridge; // the bridge the walk takes, "" when it goes straight, "none" when there is no walk
    };
    LatLng const kiralyerdo{47.397886, 19.106529}, molnarSziget{47.398244, 19.108689};
    Case const cases[] = {
        // The D14's landings, 170 m apart over the Soroksár arm with no bridge for kilometres.
        {"ferry landings", kiralyerdo, molnarSziget, "none"},
        {"ferry landings back", molnarSziget, kiralyerdo, "none"},
        // The main river between the Petőfi híd's Buda end and Boráros tér, bridge in between.
        {"Petőfi híd", {47.476798, 19.058923}, {47.48145, 19.06717}, "Petőfi híd"},
        // Buda and Pest at the Lánchíd.
        {"Lánchíd", {47.4980, 19.0385}, {47.4997, 19.0485}, "Széchenyi Lánchíd"},
        // Budafok and Csepel face each other with no bridge near.
        {"Budafok-Csepel", {47.4300, 19.0400}, {47.4300, 19.0560}, "none"},
        // Margitsziget: to Buda and Pest only over the Margit híd's branch to the island.
        {"island to Pest", {47.5175, 19.0455}, {47.5128, 19.0505}, "Margit híd"},
        {"island to Buda", {47.5175, 19.0445}, {47.5150, 19.0370}, "Margit híd"},
        {"island middle to Pest bank", {47.5260, 19.0490}, {47.5260, 19.0560}, "none"},
        // On one bank the walk goes straight.
        {"along Pest bank", {47.5000, 19.0500}, {47.5050, 19.0500}, ""},
        {"on the island", {47.5200, 19.0460}, {47.5260, 19.0495}, ""},
    };
    for (auto const& c : cases) {
        auto const straight = distanceMeters(c.a, c.b);
        auto const walk = river.walkMeters(c.a, c.b, 1000.0);
        auto const via = river.walkVia(c.a, c.b, 1000.0);
        std::string bridge = walk ? "" : "none";
        for (auto const& br : river.bridges())
            if (!via.empty() && std::ranges::find(br.points, via.front()) != br.points.end())
                bridge = br.name;
        EXPECT_EQ(bridge, c.bridge) << c.what;
        EXPECT_EQ(river.crosses(c.a, c.b), std::string(c.bridge) != "") << c.what;
        if (walk && !via.empty()) {
            EXPECT_GE(*walk, straight) << c.what << ": the way over the bridge is no shorter";
        } else if (walk) {
            EXPECT_DOUBLE_EQ(*walk, straight) << c.what;
        }
    }

    // Every bridge reaches from one bank to the other, and its ends stay dry.
    for (auto const& br : river.bridges()) {
        EXPECT_TRUE(river.crosses(br.points.front(), br.points.back())) << br.name;
        for (std::size_t k = 0; k + 1 < br.points.size(); ++k)
            EXPECT_TRUE(river.crosses(br.points[k], br.points[k + 1])) << br.name << " span " << k;
    }
}

// The D14's landings by day and by night, and a map point on Margitsziget.
TEST(BuiltinNetwork, GoesOverTheWaterByFerryOrBridge)
{
    auto& b = Builtin::shared();
    ASSERT_TRUE(b.loaded.timetable);
    struct Case {
        char const* from;
        char const* to;
        Seconds departure;
        char const* answer; // its lines, "walk" alone, "none"; "*" when any journey that keeps the rules will do
    };
    Case const cases[] = {
        {"Csepel-Királyerdő", "Soroksár, Molnár-sziget", hm(10, 0), "ferry D14"},
        {"Csepel-Királyerdő", "Soroksár, Molnár-sziget", hm(18, 48), "ferry D14"},
        {"Soroksár, Molnár-sziget", "Csepel-Királyerdő", hm(7, 0), "ferry D14"},
        {"Csepel-Királyerdő", "Soroksár, Molnár-sziget", hm(21, 0), "*"},
        {"Soroksár, Molnár-sziget", "Csepel-Királyerdő", hm(2, 0), "*"},
    };
    for (auto const& c : cases) {
        auto const answer = b.answer(c.from, c.to, c.departure, true);
        if (std::string(c.answer) == "*")
            EXPECT_NE(answer, "walk") << c.from << " at " << clock(c.departure);
        else
            EXPECT_EQ(answer, c.answer) << c.from << " at " << clock(c.departure);
        auto const from = b.places.lookup(c.from), to = b.places.lookup(c.to);
        ASSERT_TRUE(from.found() && to.found());
        if (auto const r = b.plan(queryPoint(b.tt, *from.place), queryPoint(b.tt, *to.place), c.departure, true)) {
            EXPECT_EQ(journeyProblems(b.tt, *r), "") << c.from << " at " << clock(c.departure);
        }
    }

    // From the middle of Margitsziget the walks go to the island's own stops or over its bridges.
    LatLng const island{47.5260, 19.0490};
    for (auto const& [s, meters] : b.tt.stopsNear(island, 1000.0)) {
        auto const p = b.tt.stop(s).position;
        if (River::danube().crosses(island, p)) {
            EXPECT_GT(meters, distanceMeters(island, p)) << b.tt.stop(s).name;
        }
    }
    auto const pest = b.places.lookup("Jászai Mari tér");
    ASSERT_TRUE(pest.found());
    for (auto departure : {hm(10, 0), hm(1, 30)}) {
        auto const r = b.plan(QueryPoint::at(island), queryPoint(b.tt, *pest.place), departure, true);
        ASSERT_TRUE(r) << clock(departure);
        EXPECT_EQ(journeyProblems(b.tt, *r), "") << clock(departure);
    }
    // The island's walk to the Pest bank opposite it is no walk.
    auto const across = b.plan(QueryPoint::at(island), QueryPoint::at({47.5260, 19.0580}), hm(10, 0), true);
    ASSERT_TRUE(across);
    EXPECT_EQ(journeyProblems(b.tt, *across), "");
    for (auto const& j : across->journeys)
        EXPECT_GT(j.arrival - j.departure, walkSeconds(straightReach(700.0)) - 60);
}

// Journeys between places picked at random over the whole network, at every time of day, keep to
// the bridges, the night buses' nights and the metro's hours.
TEST(BuiltinNetwork, RandomJourneysKeepToBridgesAndServiceHours)
{
    auto& b = Builtin::shared();
    ASSERT_TRUE(b.loaded.timetable);
    std::vector<StopIdx> served;
    for (std::uint32_t i = 0; i < b.tt.stopCount(); ++i)
        if (b.tt.served(StopIdx(i)))
            served.push_back(StopIdx(i));
    std::mt19937 random(22);
    std::uniform_int_distribution<std::size_t> pick(0, served.size() - 1);
    std::uniform_real_distribution<double> jitter(-0.003, 0.003); // about 300 m
    Seconds const times[] = {hm(1, 30), hm(4, 40), hm(10, 0), hm(16, 30), hm(21, 45), hm(23, 50)};
    std::size_t journeys = 0, legs = 0, broken = 0;
    for (int pair = 0; pair < 120; ++pair) {
        auto const a = served[pick(random)], z = served[pick(random)];
        // Half of them from and to map points near the stops: the walks at either end.
        bool const points = pair % 2 == 1;
        auto const from = points
            ? QueryPoint::at({b.tt.stop(a).position.lat + jitter(random), b.tt.stop(a).position.lon + jitter(random)})
            : QueryPoint::atStops({a});
        auto const to = points
            ? QueryPoint::at({b.tt.stop(z).position.lat + jitter(random), b.tt.stop(z).position.lon + jitter(random)})
            : QueryPoint::atStops({z});
        auto const departure = times[static_cast<std::size_t>(pair) % std::size(times)];
        auto const r = b.plan(from, to, departure, true);
        if (!r)
            continue;
        journeys += r->journeys.size();
        for (auto const& j : r->journeys)
            legs += j.legs.size();
        if (auto const problems = journeyProblems(b.tt, *r); !problems.empty() && ++broken <= 10)
            ADD_FAILURE() << b.tt.stop(a).name << " -> " << b.tt.stop(z).name << " at " << clock(departure) << ": "
                          << problems;
    }
    EXPECT_EQ(broken, 0u);
    EXPECT_GT(journeys, 150u);
    std::printf("random journeys checked: %zu journeys, %zu legs, %zu broken\n", journeys, legs, broken);
}
