#pragma once
// Timetable snapshots: a compiled feed and its place finder written to one file, so a later start
// reads arrays instead of parsing the feed's text again.
//
// The file: a header (magic, format version, the key text, content length and checksum), then
// the content, a sequence of flat arrays. Nothing in it is used before the magic, version and key
// match, the length matches the file's and the checksum matches the content; every count is
// checked against what is left of the file before anything is allocated, and every index against
// the array it points into before the timetable is handed out. Anything else is reported as a
// reason and the caller compiles the feed from its text.

#include "transit/gtfs/feed.h"
#include "transit/places/places.h"
#include "transit/timetable/timetable.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace trelvanto::transit {

// Raised whenever what the snapshot holds or how it lays it out changes. The arrays also carry
// their element sizes, so a forgotten bump still never reads an array as another type.
inline constexpr std::uint32_t snapshotFormatVersion = 7;

// What a snapshot holds: the compiled feed, its place finder and the rows skipped while reading it.
struct CompiledFeed {
    std::unique_ptr<Timetable> timetable;
    std::unique_ptr<PlaceFinder> places;
    gtfs::LoadReport report;
};

// The whole snapshot file in memory (for tests and fuzzing seeds).
std::string snapshotBytes(std::string_view key, CompiledFeed const& feed);
// Writes to a temporary file beside `file` and renames it into place, so a reader sees the old
// file or the new one, never half of one. On failure returns false with the reason and leaves
// nothing behind. The temporary file, "<file>.tmp.<pid>.<n>", is held locked (flock) while it is
// written: one that can be locked is left by a writer that is gone.
bool writeSnapshot(
    std::filesystem::path const& file, std::string_view key, CompiledFeed const& feed, std::string& error);

// The compiled feed, or nullopt with the reason (missing, another key, damaged...).
std::optional<CompiledFeed> readSnapshot(std::filesystem::path const& file, std::string_view key, std::string& why);
std::optional<CompiledFeed> readSnapshotBytes(std::string_view bytes, std::string_view key, std::string& why);

// The key a snapshot file was written with; empty when the file is no snapshot of this version.
std::string snapshotKey(std::filesystem::path const& file);

// Recomputes the content checksum of snapshot bytes in place (so fuzzing reaches the checks
// behind it); false when the bytes have no sound header.
bool resealSnapshotBytes(std::string& bytes);

} // namespace trelvanto::transit
