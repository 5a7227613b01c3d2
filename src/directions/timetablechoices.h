#pragma once

#include "directions/loadedtimetable.h"
#include "directions/programfolders.h"

#include <vector>

namespace trelvanto::directions {

// In the order they are tried: a feed that the user installed in the data folder (the zip, then the
// folder, with the settlement given to it), if it exists, then the built-in network, which always does. An install that
// a crash cut short is mended first (recoverInterruptedInstall).
std::vector<TimetableChoice> timetableChoices(ProgramFolders const& folders);

// The installed feed of every source other than the main one (its zip, else its folder), each
// named by its source and with the settlement given to it, by name. Interrupted installs are mended.
std::vector<TimetableChoice> otherSourceFeeds(ProgramFolders const& folders);

// The settlement given to a source's feed (empty: its stop names carry their own), and setting it
// (empty removes it). It is a line of at most 100 characters.
QString sourceArea(ProgramFolders const& source);
bool setSourceArea(ProgramFolders const& source, QString const& area, QString* error = nullptr);

// A folder is installed by two renames: the feed in use aside, then the checked copy in its place.
// A crash between them leaves no feed folder; the one that was in use goes back.
void recoverInterruptedInstall(ProgramFolders const& folders);

} // namespace trelvanto::directions
