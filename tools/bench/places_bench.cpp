/*
 * Measures how fast PlaceFinder answers what a user types, and how often it finds the stop that
 * was meant. One benchmark reads stops from a CSV file and looks up each distinct name in lower
 * case and, where withTypo can make one, with a typo; the other takes the stops of a loaded
 * timetable and looks up the growing beginnings of each name. Both build the finder once under the
 * clock, gather one wall and one processor time per lookup, and only then sort and print them. The
 * names sit in a std::set, so the order of lookups is the same from run to run.
 */
#include "places_bench.h"
#include "timing.h"

#include "transit/gtfs/csv.h"
#include "transit/places/places.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

namespace trelvanto::bench {

namespace {

// The text with one typo in its longest word of plain letters (of at least 5), the kind of edit
// taking turns: a letter left out, one doubled, one changed, two neighbours swapped. Empty when
// there is no such word.
std::string withTypo(std::string const& text, std::size_t turn)
{
    // Finds the longest run of a to z; any other byte ends a run, including capitals and the bytes
    // of accented letters, so the caller passes lower case. On a tie the first run wins, as the
    // comparison is strict.
    std::size_t best = 0, bestLength = 0;
    for (std::size_t i = 0; i < text.size();) {
        std::size_t j = i;
        while (j < text.size() && text[j] >= 'a' && text[j] <= 'z')
            ++j;
        if (j - i > bestLength)
            best = i, bestLength = j - i;
        i = j + 1;
    }
    if (bestLength < 5)
        return {};
    // The middle of the word, at least two letters in, so its first letter survives each kind of
    // edit. In "deák ferenc tér" the word is "ferenc" and the edit falls on its second e: "fernc",
    // "fereenc", "ferxnc" or "feernc".
    auto const at = best + bestLength / 2;
    std::string out = text;
    switch (turn % 4) {
    case 0:
        out.erase(at, 1);
        break;
    case 1:
        out.insert(at, 1, out[at]);
        break;
    case 2:
        // An x becomes y, so the letter changes in either case.
        out[at] = out[at] == 'x' ? 'y' : 'x';
        break;
    default:
        std::swap(out[at - 1], out[at]);
        break;
    }
    return out;
}
} // namespace

int benchPlaces(std::filesystem::path const& stopsFile)
{
    std::ifstream in(stopsFile, std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "trelvanto-bench: %s: cannot open\n", stopsFile.string().c_str());
        return 1;
    }
    std::stringstream ss;
    ss << in.rdbuf();
    std::string const text = ss.str();
    transit::gtfs::CsvTable t(text);
    if (!t.readHeader()) {
        std::fprintf(stderr, "trelvanto-bench: %s: empty\n", stopsFile.string().c_str());
        return 1;
    }
    auto const cId = t.column("stop_id"), cName = t.column("stop_name"), cLat = t.column("stop_lat"),
               cLon = t.column("stop_lon");
    std::vector<transit::Stop> stops;
    std::set<std::string> names;
    while (t.next() == transit::gtfs::CsvReader::Status::Record) {
        transit::Stop s;
        s.id = std::string(t.get(cId));
        s.name = std::string(t.get(cName));
        // strtod needs a terminated string, hence the copies. It gives 0 for an empty or
        // unreadable field, so such a row stays in the index at latitude or longitude 0.
        s.position = {std::strtod(std::string(t.get(cLat)).c_str(), nullptr),
            std::strtod(std::string(t.get(cLon)).c_str(), nullptr)};
        names.insert(s.name);
        stops.push_back(std::move(s));
    }
    auto const t0 = Clock::now();
    transit::PlaceFinder const finder(stops, {});
    double const buildMs = ms(Clock::now() - t0);

