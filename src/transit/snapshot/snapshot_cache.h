#pragma once
// Loading a feed through its snapshot: the one load function of the program and the tools.

#include "transit/gtfs/source.h"
#include "transit/snapshot/snapshot.h"
#include "transit/timetable/timetable.h"

#include <cstddef>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace trelvanto::transit {

// What identifies a feed exactly (its path, size, times and a sum of the zip's directory or of the
// folder's files) and the options that change what it compiles to. Empty, with the reason, when
// the feed cannot be looked at.
std::string snapshotKeyOf(std::filesystem::path const& feed, TimetableOptions const& options, std::string& why);
// The snapshot file of a feed compiled with these options.
std::filesystem::path snapshotFileOf(
    std::filesystem::path const& cacheFolder, std::filesystem::path const& feed, TimetableOptions const& options);
// Removes the snapshots of feeds that are gone, then all but the `keep` used last, and the
// temporary files of writes whose program is gone.
void pruneSnapshots(std::filesystem::path const& cacheFolder, std::size_t keep = 3);
// Removes the temporary files of snapshot writes whose program is gone (killed while writing); a
// write under way is left alone.
void removeAbandonedWrites(std::filesystem::path const& cacheFolder);

enum class LoadStep { Reading, Compiling, Indexing };
// The step under way, and how much of it is done (0 to 1; reading the text tells it as it goes).
using LoadSteps = std::function<void(LoadStep step, double done)>;

struct FeedLoad {
    CompiledFeed feed; // timetable and places are null when error is set
    std::string error; // the feed could not be loaded: "stop_times.txt:12: ..."
    bool fromSnapshot = false;
    std::string snapshotNote; // why a snapshot was not read or not written; empty when nothing went wrong
    [[nodiscard]] bool ok() const { return error.empty(); }
};

// Reads and compiles a feed's text and indexes its places.
FeedLoad compileFeed(gtfs::FeedSource const& source, TimetableOptions const& options, LoadSteps const& steps = {});
// A feed on disk (zip or folder): from its snapshot in cacheFolder when that is of this very feed
// and these options, else compiled from the text and a snapshot written for the next time. An
// empty cacheFolder leaves snapshots alone.
FeedLoad loadFeed(std::filesystem::path const& feed, TimetableOptions const& options,
    std::filesystem::path const& cacheFolder, LoadSteps const& steps = {});
// One feed of a network of several.
struct FeedSpec {
    std::filesystem::path path; // empty: the built-in network
    std::string name;           // the source's name, which its messages and journeys' legs give
    std::string area;           // the settlement its stop names leave out; empty when they carry it
};
// Several feeds compiled into one network, through one snapshot of the set in cacheFolder that is
// used only while every feed in it is unchanged. A feed that fails fails the load, named.
FeedLoad loadFeeds(std::vector<FeedSpec> const& feeds, TimetableOptions const& options,
    std::filesystem::path const& cacheFolder, LoadSteps const& steps = {});
// Writes the snapshot of a feed compiled before it came to lie at `feed` (an install checks a copy,
// then renames it into place), under the key `feed` has now, so that the next load reads it. False,
// with the reason, when it could not be written.
bool storeSnapshot(std::filesystem::path const& feed, TimetableOptions const& options,
    std::filesystem::path const& cacheFolder, CompiledFeed const& compiled, std::string& error);

} // namespace trelvanto::transit
