#include "transit/builtin/builtin_feed.h"
#include "transit/places/places.h"
#include "transit/timetable/timetable.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

using namespace trelvanto::transit;

namespace {

Stop stop(std::string name, double lat, double lon, gtfs::LocationType type = gtfs::LocationType::Stop, int parent = -1)
{
    Stop s;
    s.id = name + std::to_string(lat);
    s.name = std::move(name);
    s.position = {lat, lon};
    s.type = type;
    if (parent >= 0)
        s.parent = StopIdx::from(parent);
    return s;
}

std::string names(std::vector<PlaceMatch> const& matches)
{
    std::string out;
    for (auto const& m : matches)
        out += (out.empty() ? "" : " | ") + m.place.name;
    return out;
}

} // namespace

// A hub's name said short, or a bare station word, against a minor stop that bears the very
// words: the busier place wins only when it is much busier, and the minor one stays in the list.
TEST(PlaceRanking, AMuchBusierHubBeatsAMinorExactMatch)
{
    //   0 station "Deák Ferenc tér" with platform 1;  2 "Deák tér", 8 km south
    //   3 "Kossuth Lajos tér M";                      4 "Kossuth tér"
    //   5 "Nyugati pályaudvar M";                     6 "Nyugati kapu"
    std::vector<Stop> const stops = {
        stop("Deák Ferenc tér", 47.4977, 19.0543, gtfs::LocationType::Station),
        stop("Deák Ferenc tér", 47.4977, 19.0541, gtfs::LocationType::Stop, 0),
        stop("Deák tér", 47.4266, 19.0722),
        stop("Kossuth Lajos tér M", 47.5055, 19.0466),
        stop("Kossuth tér", 47.4577, 19.1445),
        stop("Nyugati pályaudvar M", 47.5106, 19.0563),
        stop("Nyugati kapu", 47.4000, 19.2000),
    };
    struct Case {
        std::uint32_t hub, minor; // weights of stops 1/3/5 and of 2/4/6
        char const* typed;
        char const* first;
    };
    Case const cases[] = {
        // Much busier (32 times and more): the hub, said short.
        {4000, 100, "Deák tér", "Deák Ferenc tér"},
        {4000, 100, "deak ter", "Deák Ferenc tér"},
        {4000, 100, "Kossuth tér", "Kossuth Lajos tér M"},
        {4000, 100, "Nyugati", "Nyugati pályaudvar M"},
        // Not much busier: the name as typed.
        {800, 100, "Deák tér", "Deák tér"},
        {800, 100, "Kossuth tér", "Kossuth tér"},
        {0, 0, "Deák tér", "Deák tér"},
        // The full name is the hub's whatever the weights; the minor stop by its own distinguishing name.
        {10, 4000, "Deák Ferenc tér", "Deák Ferenc tér"},
        {4000, 10, "Nyugati kapu", "Nyugati kapu"},
        {4000, 10, "nyugati k", "Nyugati kapu"},
        {4000, 10, "Kossuth Lajos tér", "Kossuth Lajos tér M"},
        // A name with a word missing at its end is no shortened name of it.
        {4000, 10, "Kossuth Lajos", "Kossuth Lajos tér M"},
    };
    for (auto const& c : cases) {
        std::vector<std::uint32_t> weights(stops.size(), 0);
        weights[1] = weights[3] = weights[5] = c.hub;
        weights[2] = weights[4] = weights[6] = c.minor;
        PlaceFinder const finder(stops, weights);
        auto const found = finder.find(c.typed, 8);
        ASSERT_FALSE(found.empty()) << c.typed;
        EXPECT_EQ(found.front().place.name, c.first)
            << c.typed << " (" << c.hub << "/" << c.minor << "): " << names(found);
    }

    // However busy the hub, the minor stop stays among the suggestions, and the kind of match and
    // the weight are told.
    std::vector<std::uint32_t> weights(stops.size(), 1);
    weights[1] = 100000;
    PlaceFinder const finder(stops, weights);
    auto const deak = finder.find("Deák tér", 8);
    ASSERT_EQ(names(deak), "Deák Ferenc tér | Deák tér");
    EXPECT_EQ(deak[0].level, MatchLevel::Shortened);
    EXPECT_EQ(deak[0].weight, 100001u); // the station's own and its platform's
    EXPECT_EQ(deak[1].level, MatchLevel::Exact);
    EXPECT_GT(deak[0].score, deak[1].score);
    EXPECT_EQ(finder.place(deak[1].place.id)->name, "Deák tér");
}

