#pragma once

#include "directions/loadedtimetable.h"
#include "directions/programfolders.h"

#include <QLoggingCategory>
#include <QString>

#include <functional>
#include <memory>
#include <vector>

namespace trelvanto::directions {

// A feed file larger than this is no timetable of a city: it is neither downloaded nor read.
inline constexpr qint64 maxFeedBytes = qint64(1) << 30;

enum class LoadStage { Reading, Compiling, Indexing, Done };
using LoadProgress = std::function<void(LoadStage stage, int percent)>;

struct LoadOutcome {
    std::shared_ptr<LoadedTimetable> timetable; // null when error is set
    QString error;
};

// What the snapshot cache says of its files (one not written, one turned away): for logs; a
// tool for users turns it off.
Q_DECLARE_LOGGING_CATEGORY(snapshotLog)

// Loads one timetable, on the calling thread (a feed file larger than maxFeedBytes is refused
// unread): a user's feed through its snapshot in the folder
// `snapshots` when that is of this very feed, else from the text (writing a snapshot for the next
// start). An empty folder keeps no snapshots.
LoadOutcome loadChoice(TimetableChoice const& choice, LoadProgress const& progress = {},
    transit::TimetableOptions const& options = {}, QString const& snapshots = {});

// The name a feed goes by beside others, in messages and journeys' legs: its file's base name
// ("volanbusz" for volanbusz.zip).
QString sourceName(QString const& path);

// Loads several users' feeds as one network, through one snapshot of the set (see loadChoice); each
// feed is named by its file's base name. The built-in network answers alone.
LoadOutcome loadNetwork(std::vector<TimetableChoice> const& choices, transit::TimetableOptions const& options = {},
    QString const& snapshots = {});

// Loads what the program plans on: the first of the main source's timetable choices that loads,
// with the installed feed of every other source beside it as one network. A feed that fails is
// reported in the warnings and left out (the main source's next choice is tried), so that one
// broken source never stops the others.
LoadOutcome loadInstalled(
    ProgramFolders const& folders, LoadProgress const& progress = {}, transit::TimetableOptions const& options = {});

// Writes the snapshot of a timetable loaded from another path (a checked copy) that now lies at
// `feed`, so that the next load of it reads the snapshot instead of the text. False, with the
// reason, when it could not be written: the next load then compiles, nothing else is lost.
bool storeSnapshot(LoadedTimetable& timetable, QString const& feed, QString const& snapshots, QString* error = nullptr);

} // namespace trelvanto::directions
