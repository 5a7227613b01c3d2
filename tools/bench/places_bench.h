#pragma once

#include "transit/timetable/timetable.h"

#include <filesystem>

namespace trelvanto::bench {

// Builds the place finder over the stops of a stops.txt and looks up every distinct stop name,
// typed in lower case, and again with a typo; prints the build time and the lookup times. Returns
// the exit code.
int benchPlaces(std::filesystem::path const& stopsFile);

// What typing costs in the trip dialog: every beginning of every distinct stop name of a loaded
// timetable, from two letters on, looked up as the suggestion list does (eight places). Prints
// the time per keystroke. Returns the exit code.
int benchKeystrokes(transit::Timetable const& tt);

} // namespace trelvanto::bench
