/*
 * Reads the files that a feed can do without: shapes, transfers, frequencies and feed info. Each
 * reader opens its file, returns when there is no table to read, finds its columns, and hands
 * rows() a callback that puts a good row into feed_ or returns the reason it is skipped. Transfers
 * and frequencies are resolved through stopIds_ and tripIds_, and the expansion check counts
 * feed_.stopTimes, so stops, trips and stop times must have been read before. A row with a bad
 * value is skipped alone, but too large an expansion sets the error of the whole feed.
 */
#include "transit/gtfs/reader.h"

#include <cmath>

namespace trelvanto::transit::gtfs::detail {

// Points are kept in file order with their sequence numbers. Nothing here sorts them or groups
// them by shape, so code that uses them may not take either for granted.
void Reader::readShapes()
{
    auto f = open("shapes.txt", false, {"shape_id", "shape_pt_lat", "shape_pt_lon", "shape_pt_sequence"});
    if (!f)
        return;
    auto& t = f->table();
    auto const cId = t.column("shape_id"), cLat = t.column("shape_pt_lat"), cLon = t.column("shape_pt_lon"),
               cSeq = t.column("shape_pt_sequence"), cDist = t.column("shape_dist_traveled");
    std::string lastId;
    rows(*f, [&](CsvTable& r) -> char const* {
        ShapePoint p;
        auto const id = trim(r.get(cId));
        if (id.empty())
            return "missing shape_id";
        if (id != lastId)
            lastId.assign(id);
        p.shapeId = lastId;
        // The ranges are written as a negated <= so that NaN is refused too: from_chars accepts
        // the text "nan", and a test for NaN > 90.0 would be false and let it through.
        if (!parseNumber(r.get(cLat), p.position.lat) || !parseNumber(r.get(cLon), p.position.lon)
            || !(std::abs(p.position.lat) <= 90.0) || !(std::abs(p.position.lon) <= 180.0))
            return "bad shape_pt_lat/shape_pt_lon";
        if (!parseNumber(r.get(cSeq), p.sequence))
            return "bad shape_pt_sequence";
        // An empty distance leaves distTraveled as ShapePoint sets it; one that is there but
        // unreadable costs the row.
        if (auto const d = trim(r.get(cDist)); !d.empty() && !parseNumber(d, p.distTraveled))
            return "bad shape_dist_traveled";
        feed_.shapePoints.push_back(std::move(p));
        return nullptr;
    });
}

void Reader::readTransfers()
{
    auto f = open("transfers.txt", false, {"from_stop_id", "to_stop_id"});
    if (!f)
        return;
    auto& t = f->table();
    auto const cFrom = t.column("from_stop_id"), cTo = t.column("to_stop_id"), cType = t.column("transfer_type"),
               cMin = t.column("min_transfer_time");
    rows(*f, [&](CsvTable& r) -> char const* {
        auto const from = trim(r.get(cFrom)), to = trim(r.get(cTo));
        if (from.empty() || to.empty())
            return nullptr; // trip-to-trip or route-to-route rules: not footpaths
        // Both ends must be stops already in stopIds_, since a Transfer holds their indices and
        // not their ids.
        auto const a = stopIds_.find(from), b = stopIds_.find(to);
        if (a == stopIds_.end() || b == stopIds_.end())
            return "unknown stop_id";
        Transfer x;
        x.from = a->second;
        x.to = b->second;
        // An empty type keeps the default of Transfer. The number is parsed straight into x, which
        // is harmless on failure because x is then dropped.
        if (auto const ty = trim(r.get(cType)); !ty.empty() && (!parseNumber(ty, x.type) || x.type < 0 || x.type > 5))
            return "bad transfer_type";
        if (auto const m = trim(r.get(cMin)); !m.empty()) {
            Seconds s = 0;
            if (!parseNumber(m, s) || s < 0)
                return "bad min_transfer_time";
            // No change of vehicles takes a day; such a time is a typo, and summed with a time of
            // day it would run past the end of Seconds.
            if (s > maxTransferTime)
                return "min_transfer_time over a day";
            x.minTime = s;
        }
        feed_.transfers.push_back(x);
        return nullptr;
    });
}

void Reader::readFrequencies()
{
    auto f = open("frequencies.txt", false, {"trip_id", "start_time", "end_time", "headway_secs"});
    if (!f)
        return;
    auto& t = f->table();
    auto const cTrip = t.column("trip_id"), cStart = t.column("start_time"), cEnd = t.column("end_time"),
               cHead = t.column("headway_secs"), cExact = t.column("exact_times");
    rows(*f, [&](CsvTable& r) -> char const* {
        auto const trip = tripIds_.find(trim(r.get(cTrip)));
        if (!trip)
            return "unknown trip_id";
        Frequency x;
        x.trip = *trip;
        auto const s = parseGtfsTime(r.get(cStart)), e = parseGtfsTime(r.get(cEnd));
        if (!s || !e)
            return "bad start_time or end_time";
        // Equal times pass and stand for a single copy of the trip. An end before the start would
        // make the difference negative, and its cast to unsigned in checkFrequencyExpansion
        // enormous.
        if (*e < *s)
            return "end_time before start_time";
        x.start = *s;
        x.end = *e;
        // The headway must be above zero because checkFrequencyExpansion divides by it.
        if (!parseNumber(r.get(cHead), x.headway) || x.headway <= 0)
            return "bad headway_secs";
        // Only "1" means exact times; an empty or any other value is read as not exact, without a
        // report.
        x.exactTimes = trim(r.get(cExact)) == "1";
        feed_.frequencies.push_back(x);
        return nullptr;
    });
    checkFrequencyExpansion();
}

// Each frequencies.txt row makes copies of its trip's stop times: a few rows of a small file may
// stand for more stop times than any city has. Counted before any copy is made.
void Reader::checkFrequencyExpansion()
{
    if (feed_.frequencies.empty())
        return;
    // Stop times are counted per trip in one pass, so that each frequency row below needs a lookup
    // and not a scan of them all.
    std::vector<std::uint32_t> timesOfTrip(feed_.trips.size(), 0);
    for (auto const& st : feed_.stopTimes)
        ++timesOfTrip[st.trip];
    std::uint64_t total = 0;
    // A row an hour long with a headway of 600 counts 3600 / 600 + 1 = 7 copies, unless
    // maxFrequencyCopies is lower; for a trip of 20 stop times that adds 140 to the total. The + 1
    // is the departure at the start itself.
    for (auto const& f : feed_.frequencies) {
        // As the timetable makes them: at most maxFrequencyCopies of a row.
        auto const copies = std::min<std::uint64_t>(
            static_cast<std::uint64_t>(f.end - f.start) / static_cast<std::uint64_t>(f.headway) + 1,
            maxFrequencyCopies);
        total += copies * timesOfTrip[f.trip];
    }
    if (total > maxFrequencyStopTimes)
        fail("frequencies.txt", 0,
            "the trips it repeats come to " + std::to_string(total) + " stop times, more than the "
                + std::to_string(maxFrequencyStopTimes) + " a feed may have");
}

void Reader::readFeedInfo()
{
    // No column is required here.
    auto f = open("feed_info.txt", false, {});
    if (!f)
        return;
    auto& t = f->table();
    auto const cPub = t.column("feed_publisher_name"), cUrl = t.column("feed_publisher_url"),
               cLang = t.column("feed_lang"), cStart = t.column("feed_start_date"), cEnd = t.column("feed_end_date"),
               cVer = t.column("feed_version");
    rows(*f, [&](CsvTable& r) -> char const* {
        if (feed_.info)
            return "more than one row";
        // The values go in by position, with the version before the two dates, so two strings
        // swapped by mistake would still compile.
        FeedInfo i{std::string(trim(r.get(cPub))), std::string(trim(r.get(cUrl))), std::string(trim(r.get(cLang))),
            std::string(trim(r.get(cVer))), ServiceDate::parse(trim(r.get(cStart))),
            ServiceDate::parse(trim(r.get(cEnd)))};
        feed_.info = std::move(i);
        return nullptr;
    });
}

} // namespace trelvanto::transit::gtfs::detail
