/*
 * Turns a timetable into coloured point lists for the courses its routes run and a list of
 * positions for the stops served. A course follows its shape where that has at least two points,
 * and otherwise runs straight from stop to stop. Two sets remember the courses already taken, so
 * the first route on a course decides its colour.
 */
#include "mapview/timetablebackground.h"

#include "transit/timetable.h"

#include <set>

namespace trelvanto::mapview {

namespace {

// Lines without a colour of their own, by kind: trams yellow, metro blue, rail green, buses grey.
QColor defaultColor(int routeType)
{
    // The upper bounds are exclusive: 900 to 999 is yellow, while 1000 matches no range and ends
    // up grey.
    if (routeType == 0 || (routeType >= 900 && routeType < 1000))
        return QColor(0xFF, 0xD8, 0x00);
    if (routeType == 1 || (routeType >= 400 && routeType < 500))
        return QColor(0x00, 0x5C, 0xA5);
    if (routeType == 2 || (routeType >= 100 && routeType < 200))
        return QColor(0x00, 0x8A, 0x3E);
    return QColor(0x70, 0x70, 0x70);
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
        out.color = line.color ? QColor::fromRgb(QRgb(*line.color)) : defaultColor(line.type);

        // The first trip's shape stands for the whole route, which is why routes without trips are
        // passed over above.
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
            // Order counts in the key: stops 3, 7, 9 and 9, 7, 3 are two courses. The size test
            // comes first, so a run too short to draw is not stored.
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

} // namespace trelvanto::mapview
