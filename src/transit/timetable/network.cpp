// Several feeds as one: their rows side by side, none of their ids mixing with another feed's.
#include "transit/timetable/network.h"

#include <algorithm>
#include <charconv>
#include <iterator>
#include <unordered_set>

namespace trelvanto::transit {

namespace {

// Empties the source as well as moving its rows: once a table is joined, its feed need not hold
// the storage until the last feed is done.
template <class T>
void append(std::vector<T>& to, std::vector<T>& from)
{
    to.insert(to.end(), std::make_move_iterator(from.begin()), std::make_move_iterator(from.end()));
    from.clear();
    from.shrink_to_fit();
}

} // namespace

// Feed 2's service "A" becomes "2", the separator, then "A", so it cannot match feed 0's "A".
std::string ownId(std::size_t feed, std::string_view id)
{
    return std::to_string(feed) + '\x1f' + std::string(id);
}

// The digits must run right up to the first separator, or the id counts as feed 0's: "12",
// separator, "X" gives 12, while "a1", separator, "X" gives 0.
std::size_t feedOfOwnId(std::string_view id)
{
    auto const end = id.find('\x1f');
    std::size_t feed = 0;
    if (end == std::string_view::npos || std::from_chars(id.data(), id.data() + end, feed).ptr != id.data() + end)
        return 0;
    return feed;
}

gtfs::Feed joinFeeds(std::vector<NamedFeed>&& feeds, std::vector<FeedPart>& parts, TimetableOptions const& options,
    gtfs::LoadReport& report)
{
    gtfs::Feed out;
    parts.clear();
    std::size_t stopTimes = 0;
    for (auto const& f : feeds)
        stopTimes += f.feed.stopTimes.size();
    out.stopTimes.reserve(stopTimes); // more only for a feed whose zone's offset changes on other days
    for (std::size_t k = 0; k < feeds.size(); ++k) {
        auto& f = feeds[k].feed;
        auto const own = [k](std::string& id) { id = ownId(k, id); };
        // Taken before this feed's rows are appended, so each size is the joined index of its
        // first row: after 100 stops, its stop 3 becomes 103.
        auto const stops = static_cast<std::uint32_t>(out.stops.size());
        auto const routes = static_cast<std::uint32_t>(out.routes.size());
        auto const trips = static_cast<std::uint32_t>(out.trips.size());
        parts.push_back({feeds[k].name, feeds[k].area, f.agencies.empty() ? std::string() : f.agencies.front().timezone,
            stops, routes});
        // Has to come before the loops below: readInZone may add trips, stop times and calendar
        // exceptions to f, and these need the same shifts and prefixes as the feed's other rows.
        if (k > 0 && parts[k].timezone != parts[0].timezone) {
            if (options.utcOffset && !parts[k].timezone.empty() && !parts[0].timezone.empty())
                readInZone(f, parts[k].timezone, parts[0].timezone, options.utcOffset, feeds[k].name, report);
            else
                report.notes.push_back(feeds[k].name + ": agency.txt: time zone " + parts[k].timezone + ", not "
                    + parts[0].timezone + " as the first feed's; its times are read as the first feed's zone");
        }

        // A route names an agency of its own feed, else the feed's only or first one.
        std::unordered_set<std::string> agencyIds;
        // Collected while the agencies still have their plain ids, since the routes are checked by
        // theirs; the agencies get their prefix only after the routes.
        for (auto const& a : f.agencies)
            agencyIds.insert(a.id);
        for (auto& r : f.routes) {
            if (!agencyIds.contains(r.agencyId))
                r.agencyId = f.agencies.empty() ? std::string() : f.agencies.front().id;
            own(r.agencyId);
        }
        for (auto& a : f.agencies)
            own(a.id);
        auto const headsigns = static_cast<std::uint32_t>(out.headsigns.size());
        for (auto& t : f.trips) {
            t.route += routes;
            // With 5 headsigns joined so far, this feed's headsign 1 becomes 5, just where the
            // insert below, which skips entry 0, puts it.
            if (t.headsign != 0)
                t.headsign += headsigns - 1; // each feed's table starts with the empty text, kept once
            own(t.serviceId);
            // An empty shape id stays empty; a prefix would turn it into an id that looks like a
            // real one.
            if (!t.shapeId.empty())
                own(t.shapeId);
        }
        for (auto& c : f.calendars)
            own(c.serviceId);
        for (auto& c : f.calendarDates)
            own(c.serviceId);
        for (auto& p : f.shapePoints)
            own(p.shapeId);
        for (auto& s : f.stopTimes) {
            s.trip += trips;
            s.stop += stops;
            out.stopTimes.push_back(s);
        }
        // The stop times were copied one by one above, so their source goes before the next feed's
        // are copied.
        freeStorage(f.stopTimes);
        for (auto& t : f.transfers) {
            t.from += stops;
            t.to += stops;
        }
        for (auto& q : f.frequencies)
            q.trip += trips;
        append(out.agencies, f.agencies);
        append(out.stops, f.stops);
        append(out.routes, f.routes);
        append(out.trips, f.trips);
        out.headsigns.insert(out.headsigns.end(), std::make_move_iterator(f.headsigns.begin() + 1),
            std::make_move_iterator(f.headsigns.end()));
        append(out.calendars, f.calendars);
        append(out.calendarDates, f.calendarDates);
        append(out.shapePoints, f.shapePoints);
        append(out.transfers, f.transfers);
        append(out.frequencies, f.frequencies);
        if (k == 0)
            out.info = f.info;
    }
    return out;
}

} // namespace trelvanto::transit
