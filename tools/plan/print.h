#pragma once

#include "transit/routing/journey.h"
#include "transit/timetable/timetable.h"

#include <string>
#include <vector>

namespace trelvanto::plan {

std::string journeysAsText(transit::Timetable const& tt, std::vector<transit::Journey> const& journeys);
std::string journeysAsJson(transit::Timetable const& tt, std::vector<transit::Journey> const& journeys);

} // namespace trelvanto::plan
