#include "transit/places/places.h"

#include "common/shared_data.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

using namespace trelvanto::transit;

namespace {

Stop stop(std::string name, double lat, double lon, gtfs::LocationType type = gtfs::LocationType::Stop, int parent = -1)
{
    Stop s;
    // The id is copied before the name is moved away, so these two lines must keep their order.
    // Stops of one name get the same id here; the tests tell them apart by index.
    s.id = name;
    s.name = std::move(name);
    s.position = {lat, lon};
    s.type = type;
    if (parent >= 0)
        s.parent = StopIdx::from(parent);
    return s;
}

//   [0 Deák Ferenc tér]  station with platforms 1, 2 (M1, M2) and entrance 3
//   4, 5 "Deák Ferenc tér M": tram stops beside it        6 "Deák Ferenc utca" in Gyál, far off
//   7, 8 "Fő utca" twice, 15 km apart                     9 "Keleti pályaudvar M", 10 "Hősök tere"
//   11 "Szent István körút", 12 "Kelenföld vasútállomás", 13 "Örs vezér tere M+H"
//   [14 Times Sq] with platform 15 and [16 Times Sq] with platform 17, 150 m apart: one line each
//   [18 Újbuda-központ] a station without platforms, 19 "Újbuda-központ" a stop 40 m from it
std::vector<Stop> fixture()
{
    using gtfs::LocationType;
    return {
        stop("Deák Ferenc tér", 47.4977, 19.0543, LocationType::Station),
        stop("Deák Ferenc tér", 47.4977, 19.0541, LocationType::Stop, 0),
        stop("Deák Ferenc tér", 47.4976, 19.0538, LocationType::Stop, 0),
        stop("Deák Ferenc tér [A]", 47.4978, 19.0551, LocationType::Entrance, 0),
        stop("Deák Ferenc tér M", 47.4974, 19.0551),
        stop("Deák Ferenc tér M", 47.4976, 19.0530),
        stop("Gyál, Deák Ferenc utca", 47.3853, 19.2355),
        stop("Fő utca", 47.5500, 19.0400),
        stop("Fő utca", 47.4200, 19.1500),
        stop("Keleti pályaudvar M", 47.5002, 19.0839),
        stop("Hősök tere", 47.5141, 19.0769),
        stop("Szent István körút", 47.5115, 19.0520),
        stop("Kelenföld vasútállomás", 47.4645, 19.0196),
        stop("Örs vezér tere M+H", 47.5030, 19.1360),
        stop("Times Sq", 40.7547, -73.9868, LocationType::Station),
        stop("Times Sq", 40.7547, -73.9868, LocationType::Stop, 14),
        stop("Times Sq", 40.7560, -73.9862, LocationType::Station),
        stop("Times Sq", 40.7560, -73.9862, LocationType::Stop, 16),
        stop("Újbuda-központ", 47.4745, 19.0475, LocationType::Station),
        stop("Újbuda-központ", 47.4748, 19.0478),
    };
}

// Writes each match as name, level and number of stops, with the edits after the level for a typo:
// "Hősök tere (typo 1, 1)" is one edit and one stop.
std::string describe(std::vector<PlaceMatch> const& matches)
{
    std::string out;
    for (auto const& m : matches) {
        out += out.empty() ? "" : " | ";
        out += m.place.name + " (" + matchLevelName(m.level)
            + (m.level == MatchLevel::Typo ? " " + std::to_string(m.edits) : "") + ", "
            + std::to_string(m.place.stops.size()) + ")";
    }
    return out;
}

} // namespace

