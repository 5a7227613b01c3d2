#pragma once

#include "transit/common/geo.h"

#include <optional>
#include <span>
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

// A name's words in another order, and their folded text.
struct Reordered {
    std::vector<Word> words;
    std::string folded;
    [[nodiscard]] bool empty() const { return words.empty(); }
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

// The settlement a name begins with, as written: "Érd" of "Érd, vasútállomás" (before its first
// comma), else "Budapest" of "Budapest-Nyugati" (a first word joined by a hyphen; whether it is a
// settlement the caller knows). Empty when there is neither.
std::string_view commaHead(std::string_view name);
std::string_view hyphenHead(std::string_view name);

// The words after the first `settlement` ones, then those: "Budapest-Nyugati" as "Nyugati, Budapest"
// is written.
Reordered settlementLast(std::vector<Word> const& words, std::size_t settlement);

// How many of the last words only say that a place is a railway or bus station ("vasútállomás",
// "autóbusz-állomás", "pályaudvar", and the "M"/"H" marks after them); 0 when none or when all of
// them are such words.
std::size_t stationSuffix(std::span<Word const> words);

// "47.4977, 19.0541" (also without the comma, or with a semicolon): a position when the whole text
// is two decimal numbers within the range of latitude and longitude.
std::optional<LatLng> parseLatLng(std::string_view text);

} // namespace trelvanto::transit::places
