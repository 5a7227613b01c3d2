#pragma once

#include "transit/common/geo.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Text handling of the place finder: what a typed name and a stop name have in common once case,
// accents, punctuation and the usual Hungarian abbreviations are set aside.
namespace trelvanto::transit::places {

// One word of a name. `raw` is the word folded (lower case, no accents); `canonical` spells out the
// abbreviations ("krt" -> "korut", "tere" -> "ter"); `mark` is set for the "M" and "H" that tell
// that a metro or suburban-rail station is near ("Deák Ferenc tér M"): a name matches with or
// without them.
struct Word {
    std::string raw;
    std::string canonical;
    bool mark = false;
    friend bool operator==(Word const&, Word const&) = default;
};

// Lower case, accents removed, apostrophes dropped, every other run of punctuation or spaces one
// space, no space at either end: "Margit híd, budai hídfő H" -> "margit hid budai hidfo h".
// Bytes that are not valid UTF-8 count as punctuation.
std::string foldText(std::string_view text);

// The words of foldText(text).
std::vector<Word> words(std::string_view text);

// The letters missing, added, changed or swapped with a neighbour that turn `a` into `b` (each letter
// edited once at most), or `limit + 1` when that is more than `limit`. Counts bytes: folded text is
// ASCII but for letters of scripts that foldText keeps as they are.
unsigned editDistance(std::string_view a, std::string_view b, unsigned limit);

// How many edits a typed word may be away from a word of a name and still match it, by the longer of
// the two: none for words of one or two letters (one edit turns "fo" into "fa"), one from 3 letters
// ("tre" for "ter"), two from 8 ("vasutalomsa" for "vasutallomas").
unsigned allowedEdits(std::string_view typed, std::string_view nameWord);

// "47.4977, 19.0541" (also without the comma, or with a semicolon): a position when the whole text
// is two decimal numbers within the range of latitude and longitude.
std::optional<LatLng> parseLatLng(std::string_view text);

} // namespace trelvanto::transit::places
