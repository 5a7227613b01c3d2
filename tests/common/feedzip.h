/*
 * Builds the feed in three steps: a default table of GTFS texts, the caller's changes to it, then
 * an archive written with libzip to a temporary folder and read back into memory. Replacements
 * come before added rows, so rows can be appended to a replaced or newly added file. A failure to
 * open, write or read the archive gives an empty array, which callers can test for.
 */
#pragma once

// A small GTFS feed as the bytes of a zip file, for timetable sources of the tests' own.

#include <QByteArray>
#include <QDate>
#include <QFile>
#include <QList>
#include <QTemporaryDir>

#include <zip.h>

#include <algorithm>
#include <utility>

// One bus from A to B every day from `from` to `to`; `tag` tells feeds apart. `extra` adds files
// or replaces them by name, and `tail` adds rows to one ({"calendar.txt", "T,1,...\n"}).
inline QByteArray feedZip(QDate from, QDate to, QByteArray const& tag = "1",
    QList<std::pair<QByteArray, QByteArray>> const& extra = {},
    QList<std::pair<QByteArray, QByteArray>> const& tail = {})
{
    QByteArray const files[][2] = {
        {"agency.txt",
            "agency_id,agency_name,agency_url,agency_timezone\nT,BKK teszt,https://example.org,"
            "Europe/Budapest\n"},
        {"feed_info.txt",
            "feed_publisher_name,feed_publisher_url,feed_lang,feed_version\nBKK teszt,"
            "https://example.org,hu,v"
                + tag + "\n"},
        {"stops.txt", "stop_id,stop_name,stop_lat,stop_lon\na,Alfa,47.50,19.00\nb,Béta,47.51,19.00\n"},
        {"routes.txt", "route_id,agency_id,route_short_name,route_type\nL,T," + tag + ",3\n"},
        {"trips.txt", "route_id,service_id,trip_id\nL,S,t\n"},
        {"stop_times.txt",
            "trip_id,arrival_time,departure_time,stop_id,stop_sequence\n"
            "t,08:00:00,08:00:00,a,1\nt,08:10:00,08:10:00,b,2\n"},
        {"calendar.txt",
            "service_id,monday,tuesday,wednesday,thursday,friday,saturday,sunday,start_date,end_date\n"
            "S,1,1,1,1,1,1,1,"
                + from.toString(QStringLiteral("yyyyMMdd")).toLatin1() + ","
                + to.toString(QStringLiteral("yyyyMMdd")).toLatin1() + "\n"},
    };
    // Removed with its contents on return, so the bytes have to be read before then.
    QTemporaryDir dir;
    auto const path = QFile::encodeName(dir.filePath(QStringLiteral("feed.zip")));
    int err = 0;
    zip_t* z = zip_open(path.constData(), ZIP_CREATE | ZIP_TRUNCATE, &err);
    if (!z)
        return {};
    QList<std::pair<QByteArray, QByteArray>> all;
    for (auto const& [name, text] : files)
        all.append({name, text});
    for (auto const& [name, text] : extra) {
        // Names already taken are replaced in place, so of two entries in `extra` with one name
        // the later text wins.
        auto const it = std::find_if(all.begin(), all.end(), [&](auto const& f) { return f.first == name; });
        if (it != all.end())
            it->second = text;
        else
            all.append({name, text});
    }
    // Rows for a name that is not in the list are dropped silently; no file is created for them.
    for (auto const& [name, text] : tail)
        for (auto& f : all)
            if (f.first == name)
                f.second += text;
    for (auto const& [name, text] : all) {
        // The last argument 0 leaves the buffer with the caller: libzip reads it only at
        // zip_close, so `all` must stay alive and unchanged until then.
        auto* source = zip_source_buffer(z, text.constData(), static_cast<zip_uint64_t>(text.size()), 0);
        zip_file_add(z, name.constData(), source, ZIP_FL_OVERWRITE);
    }
    // The archive is written here, so reading the file any earlier would miss the entries.
    if (zip_close(z) != 0)
        return {};
    QFile f(QString::fromLocal8Bit(path));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}
