#pragma once

#include "transit/common/geo.h"
#include "transit/common/types.h"
#include "transit/places/places_text.h"
#include "transit/routing/query.h"
#include "transit/timetable/timetable.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace trelvanto::transit {

// Something a journey can start or end at: a position, or stops that go by one name (a station
// stands for its platforms; stops of one name close together form one place).
struct Place {
    enum class Kind : std::uint8_t { Position, Station, Stops };
    static constexpr std::uint32_t noId = 0xFFFFFFFF;
    Kind kind = Kind::Position;
    std::string name;
    LatLng position;            // the station's, else the mean of the stops
    std::vector<StopIdx> stops; // empty for a position
    // The finder's number for it, stable for one finder: picks one of two places of one name.
    std::uint32_t id = noId;
};

// How a place's name answers a text. The kinds are not ranked by themselves: each gives points,
// and a much busier place may come before a better-matching one (see matchPoints).
enum class MatchLevel : std::uint8_t {
    Position,  // the text was a "lat, lon" position
    Exact,     // the same text but for case, accents and punctuation
    Canonical, // the same words once abbreviations are spelled out and the "M"/"H" marks set aside
    Alias,     // a former or everyday name of the place ("Moszkva tér", "Reptér"), matched as a whole
    Prefix,    // each word typed begins the name's word in the same place ("Deák" -> "Deák Ferenc tér")
    Shortened, // the name's first and last words and some between, whole, in order: a given name or an
               // inner word left out ("Deák tér" -> "Deák Ferenc tér")
    InOrder,   // each word typed begins a word of the name, in order
    AnyOrder,  // each word typed begins a different word of the name
    Typo,      // as InOrder, but a word may be a whole word of the name with a letter or two wrong; only
               // when nothing matches at Shortened or better
};

// Short English names of the kinds, for tools and tests: "exact", "alias", "shortened" ...
char const* matchLevelName(MatchLevel level);

// What a kind of match is worth before the place's weight is added. A point is a doubling of
// weight: a place 32 times busier than an exact match wins with a shortened name.
int matchPoints(MatchLevel level, unsigned edits);

struct PlaceMatch {
    Place place;
    MatchLevel level = MatchLevel::Exact;
    unsigned edits = 0;       // for a Typo match: the letters missing, added, changed or swapped
    std::uint32_t weight = 0; // how busy the place is (see PlaceFinder)
    double score = 0;         // what the ranking went by: matchPoints and log2(1 + weight)
    std::string readAs;       // the former or everyday name, or a station part's, that the text matched, else empty
};

// The one place a text stands for, or why there is none.
struct PlaceLookup {
    std::optional<Place> place;
    std::string error; // names the text: no stop or station matches "Deák Frenc"
    MatchLevel level = MatchLevel::Exact;
    std::string readAs; // as in PlaceMatch
    [[nodiscard]] bool found() const { return place.has_value(); }
};

// A former or everyday name of a place in one city: `current` is the name of the place today (as
// the stops are named, "M"/"H" marks aside). Applied to places of that name within `area`.
struct PlaceAlias {
    std::string name;
    std::string current;
    // A word for a landmark ("Reptér" for the airport) rather than a former name: it comes before
    // a stop that happens to bear that word.
    bool everyday = false;
    // A district or neighbourhood ("Budafok"), standing for its centre or main hub: it comes after
    // a stop of that very name, before stops whose names only begin with it ("Budafoki út").
    bool area = false;
    std::string source; // where the fact comes from
};

// Finds places by name. The index is built once for a timetable (or a list of stops); lookups
// touch only the places that share a word beginning with the text's longest word (or, for typos,
// a word within a few edits of it).
//
// A place's weight is how busy it is: the departures from its stops and ten for each line, 64
// times that for a metro, railway or suburban-railway station. Budapest's former and everyday
// names (builtin/aliases.csv) apply to the places of their current names in Budapest, whatever
// the timetable.
class PlaceFinder {
public:
    explicit PlaceFinder(Timetable const& tt);
    // `weights[s]` is stop s's weight; empty weights rank by name only.
    PlaceFinder(std::span<Stop const> stops, std::span<std::uint32_t const> weights);

    // Ranked matches, best first, at most `limit`. A position text gives one match.
    [[nodiscard]] std::vector<PlaceMatch> find(std::string_view text, std::size_t limit = 10) const;
    // The best match, or an error naming the text.
    [[nodiscard]] PlaceLookup lookup(std::string_view text) const;
    // The place of a Place::id, if this finder has it.
    [[nodiscard]] Place const* place(std::uint32_t id) const
    {
        return id < entries_.size() ? &entries_[id].place : nullptr;
    }
    [[nodiscard]] std::uint32_t weight(std::uint32_t id) const
    {
        return id < entries_.size() ? entries_[id].weight : 0;
    }

    [[nodiscard]] std::size_t placeCount() const { return entries_.size(); }
    [[nodiscard]] std::size_t aliasCount() const { return aliases_.size(); }

    // Budapest's former and everyday names, as committed beside the built-in network.
    static std::vector<PlaceAlias> const& budapestAliases();

private:
    friend struct SnapshotAccess;
    struct Entry {
        Place place;
        std::string folded;
        std::vector<places::Word> words;
        std::uint32_t weight = 0;
        // For an entrance or another part of a station: the station's entry, which a match of
        // the part's name stands for. Such an entry is never a match of its own.
        std::uint32_t partOf = Place::noId;
        places::Reordered settlementLast = {}; // the name with the settlement it begins with put last
        // Of a feed other than the first whose stop names leave out their settlement: the name
        // alone finds it after the places of the other feeds.
        bool areaLeftOut = false;
    };
    struct Alias {
        std::string name;
        std::string folded;
        std::vector<places::Word> words;
        std::uint32_t entry = 0;
        bool everyday = false;
        bool area = false;
        places::Reordered settlementLast = {};
        // Of "<settlement>, <name>" given to a feed's names: the settlement's words, which the
        // text has to name for the alias to count as more than the name.
        std::uint8_t settlementWords = 0;
    };
    using WordRef = std::pair<std::string, std::uint32_t>; // a word and the entry that has it

    [[nodiscard]] std::vector<PlaceMatch> findAsTyped(std::string_view text, std::size_t limit) const;
    void build(std::span<Stop const> stops, std::span<std::uint32_t const> weights);
    // What follows from the stored entries: their words and ids, the typo index, the aliases.
    void derive();
    void addAreaNames(Timetable const& tt);
    void addSettlementNames(std::vector<std::string> const& areas);
    void addEntry(Place place, std::uint32_t weight);
    void candidates(places::Word const& w, std::vector<std::uint32_t>& out) const;
    void buildTypoIndex();
    void typoCandidates(places::Word const& w, std::vector<std::uint32_t>& out) const;

    std::vector<Entry> entries_;
    std::vector<WordRef> canonicalWords_; // sorted
    std::vector<WordRef> rawWords_;       // sorted
    // Every distinct word, as written and spelled out, shortest first: a typo's candidates are the
    // words of about its length. The entries that have typoWords_[k] are typoEntries_[typoBegin_[k]..typoBegin_[k+1]).
    std::vector<std::string> typoWords_;
    std::vector<std::uint32_t> typoBegin_;
    std::vector<std::uint32_t> typoEntries_;
    std::vector<Alias> aliases_;
};

// Where a search starts or ends for a place: its stops that trips serve, else its position (reached
// on foot from the stops around it).
QueryPoint queryPoint(Timetable const& tt, Place const& place);

} // namespace trelvanto::transit
