#include "transit/places/places.h"
#include "transit/builtin/builtin_data.h"
#include "transit/common/text.h"
#include "transit/gtfs/csv.h"

#include <algorithm>
#include <cmath>
#include <set>
#include <string_view>
#include <tuple>
#include <unordered_map>
#include <utility>

namespace trelvanto::transit {

namespace {

using places::Word;

// Stops of one name further apart than this from every other are different places (the same
// street name in two districts); closer ones one place (the two directions of a stop, the stops
// around a square).
constexpr double samePlaceMeters = 500.0;

constexpr std::size_t noCluster = static_cast<std::size_t>(-1);

// A place of a city feed (not the first one) whose names leave out the settlement, found by its
// name without it: after every place of the other feeds that matches at all ("Széchenyi tér" is
// Budapest's before Kecskemét's, which "Kecskemét, Széchenyi tér" finds).
constexpr int areaLeftOutPenalty = 16;

bool begins(Word const& typed, Word const& name)
{
    return name.canonical.starts_with(typed.canonical) || name.raw.starts_with(typed.raw);
}

// The words that carry the name: without the "M"/"H" marks, unless there is nothing else.
std::vector<Word const*> significant(std::vector<Word> const& all)
{
    std::vector<Word const*> out;
    for (auto const& w : all)
        if (!w.mark)
            out.push_back(&w);
    if (out.empty())
        for (auto const& w : all)
            out.push_back(&w);
    return out;
}

std::optional<MatchLevel> matchLevel(std::string const& typedFolded, std::vector<Word const*> const& typed,
    std::string const& nameFolded, std::vector<Word const*> const& name)
{
    if (typedFolded == nameFolded)
        return MatchLevel::Exact;
    if (typed.size() > name.size())
        return std::nullopt;
    if (typed.size() == name.size()
        && std::equal(typed.begin(), typed.end(), name.begin(),
            [](Word const* a, Word const* b) { return a->canonical == b->canonical; }))
        return MatchLevel::Canonical;
    if (std::equal(
            typed.begin(), typed.end(), name.begin(), [](Word const* a, Word const* b) { return begins(*a, *b); }))
        return MatchLevel::Prefix;
    if (typed.size() >= 2 && typed.front()->canonical == name.front()->canonical
        && typed.back()->canonical == name.back()->canonical) {
        // Typed.size() < name.size() here: some inner word of the name is left out.
        std::size_t k = 1;
        bool inner = true;
        for (std::size_t t = 1; t + 1 < typed.size() && inner; ++t) {
            while (k + 1 < name.size() && name[k]->canonical != typed[t]->canonical)
                ++k;
            inner = k + 1 < name.size();
            ++k;
        }
        if (inner)
            return MatchLevel::Shortened;
    }
    std::size_t next = 0;
    bool inOrder = true;
    for (auto const* t : typed) {
        while (next < name.size() && !begins(*t, *name[next]))
            ++next;
        if (next == name.size()) {
            inOrder = false;
            break;
        }
        ++next;
    }
    if (inOrder)
        return MatchLevel::InOrder;
    std::vector<bool> used(name.size(), false);
    for (auto const* t : typed) {
        std::size_t k = 0;
        while (k < name.size() && (used[k] || !begins(*t, *name[k])))
            ++k;
        if (k == name.size())
            return std::nullopt;
        used[k] = true;
    }
    return MatchLevel::AnyOrder;
}

// A name's level, or that of the name read with its settlement last ("Nyugati, Budapest" for
// "Budapest-Nyugati", "vasútállomás Érd"), where that reads as the same words.
std::optional<MatchLevel> matchLevel(std::string const& typedFolded, std::vector<Word const*> const& typed,
    std::string const& nameFolded, std::vector<Word> const& name, places::Reordered const& settlementLast)
{
    auto level = matchLevel(typedFolded, typed, nameFolded, significant(name));
    if (!settlementLast.empty() && (!level || *level > MatchLevel::Canonical))
        if (auto const moved = matchLevel(typedFolded, typed, settlementLast.folded, significant(settlementLast.words));
            moved && *moved <= MatchLevel::Canonical)
            level = MatchLevel::Canonical;
    return level;
}

// Words of three letters ("ter", "ut") are the most common ones: one of them with a typo counts only
// beside a word typed right, else "tor" would stand for every square in the city.
constexpr std::size_t shortWord = 3;

struct WordEdits {
    unsigned edits = 0;
    bool shortWord = false;
};

// The edits that make a typed word a whole word of a name, if few enough for the words' length
// (as typed, or with abbreviations spelled out).
std::optional<WordEdits> wordEdits(Word const& typed, Word const& name)
{
    std::optional<WordEdits> best;
    for (auto [a, b] : {std::pair{&typed.raw, &name.raw}, std::pair{&typed.canonical, &name.canonical}}) {
        auto const allowed = places::allowedEdits(*a, *b);
        auto const d = places::editDistance(*a, *b, allowed);
        if (allowed == 0 || d > allowed)
            continue;
        WordEdits const e{d, std::max(a->size(), b->size()) <= shortWord};
        if (!best || std::pair{e.edits, e.shortWord} < std::pair{best->edits, best->shortWord})
            best = e;
    }
    return best;
}

// Whether some typed word stands for a word of the settlement that a name's first `count` words
// are: as its beginning, or with a letter or two wrong.
bool settlementTyped(std::vector<Word const*> const& typed, std::vector<Word> const& name, std::size_t count)
{
    for (std::size_t k = 0; k < count && k < name.size(); ++k)
        for (auto const* t : typed)
            if (begins(*t, name[k]) || wordEdits(*t, name[k]))
                return true;
    return false;
}

struct TypoMatch {
    unsigned edits = 0;
    // Words of the name that no typed word stands for: "gubcsi ut" is rather "Gubacsi út" than
    // "Gubacsi út / Határ út".
    unsigned unmatched = 0;
};

// Each word typed, in order, begins a word of the name or is one with a few letters wrong: how, or
// nothing when the name does not match so (or matches without typos).
std::optional<TypoMatch> typoMatch(std::vector<Word const*> const& typed, std::vector<Word const*> const& name)
{
    TypoMatch m;
    bool shortTypo = false, rightWord = false;
    std::size_t next = 0;
    for (auto const* t : typed) {
        bool matched = false;
        for (; next < name.size() && !matched; ++next) {
            if (begins(*t, *name[next])) {
                matched = rightWord = true;
            } else if (auto const e = wordEdits(*t, *name[next])) {
                m.edits += e->edits;
                shortTypo = shortTypo || e->shortWord;
                matched = true;
            } else {
                ++m.unmatched;
            }
        }
        if (!matched)
            return std::nullopt;
    }
    m.unmatched += static_cast<unsigned>(name.size() - next);
    if (m.edits == 0 || (shortTypo && !rightWord))
        return std::nullopt;
    return m;
}

// As typoMatch, or the whole name read with its settlement last.
std::optional<TypoMatch> typoMatch(
    std::vector<Word const*> const& typed, std::vector<Word> const& name, places::Reordered const& settlementLast)
{
    auto m = typoMatch(typed, significant(name));
    if (!settlementLast.empty() && (!m || m->unmatched > 0))
        if (auto const moved = typoMatch(typed, significant(settlementLast.words)); moved && moved->unmatched == 0)
            m = moved;
    return m;
}

// Metro, railway and suburban railway (GTFS route types, basic and extended).
bool isRailway(int type)
{
    return type == 1 || type == 2 || (type >= 100 && type <= 117) || (type >= 400 && type <= 405);
}

// Budapest and the suburbs its timetable reaches.
bool inBudapest(LatLng p)
{
    return p.lat > 47.30 && p.lat < 47.66 && p.lon > 18.85 && p.lon < 19.35;
}

// Words that people add to say what kind of stop a place is ("Astoria metró", "Keleti
// vasútállomás"): a text is also read without them.
bool decoration(Word const& w)
{
    static constexpr std::string_view words[]
        = {"metro", "hev", "m", "h", "palyaudvar", "vasutallomas", "allomas", "megallo", "villamos", "busz"};
    return std::find(std::begin(words), std::end(words), w.canonical) != std::end(words);
}

} // namespace

char const* matchLevelName(MatchLevel level)
{
    static char const* const names[]
        = {"position", "exact", "canonical", "alias", "prefix", "shortened", "in order", "any order", "typo"};
    return names[static_cast<int>(level)];
}

int matchPoints(MatchLevel level, unsigned edits)
{
    switch (level) {
    case MatchLevel::Position:
    case MatchLevel::Exact:
    case MatchLevel::Alias:
        return 16;
    case MatchLevel::Canonical:
        return 15;
    case MatchLevel::Shortened:
        return 11;
    case MatchLevel::Prefix:
        return 9;
    case MatchLevel::InOrder:
        return 7;
    case MatchLevel::AnyOrder:
        return 5;
    case MatchLevel::Typo:
        break;
    }
    return 6 - 2 * static_cast<int>(std::min(edits, 3u));
}

PlaceFinder::PlaceFinder(Timetable const& tt)
{
    std::vector<std::uint32_t> weights(tt.stopCount());
    std::vector<LineIdx> lines;
    for (std::size_t s = 0; s < tt.stopCount(); ++s) {
        std::uint64_t departures = 0;
        bool railway = false;
        lines.clear();
        for (auto const& at : tt.stopRoutes(StopIdx::from(s))) {
            auto const& route = tt.route(at.route);
            departures += route.tripCount;
            lines.push_back(route.line);
            railway = railway || isRailway(tt.line(route.line).type);
        }
        std::sort(lines.begin(), lines.end());
        auto const lineCount = static_cast<std::uint64_t>(std::unique(lines.begin(), lines.end()) - lines.begin());
        auto const w = (departures + 10 * lineCount) * (railway ? 64 : 1);
        weights[s] = static_cast<std::uint32_t>(std::min<std::uint64_t>(w, 1u << 28));
    }
    build(tt.stops(), weights);
    addAreaNames(tt);
}

PlaceFinder::PlaceFinder(std::span<Stop const> stops, std::span<std::uint32_t const> weights)
{
    build(stops, weights);
    addSettlementNames({});
}

void PlaceFinder::build(std::span<Stop const> stops, std::span<std::uint32_t const> weights)
{
    auto const weightOf = [&](std::size_t s) { return s < weights.size() ? weights[s] : 0u; };
    auto const folded = [&](std::size_t s) { return places::foldText(stops[s].name); };

    std::vector<std::vector<StopIdx>> platformsOf(stops.size());
    for (std::size_t s = 0; s < stops.size(); ++s) {
        auto const parent = stops[s].parent;
        if (stops[s].type == gtfs::LocationType::Stop && parent.valid() && parent.value() < stops.size())
            platformsOf[parent.value()].push_back(StopIdx::from(s));
    }

    // Stops of one name (but for case and accents) close together are one place: a station stands for its platforms
    // (stations of one name side by side, one for each line, for all of theirs), other stops for themselves; a station
    // and stops of its name beside it are one place too. A platform named like its station is found through the
    // station; entrances and other parts of a station are the station's, not places of their own.
    struct Cluster {
        Place::Kind kind;
        std::string name;
        std::vector<LatLng> members;
        std::vector<StopIdx> stops;
        std::uint32_t weight = 0;
    };
    std::vector<Cluster> clusters;
    std::unordered_map<std::string, std::vector<std::size_t>> clustersByName;
    std::vector<std::size_t> clusterOf(stops.size(), noCluster);
    std::vector<std::pair<std::size_t, std::size_t>> parts; // an entrance or other part, and its station
    for (std::size_t s = 0; s < stops.size(); ++s) {
        auto const& stop = stops[s];
        if (stop.name.empty())
            continue;
        bool const station = stop.type == gtfs::LocationType::Station;
        bool const hasParent = stop.parent.valid() && stop.parent.value() < stops.size();
        if (!station && hasParent && folded(s) == folded(stop.parent.value()))
            continue;
        if (!station && hasParent && stop.type != gtfs::LocationType::Stop) {
            parts.emplace_back(s, stop.parent.value());
            continue;
        }
        std::vector<StopIdx> leadsTo;
        std::uint32_t weight = weightOf(s);
        if (station) {
            leadsTo = platformsOf[s];
            for (auto p : leadsTo)
                weight += weightOf(p.value());
        } else if (stop.type == gtfs::LocationType::Stop) {
            leadsTo.push_back(StopIdx::from(s));
        }

        auto const kind = station ? Place::Kind::Station : Place::Kind::Stops;
        auto& sameName = clustersByName[folded(s)];
        Cluster* cluster = nullptr;
        auto const near = [&](Cluster const& c) {
            return std::any_of(c.members.begin(), c.members.end(),
                [&](LatLng p) { return distanceMeters(p, stop.position) <= samePlaceMeters; });
        };
        for (auto c : sameName) {
            if (near(clusters[c])) {
                cluster = &clusters[c];
                break;
            }
        }
        if (!cluster) {
            sameName.push_back(clusters.size());
            clusters.push_back(Cluster{kind, stop.name, {}, {}, 0});
            cluster = &clusters.back();
        }
        clusterOf[s] = static_cast<std::size_t>(cluster - clusters.data());
        cluster->members.push_back(stop.position);
        if (station)
            cluster->kind = Place::Kind::Station;
        cluster->weight += weight;
        for (auto p : leadsTo)
            if (std::find(cluster->stops.begin(), cluster->stops.end(), p) == cluster->stops.end())
                cluster->stops.push_back(p);
    }
    std::vector<std::uint32_t> entryOf(clusters.size(), Place::noId);
    for (std::size_t c = 0; c < clusters.size(); ++c) {
        auto& cluster = clusters[c];
        LatLng mean;
        for (auto p : cluster.members)
            mean.lat += p.lat, mean.lon += p.lon;
        auto const n = static_cast<double>(cluster.members.size());
        auto const before = entries_.size();
        addEntry(
            Place{cluster.kind, std::move(cluster.name), LatLng{mean.lat / n, mean.lon / n}, std::move(cluster.stops)},
            cluster.weight);
        if (entries_.size() > before)
            entryOf[c] = static_cast<std::uint32_t>(before);
    }
    // The names of a station's parts find the station: each distinct one once.
    std::set<std::pair<std::uint32_t, std::string>> partNames;
    for (auto [part, station] : parts) {
        auto const c = clusterOf[station];
        auto const entry = c == noCluster ? Place::noId : entryOf[c];
        if (entry == Place::noId || !partNames.emplace(entry, folded(part)).second)
            continue;
        auto const before = entries_.size();
        addEntry(Place{Place::Kind::Stops, stops[part].name, stops[part].position, {}}, 0);
        if (entries_.size() > before)
            entries_.back().partOf = entry;
    }

    std::sort(canonicalWords_.begin(), canonicalWords_.end());
    std::sort(rawWords_.begin(), rawWords_.end());
    derive();
}

void PlaceFinder::derive()
{
    for (std::uint32_t id = 0; id < entries_.size(); ++id) {
        auto& e = entries_[id];
        e.place.id = id;
        if (e.words.empty())
            e.words = places::words(e.place.name);
    }
    typoWords_.clear();
    typoBegin_.clear();
    typoEntries_.clear();
    buildTypoIndex();

    // An alias stands for the places of its current name (the "M"/"H" marks aside) in Budapest,
    // so that it also serves a timetable of Budapest's own making, and nothing elsewhere.
    aliases_.clear();
    auto const key = [](std::vector<Word> const& ws) {
        std::string k;
        for (auto const* w : significant(ws))
            k += w->canonical + ' ';
        return k;
    };
    std::unordered_map<std::string, std::vector<std::uint32_t>> byName;
    for (auto const& a : budapestAliases())
        byName.emplace(key(places::words(a.current)), std::vector<std::uint32_t>{});
    if (byName.empty())
        return;
    for (std::uint32_t id = 0; id < entries_.size(); ++id) {
        auto const& e = entries_[id];
        if (!inBudapest(e.place.position) || e.place.stops.empty())
            continue;
        if (auto it = byName.find(key(e.words)); it != byName.end())
            it->second.push_back(id);
    }
    for (auto const& a : budapestAliases()) {
        auto ws = places::words(a.name);
        if (ws.empty())
            continue;
        auto folded = places::foldText(a.name);
        for (auto id : byName[key(places::words(a.current))])
            aliases_.push_back(Alias{a.name, folded, ws, id, a.everyday, a.area});
    }
}

std::vector<PlaceAlias> const& PlaceFinder::budapestAliases()
{
    static std::vector<PlaceAlias> const aliases = [] {
        std::vector<PlaceAlias> out;
        for (auto const& f : builtin::embeddedFiles()) {
            if (f.name != "aliases.csv")
                continue;
            gtfs::CsvTable t(f.contents);
            if (!t.readHeader())
                break;
            auto const name = t.column("name"), current = t.column("current"), kind = t.column("kind"),
                       source = t.column("source");
            while (t.next() == gtfs::CsvReader::Status::Record)
                if (!t.get(name).empty() && !t.get(current).empty())
                    out.push_back(PlaceAlias{std::string(t.get(name)), std::string(t.get(current)),
                        t.get(kind) == "everyday", t.get(kind) == "area", std::string(t.get(source))});
        }
        return out;
    }();
    return aliases;
}

void PlaceFinder::buildTypoIndex()
{
    std::vector<WordRef> all(canonicalWords_);
    all.insert(all.end(), rawWords_.begin(), rawWords_.end());
    std::sort(all.begin(), all.end(), [](WordRef const& a, WordRef const& b) {
        return std::tuple(a.first.size(), std::string_view(a.first), a.second)
            < std::tuple(b.first.size(), std::string_view(b.first), b.second);
    });
    all.erase(std::unique(all.begin(), all.end()), all.end());
    for (auto& [word, entry] : all) {
        if (typoWords_.empty() || typoWords_.back() != word) {
            typoBegin_.push_back(static_cast<std::uint32_t>(typoEntries_.size()));
            typoWords_.push_back(std::move(word));
        }
        typoEntries_.push_back(entry);
    }
    typoBegin_.push_back(static_cast<std::uint32_t>(typoEntries_.size()));
}

void PlaceFinder::addEntry(Place place, std::uint32_t weight)
{
    auto const id = static_cast<std::uint32_t>(entries_.size());
    auto ws = places::words(place.name);
    if (ws.empty())
        return;
    for (auto const& w : ws) {
        canonicalWords_.emplace_back(w.canonical, id);
        rawWords_.emplace_back(w.raw, id);
    }
    std::string folded = places::foldText(place.name);
    entries_.push_back(Entry{std::move(place), std::move(folded), std::move(ws), weight});
}

void PlaceFinder::candidates(Word const& w, std::vector<std::uint32_t>& out) const
{
    auto const collect = [&](std::vector<WordRef> const& index, std::string const& prefix) {
        auto it = std::lower_bound(
            index.begin(), index.end(), prefix, [](WordRef const& a, std::string const& p) { return a.first < p; });
        for (; it != index.end() && it->first.starts_with(prefix); ++it)
            out.push_back(it->second);
    };
    collect(canonicalWords_, w.canonical);
    collect(rawWords_, w.raw);
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
}

void PlaceFinder::typoCandidates(Word const& w, std::vector<std::uint32_t>& out) const
{
    auto const collect = [&](std::string const& typed) {
        // No word more than two letters longer or shorter is within reach.
        auto const shortest = typed.size() > 2 ? typed.size() - 2 : 0;
        auto k = static_cast<std::size_t>(std::lower_bound(typoWords_.begin(), typoWords_.end(), shortest,
                                              [](std::string const& a, std::size_t n) { return a.size() < n; })
            - typoWords_.begin());
        for (; k < typoWords_.size() && typoWords_[k].size() <= typed.size() + 2; ++k) {
            auto const allowed = places::allowedEdits(typed, typoWords_[k]);
            if (allowed > 0 && places::editDistance(typed, typoWords_[k], allowed) <= allowed)
                out.insert(out.end(), typoEntries_.begin() + typoBegin_[k], typoEntries_.begin() + typoBegin_[k + 1]);
        }
    };
    collect(w.raw);
    if (w.canonical != w.raw)
        collect(w.canonical);
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
}

std::vector<PlaceMatch> PlaceFinder::find(std::string_view text, std::size_t limit) const
{
    auto out = findAsTyped(text, limit);
    if (!out.empty() || limit == 0)
        return out;
    // A space left out ("Fővámtér", "Széll Kálmántér"): a word that is a whole word of some name
    // followed by the beginning of another is read as the two, with one letter counted wrong.
    // (Four words at most: more is no name typed with a slip.)
    auto const typedWords = places::words(text);
    if (typedWords.size() > 4)
        return out;
    for (std::size_t i = 0; i < typedWords.size() && out.empty(); ++i) {
        auto const& w = typedWords[i].raw;
        for (std::size_t k = 2; k + 2 <= w.size() && out.empty(); ++k) {
            auto const head = w.substr(0, k), tail = w.substr(k);
            auto const whole = std::lower_bound(rawWords_.begin(), rawWords_.end(), head,
                [](WordRef const& a, std::string const& t) { return a.first < t; });
            if (whole == rawWords_.end() || whole->first != head)
                continue;
            auto const it = std::lower_bound(rawWords_.begin(), rawWords_.end(), tail,
                [](WordRef const& a, std::string const& t) { return a.first < t; });
            if (it == rawWords_.end() || !it->first.starts_with(tail))
                continue;
            std::string split;
            for (std::size_t j = 0; j < typedWords.size(); ++j)
                split += (j ? " " : "") + (j == i ? head + " " + tail : typedWords[j].raw);
            out = findAsTyped(split, limit);
        }
    }
    // A space put in ("Margit sziget"): two words that together begin a word of some name are read
    // as the one, with one letter counted wrong.
    for (std::size_t i = 0; i + 1 < typedWords.size() && out.empty(); ++i) {
        auto const joined = typedWords[i].raw + typedWords[i + 1].raw;
        auto const it = std::lower_bound(rawWords_.begin(), rawWords_.end(), joined,
            [](WordRef const& a, std::string const& t) { return a.first < t; });
        if (it == rawWords_.end() || !it->first.starts_with(joined))
            continue;
        std::string merged;
        for (std::size_t j = 0; j < typedWords.size(); ++j) {
            if (j == i + 1)
                continue;
            merged += (merged.empty() ? "" : " ") + (j == i ? joined : typedWords[j].raw);
        }
        out = findAsTyped(merged, limit);
    }
    for (auto& m : out) {
        m.level = MatchLevel::Typo;
        m.edits += 1;
        m.score -= 2;
    }
    return out;
}

std::vector<PlaceMatch> PlaceFinder::findAsTyped(std::string_view text, std::size_t limit) const
{
    std::vector<PlaceMatch> out;
    text = trim(text);
    if (text.empty() || limit == 0)
        return out;
    if (auto const p = places::parseLatLng(text)) {
        out.push_back(
            PlaceMatch{Place{Place::Kind::Position, std::string(text), *p, {}}, MatchLevel::Position, 0, 0, 0, {}});
        return out;
    }

    // The text as typed, and without the words that only say what kind of stop it is.
    auto const typedWords = places::words(text);
    if (typedWords.empty())
        return out;
    struct Reading {
        std::vector<Word> words;
        std::string folded;
        int penalty = 0;
    };
    std::vector<Reading> readings{{typedWords, places::foldText(text), 0}};
    {
        Reading plain;
        for (auto const& w : typedWords)
            if (!decoration(w))
                plain.words.push_back(w);
        if (!plain.words.empty() && plain.words.size() < typedWords.size()) {
            for (auto const& w : plain.words)
                plain.folded += (plain.folded.empty() ? "" : " ") + w.raw;
            // Never above the name read whole: "Keleti pályaudvar" is that name, not "Keleti" + a word.
            plain.penalty = 8;
            readings.push_back(std::move(plain));
        }
    }

    struct Ranked {
        std::uint32_t id;
        MatchLevel level;
        TypoMatch typo;
        int penalty = 0;
        std::int32_t alias = -1;          // into aliases_
        std::uint32_t part = Place::noId; // the station's part whose name matched
        double score = 0;
        unsigned tier = 0; // typo matches after the others, the fewest letters wrong and words left over first
    };
    std::vector<Ranked> ranked;
    auto const strongLevel = [](MatchLevel l) { return l <= MatchLevel::Shortened; };
    bool strong = false; // a match at Shortened or better: typos are not looked for
    std::vector<std::uint32_t> ids;
    for (auto const& reading : readings) {
        auto const typed = significant(reading.words);
        // The longest word narrows the candidates the most.
        auto const* driver = *std::max_element(
            typed.begin(), typed.end(), [](Word const* a, Word const* b) { return a->raw.size() < b->raw.size(); });
        ids.clear();
        candidates(*driver, ids);
        for (auto id : ids) {
            auto const& e = entries_[id];
            if (auto level = matchLevel(reading.folded, typed, e.folded, e.words, e.settlementLast)) {
                ranked.push_back(Ranked{id, *level, {}, reading.penalty});
                strong = strong || strongLevel(*level);
            }
        }
        for (std::size_t a = 0; a < aliases_.size(); ++a) {
            auto const& alias = aliases_[a];
            if (auto level = matchLevel(reading.folded, typed, alias.folded, alias.words, alias.settlementLast)) {
                if (*level == MatchLevel::Exact || *level == MatchLevel::Canonical)
                    level = MatchLevel::Alias;
                ranked.push_back(Ranked{alias.entry, *level, {}, reading.penalty, static_cast<std::int32_t>(a)});
                if (alias.settlementWords > 0 && !settlementTyped(typed, alias.words, alias.settlementWords))
                    ranked.back().penalty += areaLeftOutPenalty;
                strong = strong || strongLevel(*level);
            }
        }
    }
    if (!strong) {
        for (auto const& reading : readings) {
            auto const typed = significant(reading.words);
            auto const* driver = *std::max_element(
                typed.begin(), typed.end(), [](Word const* a, Word const* b) { return a->raw.size() < b->raw.size(); });
            // The places with a word that the longest word typed begins, and those with a word near it.
            ids.clear();
            candidates(*driver, ids);
            typoCandidates(*driver, ids);
            for (auto id : ids)
                if (auto const typo = typoMatch(typed, entries_[id].words, entries_[id].settlementLast))
                    ranked.push_back(Ranked{id, MatchLevel::Typo, *typo, reading.penalty});
            for (std::size_t a = 0; a < aliases_.size(); ++a)
                if (auto const typo = typoMatch(typed, aliases_[a].words, aliases_[a].settlementLast)) {
                    ranked.push_back(Ranked{
                        aliases_[a].entry, MatchLevel::Typo, *typo, reading.penalty, static_cast<std::int32_t>(a)});
                    if (aliases_[a].settlementWords > 0
                        && !settlementTyped(typed, aliases_[a].words, aliases_[a].settlementWords))
                        ranked.back().penalty += areaLeftOutPenalty;
                }
        }
    }
    // A match of a station's part is one of the station, by another of its names (at the points of
    // how that name matched: "Nyugati pályaudvar [H]" is the entrance of that name before "[M]").
    for (auto& r : ranked) {
        if (auto const station = entries_[r.id].partOf; station != Place::noId)
            r.part = std::exchange(r.id, station);
        if (r.alias < 0 && entries_[r.id].areaLeftOut)
            r.penalty += areaLeftOutPenalty;
    }
    // A former name counts as the name; an everyday word for a landmark a little more, so that
    // "Repülőtér" is the airport before the stop of that name in Budaörs (which stays in the list).
    double bestExact = -1e9;
    for (auto& r : ranked) {
        bool const everyday = r.alias >= 0 && aliases_[static_cast<std::size_t>(r.alias)].everyday;
        r.score = matchPoints(r.level, r.typo.edits) - r.penalty + (everyday ? 2 : 0)
            + std::log2(1.0 + entries_[r.id].weight);
        if (r.level == MatchLevel::Typo)
            r.tier = 1 + std::min(r.typo.edits, 15u) * 64 + std::min(r.typo.unmatched, 63u);
        if (r.level == MatchLevel::Exact && r.alias < 0 && r.part == Place::noId)
            bestExact = std::max(bestExact, r.score);
    }
    for (auto& r : ranked)
        if (r.part != Place::noId && (r.level == MatchLevel::Exact || r.level == MatchLevel::Canonical))
            r.level = MatchLevel::Alias;
    // The name typed exactly before the same words with marks or abbreviations ("Oktogon M" is
    // the tram stop, not the metro station "Oktogon"), however busy.
    for (auto& r : ranked)
        if (r.level == MatchLevel::Canonical && r.score >= bestExact && bestExact > -1e9)
            r.score = bestExact - 0.01;
    // An area's name typed whole is the area's centre, before any place that only bears the name
    // ("Budafoki út"), but after a stop of that very name.
    auto const wholeArea = [this](Ranked const& r) {
        return r.level == MatchLevel::Alias && r.penalty == 0 && r.alias >= 0
            && aliases_[static_cast<std::size_t>(r.alias)].area;
    };
    double bestOther = -1e9;
    for (auto const& r : ranked)
        if (!wholeArea(r) && r.tier == 0)
            bestOther = std::max(bestOther, r.score);
    for (auto& r : ranked)
        if (wholeArea(r))
            r.score = bestExact > -1e9 ? std::min(r.score, bestExact - 0.01) : std::max(r.score, bestOther + 0.01);

    auto const better = [this](Ranked const& a, Ranked const& b) {
        auto const& ea = entries_[a.id];
        auto const& eb = entries_[b.id];
        if (a.tier != b.tier)
            return a.tier < b.tier;
        if (a.score != b.score)
            return a.score > b.score;
        bool const ownA = a.alias < 0 && a.part == Place::noId, ownB = b.alias < 0 && b.part == Place::noId;
        if (ownA != ownB)
            return ownA; // a place's own name before a former name or a part's
        // Of equal typo matches, the fewest words of the name left over, then the place with the
        // most stops, the likelier one meant.
        if (a.typo.unmatched != b.typo.unmatched)
            return a.typo.unmatched < b.typo.unmatched;
        if (a.level == MatchLevel::Typo && b.level == MatchLevel::Typo
            && ea.place.stops.size() != eb.place.stops.size())
            return ea.place.stops.size() > eb.place.stops.size();
        // A place with stops to start from before one that is only a point on the map.
        if (ea.place.stops.empty() != eb.place.stops.empty())
            return eb.place.stops.empty();
        bool const sa = ea.place.kind == Place::Kind::Station, sb = eb.place.kind == Place::Kind::Station;
        if (sa != sb)
            return sa;
        if (ea.folded.size() != eb.folded.size())
            return ea.folded.size() < eb.folded.size();
        if (ea.place.name != eb.place.name)
            return ea.place.name < eb.place.name;
        return a.id < b.id;
    };
    // Each place once, for the best of its matches.
    std::sort(ranked.begin(), ranked.end(), better);
    std::vector<bool> seen(entries_.size(), false);
    for (auto const& r : ranked) {
        if (out.size() == limit)
            break;
        if (seen[r.id])
            continue;
        seen[r.id] = true;
        auto const& e = entries_[r.id];
        std::string readAs = r.alias >= 0 ? aliases_[static_cast<std::size_t>(r.alias)].name
            : r.part != Place::noId       ? entries_[r.part].place.name
                                          : std::string();
        out.push_back(PlaceMatch{e.place, r.level, r.typo.edits, e.weight, r.score, std::move(readAs)});
    }
    return out;
}

PlaceLookup PlaceFinder::lookup(std::string_view text) const
{
    auto matches = find(text, 1);
    if (matches.empty())
        return PlaceLookup{std::nullopt, "no stop or station matches \"" + std::string(text) + "\"", {}, {}};
    auto& m = matches.front();
    return PlaceLookup{std::move(m.place), {}, m.level, std::move(m.readAs)};
}

QueryPoint queryPoint(Timetable const& tt, Place const& place)
{
    std::vector<StopIdx> served;
    for (auto s : place.stops)
        if (s.value() < tt.stopCount() && tt.served(s))
            served.push_back(s);
    if (!served.empty())
        return QueryPoint::atStops(std::move(served));
    return QueryPoint::at(place.position);
}

} // namespace trelvanto::transit
