#pragma once

#include "mapview/latlng.h"
#include "mapview/overlays.h"

#include <vector>

namespace trelvanto::transit {
class River;
class Timetable;
} // namespace trelvanto::transit

namespace trelvanto::routeoverlay {

// What the offline background shows of a timetable: each distinct course of its lines in the
// line's colour, and the stops that trips serve.
struct TimetableBackground {
    std::vector<mapview::BackgroundLine> lines;
    std::vector<mapview::TLatLng> stops;
};

TimetableBackground timetableBackground(transit::Timetable const& tt);

// The water under those lines: the river's main channel as wide as the Danube in the city, its
// arms narrower.
std::vector<mapview::WaterLine> waterBackground(transit::River const& river);

} // namespace trelvanto::routeoverlay
