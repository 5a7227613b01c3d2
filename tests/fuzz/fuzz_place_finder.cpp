// The place finder: any typed text against every real Budapest stop name, and any list of names
// (one a line, the last line being the text) made into places.
#include "fuzz_fail.h"
#include "transit/gtfs/csv.h"
#include "transit/places/places.h"
#include "transit/places/places_text.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

using namespace trelvanto::transit;

using trelvanto::fuzz::fail;

namespace {

// Builds the stops in two passes over parallel vectors: the first reads the rows and notes each
// parent's id, the second turns the ids into indexes.
std::vector<Stop> budapestStops()
{
    std::ifstream in(TRELVANTO_DATA_DIR "/bkk-2025-12/stops.txt", std::ios::binary);
    std::stringstream buffer;
    buffer << in.rdbuf();
    std::string const text = buffer.str();
    gtfs::CsvTable t(text);
    std::vector<Stop> stops;
    // A file that cannot be opened gives an empty text and so no header; the fuzzer then still
    // runs, against two stops.
    if (!t.readHeader()) {
        std::fprintf(stderr, "no Budapest stops in " TRELVANTO_DATA_DIR "; fuzzing against a few inline ones\n");
        stops.push_back({"1", "Deák Ferenc tér M", {47.4977, 19.0541}, gtfs::LocationType::Stop, {}});
        stops.push_back({"2", "Széll Kálmán tér M", {47.5074, 19.0253}, gtfs::LocationType::Stop, {}});
        return stops;
    }
    auto const cId = t.column("stop_id"), cName = t.column("stop_name"), cLat = t.column("stop_lat"),
               cLon = t.column("stop_lon"), cType = t.column("location_type"), cParent = t.column("parent_station");
    std::vector<std::string> parents;
    std::unordered_map<std::string, std::uint32_t> index;
    while (t.next() == gtfs::CsvReader::Status::Record) {
        Stop s;
        s.id = std::string(t.get(cId));
        s.name = std::string(t.get(cName));
        // atof needs a terminated string, hence the copies, and gives 0 for a text that is no
        // number.
        s.position = {std::atof(std::string(t.get(cLat)).c_str()), std::atof(std::string(t.get(cLon)).c_str())};
        s.type = t.get(cType) == "1" ? gtfs::LocationType::Station : gtfs::LocationType::Stop;
        // emplace keeps the first of two stops with the same id.
        index.emplace(s.id, static_cast<std::uint32_t>(stops.size()));
        parents.emplace_back(t.get(cParent));
        stops.push_back(std::move(s));
    }
    // Only now are all ids known, as a row may name a parent further down. An id not in the index
    // leaves the stop without a parent.
    for (std::size_t i = 0; i < stops.size(); ++i)
        if (auto const it = index.find(parents[i]); it != index.end())
            stops[i].parent = StopIdx(it->second);
    return stops;
}

std::unique_ptr<PlaceFinder> budapest;
std::size_t budapestStopCount = 0;

// stopCount must be the number of stops the finder was built from, since the last check measures
// the returned indexes against it.
void ask(PlaceFinder const& finder, std::size_t stopCount, std::string_view text)
{
    auto const matches = finder.find(text, 10);
    if (matches.size() > 10)
        fail("more matches than the limit");
    auto const lookup = finder.lookup(text);
    if (lookup.found() != !matches.empty())
        fail("lookup and find disagree about whether anything matches");
    if (!lookup.found() && lookup.error.empty())
        fail("nothing found and no reason given");
    // A station without platforms is a place too (reached on foot at its position), but every
    // stop a place names must exist.
    for (auto const& m : matches)
        for (auto const s : m.place.stops)
            if (!s.valid() || s.value() >= stopCount)
                fail("a place names a stop that does not exist");
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // Static, so that the span given to the finder points at living stops for the whole run.
    static std::vector<Stop> const stops = budapestStops();
    budapestStopCount = stops.size();
    budapest = std::make_unique<PlaceFinder>(std::span<Stop const>(stops), std::span<std::uint32_t const>());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    std::string_view const text(reinterpret_cast<char const*>(data), size);

    auto const folded = places::foldText(text);
    // Folding must be settled after one pass.
    if (places::foldText(folded) != folded)
        fail("folding a folded text changes it");
    (void)places::words(text);
    // The comparisons are negated so that a NaN, for which `<= 90` is false, fails here as well.
    if (auto const pos = places::parseLatLng(text);
        pos && (!(std::abs(pos->lat) <= 90) || !(std::abs(pos->lon) <= 180)))
        fail("a position out of range");

    ask(*budapest, budapestStopCount, text);

    // Names one a line; the last line is what is typed.
    std::vector<Stop> stops;
    std::size_t start = 0;
    // The cap bounds the work for an input full of newlines; after 200 names the rest, newlines
    // included, is the typed text.
    while (stops.size() < 200) {
        auto const nl = text.find('\n', start);
        if (nl == std::string_view::npos)
            break;
        auto const i = static_cast<std::uint32_t>(stops.size());
        Stop s;
        s.id = std::to_string(i);
        s.name = std::string(text.substr(start, nl - start));
        // The remainders spread the stops over a grid of 7 by 5 points: stop 8 lies at 47.4905,
        // 19.0515, and stop 35 shares its point with stop 0.
        s.position = {47.49 + 0.0005 * (i % 7), 19.05 + 0.0005 * (i % 5)};
        s.type = i % 4 == 0 ? gtfs::LocationType::Station : gtfs::LocationType::Stop;
        // Stops come in fours, a station and its three platforms: for stop 6, 6 / 4 * 4 gives
        // parent 4.
        if (i % 4 != 0)
            s.parent = StopIdx(i / 4 * 4);
        stops.push_back(std::move(s));
        start = nl + 1;
    }
    if (!stops.empty()) {
        PlaceFinder small(stops, {});
        // start stands just after the last newline taken: `A\nB\nas` makes stops A and B and asks
        // for `as`.
        ask(small, stops.size(), text.substr(start));
    }
    return 0;
}
