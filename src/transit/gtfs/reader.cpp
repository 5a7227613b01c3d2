/*
 * Reads the tables of a GTFS feed into a Feed, turning the text ids of routes, trips and stops
 * into indices as it goes. Each read method opens its file, looks up its columns once and hands
 * rows() a callback that stores a row or returns the reason for rejecting it. Later tables look up
 * ids gathered by earlier ones, so the order in run() matters: routes come before trips, and stops
 * and trips before stop times. TripIndex finds trips by id through a hash table of indices,
 * without a second copy of each id.
 */
#include "transit/gtfs/reader.h"

#include <cmath>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace trelvanto::transit::gtfs {

namespace detail {

// Makes room for count trips with at most half the slots in use. The size stays a power of two
// because probing wraps with a mask: 100 trips need 200 slots and get 256. The table never
// shrinks.
void TripIndex::reserve(std::size_t count)
{
    std::size_t slots = 16;
    while (slots < 2 * count)
        slots *= 2;
    if (slots > slots_.size())
        rehash(slots);
}

void TripIndex::rehash(std::size_t slots)
{
    // A slot holds the trip index plus one, so 0 can mean empty.
    slots_.assign(slots, 0);
    // Runs to count_ and not to the end of trips_, since addLast() may call this while the newest
    // trip is not yet indexed. The ids placed are already distinct, so only a free slot is sought.
    for (std::uint32_t t = 0; t < count_; ++t) {
        auto i = slotOf(trips_[t].id);
        while (slots_[i] != 0)
            i = (i + 1) & (slots - 1);
        slots_[i] = t + 1;
    }
}

// Indexes the trip just appended to trips_, which must be the only one not yet indexed. On a
// duplicate id it returns false and leaves the index as it was; the caller must then remove that
// trip.
bool TripIndex::addLast()
{
    // Keeps at least half the slots empty, so every probe meets an empty one and ends. Asking for
    // double the trips makes growth rare: the ninth trip in 16 slots asks for 18 and gets 64
    // slots.
    if (2 * (count_ + 1) > slots_.size())
        reserve(2 * (count_ + 1));
    auto const& id = trips_.back().id;
    auto i = slotOf(id);
    for (; slots_[i] != 0; i = (i + 1) & (slots_.size() - 1))
        if (trips_[slots_[i] - 1].id == id)
            return false;
    // The raised count is the new trip's index plus one, just what a slot holds.
    slots_[i] = static_cast<std::uint32_t>(++count_);
    return true;
}

std::optional<std::uint32_t> TripIndex::find(std::string_view id) const
{
    // Before the first reserve or add there is no slot to probe, and the mask would wrap round.
    if (slots_.empty())
        return std::nullopt;
    // Walks on from the id's own slot; an empty slot proves the id absent, as entries are never
    // removed one by one.
    for (auto i = slotOf(id); slots_[i] != 0; i = (i + 1) & (slots_.size() - 1))
        if (trips_[slots_[i] - 1].id == id)
            return slots_[i] - 1;
    return std::nullopt;
}

// Returns a table whose header is read and whose listed columns exist, or null. For an optional
// file null can mean either absent or a fatal error, so the caller has to look at result_.error.
std::unique_ptr<TableFile> Reader::open(
    std::string const& name, bool required, std::initializer_list<std::string_view> columns)
{
    auto file = source_.open(name);
    if (!file.error.empty()) {
        fail(name, 0, file.error);
        return nullptr;
    }
    // No stream and no error text means the file is not in the feed.
    if (!file.stream) {
        if (required)
            fail(name, 0, "required file is missing");
        return nullptr;
    }
    auto t = std::make_unique<TableFile>(name, std::move(file.stream));
    if (!t->table().readHeader()) {
        // A failed read is fatal even for an optional file, while an optional file with an empty
        // or malformed header only leaves a note.
        if (t->table().streamFailed())
            fail(name, 0, t->table().error());
        else if (required)
            fail(name, 1, t->table().error().empty() ? "file is empty (no header row)" : t->table().error());
        else
            result_.report.notes.push_back(name + ": empty file ignored");
        return nullptr;
    }
    // Applies to optional files as well: once present, they must have these columns.
    for (auto c : columns) {
        if (t->table().column(c) == CsvTable::missing) {
            fail(name, 1, "required column \"" + std::string(c) + "\" is missing");
            return nullptr;
        }
    }
    return t;
}

bool Reader::readAgency()
{
    auto f = open("agency.txt", true, {"agency_name", "agency_timezone"});
    if (!f)
        return false;
    auto& t = f->table();
    auto const cId = t.column("agency_id"), cName = t.column("agency_name"), cUrl = t.column("agency_url"),
               cTz = t.column("agency_timezone"), cLang = t.column("agency_lang");
    // The callback returns null when it is done with a row, or the reason why the row is rejected.
    rows(*f, [&](CsvTable& r) -> char const* {
        Agency a{std::string(trim(r.get(cId))), std::string(r.get(cName)), std::string(trim(r.get(cUrl))),
            std::string(trim(r.get(cTz))), std::string(trim(r.get(cLang)))};
        if (a.name.empty())
            return "missing agency_name";
        feed_.agencies.push_back(std::move(a));
        return nullptr;
    });
    return true;
}

bool Reader::readStops()
{
    auto f = open("stops.txt", true, {"stop_id"});
    if (!f)
        return false;
    auto& t = f->table();
    auto const cId = t.column("stop_id"), cName = t.column("stop_name"), cCode = t.column("stop_code"),
               cLat = t.column("stop_lat"), cLon = t.column("stop_lon"), cType = t.column("location_type"),
               cParent = t.column("parent_station");
    rows(*f, [&](CsvTable& r) -> char const* {
        Stop s;
        s.id = std::string(trim(r.get(cId)));
        if (s.id.empty())
            return "missing stop_id";
        int type = 0;
        // The range is checked before the cast, so s.type can hold only a named LocationType. An
        // empty value means 0, a plain stop.
        if (auto const ty = trim(r.get(cType)); !ty.empty() && (!parseNumber(ty, type) || type < 0 || type > 4))
            return "bad location_type";
        s.type = static_cast<LocationType>(type);
        auto const lat = r.get(cLat), lon = r.get(cLon);
        // Null without storing the stop: the row is left out but not reported as bad. With just
        // one coordinate given it goes on to the checks below.
        if (trim(lat).empty() && trim(lon).empty() && type >= 3)
            return nullptr; // generic nodes and boarding areas need no position, and journeys never use them
        if (!parseNumber(lat, s.position.lat) || !parseNumber(lon, s.position.lon))
            return "bad or missing stop_lat/stop_lon";
        // Written as a negated <= so that NaN, which fails every comparison, is rejected too.
        if (!(std::abs(s.position.lat) <= 90.0) || !(std::abs(s.position.lon) <= 180.0))
            return "stop_lat/stop_lon out of range";
        s.name = std::string(trim(r.get(cName)));
        s.code = std::string(trim(r.get(cCode)));
        s.parentId = std::string(trim(r.get(cParent)));
        // Keeps every index below 2^28, the range of the 28-bit StopTime::stop.
        if (feed_.stops.size() >= maxStops)
            return "more stops than a feed may have";
        // The id is entered only after all other checks. An earlier entry for a rejected row would
        // point at whichever stop took that index next.
        if (!stopIds_.emplace(s.id, static_cast<std::uint32_t>(feed_.stops.size())).second)
            return "duplicate stop_id";
        feed_.stops.push_back(std::move(s));
        return nullptr;
    });
    return true;
}

bool Reader::readRoutes()
{
    auto f = open("routes.txt", true, {"route_id", "route_type"});
    if (!f)
        return false;
    auto& t = f->table();
    auto const cId = t.column("route_id"), cAgency = t.column("agency_id"), cShort = t.column("route_short_name"),
               cLong = t.column("route_long_name"), cType = t.column("route_type"), cColor = t.column("route_color"),
               cText = t.column("route_text_color");
    rows(*f, [&](CsvTable& r) -> char const* {
        Route x;
        x.id = std::string(trim(r.get(cId)));
        if (x.id.empty())
            return "missing route_id";
        if (!parseNumber(r.get(cType), x.type) || x.type < 0)
            return "bad route_type";
        x.agencyId = std::string(trim(r.get(cAgency)));
        x.shortName = std::string(trim(r.get(cShort)));
        x.longName = std::string(trim(r.get(cLong)));
        // A colour never causes the row to be rejected here.
        x.color = parseColor(r.get(cColor));
        x.textColor = parseColor(r.get(cText));
        // As with stops, the id comes last and takes the index that the push below fills.
        if (!routeIds_.emplace(x.id, static_cast<std::uint32_t>(feed_.routes.size())).second)
            return "duplicate route_id";
        feed_.routes.push_back(std::move(x));
        return nullptr;
    });
    return true;
}

bool Reader::readTrips()
{
    auto f = open("trips.txt", true, {"route_id", "service_id", "trip_id"});
    if (!f)
        return false;
    auto& t = f->table();
    // Room for every trip at once: a country's million trips would rehash the map twenty times.
    auto const lines = t.expectedRecords();
    tripIds_.reserve(lines);
    feed_.trips.reserve(lines);
    auto const cRoute = t.column("route_id"), cService = t.column("service_id"), cTrip = t.column("trip_id"),
               cHead = t.column("trip_headsign"), cDir = t.column("direction_id"), cShape = t.column("shape_id");
    // Starts with the empty text at 0, matching the first entry of Feed::headsigns, so a trip
    // without a headsign gets index 0.
    IdMap headsigns{{std::string(), 0}};
    rows(*f, [&](CsvTable& r) -> char const* {
        Trip x;
        x.id = std::string(trim(r.get(cTrip)));
        if (x.id.empty())
            return "missing trip_id";
        auto const route = routeIds_.find(trim(r.get(cRoute)));
        if (route == routeIds_.end())
            return "unknown route_id";
        x.route = route->second;
        x.serviceId = std::string(trim(r.get(cService)));
        if (x.serviceId.empty())
            return "missing service_id";
        auto const headsign = trim(r.get(cHead));
        if (auto const h = headsigns.find(headsign); h != headsigns.end()) {
            x.headsign = h->second;
        } else {
            // The list and the map grow together. If the row is rejected further down, its
            // headsign stays in both, and the indices remain right.
            x.headsign = static_cast<std::uint32_t>(feed_.headsigns.size());
            feed_.headsigns.emplace_back(headsign);
            headsigns.emplace(headsign, x.headsign);
        }
        x.shapeId = std::string(trim(r.get(cShape)));
        if (auto const d = trim(r.get(cDir)); !d.empty() && !parseNumber(d, x.direction))
            return "bad direction_id";
        // The trip has to be stored first, as addLast() reads the id from the last trip; a
        // duplicate is taken off again.
        feed_.trips.push_back(std::move(x));
        if (!tripIds_.addLast()) {
            feed_.trips.pop_back();
            return "duplicate trip_id";
        }
        return nullptr;
    });
    return true;
}

bool Reader::readStopTimes()
{
    auto f = open("stop_times.txt", true, {"trip_id", "stop_id", "stop_sequence", "arrival_time", "departure_time"});
    if (!f)
        return false;
    auto& t = f->table();
    auto const cTrip = t.column("trip_id"), cStop = t.column("stop_id"), cSeq = t.column("stop_sequence"),
               cArr = t.column("arrival_time"), cDep = t.column("departure_time"), cPick = t.column("pickup_type"),
               cDrop = t.column("drop_off_type");
    // Rows of one trip usually follow each other, so the trip is looked up only when the id
    // changes. Scattered rows still resolve correctly, at the cost of more lookups.
    std::string lastTrip;
    std::uint32_t lastTripIdx = 0;
    bool lastKnown = false;
    std::size_t counter = 0;
    // The stops of the trip before, row by row: the next trip is mostly another run of the same
    // line, with the same stops in the same rows, found without a lookup in the map of ids.
    std::vector<std::pair<std::string, std::uint32_t>> stopsBefore, stopsNow;
    auto const stopOf = [&](std::string_view id) -> std::optional<std::uint32_t> {
        auto const row = stopsNow.size();
        // The id is compared before the remembered index is used, so a trip with other stops costs
        // a map lookup but never gets a wrong stop.
        if (row < stopsBefore.size() && stopsBefore[row].first == id) {
            // Moving reuses the string's storage. The emptied entry is not read again for this
            // trip, since each hit moves on to the next row.
            stopsNow.push_back(std::move(stopsBefore[row]));
            return stopsNow.back().second;
        }
        auto const it = stopIds_.find(id);
        if (it == stopIds_.end())
            return std::nullopt;
        stopsNow.emplace_back(it->first, it->second);
        return it->second;
    };
    // Room for every row at once: growing the largest table of a feed step by step would copy it
    // again and again, and hold two copies at its peak.
    feed_.stopTimes.reserve(feed_.stopTimes.size() + t.expectedRecords());
    rows(*f, [&](CsvTable& r) -> char const* {
        // Reports every 65536 rows, mapped to the 0.15 to 0.85 that run() sets aside for this
        // file: halfway through gives 0.15 + 0.7 * 0.5 = 0.5.
        if (++counter % 65536 == 0)
            tell(0.15 + 0.7 * r.progress());
        StopTime st;
        auto const tripId = trim(r.get(cTrip));
        // The test for an empty lastTrip forces a lookup when the id itself is empty and so equals
        // the initial value.
        if (tripId != lastTrip || lastTrip.empty()) {
            lastTrip.assign(tripId);
            // The finished trip's stops become the pattern to compare with, and the older list is
            // cleared for refilling with its capacity kept.
            std::swap(stopsBefore, stopsNow);
            stopsNow.clear();
            auto const trip = tripIds_.find(tripId);
            lastKnown = trip.has_value();
            if (lastKnown)
                lastTripIdx = *trip;
        }
        // The failed lookup is remembered as well, so every following row of an unknown trip is
        // rejected without another search.
        if (!lastKnown)
            return "unknown trip_id";
        st.trip = lastTripIdx;
        auto const stop = stopOf(trim(r.get(cStop)));
        if (!stop)
            return "unknown stop_id";
        st.stop = *stop;
        if (!parseNumber(r.get(cSeq), st.sequence))
            return "bad stop_sequence";
        auto const arr = trim(r.get(cArr)), dep = trim(r.get(cDep));
        // Times may be left out between timepoints; the timetable interpolates them (-1 here).
        if (arr.empty() && dep.empty()) {
            st.arrival = st.departure = -1;
        } else {
            // When just one of the two times is given, it serves as both, a stop without dwell.
            auto const a = parseGtfsTime(arr.empty() ? dep : arr);
            auto const d = parseGtfsTime(dep.empty() ? arr : dep);
            if (!a || !d)
                return "bad arrival_time or departure_time";
            if (*d < *a)
                return "departure_time before arrival_time";
            st.arrival = *a;
            st.departure = *d;
        }
        // Empty or absent columns leave 0, which is PickupDropOff::Regular.
        int pick = 0, drop = 0;
        if (auto const p = trim(r.get(cPick)); !p.empty() && (!parseNumber(p, pick) || pick < 0 || pick > 3))
            return "bad pickup_type";
        if (auto const d = trim(r.get(cDrop)); !d.empty() && (!parseNumber(d, drop) || drop < 0 || drop > 3))
            return "bad drop_off_type";
        // The checks above limit both values to 0..3, so the two-bit fields hold them unchanged.
        st.pickupType = static_cast<std::uint32_t>(pick) & 3u;
        st.dropOffType = static_cast<std::uint32_t>(drop) & 3u;
        feed_.stopTimes.push_back(st);
        return nullptr;
    });
    return true;
}

// Either of the two files is enough, so both are opened as optional and only the absence of both
// is an error. A file with a good header counts as present even if no row is usable.
bool Reader::readCalendars()
{
    bool any = false;
    if (auto f = open("calendar.txt", false,
            {"service_id", "monday", "tuesday", "wednesday", "thursday", "friday", "saturday", "sunday", "start_date",
                "end_date"})) {
        any = true;
        auto& t = f->table();
        std::size_t const cDays[] = {t.column("monday"), t.column("tuesday"), t.column("wednesday"),
            t.column("thursday"), t.column("friday"), t.column("saturday"), t.column("sunday")};
        auto const cId = t.column("service_id"), cStart = t.column("start_date"), cEnd = t.column("end_date");
        rows(*f, [&](CsvTable& r) -> char const* {
            Calendar c;
            c.serviceId = std::string(trim(r.get(cId)));
            if (c.serviceId.empty())
                return "missing service_id";
            for (int d = 0; d < 7; ++d) {
                auto const v = trim(r.get(cDays[d]));
                // Sets bit d, with Monday as bit 0: a service running Monday to Friday gives 1 + 2
                // + 4 + 8 + 16 = 31.
                if (v == "1")
                    c.weekdays |= static_cast<std::uint8_t>(1u << d);
                else if (v != "0")
                    return "bad weekday value (not 0 or 1)";
            }
            auto const s = ServiceDate::parse(trim(r.get(cStart))), e = ServiceDate::parse(trim(r.get(cEnd)));
            if (!s || !e)
                return "bad start_date or end_date";
            // Equal dates pass, giving a service period of one day.
            if (*e < *s)
                return "end_date before start_date";
            c.start = *s;
            c.end = *e;
            feed_.calendars.push_back(std::move(c));
            return nullptr;
        });
    }
    // The null from open() does not tell an absent file from a fatal error, so the error is
    // checked before going on.
    if (result_.error)
        return false;
    if (auto f = open("calendar_dates.txt", false, {"service_id", "date", "exception_type"})) {
        any = true;
        auto& t = f->table();
        auto const cId = t.column("service_id"), cDate = t.column("date"), cType = t.column("exception_type");
        rows(*f, [&](CsvTable& r) -> char const* {
            CalendarDate c;
            c.serviceId = std::string(trim(r.get(cId)));
            if (c.serviceId.empty())
                return "missing service_id";
            auto const d = ServiceDate::parse(trim(r.get(cDate)));
            if (!d)
                return "bad date";
            c.date = *d;
            auto const ty = trim(r.get(cType));
            if (ty != "1" && ty != "2")
                return "bad exception_type (not 1 or 2)";
            // Only "1" and "2" get this far, so anything but "1" is a removal.
            c.added = ty == "1";
            feed_.calendarDates.push_back(std::move(c));
            return nullptr;
        });
    }
    if (result_.error)
        return false;
    if (!any) {
        fail("calendar.txt", 0, "neither calendar.txt nor calendar_dates.txt is in the feed");
        return false;
    }
    return true;
}

// Returns true only if no fatal error was recorded; rejected rows alone do not make it fail.
bool Reader::run()
{
    if (auto const e = source_.openError(); !e.empty()) {
        fail(source_.describe(), 0, e);
        return false;
    }
    tell(0.0);
    // The || chain runs these from left to right and stops at the first failure. Trips need the
    // route ids, so readRoutes() must stay ahead of readTrips().
    if (!readAgency() || !readStops() || !readRoutes() || !readTrips() || !readCalendars())
        return false;
    tell(0.15);
    // Needs the stop ids and the trip index filled above; run earlier, it would reject its rows as
    // unknown.
    if (!readStopTimes())
        return false;
    tell(0.85);
    // The results of these four calls are not looked at; a fatal error among them shows in
    // result_.error at the end.
    readShapes();
    readTransfers();
    readFrequencies();
    readFeedInfo();
    tell(1.0);
    return !result_.error;
}

} // namespace detail

// The feed is set only after a complete run, so a partly read one is never returned. The report
// comes back either way.
FeedResult readFeed(FeedSource const& source, ReadProgress const& progress)
{
    FeedResult result;
    detail::Reader reader(source, result, progress);
    if (reader.run())
        result.feed = reader.take();
    return result;
}

} // namespace trelvanto::transit::gtfs
