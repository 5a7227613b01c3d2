#pragma once

#include "directions/programfolders.h"

namespace trelvanto::keeper {

// What an update or install cut short (a crash, kill -9) left in the data folder: its downloads
// (any not held by a running download) and its copies (once older than any install could take).
// Called when an updater is made and before each update.
void removeLeftovers(directions::ProgramFolders const& folders);

// Marks a download's open file as under way for as long as it stays open; false when it cannot.
bool holdDownload(int fd);

} // namespace trelvanto::keeper
