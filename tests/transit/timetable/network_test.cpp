// Several feeds compiled as one network: ids stay each feed's own, stops of two feeds are a walk
// apart as within one, journeys change from one feed's vehicles to another's, the set's snapshot.
#include "mini_feed.h"
#include "test_files.h"
#include "transit/places/places.h"
#include "transit/routing/search.h"
#include "transit/snapshot/snapshot.h"
#include "transit/snapshot/snapshot_cache.h"

#include "common/shared_data.h"

#include <gtest/gtest.h>

#include <set>

namespace trelvanto::transit {
namespace {

namespace fs = std::filesystem;
using testing::MiniFeed;

ServiceDate const wednesday = ServiceDate::fromYmd(2026, 1, 7);
ServiceDate const saturday = ServiceDate::fromYmd(2026, 1, 10);

MiniFeed withAgency(std::string const& name)
{
    MiniFeed f;
    f.agency = "agency_id,agency_name,agency_url,agency_timezone\nAG," + name + ",http://example.org,Europe/Budapest\n";
    return f;
}

// A city's buses and a railway, each with its own stop, route, trip and service ids A, R, T, ALL.
MiniFeed city()
{
    auto f = withAgency("Város");
    f.stop("A", 47.4900, 19.0500).stop("B", 47.5000, 19.0500).stop("ST", 47.5100, 19.0500, "", 1);
    f.route("R", "1").trip("R", "ALL", "T", "A 08:00, B 08:10");
    return f;
}

MiniFeed rail()
{
    auto f = withAgency("Vasút");
    // X is 50 m north of the city's B; the railway's ALL runs on Saturdays only.
    f.calendar = "service_id,monday,tuesday,wednesday,thursday,friday,saturday,sunday,start_date,end_date\n"
                 "ALL,0,0,0,0,0,1,0,20260101,20261231\nWK,1,1,1,1,1,0,0,20260101,20261231\n";
    f.stop("A", 47.6000, 19.1000).stop("X", 47.50045, 19.0500).stop("ST", 47.6200, 19.1000, "", 1);
    f.stop("P1", 47.6201, 19.1000, "ST");
    f.route("R", "S50", 2).trip("R", "ALL", "T", "A 09:00, P1 09:30").trip("R", "WK", "W", "X 08:20, P1 09:00");
    return f;
}

NamedFeed named(std::string const& name, std::map<std::string, std::string> const& files, std::string const& area = "")
{
    auto read = gtfs::readFeed(*gtfs::memorySource(files));
    EXPECT_TRUE(read.feed) << name << ": " << (read.error ? read.error->text() : "");
    return {name, area, read.feed ? std::move(*read.feed) : gtfs::Feed{}};
}

std::unique_ptr<Timetable> network(std::vector<NamedFeed> feeds)
{
    gtfs::LoadReport report;
    return Timetable::build(std::move(feeds), {}, report);
}

std::unique_ptr<Timetable> cityAndRail(std::string const& cityArea = "")
{
    std::vector<NamedFeed> feeds;
    feeds.push_back(named("city", city().files(), cityArea));
    feeds.push_back(named("rail", rail().files()));
    return network(std::move(feeds));
}

TEST(Network, TheSameIdsInTwoFeedsNameTwoThings)
{
    auto const tt = cityAndRail();
    ASSERT_TRUE(tt);
    ASSERT_EQ(tt->feeds().size(), 2u);
    EXPECT_EQ(tt->feeds()[0].name, "city");
    EXPECT_EQ(tt->feeds()[1].name, "rail");

    auto const cityA = tt->findStop(0, "A"), railA = tt->findStop(1, "A");
    ASSERT_TRUE(cityA && railA);
    EXPECT_NE(*cityA, *railA);
    EXPECT_DOUBLE_EQ(tt->stop(*cityA).position.lat, 47.49);
    EXPECT_DOUBLE_EQ(tt->stop(*railA).position.lat, 47.60);
    EXPECT_EQ(tt->feedOf(*cityA), 0u);
    EXPECT_EQ(tt->feedOf(*railA), 1u);
    EXPECT_EQ(tt->findStop("A"), cityA) << "an id alone names the first feed's";
    EXPECT_EQ(tt->findStop("X"), tt->findStop(1, "X"));
    EXPECT_FALSE(tt->findStop(0, "X"));
    EXPECT_FALSE(tt->findStop(2, "A"));

    // A platform's station is the one of its own feed.
    auto const platform = tt->findStop(1, "P1");
    ASSERT_TRUE(platform);
    EXPECT_EQ(tt->stop(*platform).parent, *tt->findStop(1, "ST"));
    EXPECT_TRUE(tt->platforms(*tt->findStop(0, "ST")).empty());

    // Trips, lines and operators stay apart, and so do the services of one id.
    auto const cityT = tt->findTrip(0, "T"), railT = tt->findTrip(1, "T");
    ASSERT_TRUE(cityT && railT);
    EXPECT_NE(*cityT, *railT);
    EXPECT_EQ(tt->feedOf(*railT), 1u);
    EXPECT_EQ(tt->line(tt->trip(*cityT).line).shortName, "1");
    EXPECT_EQ(tt->line(tt->trip(*cityT).line).agencyName, "Város");
    EXPECT_EQ(tt->line(tt->trip(*railT).line).shortName, "S50");
    EXPECT_EQ(tt->line(tt->trip(*railT).line).agencyName, "Vasút");
    EXPECT_TRUE(tt->runs(*cityT, wednesday));
    EXPECT_FALSE(tt->runs(*railT, wednesday));
    EXPECT_TRUE(tt->runs(*cityT, saturday));
    EXPECT_TRUE(tt->runs(*railT, saturday));
}

// Each feed numbers its headsigns from its own first; joined, every trip keeps its own text.
TEST(Network, TripsKeepTheirFeedsHeadsigns)
{
    auto first = withAgency("Város");
    first.stop("A", 47.49, 19.05).stop("B", 47.50, 19.05).route("R", "1");
    first.trip("R", "ALL", "T1", "A 08:00, B 08:10", "Újtelep").trip("R", "ALL", "T2", "B 09:00, A 09:10", "Óváros");
    first.trip("R", "ALL", "T3", "A 10:00, B 10:10");
    auto second = withAgency("Vasút");
    second.stop("A", 47.60, 19.10).stop("B", 47.62, 19.10).route("R", "S50", 2);
    second.trip("R", "ALL", "T1", "B 08:00, A 08:30", "Óváros").trip("R", "ALL", "T2", "A 09:00, B 09:30");
    second.trip("R", "ALL", "T3", "A 10:00, B 10:30", "Kecskemét");
    std::vector<NamedFeed> feeds;
    feeds.push_back(named("city", first.files()));
    feeds.push_back(named("rail", second.files()));
    auto const tt = network(std::move(feeds));
    ASSERT_TRUE(tt);
    struct Case {
        std::size_t feed;
        char const* trip;
        std::string_view headsign;
    };
    for (auto const& c : {Case{0, "T1", "Újtelep"}, Case{0, "T2", "Óváros"}, Case{0, "T3", ""}, Case{1, "T1", "Óváros"},
             Case{1, "T2", ""}, Case{1, "T3", "Kecskemét"}}) {
        auto const trip = tt->findTrip(c.feed, c.trip);
        ASSERT_TRUE(trip) << c.feed << " " << c.trip;
        EXPECT_EQ(tt->headsign(*trip), c.headsign) << c.feed << " " << c.trip;
    }
}

TEST(Network, StopsOfTwoFeedsAreAWalkApartOnOneBankOnly)
{
    // Ferry landings 170 m apart across the Soroksár arm, with no bridge for kilometres.
    LatLng const kiralyerdo{47.397886, 19.106529}, molnarSziget{47.398244, 19.108689};
    auto a = withAgency("Város");
    a.stop("B", 47.5000, 19.0500).stop("K", kiralyerdo.lat, kiralyerdo.lon);
    a.route("R", "1").trip("R", "ALL", "T", "B 08:00, K 08:30");
    auto b = withAgency("Vasút");
    b.stop("X", 47.50045, 19.0500).stop("M", molnarSziget.lat, molnarSziget.lon);
    b.route("R", "S50", 2).trip("R", "ALL", "T", "X 09:00, M 09:30");
    std::vector<NamedFeed> feeds;
    feeds.push_back(named("city", a.files()));
    feeds.push_back(named("rail", b.files()));
    auto const tt = network(std::move(feeds));
    ASSERT_TRUE(tt);
    auto const walk = [&](StopIdx from, StopIdx to) -> std::optional<Seconds> {
        for (auto const& f : tt->footpaths(from))
            if (f.to == to)
                return f.duration;
        return std::nullopt;
    };
    auto const B = *tt->findStop(0, "B"), X = *tt->findStop(1, "X");
    auto const K = *tt->findStop(0, "K"), M = *tt->findStop(1, "M");
    auto const fifty = walkSeconds(distanceMeters(tt->stop(B).position, tt->stop(X).position));
    EXPECT_LT(fifty, 70);
    EXPECT_EQ(walk(B, X), fifty);
    EXPECT_EQ(walk(X, B), fifty);
    EXPECT_FALSE(walk(K, M)) << "no walk across the water";
    EXPECT_FALSE(walk(M, K));
}

TEST(Network, AJourneyChangesFromOneFeedsVehiclesToAnothers)
{
    auto const tt = cityAndRail();
    ASSERT_TRUE(tt);
    Query q;
    q.origin = QueryPoint::atStops({*tt->findStop(0, "A")});
    q.destination = QueryPoint::atStops({*tt->findStop(1, "P1")});
    q.date = wednesday;
    q.departure = 7 * 3600 + 55 * 60;
    SearchMemory memory;
    auto const result = search(*tt, q, memory);
    ASSERT_TRUE(result.found());
    std::vector<std::string> rides;
    for (auto const& leg : result.journeys.front().legs)
        if (leg.kind == LegKind::Transit)
            rides.push_back(tt->feeds()[tt->feedOf(leg.trip)].name + " " + tt->line(leg.line).agencyName + " "
                + tt->trip(leg.trip).id);
    EXPECT_EQ(rides, (std::vector<std::string>{"city Város T", "rail Vasút W"}));
    EXPECT_EQ(result.earliestArrival(), 9 * 3600);
}

// Feeds of a network may be years apart (a city's old feed beside the built-in network laid
// around today), and one feed's typo in its dates must not push another's service out.
TEST(Network, EachFeedKeepsItsOwnDaysHoweverFarApart)
{
    auto old = city();
    old.calendar = "service_id,monday,tuesday,wednesday,thursday,friday,saturday,sunday,start_date,end_date\n"
                   "ALL,1,1,1,1,1,1,1,20200101,20201231\n";
    auto typo = rail();
    typo.calendar += "TYPO,1,1,1,1,1,1,1,20260101,20991231\n";
    std::vector<NamedFeed> feeds;
    feeds.push_back(named("old", old.files()));
    feeds.push_back(named("rail", typo.files()));
    gtfs::LoadReport report;
    TimetableOptions options;
    options.today = wednesday;
    auto const tt = Timetable::build(std::move(feeds), options, report);
    ASSERT_TRUE(tt);
    struct Case {
        std::uint32_t feed;
        char const* trip;
        ServiceDate date;
        bool runs;
    };
    for (auto const& c : {Case{0, "T", ServiceDate::fromYmd(2020, 9, 2), true}, Case{0, "T", wednesday, false},
             Case{1, "W", wednesday, true}, Case{1, "W", ServiceDate::fromYmd(2020, 9, 2), false}}) {
        auto const trip = tt->findTrip(c.feed, c.trip);
        ASSERT_TRUE(trip) << c.trip;
        EXPECT_EQ(tt->runs(*trip, c.date), c.runs) << c.feed << " " << c.trip << " " << c.date.iso();
    }
    // The typo's years go, said with the feed's name; the old feed's year stays whole.
    ASSERT_EQ(report.notes.size(), 1U);
    EXPECT_EQ(report.notes.front().rfind("rail: calendar.txt: service dates span more than three years", 0), 0U)
        << report.notes.front();
}

TEST(Network, AFeedsAreaNamesItsPlacesWithTheSettlement)
{
    auto const tt = cityAndRail("Kecskemét");
    ASSERT_TRUE(tt);
    PlaceFinder const finder(*tt);
    auto const cityA = *tt->findStop(0, "A"), railA = *tt->findStop(1, "A");
    for (auto const* text : {"Kecskemét, Stop A", "kecskemet stop a", "Stop A, Kecskemét"}) {
        auto const found = finder.find(text, 5);
        ASSERT_FALSE(found.empty()) << text;
        EXPECT_EQ(found.front().place.stops, std::vector<StopIdx>{cityA}) << text;
    }
    // The name alone still finds both feeds' stops.
    std::set<StopIdx> plain;
    for (auto const& m : finder.find("Stop A", 5))
        plain.insert(m.place.stops.begin(), m.place.stops.end());
    EXPECT_TRUE(plain.contains(cityA) && plain.contains(railA));
}

// Each feed's times are read in its own zone. "West" is six hours behind the city's zone until
// 2026-03-08 and five from then on (it changes its clocks three weeks earlier): the railway's 03:00
// departure is 09:00 in the city's time before, 08:00 after. "East" is an hour ahead: its 00:30
// departure is 23:30 of the day before.
TEST(Network, EachFeedsTimesAreReadInItsOwnZone)
{
    auto const offsets = [](std::string const& zone, ServiceDate d) -> std::optional<std::int32_t> {
        if (zone == "City")
            return 3600;
        if (zone == "West")
            return d < ServiceDate::fromYmd(2026, 3, 8) ? -18000 : -14400;
        if (zone == "East")
            return 7200;
        return std::nullopt;
    };
    auto const inZone = [](std::string const& zone) {
        MiniFeed f;
        f.agency = "agency_id,agency_name,agency_url,agency_timezone\nAG,Vasút,http://example.org," + zone + "\n";
        // Mondays to Fridays in March, and Sunday 1 March.
        f.calendar = "service_id,monday,tuesday,wednesday,thursday,friday,saturday,sunday,start_date,end_date\n"
                     "WK,1,1,1,1,1,0,0,20260301,20260331\n";
        f.calendarDates = "service_id,date,exception_type\nWK,20260301,1\n";
        f.stop("X", 47.50045, 19.0500).stop("Y", 47.6000, 19.1000);
        return f;
    };
    auto west = inZone("West");
    west.route("R", "S50", 2).trip("R", "WK", "T", "X 03:00, Y 03:30");
    auto east = inZone("East");
    east.route("R", "S60", 2).trip("R", "WK", "T", "X 00:30, Y 01:00");
    auto unknown = inZone("Nowhere");
    unknown.route("R", "S70", 2).trip("R", "WK", "T", "X 05:00, Y 05:30");
    auto city = withAgency("Város");
    city.agency = "agency_id,agency_name,agency_url,agency_timezone\nAG,Város,http://example.org,City\n";
    city.stop("A", 47.4900, 19.0500).route("R", "1").trip("R", "ALL", "T", "A 06:00, A2 06:10");
    city.stop("A2", 47.4910, 19.0500);

    struct Case {
        MiniFeed const* feed;
        ServiceDate date;
        std::optional<Seconds> departure; // of the railway's trip on the service date, in the city's time
    };
    auto const day = [](int d) { return ServiceDate::fromYmd(2026, 3, d); };
    Case const cases[] = {
        {&west, day(2), 9 * 3600}, {&west, day(6), 9 * 3600}, {&west, day(9), 8 * 3600}, {&west, day(31), 8 * 3600},
        {&west, day(1), 9 * 3600},                                           // the added Sunday
        {&west, day(7), std::nullopt},                                       // a Saturday
        {&east, ServiceDate::fromYmd(2026, 2, 28), 23 * 3600 + 30 * 60},     // Sunday 1 March's 00:30
        {&east, day(1), 23 * 3600 + 30 * 60},                                // Monday 2 March's
        {&east, day(2), 23 * 3600 + 30 * 60}, {&east, day(6), std::nullopt}, // Saturday 7 March has none
        {&unknown, day(2), 5 * 3600},                                        // read as the city's, with a note
    };
    for (auto const& c : cases) {
        std::vector<NamedFeed> feeds;
        feeds.push_back(named("city", city.files()));
        feeds.push_back(named("rail", c.feed->files()));
        TimetableOptions options;
        options.utcOffset = offsets;
        gtfs::LoadReport report;
        auto const tt = Timetable::build(std::move(feeds), options, report);
        ASSERT_TRUE(tt);
        std::optional<Seconds> departure;
        for (std::size_t t = 0; t < tt->tripCount(); ++t) {
            auto const trip = TripIdx::from(t);
            if (tt->feedOf(trip) == 1 && tt->runs(trip, c.date)) {
                EXPECT_FALSE(departure) << "two trips run on " << c.date.iso();
                departure = tt->tripTimes(trip).front().departure;
            }
        }
        EXPECT_EQ(departure, c.departure) << tt->line(LineIdx(1)).shortName << " " << c.date.iso();
        bool const noted = std::any_of(report.notes.begin(), report.notes.end(),
            [](std::string const& n) { return n.find("Nowhere is not known") != std::string::npos; });
        EXPECT_EQ(noted, c.feed == &unknown) << report.summary();
    }
}

TEST(Network, TheSnapshotOfASetHoldsEachFeedAndIsUsedWhileNoneChanges)
{
    testing::TempFolder folder;
    auto const write = [&](fs::path const& dir, MiniFeed const& f) {
        fs::create_directories(dir);
        for (auto const& [name, text] : f.files())
            testing::writeAll(dir / name, text);
    };
    write(folder.path / "city", city());
    write(folder.path / "rail", rail());
    std::vector<FeedSpec> const set{{folder.path / "city", "city", "Kecskemét"}, {folder.path / "rail", "rail", ""}};
    auto const cache = folder.path / "cache";

    auto const cold = loadFeeds(set, {}, cache);
    ASSERT_TRUE(cold.ok()) << cold.error;
    EXPECT_FALSE(cold.fromSnapshot);
    auto const warm = loadFeeds(set, {}, cache);
    ASSERT_TRUE(warm.ok()) << warm.error;
    EXPECT_TRUE(warm.fromSnapshot);
    auto const& tt = *warm.feed.timetable;
    ASSERT_EQ(tt.feeds().size(), 2u);
    EXPECT_EQ(tt.feeds()[0].area, "Kecskemét");
    EXPECT_EQ(tt.feeds()[1].name, "rail");
    EXPECT_DOUBLE_EQ(tt.stop(*tt.findStop(1, "A")).position.lat, 47.60);
    EXPECT_EQ(tt.stop(*tt.findStop(1, "P1")).parent, tt.findStop(1, "ST"));
    EXPECT_FALSE(warm.feed.places->find("Kecskemét, Stop A", 1).empty()) << "the area's names come back too";

    // The other order, or one feed alone, is another network with a snapshot of its own.
    EXPECT_FALSE(loadFeeds({set[1], set[0]}, {}, cache).fromSnapshot);
    EXPECT_FALSE(loadFeed(set[0].path, {}, cache).fromSnapshot);

    // A change to either feed compiles the set again.
    auto changed = rail();
    changed.stop("Z", 47.7, 19.2);
    write(folder.path / "rail", changed);
    auto const again = loadFeeds(set, {}, cache);
    ASSERT_TRUE(again.ok()) << again.error;
    EXPECT_FALSE(again.fromSnapshot);
    EXPECT_TRUE(again.feed.timetable->findStop(1, "Z"));

    // A feed that fails is named.
    auto const broken = loadFeeds({set[0], {folder.path / "missing", "volan", ""}}, {}, cache);
    EXPECT_FALSE(broken.ok());
    EXPECT_TRUE(broken.error.starts_with("volan: ")) << broken.error;
}

TEST(DataNetwork, KecskemetsBusesMeetATrainAtTheStation)
{
    TRELVANTO_SHARED_DATA(kecskemet, "kecskemet-2020/gtfs_kecskemet.zip");
    auto city = gtfs::readFeed(*gtfs::openSource(kecskemet));
    ASSERT_TRUE(city.feed);
    // The railway's Kecskemét station some 40 m from the city's "Vasútállomás" stops; its stop
    // ids clash with nothing there, its route and service ids do.
    auto train = withAgency("Vasút");
    train.calendar = "service_id,monday,tuesday,wednesday,thursday,friday,saturday,sunday,start_date,end_date\n"
                     "ALL,1,1,1,1,1,1,1,20200802,20201231\n";
    train.stop("NY", 47.5105, 19.0565).stop("KS", 46.91365, 19.70060);
    train.route("1", "IC 700", 2).trip("1", "ALL", "IC1", "NY 07:00, KS 08:30");
    std::vector<NamedFeed> feeds;
    feeds.push_back({"kecskemet", "Kecskemét", std::move(*city.feed)});
    feeds.push_back(named("mav", train.files()));
    gtfs::LoadReport report;
    auto const tt = Timetable::build(std::move(feeds), {}, report);
    ASSERT_TRUE(tt);
    PlaceFinder const finder(*tt);
    auto const square = finder.lookup("Kecskemét, Széchenyi tér");
    ASSERT_TRUE(square.place) << square.error;
    for (auto s : square.place->stops)
        EXPECT_EQ(tt->feedOf(s), 0u);

    Query q;
    q.origin = QueryPoint::atStops({*tt->findStop(1, "NY")});
    q.destination = queryPoint(*tt, *square.place);
    q.date = ServiceDate::fromYmd(2020, 9, 2);
    q.departure = 6 * 3600 + 50 * 60;
    SearchMemory memory;
    auto const result = search(*tt, q, memory);
    ASSERT_TRUE(result.found());
    auto const& legs = result.journeys.front().legs;
    // The train first, then on from the station by the city's buses (or on foot), each leg by its
    // own feed's operator.
    std::vector<std::string> rides;
    for (auto const& leg : legs)
        if (leg.kind == LegKind::Transit)
            rides.push_back(tt->feeds()[tt->feedOf(leg.trip)].name + ": " + tt->line(leg.line).agencyName);
    ASSERT_FALSE(rides.empty());
    EXPECT_EQ(rides.front(), "mav: Vasút");
    for (std::size_t i = 1; i < rides.size(); ++i)
        EXPECT_EQ(rides[i], "kecskemet: Kecskeméti Közlekedési Központ");
    EXPECT_GT(result.earliestArrival(), 8 * 3600 + 30 * 60);
}

} // namespace
} // namespace trelvanto::transit
