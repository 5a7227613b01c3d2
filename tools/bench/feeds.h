#pragma once

#include "transit/common/types.h"
#include "transit/snapshot/snapshot_cache.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace trelvanto::bench {

// The feeds of one network given as "PATH,PATH...", each named by its file or folder.
std::vector<transit::FeedSpec> feedSpecs(std::string const& list);

// Writes the built-in Budapest network's files, its calendar served around that date, into folder,
// so that it can be measured beside other feeds as one network. False with error set when the
// folder cannot be written.
bool writeBuiltinFeed(std::filesystem::path const& folder, transit::ServiceDate around, std::string& error);

// The bytes of the files in a folder (the snapshots written into a cache folder).
std::uintmax_t folderBytes(std::filesystem::path const& folder);

} // namespace trelvanto::bench