    struct Times {
        std::vector<double> ms, cpuMs;
        // found counts lookups with at least one result, meant those whose first result bears the
        // name looked for; meant is thus never above found.
        std::size_t found = 0, meant = 0;
    } plain, typos;
    // The processor clock is read inside the wall clock's interval, and the checks of the result
    // come after both. Names are compared, not ids, since several stops may share a name, and both
    // sides go through foldText first.
    auto const lookUp = [&](Times& into, std::string const& typed, std::string const& name) {
        auto const s = Clock::now();
        double const cpu = threadCpuMs();
        auto const r = finder.find(typed);
        into.cpuMs.push_back(threadCpuMs() - cpu);
        into.ms.push_back(ms(Clock::now() - s));
        into.found += !r.empty();
        into.meant += !r.empty() && transit::places::foldText(r.front().place.name) == transit::places::foldText(name);
    };
    std::size_t k = 0;
    for (auto const& name : names) {
        std::string typed = name;
        // The lambda takes unsigned char because tolower is undefined for the negative values that
        // bytes of accented letters have where char is signed.
        std::transform(typed.begin(), typed.end(), typed.begin(),
            [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        lookUp(plain, typed, name);
        // k advances for each name, even one without a long enough word, so the kind of typo
        // depends on the name's place in the sorted set.
        if (auto const typo = withTypo(typed, k++); !typo.empty())
            lookUp(typos, typo, name);
    }
    // Wall clock and processor time: on a busy machine a lookup may wait for a core.
    auto const print = [](char const* what, Times& t) {
        // Sorts the caller's vector in place. For 200 values the median is element 100 and p99
        // element 198; an empty list prints zeros instead of reading past its end.
        auto const summary = [](std::vector<double>& v) {
            double sum = 0;
            for (double x : v)
                sum += x;
            std::sort(v.begin(), v.end());
            auto const n = v.size();
            char buf[160];
            std::snprintf(buf, sizeof buf, "mean %.4f ms, median %.4f ms, p99 %.4f ms, max %.4f ms",
                n ? sum / static_cast<double>(n) : 0.0, n ? v[n / 2] : 0.0, n ? v[n * 99 / 100] : 0.0,
                n ? v.back() : 0.0);
            return std::string(buf);
        };
        std::printf(
            "  %s: %zu looked up, %zu found, %zu with the name meant first\n", what, t.ms.size(), t.found, t.meant);
        std::printf("    wall: %s\n    processor: %s\n", summary(t.ms).c_str(), summary(t.cpuMs).c_str());
    };
    std::printf("places: %zu stops, index built in %.1f ms\n", stops.size(), buildMs);
    print("names in lower case", plain);
    print("names with one typo", typos);
    return 0;
}

int benchKeystrokes(transit::Timetable const& tt)
{
    auto const t0 = Clock::now();
    transit::PlaceFinder const finder(tt);
    double const buildMs = ms(Clock::now() - t0);
    std::set<std::string> names;
    for (auto const& s : tt.stops())
        names.insert(s.name);
    std::vector<double> wall, cpu;
    std::size_t shown = 0;
    for (auto const& name : names) {
        // Each beginning that ends between two characters, as the box holds it after a key.
        for (std::size_t n = 2; n <= name.size(); ++n) {
            if (n < name.size() && (static_cast<unsigned char>(name[n]) & 0xC0) == 0x80)
                continue;
            // Cut before the clocks start, so copying the text is not part of the keystroke.
            auto const typed = name.substr(0, n);
            auto const s = Clock::now();
            double const c = threadCpuMs();
            auto const r = finder.find(typed, 8);
            cpu.push_back(threadCpuMs() - c);
            wall.push_back(ms(Clock::now() - s));
            shown += r.size();
        }
    }
    // Sorts its argument; the number of keystrokes printed below is not affected.
    auto const summary = [](std::vector<double>& v) {
        double sum = 0;
        for (double x : v)
            sum += x;
        std::sort(v.begin(), v.end());
        auto const n = v.size();
        char buf[160];
        std::snprintf(buf, sizeof buf, "mean %.4f ms, median %.4f ms, p99 %.4f ms, max %.4f ms",
            n ? sum / static_cast<double>(n) : 0.0, n ? v[n / 2] : 0.0, n ? v[n * 99 / 100] : 0.0, n ? v.back() : 0.0);
        return std::string(buf);
    };
    std::printf("keystrokes: %zu places (%zu aliases), index built in %.1f ms; %zu names, %zu keystrokes, %.1f "
                "suggestions each\n",
        finder.placeCount(), finder.aliasCount(), buildMs, names.size(), wall.size(),
        wall.empty() ? 0.0 : static_cast<double>(shown) / static_cast<double>(wall.size()));
    std::printf("    wall: %s\n    processor: %s\n", summary(wall).c_str(), summary(cpu).c_str());
    return 0;
}

} // namespace trelvanto::bench
