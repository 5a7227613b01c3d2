#pragma once

#include <cstddef>
#include <filesystem>
#include <string>

namespace trelvanto::bench {

// Writes a synthetic country-sized feed with about stopTimes stop times into folder, the same for
// the same size on every run: villages on a jittered lattice over Hungary's extent, each with a few
// stops, served by many sparse bus routes from district towns; long railway lines between the
// larger towns stopping at the villages on the way; dense grid networks in a few towns. The year
// falls into four timetable periods, each with weekday, Saturday and Sunday trips, and most trips
// keep their times from one period to the next, as real national timetables do.
// Returns false with error set when the folder cannot be written.
bool writeNationalFeed(std::size_t stopTimes, std::filesystem::path const& folder, std::string& error);

} // namespace trelvanto::bench
