#pragma once

#include "transit/routing/journey.h"
#include "transit/timetable/timetable.h"

#include <string>
#include <vector>

namespace trelvanto::plan {

// Each journey headed "Journey 1", then "Alternative 2"...; or, with a title, "<title>1", "<title>2"...
std::string journeysAsText(
    transit::Timetable const& tt, std::vector<transit::Journey> const& journeys, char const* title = nullptr);
// {"journeys": [...]}, and with later given, "later": the later departures, shaped alike.
std::string journeysAsJson(transit::Timetable const& tt, std::vector<transit::Journey> const& journeys,
    std::vector<transit::Journey> const* later = nullptr);

} // namespace trelvanto::plan
