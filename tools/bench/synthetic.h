#pragma once

#include <cstddef>
#include <filesystem>
#include <string>

namespace trelvanto::bench {

// Writes a synthetic city feed with about stopTimes stop times into folder: a square grid of stops
// 400 m apart, a line along every row and every column in both directions, trips through the day.
// Returns false with error set when the folder cannot be written.
bool writeSyntheticFeed(std::size_t stopTimes, std::filesystem::path const& folder, std::string& error);

} // namespace trelvanto::bench
