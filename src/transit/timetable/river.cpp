// Walks kept on their bank: the water's centre lines and the bridges over them.
#include "transit/timetable/river.h"

#include "transit/builtin/builtin_data.h"
#include "transit/gtfs/csv.h"

#include <algorithm>
#include <charconv>
#include <limits>
#include <map>

namespace trelvanto::transit {

namespace {

// Segment tests work on degrees directly: a crossing is the same in any linear projection, and the
// water spans too little of the earth for its curvature to matter.
double turn(LatLng o, LatLng a, LatLng b)
{
    // Twice the signed area of the triangle o, a, b, with longitude as x and latitude as y:
    // positive when b lies left of the way from o to a, negative when right, zero when all three
    // are in line.
    return (a.lon - o.lon) * (b.lat - o.lat) - (a.lat - o.lat) * (b.lon - o.lon);
}

// Touching counts as crossing: a walk that reaches the centre line is in the water.
bool meet(LatLng p, LatLng q, LatLng r, LatLng s)
{
    // The first pair tells on which sides of line pq the points r and s lie, the second on which
    // sides of line rs p and q lie. The segments meet when neither pair lies strictly on one side.
    double const d1 = turn(p, q, r), d2 = turn(p, q, s), d3 = turn(r, s, p), d4 = turn(r, s, q);
    // Four zeros mean all points are in line, where the side tests pass even for segments far
    // apart; then their extents must overlap too. On one parallel, longitudes 0 to 1 and 2 to 3 do
    // not meet.
    return ((d1 <= 0 && d2 >= 0) || (d1 >= 0 && d2 <= 0)) && ((d3 <= 0 && d4 >= 0) || (d3 >= 0 && d4 <= 0))
        && !(d1 == 0 && d2 == 0 && d3 == 0 && d4 == 0
            && (std::max(p.lat, q.lat) < std::min(r.lat, s.lat) || std::max(r.lat, s.lat) < std::min(p.lat, q.lat)
                || std::max(p.lon, q.lon) < std::min(r.lon, s.lon) || std::max(r.lon, s.lon) < std::min(p.lon, q.lon)));
}

// Text that does not start with a number gives NaN rather than a zero that would pass for a
// coordinate, as from_chars leaves v alone on failure. Text after the number is ignored.
double number(std::string_view text)
{
    double v = std::numeric_limits<double>::quiet_NaN();
    std::from_chars(text.data(), text.data() + text.size(), v);
    return v;
}

std::string_view embedded(std::string_view name)
{
    for (auto const& f : builtin::embeddedFiles())
        if (f.name == name)
            return f.contents;
    return {};
}

// Rows of a small CSV file of our own as maps from column to field.
std::vector<std::map<std::string, std::string, std::less<>>> rows(std::string_view text)
{
    std::vector<std::map<std::string, std::string, std::less<>>> out;
    gtfs::CsvReader reader(text);
    std::vector<std::string> header;
    // The first record names the columns. A shorter record lacks its last columns, and fields
    // beyond the header are dropped. Any status but Record ends the reading, with the rows so far
    // kept.
    while (reader.next() == gtfs::CsvReader::Status::Record) {
        auto const& fields = reader.fields();
        if (header.empty()) {
            header.assign(fields.begin(), fields.end());
            continue;
        }
        auto& row = out.emplace_back();
        for (std::size_t i = 0; i < fields.size() && i < header.size(); ++i)
            row.emplace(header[i], std::string(fields[i]));
    }
    return out;
}

// A missing column reads as an empty field, which number() turns into NaN.
std::string field(std::map<std::string, std::string, std::less<>> const& row, std::string_view name)
{
    auto const it = row.find(name);
    return it == row.end() ? std::string() : it->second;
}

} // namespace

River::River(std::vector<std::vector<LatLng>> channels, std::vector<Bridge> bridges)
    : channels_(std::move(channels)), bridges_(std::move(bridges))
{
    // The extent starts inside out, so the first segment sets all four bounds. A line of n points
    // gives n - 1 segments, and one of a single point gives none.
    minLat_ = minLon_ = std::numeric_limits<double>::infinity();
    maxLat_ = maxLon_ = -std::numeric_limits<double>::infinity();
    for (auto const& line : channels_)
        for (std::size_t i = 0; i + 1 < line.size(); ++i) {
            auto const a = line[i], b = line[i + 1];
            water_.push_back(
                {a, b, std::min(a.lat, b.lat), std::max(a.lat, b.lat), std::min(a.lon, b.lon), std::max(a.lon, b.lon)});
            minLat_ = std::min(minLat_, water_.back().minLat);
            maxLat_ = std::max(maxLat_, water_.back().maxLat);
            minLon_ = std::min(minLon_, water_.back().minLon);
            maxLon_ = std::max(maxLon_, water_.back().maxLon);
        }
}

River const& River::danube()
{
    // Built on the first call, once even when threads race for it, and kept until the program
    // ends, so callers may hold the reference.
    static River const river = [] {
        // danube.csv: part, seq, lat, lon (part 0 the main river, then its arms), in seq order.
        std::map<int, std::map<int, LatLng>> parts;
        // The inner map puts the points in seq order whatever the order of the rows; a repeated
        // seq keeps its last row.
        for (auto const& row : rows(embedded("danube.csv")))
            parts[static_cast<int>(number(field(row, "part")))][static_cast<int>(number(field(row, "seq")))]
                = {number(field(row, "lat")), number(field(row, "lon"))};
        std::vector<std::vector<LatLng>> channels;
        for (auto const& [part, points] : parts) {
            auto& line = channels.emplace_back();
            for (auto const& [seq, p] : points)
                line.push_back(p);
        }
        // bridges.csv: bridge, point, lat, lon, bank, source; a bridge's points in point order.
        std::map<std::string, std::map<int, LatLng>> byName;
        // byName sorts by name, so the order in which the bridges first appear is kept here;
        // bestWay goes by it when two ways are equally long.
        std::vector<std::string> order;
        for (auto const& row : rows(embedded("bridges.csv"))) {
            auto const name = field(row, "bridge");
            if (!byName.contains(name))
                order.push_back(name);
            byName[name][static_cast<int>(number(field(row, "point")))]
                = {number(field(row, "lat")), number(field(row, "lon"))};
        }
        std::vector<Bridge> bridges;
        for (auto const& name : order) {
            auto& b = bridges.emplace_back(Bridge{name, {}});
            for (auto const& [k, p] : byName[name])
                b.points.push_back(p);
        }
        return River(std::move(channels), std::move(bridges));
    }();
    return river;
}

bool River::near(LatLng p, double meters) const
{
    if (water_.empty())
        return false;
    // Generous degrees: a degree of latitude is 111 km, of longitude at least 40 km this far
    // from the poles the river could lie.
    double const dLat = meters / 110'000.0, dLon = meters / 40'000.0;
    // Compares a box around p with the box around all the water, so true only means that crosses()
    // is worth asking. For 1100 m the box reaches 0.01 degrees north and south and 0.0275 east and
    // west.
    return p.lat + dLat >= minLat_ && p.lat - dLat <= maxLat_ && p.lon + dLon >= minLon_ && p.lon - dLon <= maxLon_;
}

bool River::crosses(LatLng a, LatLng b) const
{
    double const lo0 = std::min(a.lat, b.lat), hi0 = std::max(a.lat, b.lat);
    double const lo1 = std::min(a.lon, b.lon), hi1 = std::max(a.lon, b.lon);
    if (water_.empty() || hi0 < minLat_ || lo0 > maxLat_ || hi1 < minLon_ || lo1 > maxLon_)
        return false;
    // Each segment's own box is tried first, as four comparisons are cheaper than the four
    // products of meet(). One hit is enough; how often the line crosses does not matter.
    for (auto const& s : water_)
        if (hi0 >= s.minLat && lo0 <= s.maxLat && hi1 >= s.minLon && lo1 <= s.maxLon && meet(a, b, s.a, s.b))
            return true;
    return false;
}

// Tries every pair of different points of each bridge, one to get on and one to get off, where
// neither the walk to the bridge nor the one from it crosses the water. A point in the middle
// counts too, so a walk can end on an island. Ways over two bridges are not looked for.
std::optional<River::Way> River::bestWay(LatLng a, LatLng b, double limit, bool wantVia) const
{
    if (!crosses(a, b)) {
        double const d = distanceMeters(a, b);
        return d <= limit ? std::optional<Way>(Way{d, {}}) : std::nullopt;
    }
    std::optional<Way> best;
    for (auto const& bridge : bridges_) {
        auto const& p = bridge.points;
        std::vector<double> along(p.size(), 0.0);
        // Metres from the bridge's first point, so the stretch between two points is one
        // difference in either direction: with 0, 300 and 500, from the last point to the first is
        // 500.
        for (std::size_t k = 1; k < p.size(); ++k)
            along[k] = along[k - 1] + distanceMeters(p[k - 1], p[k]);
        for (std::size_t i = 0; i < p.size(); ++i) {
            double const toBridge = distanceMeters(a, p[i]);
            // The cheap tests come before crosses(), which may go through all the water. A start
            // already as far as the best whole way cannot lead to a shorter one.
            if (toBridge > limit || (best && toBridge >= best->meters) || crosses(a, p[i]))
                continue;
            for (std::size_t j = 0; j < p.size(); ++j) {
                if (j == i)
                    continue;
                // 200 m to the bridge, 400 m along it and 150 m on make 750 m: kept under a limit
                // of 800, dropped under 700. An equal total does not replace an earlier one.
                double const total = toBridge + std::abs(along[j] - along[i]) + distanceMeters(p[j], b);
                if (total > limit || (best && total >= best->meters) || crosses(p[j], b))
                    continue;
                Way w{total, {}};
                // Goes from i to j with both ends, backwards when j is smaller: from 2 to 0 it
                // lists points 2, 1, 0. The test for j comes before the step, so k never falls
                // below zero.
                if (wantVia)
                    for (auto k = i;; k = j > i ? k + 1 : k - 1) {
                        w.via.push_back(p[k]);
                        if (k == j)
                            break;
                    }
                best = std::move(w);
            }
        }
    }
    return best;
}

// Leaves the points out, so that asking for many stops in a row builds no list for each.
std::optional<double> River::walkMeters(LatLng a, LatLng b, double limit) const
{
    auto const way = bestWay(a, b, limit, false);
    return way ? std::optional<double>(way->meters) : std::nullopt;
}

// The same search as walkMeters, so for equal arguments the points belong to the way it measured.
// An empty list does not tell a straight walk from none; walkMeters does.
std::vector<LatLng> River::walkVia(LatLng a, LatLng b, double limit) const
{
    auto way = bestWay(a, b, limit, true);
    return way ? std::move(way->via) : std::vector<LatLng>{};
}

} // namespace trelvanto::transit
