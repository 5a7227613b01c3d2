#include "routeoverlay/timetablebackground.h"

#include "routeoverlay/linecolors.h"

#include "transit/common/geo.h"
#include "transit/timetable/mode.h"
#include "transit/timetable/river.h"
#include "transit/timetable/timetable.h"

#include <algorithm>
#include <set>
#include <tuple>

namespace trelvanto::routeoverlay {

using mapview::BackgroundLine;
using mapview::TLatLng;

namespace {

constexpr double kMainChannelMeters = 350;
constexpr double kArmMeters = 150;

// The rail lines carry a city's map; the many bus lines stay thin so that they do not bury them.
// A hairline also takes the painter's fast path: a city's buses stroked 1.5 pixels wide take it
// several times as long.
double lineWidth(transit::Mode mode)
{
    switch (mode) {
    case transit::Mode::Metro:
    case transit::Mode::Rail:
    case transit::Mode::SuburbanRail:
        return 3.0;
    case transit::Mode::Bus:
    case transit::Mode::Trolleybus:
    case transit::Mode::Coach:
        return 1.0;
    default:
        return 2.0;
    }
}

// Main lines: a coach or bus line across the region at least every hour or so all day, or a
// city's trunk line every few minutes.
constexpr double kLongMeters = 20'000;
constexpr std::uint32_t kLongRuns = 30;
constexpr std::uint32_t kTrunkRuns = 600;
constexpr std::uint32_t kBusyRuns = 300;

double courseMeters(std::vector<TLatLng> const& points)
{
    double meters = 0;
    for (std::size_t i = 1; i < points.size(); ++i)
        meters += transit::distanceMeters({points[i - 1].Lat, points[i - 1].Lng}, {points[i].Lat, points[i].Lng});
    return meters;
}

// Lines that run from stop to stop along the same stretch in one colour (a city's buses down its
// main roads) draw it once: every stroke over the same pixels costs the painter as much again.
// A course of a shape is drawn whole.
std::vector<BackgroundLine> eachStretchOnce(
    std::vector<BackgroundLine>&& lines, std::vector<std::vector<std::uint32_t>> const& stopsOf)
{
    std::vector<BackgroundLine> out;
    std::set<std::tuple<QRgb, double, int, std::uint32_t, std::uint32_t>> drawn;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        auto const& stops = stopsOf[i];
        if (stops.empty()) {
            out.push_back(std::move(lines[i]));
            continue;
        }
        BackgroundLine piece{lines[i].color, {}, lines[i].width, lines[i].fromZoom};
        auto const flush = [&] {
            if (piece.points.size() >= 2)
                out.push_back(piece);
            piece.points.clear();
        };
        for (std::size_t k = 1; k < stops.size(); ++k) {
            auto const [a, b] = std::minmax(stops[k - 1], stops[k]);
            if (!drawn.insert({piece.color.rgba(), piece.width, piece.fromZoom, a, b}).second) {
                flush();
                continue;
            }
            if (piece.points.empty())
                piece.points.push_back(lines[i].points[k - 1]);
            piece.points.push_back(lines[i].points[k]);
        }
        flush();
    }
    return out;
}

} // namespace

int fromZoom(transit::Mode mode, std::uint32_t runs, double lengthMeters)
{
    switch (mode) {
    case transit::Mode::Metro:
    case transit::Mode::Rail:
    case transit::Mode::SuburbanRail:
        return 0;
    default:
        break;
    }
    if ((lengthMeters >= kLongMeters && runs >= kLongRuns) || runs >= kTrunkRuns)
        return 0;
    bool const busy = runs >= kBusyRuns;
    switch (mode) {
    case transit::Mode::Bus:
    case transit::Mode::Coach:
    case transit::Mode::Other:
        return busy ? kCityZoom : kStreetsZoom;
    default: // trams, trolleybuses, boats, lifts: few lines, each a landmark of its city
        return kCityZoom;
    }
}

TimetableBackground timetableBackground(transit::Timetable const& tt)
{
    TimetableBackground bg;
    // A line is as main as all its trips and its longest course make it.
    std::vector<std::uint32_t> runs(tt.lines().size(), 0);
    for (std::size_t r = 0; r < tt.routeCount(); ++r) {
        auto const& route = tt.route(transit::RouteIdx::from(r));
        runs[route.line.value()] += route.tripCount;
    }
    std::vector<double> length(tt.lines().size(), 0.0);
    std::vector<std::size_t> lineOf;
    std::vector<std::vector<std::uint32_t>> stopsOf; // of a course drawn from stop to stop
    // Many routes share a course (trips split where they overtake, both days of a week...): each
    // course is drawn once.
    std::set<std::uint32_t> shapesSeen;
    for (std::size_t r = 0; r < tt.routeCount(); ++r) {
        auto const idx = transit::RouteIdx::from(r);
        transit::Route const& route = tt.route(idx);
        if (route.tripCount == 0)
            continue;
        transit::Line const& line = tt.line(route.line);
        BackgroundLine out;
        auto const mode = transit::modeOf(line.type);
        out.color = lineColor(line);
        out.width = lineWidth(mode);

        std::vector<std::uint32_t> course;
        transit::Shape const* shape = tt.shape(tt.trip(route.firstTrip).shape);
        if (shape && shape->points.size() >= 2) {
            if (!shapesSeen.insert(tt.trip(route.firstTrip).shape.value()).second)
                continue;
            out.points.reserve(shape->points.size());
            for (auto const& p : shape->points)
                out.points.push_back({p.lat, p.lon});
        } else {
            auto const stops = tt.routeStops(idx);
            if (stops.size() < 2)
                continue;
            out.points.reserve(stops.size());
            for (auto const s : stops) {
                out.points.push_back({tt.stop(s).position.lat, tt.stop(s).position.lon});
                course.push_back(s.value());
            }
        }
        auto& longest = length[route.line.value()];
        longest = std::max(longest, courseMeters(out.points));
        lineOf.push_back(route.line.value());
        stopsOf.push_back(std::move(course));
        bg.lines.push_back(std::move(out));
    }
    for (std::size_t i = 0; i < bg.lines.size(); ++i) {
        auto const l = lineOf[i];
        bg.lines[i].fromZoom = fromZoom(transit::modeOf(tt.lines()[l].type), runs[l], length[l]);
    }
    bg.lines = eachStretchOnce(std::move(bg.lines), stopsOf);
    // The lines seen from afar go over the others.
    std::stable_sort(bg.lines.begin(), bg.lines.end(),
        [](BackgroundLine const& a, BackgroundLine const& b) { return a.fromZoom > b.fromZoom; });
    for (std::size_t s = 0; s < tt.stopCount(); ++s) {
        auto const idx = transit::StopIdx::from(s);
        if (tt.served(idx))
            bg.stops.push_back({tt.stop(idx).position.lat, tt.stop(idx).position.lon});
    }
    return bg;
}

std::vector<mapview::WaterLine> waterBackground(transit::River const& river)
{
    std::vector<mapview::WaterLine> water;
    for (auto const& channel : river.channels()) {
        auto& out = water.emplace_back();
        out.widthMeters = water.size() == 1 ? kMainChannelMeters : kArmMeters;
        out.points.reserve(channel.size());
        for (auto const& p : channel)
            out.points.push_back({p.lat, p.lon});
    }
    return water;
}

} // namespace trelvanto::routeoverlay
