#pragma once

// The C++20 standard library is beyond this moc: it reads our declarations only.
#ifndef Q_MOC_RUN
#include "transit/common/types.h"
#include "transit/gtfs/feed.h"
#include "transit/places/places.h"
#include "transit/timetable/timetable.h"
#endif

#include "directions/validity.h"

#include <QString>
#include <QStringList>
#include <QTimeZone>

#include <memory>
#include <optional>
#include <vector>

namespace trelvanto::directions {

// A timetable ready for questions: the compiled feed, its place finder and what it is.
struct LoadedTimetable {
    std::unique_ptr<transit::Timetable> timetable;
    std::unique_ptr<transit::PlaceFinder> places;
    bool builtin = false; // the built-in network, with estimated times
    QString source;       // the feed's path (a network's: each one's), or the built-in network's description
    QString feedName;     // the publisher in feed_info.txt, else the first agency, else the file name
    QString feedVersion;
    std::optional<transit::ServiceDate> validFrom, validTo;
    QTimeZone timeZone;               // the feed's; the system's when the feed names none that is known
    transit::gtfs::LoadReport report; // rows skipped while loading
    QStringList warnings;             // a user's feed that could not be loaded, so the next one answers
    QStringList feedSources;          // of a network of several feeds: each one's path, in the timetable's order
    int builtinFeed = -1;             // of a network: the feed that the built-in network is (estimated times); -1: none
    // Of a network of several feeds: each one's days of service, by its number (none: no day at all).
    std::vector<std::optional<ServicePeriod>> feedPeriods;
};

// Where a timetable comes from.
struct TimetableChoice {
    QString path;      // a GTFS .zip or folder; empty for the built-in network
    QString name = {}; // what the loaded timetable names as its source; empty: the path
    QString area = {}; // the settlement the feed's stop names leave out; empty when they carry it
    QString feed = {}; // the name it goes by beside other feeds; empty: its file's base name
    [[nodiscard]] bool builtin() const { return path.isEmpty(); }
};

} // namespace trelvanto::directions