TEST(PlaceFinder, RanksMatchesOfTypedNames)
{
    auto const stops = fixture();
    PlaceFinder const finder(stops, {});
    struct Case {
        char const* typed;
        char const* ranked;
    };
    Case const cases[] = {
        {"Deák Ferenc tér", "Deák Ferenc tér (exact, 2) | Deák Ferenc tér M (canonical, 2)"},
        {"deak ferenc ter m", "Deák Ferenc tér M (exact, 2) | Deák Ferenc tér (canonical, 2)"},
        {"Deák", "Deák Ferenc tér (prefix, 2) | Deák Ferenc tér M (prefix, 2) | Gyál, Deák Ferenc utca (in order, 1)"},
        {"deák f. u", "Gyál, Deák Ferenc utca (in order, 1)"},
        {"ferenc deak",
            "Deák Ferenc tér (any order, 2) | Deák Ferenc tér M (any order, 2) | Gyál, Deák Ferenc utca (any order, "
            "1)"},
        {"Keleti pu.", "Keleti pályaudvar M (canonical, 1)"},
        {"keleti p", "Keleti pályaudvar M (prefix, 1)"},
        {"Hősök tér", "Hősök tere (canonical, 1)"},
        {"HOSOK TERE", "Hősök tere (exact, 1)"},
        {"Szent István krt.", "Szent István körút (canonical, 1)"},
        {"kelenföld vá", "Kelenföld vasútállomás (canonical, 1)"},
        {"Örs vezér tere", "Örs vezér tere M+H (canonical, 1)"},
        {"Fő utca", "Fő utca (exact, 1) | Fő utca (exact, 1)"},
        // One edit of each kind, accents and abbreviations mixed in; a word of 8 letters or more
        // takes two.
        {"Deák Frenc",
            "Deák Ferenc tér (typo 1, 2) | Deák Ferenc tér M (typo 1, 2) | Gyál, Deák Ferenc utca (typo 1, 1)"},
        {"Hsök tere", "Hősök tere (typo 1, 1)"},
        {"Szent Istvám krt.", "Szent István körút (typo 1, 1)"},
        {"kleeti pu", "Keleti pályaudvar M (typo 1, 1)"},
        {"Kelenfölld vá.", "Kelenföld vasútállomás (typo 1, 1)"},
        {"kelenfold vasutalomsa", "Kelenföld vasútállomás (typo 2, 1)"},
        {"Örs vezer tre", "Örs vezér tere M+H (typo 1, 1)"},
        {"Hősök tr", "Hősök tere (typo 1, 1)"},
        // Near misses: too many edits for the word, a word too short for any, a word of three
        // letters with a typo and no word typed right beside it.
        {"Deák Frnc", ""},
        {"kelenfold vasutlomsa", ""},
        {"Fa utca", ""},
        {"Hsök tr", ""},
        {"   ", ""},
        {"...", ""},
    };
    for (auto const& c : cases)
        EXPECT_EQ(describe(finder.find(c.typed)), c.ranked) << c.typed;
}

TEST(PlaceFinder, StationStandsForItsPlatformsAndNamesStayApart)
{
    auto const stops = fixture();
    PlaceFinder const finder(stops, {});
    auto const deak = finder.lookup("deak ferenc ter");
    ASSERT_TRUE(deak.found());
    EXPECT_EQ(deak.place->kind, Place::Kind::Station);
    EXPECT_EQ(deak.place->stops, (std::vector{StopIdx(1), StopIdx(2)}));
    EXPECT_EQ(deak.place->position, stops[0].position);

    // The entrance is the station's, not a place of its own.
    for (auto const& m : finder.find("deak", 10))
        EXPECT_EQ(m.place.name.find("[A]"), std::string::npos) << m.place.name;

    // A station without platforms and a stop of its name beside it: one place, the stop's.
    auto const ujbuda = finder.find("ujbuda kozpont");
    ASSERT_EQ(ujbuda.size(), 1u) << describe(ujbuda);
    EXPECT_EQ(ujbuda[0].place.kind, Place::Kind::Station);
    EXPECT_EQ(ujbuda[0].place.stops, (std::vector{StopIdx(19)}));

    // Two stops of one name close together: one place in the middle of them.
    auto const tram = finder.lookup("Deák Ferenc tér M");
    ASSERT_TRUE(tram.found());
    EXPECT_EQ(tram.place->stops, (std::vector{StopIdx(4), StopIdx(5)}));
    EXPECT_NEAR(tram.place->position.lon, (19.0551 + 19.0530) / 2, 1e-9);

    // One name in two districts: two places, one stop each.
    auto const fo = finder.find("Fő utca");
    ASSERT_EQ(fo.size(), 2u);
    EXPECT_NE(fo[0].place.stops, fo[1].place.stops);

    // Stations of one name side by side: one place for all their platforms.
    auto const times = finder.find("times sq");
    ASSERT_EQ(times.size(), 1u);
    EXPECT_EQ(times[0].place.kind, Place::Kind::Station);
    EXPECT_EQ(times[0].place.stops, (std::vector{StopIdx(15), StopIdx(17)}));
    // Twelve places, and the entrance's name that finds its station.
    EXPECT_EQ(finder.placeCount(), 13u);
    auto const entrance = finder.find("Deák Ferenc tér [A]");
    ASSERT_FALSE(entrance.empty());
    EXPECT_EQ(entrance[0].place.stops, (std::vector{StopIdx(1), StopIdx(2)}));
    EXPECT_EQ(entrance[0].readAs, "Deák Ferenc tér [A]");
}