// Two letters wrong are forgiven from eight letters on, one below: "Zsgimund" (8) is Zsigmond,
// "Atsorai" (7, two wrong) is nothing. A space left out or put in is one letter wrong.
TEST(PlaceRanking, TwoTyposFromEightLetters)
{
    std::vector<Stop> const stops = {
        stop("Zsigmond tér", 47.5243, 19.0373),
        stop("Móricz Zsigmond körtér", 47.4775, 19.0469),
        stop("Hungária körút", 47.5100, 19.1000),
        stop("Astoria", 47.4943, 19.0600),
        stop("Margitsziget / Margit híd", 47.5151, 19.0436),
    };
    PlaceFinder const finder(stops, {});
    struct Case {
        char const* typed;
        char const* first; // empty: nothing found
        unsigned edits;
    };
    Case const cases[] = {
        {"Zsgimund tér", "Zsigmond tér", 2},
        {"zsgimund ter", "Zsigmond tér", 2},
        {"Zsigmund tér", "Zsigmond tér", 1},
        {"Atsoria", "Astoria", 1},
        {"Atsorai", "", 0},
        {"Hungáira krt", "Hungária körút", 1},
        {"Hugnáiar krt", "", 0}, // 8 letters, three wrong
        // A space left out counts as one letter wrong.
        {"Zsigmondtér", "Zsigmond tér", 1},
        {"hungariakorut", "Hungária körút", 1},
        // And so does a space put in.
        {"Margit sziget", "Margitsziget / Margit híd", 1},
        {"Hun gária körút", "Hungária körút", 1},
        {"Zsig mond tér", "Zsigmond tér", 1},
        {"Mar git", "Margitsziget / Margit híd", 1},
    };
    for (auto const& c : cases) {
        auto const found = finder.find(c.typed);
        if (!*c.first) {
            EXPECT_TRUE(found.empty()) << c.typed << ": " << names(found);
            continue;
        }
        ASSERT_FALSE(found.empty()) << c.typed;
        EXPECT_EQ(found.front().place.name, c.first) << c.typed;
        EXPECT_EQ(found.front().level, MatchLevel::Typo) << c.typed;
        EXPECT_EQ(found.front().edits, c.edits) << c.typed;
    }
}

// Former and everyday names apply to Budapest's places of their current names, and only there.
TEST(PlaceRanking, AliasesAreBudapestsOnly)
{
    std::vector<Stop> const stops = {
        stop("Széll Kálmán tér M", 47.5071, 19.0245),
        stop("Széll Kálmán tér", 40.7500, -73.9900), // a namesake far away
        stop("Köztársaság tér", 47.4454, 18.9056),   // a current stop named like a former name
        stop("II. János Pál pápa tér M", 47.4945, 19.0771),
    };
    std::vector<std::uint32_t> const weights = {4000, 4000, 100, 4000};
    PlaceFinder const finder(stops, weights);
    auto const moszkva = finder.find("Moszkva tér");
    ASSERT_EQ(names(moszkva), "Széll Kálmán tér M");
    EXPECT_EQ(moszkva[0].level, MatchLevel::Alias);
    EXPECT_EQ(moszkva[0].readAs, "Moszkva tér");
    EXPECT_EQ(finder.lookup("moszkva ter").readAs, "Moszkva tér");
    EXPECT_EQ(names(finder.find("Moszkva")), "Széll Kálmán tér M");

    // The alias does not hide the current stop of its name.
    auto const koztarsasag = finder.find("Köztársaság tér");
    EXPECT_EQ(names(koztarsasag), "II. János Pál pápa tér M | Köztársaság tér");
    EXPECT_TRUE(koztarsasag[1].readAs.empty());

    // Nowhere in Budapest: no alias at all.
    std::vector<Stop> const newYork = {stop("Széll Kálmán tér", 40.7500, -73.9900)};
    PlaceFinder const elsewhere(newYork, {});
    EXPECT_EQ(elsewhere.aliasCount(), 0u);
    EXPECT_TRUE(elsewhere.find("Moszkva tér").empty());
}

