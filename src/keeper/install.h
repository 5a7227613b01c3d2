#pragma once

#include "directions/programfolders.h"

#include <QDate>
#include <QString>

#include <memory>

namespace trelvanto::directions {
struct LoadedTimetable;
}

namespace trelvanto::keeper {

enum class Outcome { Installed, Unchanged, Failed };

struct UpdateResult {
    Outcome outcome = Outcome::Failed;
    QString reason;           // with Failed: why, in a few words (English, for logs and tools)
    bool unreachable = false; // with Failed: the source could not be reached at all (no network)
    QString warning;          // with Installed: something the user should know (a feed of the past)
    // With Installed: the new feed, as it is now in the data folder; its snapshot is written.
    std::shared_ptr<directions::LoadedTimetable const> timetable;
    QString summary; // with Failed: the reason in a few words for the user (Hungarian)
};

// "installed", "unchanged", "failed: why".
QString resultText(UpdateResult const& result);

// Checks a candidate zip that lies in the data folder and renames it over the installed feed. It
// must open, hold a feed that the engine loads without a fatal error, and, with mustReachToday, run
// until today or later. Once in place, its snapshot is written to the cache folder, so that the
// next load of it reads no text. The caller owns the candidate and removes it when it was not
// installed. As the main source's, a feed that serves no stop in Budapest is refused: it would take
// the place of the city's timetable (another city's goes in as a source of its own). Runs on the calling thread: it
// loads the whole feed. `named` is how messages name the candidate ("the download from URL", the file given): never the
// installed feed, which is not at fault.
UpdateResult installCandidate(QString const& candidate, directions::ProgramFolders const& folders, QDate today,
    bool mustReachToday, QString const& named);

// Installs a zip file or a folder of GTFS text files from elsewhere on this machine, with the same
// checks. A feed of the past is refused unless forced, and then installed with a warning.
UpdateResult installLocal(
    QString const& source, directions::ProgramFolders const& folders, QDate today, bool force = false);

// The main source's installed feed and check record go (it is back to the built-in network); any
// other source's folder goes whole.
bool removeInstalled(directions::ProgramFolders const& folders, QString* error);

} // namespace trelvanto::keeper
