// Places of several feeds by the names their operators give: with or without the settlement, in
// either order, a city feed's names given the settlement they leave out, a settlement's name alone.
#include "mini_feed.h"
#include "transit/places/places.h"

#include "common/shared_data.h"

#include <gtest/gtest.h>

namespace trelvanto::transit {
namespace {

using testing::MiniFeed;

MiniFeed feedOf(std::string const& agency)
{
    MiniFeed f;
    f.agency
        = "agency_id,agency_name,agency_url,agency_timezone\nAG," + agency + ",http://example.org,Europe/Budapest\n";
    return f;
}

void named(MiniFeed& f, std::string const& id, std::string const& name, double lat, double lon)
{
    f.stops += id + ",\"" + name + "\"," + std::to_string(lat) + "," + std::to_string(lon) + ",0,\n";
}

// `count` trips of a route between two stops: how busy the stops are.
void trips(MiniFeed& f, std::string const& route, int type, std::string const& from, std::string const& to, int count)
{
    f.route(route, route, type);
    for (int k = 0; k < count; ++k) {
        auto const at = [&](int minute) {
            return std::to_string(6 + minute / 60) + ":" + (minute % 60 < 10 ? "0" : "") + std::to_string(minute % 60);
        };
        f.trip(route, "ALL", route + std::to_string(k), from + " " + at(k * 5) + ", " + to + " " + at(k * 5 + 20));
    }
}

//   bkk        Nyugati pályaudvar M, Széchenyi István tér (Budapest: names without a settlement)
//   mav        Budapest-Nyugati (50 m from BKK's), Vác, and a stop by the settlement's name + hyphen
//   volan      Érd, vasútállomás / Érd, autóbusz-állomás / Érd, Budai út (the busiest of Érd's),
//              Kecskemét, autóbusz-állomás, Budapest, Népliget autóbusz-állomás, Vác, autóbusz-állomás
//   kecskemet  Széchenyi tér, Vasútállomás, Petőfi utca: a city feed whose names leave out "Kecskemét"
std::unique_ptr<Timetable> region()
{
    auto bkk = feedOf("BKK");
    named(bkk, "NY", "Nyugati pályaudvar M", 47.5106, 19.0563);
    named(bkk, "SZ", "Széchenyi István tér", 47.5000, 19.0470);
    trips(bkk, "M3", 1, "NY", "SZ", 20);

    auto mav = feedOf("MÁV-START");
    named(mav, "BN", "Budapest-Nyugati", 47.5110, 19.0567);
    named(mav, "V", "Vác", 47.7740, 19.1220);
    trips(mav, "S70", 2, "BN", "V", 6);

    auto volan = feedOf("Volánbusz");
    named(volan, "EV", "Érd, vasútállomás", 47.3915, 18.9130);
    named(volan, "EA", "Érd, autóbusz-állomás", 47.3870, 18.9160);
    named(volan, "EB", "Érd, Budai út", 47.3800, 18.9200);
    named(volan, "KA", "Kecskemét, autóbusz-állomás", 46.9075, 19.6920);
    named(volan, "NL", "Budapest, Népliget autóbusz-állomás", 47.4760, 19.0990);
    named(volan, "VA", "Vác, autóbusz-állomás", 47.7750, 19.1300);
    trips(volan, "701", 3, "EV", "EB", 8);
    trips(volan, "702", 3, "EA", "EB", 4);
    trips(volan, "703", 3, "EB", "NL", 12);
    trips(volan, "704", 200, "NL", "KA", 6);
    trips(volan, "705", 3, "VA", "NL", 2);

    auto city = feedOf("Kecskeméti Közlekedési Központ");
    named(city, "ST", "Széchenyi tér", 46.9070, 19.6915);
    named(city, "VS", "Vasútállomás", 46.9137, 19.7003);
    named(city, "PU", "Petőfi utca", 46.9040, 19.6880);
    trips(city, "1", 3, "ST", "VS", 30);
    trips(city, "2", 3, "ST", "PU", 30);

    std::vector<NamedFeed> feeds;
    auto add = [&](std::string name, MiniFeed const& f, std::string area = "") {
        auto read = gtfs::readFeed(*gtfs::memorySource(f.files()));
        EXPECT_TRUE(read.feed) << name << ": " << (read.error ? read.error->text() : "");
        feeds.push_back({std::move(name), std::move(area), read.feed ? std::move(*read.feed) : gtfs::Feed{}});
    };
    add("bkk", bkk);
    add("mav", mav);
    add("volan", volan);
    add("kecskemet", city, "Kecskemét");
    gtfs::LoadReport report;
    return Timetable::build(std::move(feeds), {}, report);
}

TEST(Settlements, OperatorsNamesAreFoundWithOrWithoutTheSettlementInEitherOrder)
{
    auto const tt = region();
    ASSERT_TRUE(tt);
    PlaceFinder const finder(*tt);
    struct Case {
        char const* typed;
        char const* first; // the place's name
        char const* feed;
    };
    Case const cases[] = {
        {"Érd, vasútállomás", "Érd, vasútállomás", "volan"},
        {"vasútállomás Érd", "Érd, vasútállomás", "volan"},
        {"vasutallomas, erd", "Érd, vasútállomás", "volan"},
        {"vasutalomas erd", "Érd, vasútállomás", "volan"}, // a typo, the settlement last
        {"Erd vasutallomsa", "Érd, vasútállomás", "volan"},
        {"Budapest-Nyugati", "Budapest-Nyugati", "mav"},
        {"Nyugati, Budapest", "Budapest-Nyugati", "mav"},
        {"budapest nyugati", "Budapest-Nyugati", "mav"},
        {"Népliget autóbusz-állomás", "Budapest, Népliget autóbusz-állomás", "volan"},
        {"Népliget autóbusz-állomás, Budapest", "Budapest, Népliget autóbusz-állomás", "volan"},
        {"Kecskemét, autóbusz-állomás", "Kecskemét, autóbusz-állomás", "volan"},
        {"autobusz-allomas Kecskemet", "Kecskemét, autóbusz-állomás", "volan"},
        // The city feed's places by the settlement given to it, before or after the name.
        {"Kecskemét, Széchenyi tér", "Széchenyi tér", "kecskemet"},
        {"Széchenyi tér, Kecskemét", "Széchenyi tér", "kecskemet"},
        {"kecskemet szechenyi ter", "Széchenyi tér", "kecskemet"},
        {"Kecskemet, Szechenyi ter", "Széchenyi tér", "kecskemet"},
        // Without it, Budapest's place first, though the city's name is the same words.
        {"Széchenyi tér", "Széchenyi István tér", "bkk"},
        // A settlement's name alone: its main station, not its busiest stop; a station of that very
        // name where there is one.
        {"Érd", "Érd, vasútállomás", "volan"},
        {"erd", "Érd, vasútállomás", "volan"},
        {"Vác", "Vác", "mav"},
        {"Kecskemét", "Vasútállomás", "kecskemet"},
        // The city's own names, unique to it, still found without the settlement.
        {"Petőfi utca", "Petőfi utca", "kecskemet"},
    };
    for (auto const& c : cases) {
        auto const found = finder.find(c.typed, 5);
        ASSERT_FALSE(found.empty()) << c.typed;
        auto const& place = found.front().place;
        EXPECT_EQ(place.name, c.first) << c.typed;
        ASSERT_FALSE(place.stops.empty()) << c.typed;
        EXPECT_EQ(tt->feeds()[tt->feedOf(place.stops.front())].name, c.feed) << c.typed;
    }
    // Both stations at Nyugati come for its name alone.
    std::set<std::string> nyugati;
    for (auto const& m : finder.find("Nyugati", 5))
        nyugati.insert(m.place.name);
    EXPECT_TRUE(nyugati.contains("Nyugati pályaudvar M") && nyugati.contains("Budapest-Nyugati"));
    // The Kecskemét city stop stays in the list for a name Budapest has too.
    bool city = false;
    for (auto const& m : finder.find("Széchenyi tér", 5))
        city = city || tt->feedOf(m.place.stops.front()) == 3;
    EXPECT_TRUE(city);
}

// A settlement's main station is told by its name; the busiest station wins among several.
TEST(Settlements, ASettlementsMainStationIsItsBusiestStation)
{
    auto const stop = [](std::string name, double lat) {
        Stop s;
        s.id = name;
        s.name = std::move(name);
        s.position = {lat, 19.5};
        return s;
    };
    std::vector<Stop> const stops = {stop("Cegléd, Kossuth tér", 47.17), stop("Cegléd, vasútállomás", 47.18),
        stop("Cegléd, autóbusz-állomás", 47.19), stop("Gyál, Fő utca", 47.38), stop("Gyál felső vasútállomás", 47.39)};
    struct Case {
        std::vector<std::uint32_t> weights;
        char const* typed;
        char const* first;
    };
    Case const cases[] = {
        {{900, 50, 100, 0, 0}, "Cegléd", "Cegléd, autóbusz-állomás"},
        {{900, 300, 100, 0, 0}, "Cegléd", "Cegléd, vasútállomás"},
        {{900, 300, 100, 0, 0}, "Cegléd, Kossuth", "Cegléd, Kossuth tér"},
        // "felső vasútállomás" names a station of a part of Gyál: no main station, the busiest first.
        {{0, 0, 0, 900, 10}, "Gyál", "Gyál, Fő utca"},
    };
    for (auto const& c : cases) {
        PlaceFinder const finder(stops, c.weights);
        auto const found = finder.find(c.typed, 5);
        ASSERT_FALSE(found.empty()) << c.typed;
        EXPECT_EQ(found.front().place.name, c.first) << c.typed;
    }
}

// Kecskemét's real city feed given its settlement beside Budapest's, which is given its own or none:
// Budapest's names alone stay Budapest's either way.
TEST(DataSettlements, KecskemetsCityFeedBesideBudapest)
{
    TRELVANTO_SHARED_DATA(kecskemet, "kecskemet-2020/gtfs_kecskemet.zip");
    for (std::string const budapest : {"", "Budapest"}) {
        auto city = gtfs::readFeed(*gtfs::openSource(kecskemet));
        ASSERT_TRUE(city.feed);
        auto bkk = feedOf("BKK");
        named(bkk, "SZ", "Széchenyi István tér", 47.5000, 19.0470);
        named(bkk, "DF", "Deák Ferenc tér", 47.4977, 19.0543);
        bkk.calendar = "service_id,monday,tuesday,wednesday,thursday,friday,saturday,sunday,start_date,end_date\n"
                       "ALL,1,1,1,1,1,1,1,20200802,20201231\n";
        trips(bkk, "2", 0, "SZ", "DF", 2);
        std::vector<NamedFeed> feeds;
        auto read = gtfs::readFeed(*gtfs::memorySource(bkk.files()));
        ASSERT_TRUE(read.feed);
        feeds.push_back({"bkk", budapest, std::move(*read.feed)});
        feeds.push_back({"kecskemet", "Kecskemét", std::move(*city.feed)});
        gtfs::LoadReport report;
        auto const tt = Timetable::build(std::move(feeds), {}, report);
        ASSERT_TRUE(tt);
        PlaceFinder const finder(*tt);
        struct Case {
            char const* typed;
            char const* first;
            std::uint32_t feed;
        };
        Case const cases[] = {
            {"Kecskemét, Széchenyi tér", "Széchenyi tér", 1},
            {"Széchenyi tér, Kecskemét", "Széchenyi tér", 1},
            {"Kecskemet Szechenyi ter", "Széchenyi tér", 1},
            {"Széchenyi tér", "Széchenyi István tér", 0},
            {"Deák Ferenc tér", "Deák Ferenc tér", 0},
            {"Kecskemét", "Vasútállomás", 1},
            {"Kecskemét, Vasútállomás", "Vasútállomás", 1},
            {"Kecskemét vasútállomás", "Vasútállomás", 1},
            {"Noszlopy Gáspár park", "Noszlopy Gáspár park", 1},
            {"Kecskemét, Noszlopi Gáspár park", "Noszlopy Gáspár park", 1},
        };
        for (auto const& c : cases) {
            auto const found = finder.find(c.typed, 5);
            ASSERT_FALSE(found.empty()) << c.typed << " / " << budapest;
            EXPECT_EQ(found.front().place.name, c.first) << c.typed << " / " << budapest;
            ASSERT_FALSE(found.front().place.stops.empty()) << c.typed;
            EXPECT_EQ(tt->feedOf(found.front().place.stops.front()), c.feed) << c.typed << " / " << budapest;
        }
    }
}

} // namespace
} // namespace trelvanto::transit
