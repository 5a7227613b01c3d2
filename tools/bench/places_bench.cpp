#include "places_bench.h"

#include "transit/gtfs/csv.h"
#include "transit/places.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <set>
#include <sstream>

namespace trelvanto::bench {

namespace {
using Clock = std::chrono::steady_clock;
double ms(Clock::duration d)
{
    return std::chrono::duration<double, std::milli>(d).count();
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
        s.position = {std::strtod(std::string(t.get(cLat)).c_str(), nullptr),
            std::strtod(std::string(t.get(cLon)).c_str(), nullptr)};
        names.insert(s.name);
        stops.push_back(std::move(s));
    }
    auto const t0 = Clock::now();
    transit::PlaceFinder const finder(stops, {});
    double const buildMs = ms(Clock::now() - t0);

    std::vector<double> times;
    std::size_t found = 0;
    for (auto const& name : names) {
        std::string typed = name;
        std::transform(typed.begin(), typed.end(), typed.begin(),
            [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        auto const s = Clock::now();
        auto const r = finder.find(typed);
        times.push_back(ms(Clock::now() - s));
        found += !r.empty();
    }
    double sum = 0;
    for (double x : times)
        sum += x;
    std::sort(times.begin(), times.end());
    std::printf(
        "places: %zu stops, index built in %.1f ms; %zu names looked up, %zu found, mean %.4f ms, median %.4f ms, "
        "p99 %.4f ms\n",
        stops.size(), buildMs, times.size(), found, times.empty() ? 0.0 : sum / static_cast<double>(times.size()),
        times.empty() ? 0.0 : times[times.size() / 2], times.empty() ? 0.0 : times[times.size() * 99 / 100]);
    return 0;
}

} // namespace trelvanto::bench
