#pragma once

#include "transit/query.h"
#include "transit/timetable.h"

#include <string>
#include <string_view>
#include <variant>

namespace trelvanto::plan {

struct PlaceError {
    std::string message; // names the text that was not understood
};

// Turns what the user typed into one end of a journey: "lat, lon" in decimal degrees, a stop id
// (a station stands for its platforms), or a stop or station name.
std::variant<transit::QueryPoint, PlaceError> placeFromText(transit::Timetable const& tt, std::string_view text);

} // namespace trelvanto::plan
