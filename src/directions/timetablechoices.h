#pragma once

#include "directions/loadedtimetable.h"
#include "directions/programfolders.h"

#include <vector>

namespace trelvanto::directions {

// In the order they are tried: a feed that the user installed in the data folder (the zip, then the
// folder), if it exists, then the built-in network, which always does. An install that a crash cut
// short is mended first (recoverInterruptedInstall).
std::vector<TimetableChoice> timetableChoices(ProgramFolders const& folders);

// A folder is installed by two renames: the feed in use aside, then the checked copy in its place.
// A crash between them leaves no feed folder; the one that was in use goes back.
void recoverInterruptedInstall(ProgramFolders const& folders);

} // namespace trelvanto::directions
