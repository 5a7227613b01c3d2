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
    Kind kind = Kind::Position;
    std::string name;
    LatLng position;            // the station's, else the mean of the stops
    std::vector<StopIdx> stops; // empty for a position
};

// How well a place's name answers a text, best first.
enum class MatchLevel : std::uint8_t {
    Position,  // the text was a "lat, lon" position
    Exact,     // the same text but for case, accents and punctuation
    Canonical, // the same words once abbreviations are spelled out and the "M"/"H" marks set aside
    Prefix,    // each word typed begins the name's word in the same place ("Deák" -> "Deák Ferenc tér")
    InOrder,   // each word typed begins a word of the name, in order
    AnyOrder,  // each word typed begins a different word of the name
    Typo,      // as InOrder, but a word may be a whole word of the name with a letter or two wrong; only
               // when nothing matches at Prefix or better
};

struct PlaceMatch {
    Place place;
    MatchLevel level = MatchLevel::Exact;
    unsigned edits = 0; // for a Typo match: the letters missing, added, changed or swapped
};

// The one place a text stands for, or why there is none.
struct PlaceLookup {
    std::optional<Place> place;
    std::string error; // names the text: no stop or station matches "Deák Frenc"
    [[nodiscard]] bool found() const { return place.has_value(); }
};

// Finds places by name. The index is built once for a timetable (or a list of stops); lookups
// touch only the places that share a word beginning with the text's longest word (or, for typos,
// a word within a few edits of it).
class PlaceFinder {
public:
    explicit PlaceFinder(Timetable const& tt);
    // `weights[s]` ranks equal matches (the routes at a stop); empty weights rank by name only.
    PlaceFinder(std::span<Stop const> stops, std::span<std::uint32_t const> weights);

    // Ranked matches, best first, at most `limit`. A position text gives one match.
    [[nodiscard]] std::vector<PlaceMatch> find(std::string_view text, std::size_t limit = 10) const;
    // The best match, or an error naming the text.
    [[nodiscard]] PlaceLookup lookup(std::string_view text) const;

    [[nodiscard]] std::size_t placeCount() const { return entries_.size(); }

private:
    friend struct SnapshotAccess;
    struct Entry {
        Place place;
        std::string folded;
        std::vector<places::Word> words;
        std::uint32_t weight = 0;
    };
    using WordRef = std::pair<std::string, std::uint32_t>; // a word and the entry that has it

    void build(std::span<Stop const> stops, std::span<std::uint32_t const> weights);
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
};

// Where a search starts or ends for a place: its stops that trips serve, else its position (reached
// on foot from the stops around it).
QueryPoint queryPoint(Timetable const& tt, Place const& place);

} // namespace trelvanto::transit
