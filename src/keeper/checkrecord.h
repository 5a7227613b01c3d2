#pragma once

#include "directions/programfolders.h"

#include <QDateTime>
#include <QString>

namespace trelvanto::keeper {

// BKK's official Budapest timetable: the source that the program keeps current.
inline constexpr char officialTimetableUrl[] = "https://go.bkk.hu/api/static/v1/public-gtfs/budapest_gtfs.zip";

// What the keeper remembers beside the installed feed: where it came from, the server's validators
// for the next conditional request, and when the source was last asked.
struct CheckRecord {
    QString url;           // the source of the installed feed; empty for one installed from a file
    QString etag;          // as the server sent it, quotes and all
    QString lastModified;  // the Last-Modified text as the server sent it
    QDateTime installed;   // when the feed in place was installed
    QDateTime lastCheck;   // when the source was last asked, whatever came of it
    QDateTime lastSuccess; // the last check that ended with a feed installed or found unchanged
    QString lastResult;    // "installed", "unchanged" or "failed: why"
    QDateTime nextCheck;   // no check before this: the server's Retry-After, or a back-off after failures
    int failures = 0;      // checks failed in a row since the last that ended well

    // A missing or unreadable record is an empty one: the next check simply asks unconditionally.
    static CheckRecord read(directions::ProgramFolders const& folders);
    // Written whole or not at all.
    bool write(directions::ProgramFolders const& folders, QString* error = nullptr) const;
};

} // namespace trelvanto::keeper
