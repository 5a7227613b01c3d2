#pragma once

#include "mapview/latlng.h"

#include <string_view>
#include <vector>

namespace trelvanto::mapview {

// One stretch of river as a line of positions (the main river, a side arm, ...).
using RiverLine = std::vector<TLatLng>;

// Reads "part,seq,lat,lon" rows: one line per part, points in seq order. Rows that do not hold
// four numbers are skipped; the header is optional.
std::vector<RiverLine> parseRiverLines(std::string_view csv);

// The Danube through Budapest, built into the program so that the map never needs a network to
// show where it is.
std::vector<RiverLine> const& danubeLines();

} // namespace trelvanto::mapview
