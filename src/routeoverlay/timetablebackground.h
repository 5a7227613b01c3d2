#pragma once

#include "mapview/latlng.h"
#include "mapview/overlays.h"

#include <cstdint>
#include <vector>

namespace trelvanto::transit {
class River;
class Timetable;
enum class Mode : std::uint8_t;
} // namespace trelvanto::transit

namespace trelvanto::routeoverlay {

// What the offline background shows of a timetable: each distinct course of its lines in the
// line's colour, and the stops that trips serve.
struct TimetableBackground {
    std::vector<mapview::BackgroundLine> lines;
    std::vector<mapview::TLatLng> stops;
};

// Draws every line of the timetable, of each of its feeds; a line seen from afar only where it
// carries the map (see fromZoom).
TimetableBackground timetableBackground(transit::Timetable const& tt);

// The zoom level from which a line is drawn: a region's thousands of bus lines seen from afar are
// a grey felt that buries the railways and costs a frame many times over. Railways and metro are
// always drawn, and so are the main lines (long and frequent, or very frequent); trams and the
// busy city lines join when a city fills the view; every other line when its streets can be told
// apart. runs: the line's trips in the timetable; length: its longest course.
int fromZoom(transit::Mode mode, std::uint32_t runs, double lengthMeters);
inline constexpr int kCityZoom = 11;
inline constexpr int kStreetsZoom = 13;

// The water under those lines: the river's main channel as wide as the Danube in the city, its
// arms narrower.
std::vector<mapview::WaterLine> waterBackground(transit::River const& river);

} // namespace trelvanto::routeoverlay
