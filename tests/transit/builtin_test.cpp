#include "transit/builtin/builtin_feed.h"
#include "transit/places/places.h"
#include "transit/routing/search.h"
#include "transit/timetable/timetable.h"

#include "common/shared_data.h"

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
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
        Query q;
        q.origin = queryPoint(tt, from);
        q.destination = queryPoint(tt, to);
        q.date = wednesday;
        q.departure = departure;
        q.withGeometry = false;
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

TEST(BuiltinNetwork, AnswersTripsTypedAsPeopleTypeThem)
{
    TypedTrip const trips[] = {
        // Buses alone in Buda, out to a town beyond the city's edge.
        {"gazdagreti ter", "Budaörsi út / Villányi út", hm(10, 0), "bus 153 + bus 240"},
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
        {"Ors vezer tere", "ujpalota nyirpalota ut", hm(10, 0), "bus 32 + bus 8E"},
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

std::string readFile(std::string const& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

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
            bool const night = shortName.size() == 3 && shortName[0] == '9';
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

TEST(BuiltinNetwork, FindsAndPlansToEveryStopThatADaytimeLineServes)
{
    auto& b = Builtin::shared();
    ASSERT_TRUE(b.loaded.timetable);
    TRELVANTO_SHARED_DATA(folder, "bkk-2025-12");
    auto const served = daytimeStops(readFile((folder / "route_patterns.json").string()));
    ASSERT_GT(served.size(), 5000u);

    // The names of those stops, from the shared stop list.
    std::set<std::string> names;
    std::istringstream stops(readFile((folder / "stops.txt").string()));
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