// An area's name leads to its centre, however busy the streets named after it, but a stop of that
// very name, however minor, comes first.
TEST(PlaceRanking, AreasLeadToTheirCentresAfterAStopOfTheirName)
{
    std::vector<Stop> const stops = {
        stop("Savoyai Jenő tér", 47.4298, 19.0378),
        stop("Budafoki út / Dombóvári út", 47.4633, 19.0533),
        stop("Újpest-Központ", 47.5602, 19.0912),
        stop("Újpest", 47.5650, 19.0800),
    };
    std::vector<std::uint32_t> const weights = {300, 90000, 300, 10};
    PlaceFinder const finder(stops, weights);
    auto const budafok = finder.find("Budafok");
    ASSERT_EQ(names(budafok), "Savoyai Jenő tér | Budafoki út / Dombóvári út");
    EXPECT_EQ(budafok[0].readAs, "Budafok");
    auto const ujpest = finder.find("Újpest");
    ASSERT_EQ(names(ujpest), "Újpest | Újpest-Központ");
    EXPECT_EQ(ujpest[0].level, MatchLevel::Exact);
    EXPECT_EQ(ujpest[1].readAs, "Újpest");
}

namespace {

struct BuiltinPlaces {
    LoadResult loaded = loadTimetable(*builtinBudapestFeed(ServiceDate::fromYmd(2026, 12, 16)));
    PlaceFinder places{*loaded.timetable};

    static BuiltinPlaces const& shared()
    {
        static BuiltinPlaces const b;
        return b;
    }
};

} // namespace

