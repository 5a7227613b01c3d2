// A feed of a network read in its own time zone: its times moved into the first feed's.
#include "transit/timetable/network.h"

#include <algorithm>
#include <map>
#include <unordered_map>

namespace trelvanto::transit {

namespace {

// A feed's dates run months; a mistyped year must not cost a walk over centuries.
constexpr std::int32_t maxZoneDays = 4 * 366;

void shiftTimes(gtfs::StopTime& s, Seconds by)
{
    if (s.arrival >= 0)
        s.arrival += by;
    if (s.departure >= 0)
        s.departure += by;
}

// Whether a service runs on a date by the feed's calendar rows and exceptions.
class ServiceDays {
public:
    explicit ServiceDays(gtfs::Feed const& feed)
    {
        for (auto const& c : feed.calendars)
            calendars_[c.serviceId].push_back(&c);
        for (auto const& c : feed.calendarDates)
            exceptions_[{c.serviceId, c.date.days}] = c.added;
    }
    [[nodiscard]] bool runs(std::string const& service, ServiceDate d) const
    {
        if (auto const e = exceptions_.find({service, d.days}); e != exceptions_.end())
            return e->second;
        auto const c = calendars_.find(service);
        return c != calendars_.end() && std::any_of(c->second.begin(), c->second.end(), [&](gtfs::Calendar const* r) {
            return r->start <= d && d <= r->end && (r->weekdays >> d.weekday() & 1);
        });
    }

private:
    std::unordered_map<std::string, std::vector<gtfs::Calendar const*>> calendars_;
    std::map<std::pair<std::string, std::int32_t>, bool> exceptions_;
};

} // namespace

// A time of a feed counts from noon less twelve hours of its service date in its own zone; in the
// network's zone the same moment is later by the difference of the two zones' offsets at that noon.
// That difference may change over the year (zones that change their clocks on other days): the
// trips then run as the most common difference has them, and on the days of each other one as
// copies of their own, whose service runs those days only.
void readInZone(gtfs::Feed& feed, std::string const& zone, std::string const& networkZone, UtcOffset const& utcOffset,
    std::string const& name, gtfs::LoadReport& report)
{
    std::optional<ServiceDate> lo, hi;
    auto const widen = [&](ServiceDate a, ServiceDate b) {
        lo = lo ? std::min(*lo, a) : a;
        hi = hi ? std::max(*hi, b) : b;
    };
    for (auto const& c : feed.calendars)
        widen(c.start, c.end);
    for (auto const& c : feed.calendarDates)
        if (c.added)
            widen(c.date, c.date);
    if (!lo)
        return;
    if (hi->days - lo->days >= maxZoneDays)
        hi = *lo + (maxZoneDays - 1);
    std::map<Seconds, std::vector<ServiceDate>> daysByShift;
    for (auto d = *lo; d <= *hi; d = d + 1) {
        auto const to = utcOffset(networkZone, d), from = utcOffset(zone, d);
        if (!to || !from) {
            report.notes.push_back(name + ": agency.txt: time zone " + (from ? networkZone : zone)
                + " is not known; the feed's times are read as " + networkZone + "'s");
            return;
        }
        daysByShift[*to - *from].push_back(d);
    }
    auto const common = std::max_element(daysByShift.begin(), daysByShift.end(), [](auto const& a, auto const& b) {
        return a.second.size() < b.second.size();
    })->first;
    // A feed east of the network's zone would have times before its day's start, which are no
    // times: its trips run on the service day before, a day later in it.
    Seconds const dayBack = common < 0 ? secondsPerDay : 0;
    ServiceDays const days(feed);
    auto const trips = static_cast<std::uint32_t>(feed.trips.size());
    auto const stopTimes = feed.stopTimes.size();
    auto const frequencies = feed.frequencies.size();
    for (auto const& [shift, dates] : daysByShift) {
        if (shift == common)
            continue;
        // The services that run on these days, each as a copy of its own that runs only then.
        std::unordered_map<std::string, std::string> copyOf;
        for (std::uint32_t t = 0; t < trips; ++t) {
            auto const& service = feed.trips[t].serviceId;
            if (copyOf.contains(service))
                continue;
            auto const copy = service + '\x1e' + std::to_string(shift);
            bool any = false;
            for (auto d : dates)
                if (days.runs(service, d)) {
                    feed.calendarDates.push_back({service, d, false});
                    feed.calendarDates.push_back({copy, d, true});
                    any = true;
                }
            copyOf.emplace(service, any ? copy : std::string());
        }
        std::vector<std::uint32_t> tripCopy(trips, 0);
        for (std::uint32_t t = 0; t < trips; ++t) {
            auto const& copy = copyOf.at(feed.trips[t].serviceId);
            if (copy.empty())
                continue;
            tripCopy[t] = static_cast<std::uint32_t>(feed.trips.size());
            auto trip = feed.trips[t];
            trip.serviceId = copy;
            feed.trips.push_back(std::move(trip));
        }
        for (std::size_t i = 0; i < stopTimes; ++i)
            if (auto const t = feed.stopTimes[i].trip; tripCopy[t]) {
                auto s = feed.stopTimes[i];
                s.trip = tripCopy[t];
                shiftTimes(s, shift + dayBack);
                feed.stopTimes.push_back(s);
            }
        for (std::size_t i = 0; i < frequencies; ++i)
            if (auto const t = feed.frequencies[i].trip; tripCopy[t]) {
                auto f = feed.frequencies[i];
                f.trip = tripCopy[t];
                f.start += shift + dayBack;
                f.end += shift + dayBack;
                feed.frequencies.push_back(f);
            }
    }
    for (std::size_t i = 0; i < stopTimes; ++i)
        shiftTimes(feed.stopTimes[i], common + dayBack);
    for (std::size_t i = 0; i < frequencies; ++i) {
        feed.frequencies[i].start += common + dayBack;
        feed.frequencies[i].end += common + dayBack;
    }
    if (!dayBack)
        return;
    for (auto& c : feed.calendars) {
        c.start = c.start + -1;
        c.end = c.end + -1;
        c.weekdays = static_cast<std::uint8_t>((c.weekdays >> 1) | ((c.weekdays & 1) << 6)); // Monday's is Sunday's
    }
    for (auto& c : feed.calendarDates)
        c.date = c.date + -1;
}

} // namespace trelvanto::transit
