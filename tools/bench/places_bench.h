#pragma once

#include <filesystem>

namespace trelvanto::bench {

// Builds the place finder over the stops of a stops.txt and looks up every distinct stop name,
// typed in lower case, and again with a typo; prints the build time and the lookup times. Returns
// the exit code.
int benchPlaces(std::filesystem::path const& stopsFile);

} // namespace trelvanto::bench