TEST(PlaceFinder, WeightsRankEqualMatchesAndLimitCuts)
{
    auto const stops = fixture();
    std::vector<std::uint32_t> weights(stops.size(), 0);
    weights[8] = 5; // the second "Fő utca" has more lines
    PlaceFinder const finder(stops, weights);
    // Both places match equally well, so the weight decides. The limit must cut after the ranking,
    // or stop 7 could be the one left.
    auto const fo = finder.find("fo utca", 1);
    ASSERT_EQ(fo.size(), 1u);
    EXPECT_EQ(fo[0].place.stops, (std::vector{StopIdx(8)}));
    EXPECT_TRUE(finder.find("deak", 0).empty());
}

TEST(PlaceFinder, PositionsAndNotFound)
{
    auto const stops = fixture();
    PlaceFinder const finder(stops, {});
    // A pair of numbers is read as a position, spaces around it and all, and such a place has no
    // stops of its own.
    auto const p = finder.lookup(" 47.5, 19.05 ");
    ASSERT_TRUE(p.found());
    EXPECT_EQ(p.place->kind, Place::Kind::Position);
    EXPECT_EQ(p.place->position, (LatLng{47.5, 19.05}));
    EXPECT_TRUE(p.place->stops.empty());

    // The error quotes the text just as it was typed, so an empty input ends in a pair of quotes
    // with nothing between.
    for (char const* text : {"Deák Frnc tér", "", "Nowhere's Street"}) {
        auto const missing = finder.lookup(text);
        EXPECT_FALSE(missing.found());
        EXPECT_EQ(missing.error, std::string("no stop or station matches \"") + text + "\"");
    }
}

namespace {

// A small RFC 4180 reader, apart from the engine's, for the real stop list.
std::vector<std::vector<std::string>> readCsv(std::string const& text)
{
    // One row is open from the start, so rows.back() is valid throughout the loop.
    std::vector<std::vector<std::string>> rows(1);
    std::string field;
    bool quoted = false;
    std::size_t i = text.starts_with("\xEF\xBB\xBF") ? 3 : 0;
    for (; i < text.size(); ++i) {
        char const c = text[i];
        if (quoted) {
            // Inside quotes a doubled quote stands for one; the extra step over the second keeps
            // it from closing the field.
            if (c == '"' && i + 1 < text.size() && text[i + 1] == '"')
                field += text[++i];
            else if (c == '"')
                quoted = false;
            else
                field += c;
        } else if (c == '"') {
            quoted = true;
        } else if (c == ',') {
            rows.back().push_back(std::move(field));
            // A moved-from string has no specified content, so it is cleared before the next field
            // is gathered.
            field.clear();
        } else if (c == '\n') {
            rows.back().push_back(std::move(field));
            field.clear();
            rows.emplace_back();
        } else if (c != '\r') {
            field += c;
        }
    }
    // A last line without a newline still has a field to store, even an empty one after a comma. A
    // last line with a newline has opened one row too many, which the next step removes.
    if (!field.empty() || !rows.back().empty())
        rows.back().push_back(std::move(field));
    if (rows.back().empty())
        rows.pop_back();
    return rows;
}

// What a user types: lower case, no accents, punctuation left as it is.
std::string plainLower(std::string const& name)
{
    // Every key is two bytes long in UTF-8, which is why the loop below compares two bytes at a
    // time. "Hősök tere" comes out as "hosok tere".
    static std::map<std::string, char> const letters = {
        {"á", 'a'},
        {"é", 'e'},
        {"í", 'i'},
        {"ó", 'o'},
        {"ö", 'o'},
        {"ő", 'o'},
        {"ú", 'u'},
        {"ü", 'u'},
        {"ű", 'u'},
        {"Á", 'a'},
        {"É", 'e'},
        {"Í", 'i'},
        {"Ó", 'o'},
        {"Ö", 'o'},
        {"Ő", 'o'},
        {"Ú", 'u'},
        {"Ü", 'u'},
        {"Ű", 'u'},
        {"ä", 'a'},
        {"ř", 'r'},
    };
    std::string out;
    for (std::size_t i = 0; i < name.size(); ++i) {
        if (i + 1 < name.size()) {
            if (auto it = letters.find(name.substr(i, 2)); it != letters.end()) {
                out += it->second;
                // Steps over the letter's second byte; the loop itself steps over the first.
                ++i;
                continue;
            }
        }
        char const c = name[i];
        // Only ASCII capitals change here; bytes of letters that the table lacks pass through as
        // they are.
        out += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    }
    return out;
}

} // namespace