// Names as people in Budapest say them, on the built-in network: short hub names, bare station
// words, former names, words for the airport, and what a stop's kind adds.
TEST(PlaceRanking, NamesAsBudapestPeopleSayThem)
{
    auto const& finder = BuiltinPlaces::shared().places;
    struct Case {
        char const* typed;
        char const* first;  // the name of the place taken, its "M"/"H" marks aside
        char const* listed; // also among the first eight, or empty
    };
    Case const cases[] = {
        {"Deák tér", "Deák Ferenc tér", "Deák tér"},
        {"Kossuth tér", "Kossuth Lajos tér", "Kossuth tér"},
        {"Nyugati", "Nyugati pályaudvar", ""},
        {"Keleti", "Keleti pályaudvar", ""},
        {"Déli", "Déli pályaudvar", ""},
        {"Keleti pu", "Keleti pályaudvar", ""},
        {"Keleti vasútállomás", "Keleti pályaudvar", ""},
        {"Astoria metró", "Astoria", ""},
        {"Batthyány tér HÉV", "Batthyány tér", ""},
        {"Moszkva tér", "Széll Kálmán tér", ""},
        {"Népstadion", "Puskás Ferenc Stadion", ""},
        {"Stadionok", "Puskás Ferenc Stadion", ""},
        {"Köztársaság tér", "II. János Pál pápa tér", "Köztársaság tér"},
        {"Roosevelt tér", "Széchenyi István tér", ""},
        {"Felszabadulás tér", "Ferenciek tere", ""},
        {"Élmunkás tér", "Lehel tér", ""},
        {"November 7. tér", "Oktogon", ""},
        {"Marx tér", "Nyugati pályaudvar", ""},
        {"Reptér", "Liszt Ferenc Airport 2", ""},
        {"Repülőtér", "Liszt Ferenc Airport 2", "Repülőtér"},
        {"Airport", "Liszt Ferenc Airport 2", ""},
        {"Ferihegy 2", "Liszt Ferenc Airport 2", ""},
        {"Ferihegy 1", "Ferihegy vasútállomás", ""},
        // Districts and neighbourhoods lead to their centres; a stop of that very name comes first.
        {"Budafok", "Savoyai Jenő tér", "Budafoki út / Dombóvári út"},
        {"Óbuda", "Flórián tér", ""},
        {"Gazdagrét", "Gazdagréti tér", ""},
        {"Újpest", "Újpest-Központ", ""},
        {"Kispest", "Kispest, Kossuth tér", ""},
        {"Pesterzsébet", "Pesterzsébet, városközpont", ""},
        {"Rákoskeresztúr", "Rákoskeresztúr, városközpont", ""},
        {"Zugló", "Bosnyák tér", ""},
        {"Római-part", "Rómaifürdő", ""},
        {"Józsefváros", "Rákóczi tér", ""},
        {"Ferencváros", "Boráros tér", ""},
        {"Újpalota", "Újpalota, Nyírpalota út", ""},
        {"Rákospalota", "Rákospalota, Széchenyi tér", ""},
        {"Pestszentlőrinc", "Pestszentlőrinc vasútállomás", ""},
        {"Pestszentimre", "Pestszentimre vasútállomás", ""},
        {"Csepel", "Csepel", ""},
        {"Békásmegyer", "Békásmegyer", ""},
        {"Budafoki út / Dombóvári út", "Budafoki út / Dombóvári út", ""},
        // Names that stay, and the minor stops by their full names.
        {"Batthyány tér", "Batthyány tér", ""},
        {"Kálvin tér", "Kálvin tér", ""},
        {"Deák Ferenc tér", "Deák Ferenc tér", ""},
        {"Zsigmond tér", "Zsigmond tér", ""},
        {"Zsgimund tér", "Zsigmond tér", ""},
    };
    auto const plain = [](std::string const& name) {
        auto ws = places::words(name);
        std::string out;
        for (auto const& w : ws)
            if (!w.mark)
                out += (out.empty() ? "" : " ") + w.raw;
        return out;
    };
    for (auto const& c : cases) {
        auto const found = finder.find(c.typed, 8);
        ASSERT_FALSE(found.empty()) << c.typed;
        EXPECT_EQ(plain(found.front().place.name), plain(c.first)) << c.typed << ": " << names(found);
        if (*c.listed) {
            EXPECT_TRUE(std::any_of(found.begin(), found.end(),
                [&](PlaceMatch const& m) { return m.place.name == c.listed && m.readAs.empty(); }))
                << c.typed << ": " << names(found);
        }
    }
}

// Each row of the facts file names its source, and each current name is a place of the built-in
// network: a renamed stop leaves no alias pointing nowhere.
TEST(PlaceRanking, EveryAliasHasASourceAndAPlace)
{
    auto const& aliases = PlaceFinder::budapestAliases();
    ASSERT_GE(aliases.size(), 30u);
    for (auto const& a : aliases)
        EXPECT_GE(a.source.size(), 10u) << a.name;
    auto const& finder = BuiltinPlaces::shared().places;
    for (auto const& a : aliases) {
        auto const found = finder.find(a.name, 30);
        EXPECT_TRUE(std::any_of(found.begin(), found.end(), [&](PlaceMatch const& m) { return m.readAs == a.name; }))
            << a.name << " -> " << a.current << ": " << names(found);
    }
}
