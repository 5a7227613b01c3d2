// Settlements in place names: a city feed's stops given the settlement their names leave out, names
// read with the settlement last, and a settlement's name alone standing for its main station.
#include "transit/places/places.h"

#include <algorithm>
#include <map>
#include <unordered_map>
#include <unordered_set>

namespace trelvanto::transit {

// A feed whose stop names leave out their settlement: each of its places is also found as
// "<settlement>, <name>". A name that carries a settlement already (a comma in it) is left alone.
// The first feed is the home network (the main source's): its names alone stand for its places
// first, whatever settlement it is given; another feed's come after those of the rest.
void PlaceFinder::addAreaNames(Timetable const& tt)
{
    std::vector<std::string> areas;
    for (auto const& f : tt.feeds())
        if (!f.area.empty())
            areas.push_back(f.area);
    for (std::uint32_t id = 0; id < entries_.size(); ++id) {
        auto& e = entries_[id];
        if (e.place.stops.empty() || e.partOf != Place::noId || e.place.name.find(',') != std::string::npos)
            continue;
        auto const feed = tt.feedOf(e.place.stops.front());
        auto const& area = tt.feeds()[feed].area;
        if (area.empty())
            continue;
        e.areaLeftOut = feed > 0;
        auto name = area + ", " + e.place.name;
        auto ws = places::words(name);
        auto folded = places::foldText(name);
        auto const settlement = places::words(area).size();
        auto last = places::settlementLast(ws, settlement);
        aliases_.push_back(Alias{std::move(name), std::move(folded), std::move(ws), id, false, false, std::move(last),
            static_cast<std::uint8_t>(std::min<std::size_t>(settlement, 255))});
    }
    addSettlementNames(areas);
}

// The settlements that names begin with are those before a comma and the areas of feeds; a first
// word joined by a hyphen is one when it is among them ("Budapest-Nyugati" beside "Budapest,
// Népliget"). Each of those names is also read with the settlement last.
//
// A settlement's name typed alone stands for its main station: of the places named the settlement
// and words that only say "station" after it ("Érd, vasútállomás", "Kecskemét autóbusz-állomás"),
// the busiest. Where a place bears the settlement's very name (a railway station called "Vác"),
// that place is the one, as any place's own name is.
void PlaceFinder::addSettlementNames(std::vector<std::string> const& areas)
{
    std::unordered_map<std::string, std::string> settlements; // folded, as written
    for (auto const& a : areas)
        settlements.try_emplace(places::foldText(a), a);
    for (auto const& e : entries_)
        if (auto const head = places::commaHead(e.place.name); !head.empty())
            settlements.try_emplace(places::foldText(head), std::string(head));
    settlements.erase(std::string());

    std::unordered_set<std::string> named;
    for (auto& e : entries_) {
        if (e.partOf != Place::noId)
            continue;
        named.insert(e.folded);
        auto head = places::commaHead(e.place.name);
        if (head.empty())
            head = places::hyphenHead(e.place.name);
        if (!head.empty() && settlements.contains(places::foldText(head)))
            e.settlementLast = places::settlementLast(e.words, places::words(head).size());
    }

    std::map<std::string, std::uint32_t> hubs; // a settlement's main station
    auto const consider = [&](std::vector<places::Word> const& ws, std::uint32_t id) {
        auto const suffix = places::stationSuffix(ws);
        if (suffix == 0 || entries_[id].place.stops.empty())
            return;
        std::string key;
        for (std::size_t k = 0; k + suffix < ws.size(); ++k)
            key += (k ? " " : "") + ws[k].raw;
        if (!settlements.contains(key))
            return;
        if (auto const [it, added] = hubs.try_emplace(key, id);
            !added && entries_[id].weight > entries_[it->second].weight)
            it->second = id;
    };
    for (std::uint32_t id = 0; id < entries_.size(); ++id)
        if (entries_[id].partOf == Place::noId)
            consider(entries_[id].words, id);
    for (auto const& a : aliases_)
        if (!a.settlementLast.empty())
            consider(a.words, a.entry);
    for (auto const& [key, id] : hubs) {
        if (named.contains(key))
            continue;
        auto const& name = settlements.at(key);
        aliases_.push_back(Alias{name, key, places::words(name), id, false, true});
    }
}

} // namespace trelvanto::transit