TEST(DataPlaceFinder, FindsEveryBudapestStopNameTypedPlainly)
{
    TRELVANTO_SHARED_DATA(stopList, "bkk-2025-12/stops.txt");
    std::ifstream in(stopList, std::ios::binary);
    ASSERT_TRUE(in) << "cannot read the Budapest stop list";
    std::stringstream text;
    text << in.rdbuf();
    auto const rows = readCsv(text.str());
    ASSERT_GT(rows.size(), 1u);
    auto const& header = rows[0];
    auto const column = [&](std::string const& name) {
        return static_cast<std::size_t>(std::find(header.begin(), header.end(), name) - header.begin());
    };
    auto const id = column("stop_id"), name = column("stop_name"), lat = column("stop_lat"), lon = column("stop_lon"),
               type = column("location_type"), parent = column("parent_station");

    std::vector<Stop> stops;
    std::map<std::string, int> index;
    for (std::size_t r = 1; r < rows.size(); ++r) {
        auto const& row = rows[r];
        Stop s;
        s.id = row.at(id);
        s.name = row.at(name);
        s.position = {std::stod(row.at(lat)), std::stod(row.at(lon))};
        s.type = row.at(type).empty() ? gtfs::LocationType::Stop
                                      : static_cast<gtfs::LocationType>(std::stoi(row.at(type)));
        index[s.id] = static_cast<int>(stops.size());
        stops.push_back(std::move(s));
    }
    for (std::size_t r = 1; r < rows.size(); ++r)
        if (auto const& p = rows[r].at(parent); !p.empty())
            stops[r - 1].parent = StopIdx::from(index.at(p));

    std::set<std::string> names;
    for (auto const& s : stops)
        names.insert(s.name);
    ASSERT_EQ(names.size(), 2562u);

    PlaceFinder const finder(stops, {});
    std::size_t missed = 0;
    for (auto const& n : names) {
        auto const typed = plainLower(n);
        auto const matches = finder.find(typed, 50);
        bool const found = std::any_of(matches.begin(), matches.end(), [&](PlaceMatch const& m) {
            // A part of a station named like it but for case ("Újpest-Központ" in "Újpest-központ")
            // is found as the station; one of another name ("Astoria [A]") as the station read
            // from that name.
            return (places::foldText(m.place.name) == places::foldText(n) && m.level == MatchLevel::Exact)
                || (m.readAs == n && m.level == MatchLevel::Alias);
        });
        // First, unless an everyday word for a landmark ("Repülőtér" for the airport) goes before it.
        bool const best
            = !matches.empty() && (matches.front().level == MatchLevel::Exact || !matches.front().readAs.empty());
        if (!found || !best) {
            ++missed;
            ADD_FAILURE() << n << " typed as \"" << typed << "\": " << describe(matches);
        }
        if (missed > 10)
            break;
    }
}
