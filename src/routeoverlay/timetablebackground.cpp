#include "routeoverlay/timetablebackground.h"

#include "routeoverlay/linecolors.h"

#include "transit/timetable/mode.h"
#include "transit/timetable/river.h"
#include "transit/timetable/timetable.h"

#include <set>

namespace trelvanto::routeoverlay {

using mapview::BackgroundLine;
using mapview::TLatLng;

namespace {

constexpr double kMainChannelMeters = 350;
constexpr double kArmMeters = 150;

// The rail lines carry a city's map; the many bus lines stay thin so that they do not bury them.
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
        return 1.5;
    default:
        return 2.0;
    }
}

} // namespace

TimetableBackground timetableBackground(transit::Timetable const& tt)
{
    TimetableBackground bg;
    // Many routes share a course (trips split where they overtake, both days of a week...): each
    // course is drawn once.
    std::set<std::uint32_t> shapesSeen;
    std::set<std::vector<std::uint32_t>> stopRunsSeen;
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

        transit::Shape const* shape = tt.shape(tt.trip(route.firstTrip).shape);
        if (shape && shape->points.size() >= 2) {
            if (!shapesSeen.insert(tt.trip(route.firstTrip).shape.value()).second)
                continue;
            out.points.reserve(shape->points.size());
            for (auto const& p : shape->points)
                out.points.push_back({p.lat, p.lon});
        } else {
            auto const stops = tt.routeStops(idx);
            std::vector<std::uint32_t> key;
            key.reserve(stops.size());
            for (auto const s : stops)
                key.push_back(s.value());
            if (stops.size() < 2 || !stopRunsSeen.insert(std::move(key)).second)
                continue;
            out.points.reserve(stops.size());
            for (auto const s : stops)
                out.points.push_back({tt.stop(s).position.lat, tt.stop(s).position.lon});
        }
        bg.lines.push_back(std::move(out));
    }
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
