#pragma once

// The C++20 standard library is beyond this moc: it reads our declarations only.
#ifndef Q_MOC_RUN
#include "transit/common/types.h"
#include "transit/gtfs/feed.h"
#include "transit/places/places.h"
#include "transit/timetable/timetable.h"
#endif

#include <QLoggingCategory>
#include <QString>
#include <QStringList>
#include <QTimeZone>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace trelvanto::directions {

// A timetable ready for questions: the compiled feed, its place finder and what it is.
struct LoadedTimetable {
    std::unique_ptr<transit::Timetable> timetable;
    std::unique_ptr<transit::PlaceFinder> places;
    bool builtin = false; // the built-in network, with estimated times
    QString source;       // the feed's path, or the built-in network's description
    QString feedName;     // the publisher in feed_info.txt, else the first agency, else the file name
    QString feedVersion;
    std::optional<transit::ServiceDate> validFrom, validTo;
    QTimeZone timeZone;               // the feed's; the system's when the feed names none that is known
    transit::gtfs::LoadReport report; // rows skipped while loading
    QStringList warnings;             // a user's feed that could not be loaded, so the next one answers
};

// Where a timetable comes from.
struct TimetableChoice {
    QString path;      // a GTFS .zip or folder; empty for the built-in network
    QString name = {}; // what the loaded timetable names as its source; empty: the path
    [[nodiscard]] bool builtin() const { return path.isEmpty(); }
};

// The program's data folder (QStandardPaths::AppDataLocation of "Trelvanto"), where it keeps its
// timetable; the same when a tool with a name of its own asks.
QString programDataFolder();

// In the order they are tried: a feed that the user installed in the data folder ("gtfs.zip",
// then the folder "gtfs"), if it exists, then the built-in network, which always does.
std::vector<TimetableChoice> timetableChoices(QString const& dataFolder);

enum class LoadStage { Reading, Compiling, Indexing, Done };
using LoadProgress = std::function<void(LoadStage stage, int percent)>;

struct LoadOutcome {
    std::shared_ptr<LoadedTimetable const> timetable; // null when error is set
    QString error;
};

// What the snapshot cache says of its files (one not written, one turned away): for logs; a
// tool for users turns it off.
Q_DECLARE_LOGGING_CATEGORY(snapshotLog)

// Where compiled snapshots of the user's feeds are kept: the cache folder (CacheLocation) of
// "Trelvanto", the same when a tool with a name of its own asks.
QString snapshotFolder();

// Loads one timetable, on the calling thread: a user's feed through its snapshot in the folder
// `snapshots` when that is of this very feed, else from the text (writing a snapshot for the next
// start). An empty folder keeps no snapshots.
LoadOutcome loadTimetable(TimetableChoice const& choice, LoadProgress const& progress = {},
    transit::TimetableOptions const& options = {}, QString const& snapshots = snapshotFolder());

// Loads the first choice that loads; a user's feed that fails is reported in the warnings and the
// next choice is tried.
LoadOutcome loadFirstTimetable(QString const& dataFolder, LoadProgress const& progress = {});

} // namespace trelvanto::directions
