/*
 * Table-driven checks of how free text becomes something to search by: folded to plain lowercase
 * words, split into canonical words with a mark flag, or read as a coordinate pair. Each test
 * walks its own table and prints the input of a failing row, so the row can be found from the
 * message. Nothing is shared between the tests, and a new case is one more row.
 */
#include "transit/places/places_text.h"

#include <gtest/gtest.h>

#include <string>

namespace places = trelvanto::transit::places;
using trelvanto::transit::LatLng;

TEST(PlacesText, FoldsCaseAccentsAndPunctuation)
{
    struct Case {
        char const* text;
        char const* folded;
    };
    // A run of separators gives one space and none at either end, while an apostrophe vanishes and
    // joins its neighbours. The literal with the stray bytes is split because \xfe would otherwise
    // take the b of "byte" as another hex digit.
    Case const cases[] = {
        {"Deák Ferenc tér", "deak ferenc ter"},
        {"ÁÉÍÓÖŐÚÜŰ áéíóöőúüű", "aeiooouuu aeiooouuu"},
        {"Margit híd, budai hídfő H", "margit hid budai hidfo h"},
        {"Bajcsy-Zsilinszky út (» Mexikói út)", "bajcsy zsilinszky ut mexikoi ut"},
        {"II. János Pál pápa tér", "ii janos pal papa ter"},
        {"Örs vezér tere M+H", "ors vezer tere m h"},
        {"  Budafoki út / Szerémi sor  ", "budafoki ut szeremi sor"},
        {"Szent Gellért tér – Műegyetem", "szent gellert ter muegyetem"}, // en dash
        {"Petőfi Sándor's utca", "petofi sandors utca"},                  // apostrophe joins
        {"Petőfi Sándor’s utca", "petofi sandors utca"},                  // typographic apostrophe
        {"Dvořák sétány, Bäckerei", "dvorak setany backerei"},
        {"Ĳssel Œuvre", "ijssel oeuvre"},
        {"Москва", "Москва"}, // no table: kept as it is
        {"bad\xff\xfe"
         "byte",
            "bad byte"}, // not UTF-8: a separator
        {"\xc3", ""},    // truncated sequence
        {"", ""},
        {"-/.,", ""},
    };
    for (auto const& c : cases)
        EXPECT_EQ(places::foldText(c.text), c.folded) << c.text;
}

TEST(PlacesText, WordsSpellOutAbbreviationsAndMarkStations)
{
    auto const canonical = [](std::string const& text) {
        std::string out;
        // A star after the word shows the mark flag, so one string compares spelling, order and
        // marks at once.
        for (auto const& w : places::words(text))
            out += (out.empty() ? "" : " ") + w.canonical + (w.mark ? "*" : "");
        return out;
    };
    struct Case {
        char const* text;
        char const* canonical;
    };
    // A mark needs a name before it and must be the whole word, so neither a lone H nor M1 gets a
    // star.
    Case const cases[] = {
        {"Hősök tere", "hosok ter"},
        {"Váci u. 12", "vaci utca 12"},
        {"Kerepesi útja", "kerepesi ut"},
        {"Szent István krt.", "szent istvan korut"},
        {"Keleti pu.", "keleti palyaudvar"},
        {"Kelenföld vá.", "kelenfold vasutallomas"},
        {"Deák Ferenc tér M", "deak ferenc ter m*"},
        {"Örs vezér tere M+H", "ors vezer ter m* h*"},
        {"H", "h"}, // a name that is only the letter is no mark
        {"M1 aluljáró", "m1 aluljaro"},
    };
    for (auto const& c : cases)
        EXPECT_EQ(canonical(c.text), c.canonical) << c.text;
}

TEST(PlacesText, ParsesPositions)
{
    struct Case {
        char const* text;
        bool valid;
        double lat, lon;
    };
    Case const cases[] = {
        {"47.497728, 19.054142", true, 47.497728, 19.054142},
        {"47.5,19.05", true, 47.5, 19.05},
        {" -33.9 ; 151.2 ", true, -33.9, 151.2},
        {"47.5 19.05", true, 47.5, 19.05},
        {"+47.5, +19", true, 47.5, 19.0},
        {"0, 0", true, 0.0, 0.0},
        {"90.1, 19", false, 0, 0},
        {"47, 180.5", false, 0, 0},
        {"47.5", false, 0, 0},
        {"47.5, 19.05, 3", false, 0, 0},
        {"Deák Ferenc tér", false, 0, 0},
        {"1e400, 2", false, 0, 0},
        {"nan, 2", false, 0, 0},
        {"", false, 0, 0},
    };
    for (auto const& c : cases) {
        auto const p = places::parseLatLng(c.text);
        // Validity is asserted before the values, so a row that must be refused never reaches the
        // comparison below.
        ASSERT_EQ(p.has_value(), c.valid) << c.text;
        if (p) {
            EXPECT_EQ(*p, (LatLng{c.lat, c.lon})) << c.text;
        }
    }
}
