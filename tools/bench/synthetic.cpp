/*
 * Writes a made-up GTFS feed of roughly a requested number of stop times: a square grid of stops
 * with lines along every row and column in both directions. The grid size and the trips per line
 * are derived from the request, then the texts of all tables are built in memory and written out
 * at the end, so memory use grows with the size asked for. Nothing is random: the same number
 * gives the same feed.
 */
#include "synthetic.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>

namespace trelvanto::bench {

namespace {

constexpr double originLat = 47.40, originLon = 18.95;
constexpr double spacingMeters = 400.0;
// Every hop takes the same time: 400 m in 90 s is about 16 km/h.
constexpr int segmentSeconds = 90;

bool writeFile(std::filesystem::path const& p, std::string const& text, std::string& error)
{
    std::ofstream o(p, std::ios::binary | std::ios::trunc);
    o.write(text.data(), static_cast<std::streamsize>(text.size()));
    o.close();
    // One check is enough for opening, writing and closing, because a stream that has failed stays
    // failed.
    if (!o) {
        error = p.string() + ": " + std::strerror(errno);
        return false;
    }
    return true;
}

// Hours are not wrapped at midnight: 90000 becomes 25:00:00, as GTFS wants for trips that run into
// the next day. 18337 becomes 05:05:37.
void appendTime(std::string& out, int t)
{
    char buf[16];
    std::snprintf(buf, sizeof buf, "%02d:%02d:%02d", t / 3600, t / 60 % 60, t % 60);
    out += buf;
}

} // namespace

bool writeSyntheticFeed(std::size_t stopTimes, std::filesystem::path const& folder, std::string& error)
{
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (ec) {
        error = folder.string() + ": " + ec.message();
        return false;
    }
    // 4 G lines (rows and columns, both ways) of G stops each, T trips per line: 4 G^2 T stop times.
    constexpr double tripsPerLine = 100.0;
    // For 1000000 stop times: sqrt(1000000 / 400) = 50 stops a side. The minimum of 2 gives each
    // line at least one hop.
    int const g
        = std::max(2, static_cast<int>(std::lround(std::sqrt(static_cast<double>(stopTimes) / (4.0 * tripsPerLine)))));
    // Worked out again from the rounded g to come closer to the request. For 1000 the grid is 2 by
    // 2 and 1000 / 16 = 62.5 rounds to 63 trips, which makes 1008 stop times.
    int const trips = std::max(1, static_cast<int>(std::lround(static_cast<double>(stopTimes) / (4.0 * g * g))));
    double const dLat = spacingMeters / 111'195.0;
    // A degree of longitude is shorter than one of latitude away from the equator, so the step is
    // widened by the cosine to keep the spacing equal both ways.
    double const dLon = dLat / std::cos(originLat * 3.141592653589793 / 180.0);

    std::string stops = "stop_id,stop_name,stop_lat,stop_lon\n";
    for (int y = 0; y < g; ++y)
        for (int x = 0; x < g; ++x) {
            char buf[128];
            std::snprintf(buf, sizeof buf, "s%d_%d,Stop %d/%d,%.6f,%.6f\n", y, x, y, x, originLat + y * dLat,
                originLon + x * dLon);
            stops += buf;
        }
    std::string routes = "route_id,route_short_name,route_type\n";
    std::string tripsText = "route_id,service_id,trip_id,trip_headsign\n";
    std::string times = "trip_id,arrival_time,departure_time,stop_id,stop_sequence\n";
    // The 44 bytes a row are only an estimate that saves regrowing; a longer text still fits. The
    // cast comes first so that the product is computed in size_t, not int.
    times.reserve(static_cast<std::size_t>(4) * g * g * trips * 44);
    // Trips through 05:00-24:00, each line's first departure shifted a little so that changes vary.
    int const span = 19 * 3600;
    for (int line = 0; line < 4 * g; ++line) {
        int const index = line / 4;
        bool const row = line % 4 < 2, reverse = line % 2 == 1;
        std::string const id = std::string("l").append(std::to_string(line));
        routes += id + "," + (row ? "R" : "C") + std::to_string(index) + (reverse ? "b" : "a") + ",3\n";
        int const shift = (line * 37) % 300;
        for (int t = 0; t < trips; ++t) {
            std::string const trip = id + "_" + std::to_string(t);
            tripsText += id + ",ALL," + trip + "," + id + "\n";
            int clock = 5 * 3600 + shift + static_cast<int>(static_cast<long long>(span) * t / trips);
            for (int k = 0; k < g; ++k) {
                int const pos = reverse ? g - 1 - k : k;
                int const y = row ? index : pos, x = row ? pos : index;
                times += trip;
                times += ',';
                appendTime(times, clock);
                times += ',';
                appendTime(times, clock);
                times.append(",s").append(std::to_string(y)).append("_").append(std::to_string(x)).append(",");
                times.append(std::to_string(k)).append("\n");
                clock += segmentSeconds;
            }
        }
    }
    // Stops at the first file that fails, with error set by it; files already written stay. The
    // only service runs daily in 2026, so queries on this feed need a date in that year.
    return writeFile(folder / "agency.txt",
               "agency_name,agency_url,agency_timezone\nSynthetic,http://example.org,Europe/Budapest\n", error)
        && writeFile(folder / "calendar.txt",
            "service_id,monday,tuesday,wednesday,thursday,friday,saturday,sunday,start_date,end_date\n"
            "ALL,1,1,1,1,1,1,1,20260101,20261231\n",
            error)
        && writeFile(folder / "stops.txt", stops, error) && writeFile(folder / "routes.txt", routes, error)
        && writeFile(folder / "trips.txt", tripsText, error) && writeFile(folder / "stop_times.txt", times, error);
}

} // namespace trelvanto::bench
