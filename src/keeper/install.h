#pragma once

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
    // With Installed: the new feed, loaded from its place in the data folder.
    std::shared_ptr<directions::LoadedTimetable const> timetable;
};

// "installed", "unchanged", "failed: why".
QString resultText(UpdateResult const& result);

// Checks a candidate zip that lies in the data folder and renames it over the installed feed. It
// must open, hold a feed that the engine loads without a fatal error, and, with mustReachToday, run
// until today or later. The caller owns the candidate and removes it when it was not installed.
// Runs on the calling thread: it loads the whole feed.
UpdateResult installCandidate(QString const& candidate, QString const& folder, QDate today, bool mustReachToday);

// Installs a zip file or a folder of GTFS text files from elsewhere on this machine, with the same
// checks, except that a feed of the past is installed with a warning: it was asked for by name.
UpdateResult installLocal(QString const& source, QString const& folder, QDate today);

// Back to the built-in network: the installed feed and the check record go.
bool removeInstalled(QString const& folder, QString* error);

} // namespace trelvanto::keeper
