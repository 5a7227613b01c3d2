// Compiles a feed into the timetable's flat arrays.
#include "transit/common/huge_pages.h"
#include "transit/timetable/footpaths.h"
#include "transit/timetable/network.h"
#include "transit/timetable/timetable.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <numeric>
#include <unordered_map>

namespace trelvanto::transit {

namespace {

// Problems with whole trips, summarised by reason with the first trip id as an example.
class TripProblems {
public:
    void add(std::string const& reason, std::string const& tripId)
    {
        auto& e = byReason_[reason];
        if (e.first++ == 0)
            e.second = tripId;
    }
    void report(gtfs::LoadReport& r) const
    {
        for (auto const& [reason, e] : byReason_)
            r.notes.push_back("stop_times.txt: " + std::to_string(e.first) + (e.first == 1 ? " trip" : " trips")
                + " skipped (" + reason + "), e.g. trip " + e.second);
    }

private:
    // Count and first trip id by reason; the ordered map lists the notes in the same order on each
    // run.
    std::map<std::string, std::pair<std::size_t, std::string>> byReason_;
};

struct PendingTrip {
    std::uint32_t feedTrip = 0;
    Seconds offset = 0;          // frequency-based copies are shifted templates
    std::uint32_t firstTime = 0; // into the feed's stop times, grouped by trip
    std::uint32_t count = 0;
    bool copy = false; // one of a frequency-based trip's copies, which share the feed's trip
};

struct VectorHash {
    std::size_t operator()(std::vector<std::uint32_t> const& v) const noexcept
    {
        std::size_t h = v.size();
        for (auto x : v)
            h = h * 1'000'003u ^ x;
        return h;
    }
};

} // namespace

class TimetableBuilder {
public:
    // parts: the feeds that `feed` joins, each with its stops and routes from its first ones on.
    TimetableBuilder(
        gtfs::Feed& feed, std::vector<FeedPart> parts, TimetableOptions const& options, gtfs::LoadReport& report)
        : feed_(feed), options_(options), report_(report), tt_(std::make_unique<Timetable>())
    {
        tt_->feeds_ = std::move(parts);
    }

    std::unique_ptr<Timetable> run()
    {
        buildStops();
        buildLines();
        buildServices();
        buildShapes();
        buildTrips();
        buildStopRoutes();
        tt_->sortTripsById();
        tt_->buildGrid();
        tt_->footpathMode_ = options_.footpaths;
        buildFootpaths(*tt_, feed_, options_, tt_->footpathsBegin_, tt_->footpaths_);
        tt_->timezone_ = tt_->feeds_.front().timezone;
        tt_->feedInfo_ = feed_.info;
        tt_->serial_ = Timetable::newSerial();
        problems_.report(report_);
        return std::move(tt_);
    }

private:
    void buildStops();
    void buildLines();
    void buildServices();
    // Of the feed that a network's service id is of; 0 in a timetable of one feed.
    [[nodiscard]] std::size_t feedOfService(std::string const& serviceId) const;
    std::pair<ServiceDate, ServiceDate> keptWindow(
        ServiceDate lo, ServiceDate hi, std::int32_t days, std::size_t feed) const;
    void buildShapes();
    void buildTrips();
    void takeTrips();
    std::vector<PendingTrip> collectTrips();
    std::vector<std::vector<std::uint32_t>> groupByPattern(std::vector<PendingTrip> const& pending) const;
    std::vector<std::vector<std::uint32_t>> splitWhereTripsOvertake(
        std::vector<PendingTrip> const& pending, std::vector<std::uint32_t>& trips) const;
    void addRoute(std::vector<PendingTrip> const& pending, std::vector<std::uint32_t> const& group);
    Seconds timeAt(PendingTrip const& p, std::uint32_t k, bool departure) const;
    void groupByTrip(std::vector<std::uint32_t> const& begin);
    void addRoutes(std::vector<PendingTrip> const& pending);
    bool prepareTrip(std::uint32_t trip, std::uint32_t first, std::uint32_t count);
    void buildStopRoutes();
    // The index of a headsign's text, added when new.
    std::uint32_t headsignOf(std::string const& text);

    gtfs::Feed& feed_;
    TimetableOptions const& options_;
    gtfs::LoadReport& report_;
    std::unique_ptr<Timetable> tt_;
    TripProblems problems_;
    std::unordered_map<std::string, ServiceIdx> services_;
    std::unordered_map<std::string, ShapeIdx> shapes_;
    std::unordered_map<std::string, std::uint32_t> headsigns_{{std::string(), 0}};
    // The feed's trips as the timetable keeps them, in the feed's order, without their route yet;
    // an invalid service marks a trip whose service_id no calendar names.
    std::vector<Trip> trips_;
};

void TimetableBuilder::buildStops()
{
    // The stops keep the feed's order: a feed's stop index is its StopIdx, here and in footpaths.cpp.
    auto& stops = tt_->stops_;
    stops.reserve(feed_.stops.size());
    for (std::uint32_t i = 0; i < feed_.stops.size(); ++i) {
        auto& s = feed_.stops[i];
        stops.push_back(Stop{std::move(s.id), std::move(s.name), s.position, s.type, StopIdx{}});
    }
    tt_->buildStopIndex();
    std::size_t unknownParents = 0;
    std::vector<std::vector<StopIdx>> children(stops.size());
    for (std::uint32_t i = 0; i < feed_.stops.size(); ++i) {
        auto const& parent = feed_.stops[i].parentId;
        if (parent.empty())
            continue;
        auto const station = tt_->findStop(tt_->feedOf(StopIdx(i)), parent);
        if (!station || station->value() == i) {
            ++unknownParents;
            continue;
        }
        stops[i].parent = *station;
        children[station->value()].push_back(StopIdx(i));
    }
    if (unknownParents)
        report_.notes.push_back("stops.txt: " + std::to_string(unknownParents)
            + (unknownParents == 1 ? " stop names" : " stops name")
            + " an unknown parent_station; kept without a station");
    tt_->platformsBegin_.assign(1, 0);
    for (auto const& c : children) {
        tt_->platforms_.insert(tt_->platforms_.end(), c.begin(), c.end());
        tt_->platformsBegin_.push_back(static_cast<std::uint32_t>(tt_->platforms_.size()));
    }
}

void TimetableBuilder::buildLines()
{
    std::unordered_map<std::string, std::string> agencyNames;
    for (auto const& a : feed_.agencies)
        agencyNames.emplace(a.id, a.name);
    for (auto& r : feed_.routes) {
        Line l{std::move(r.id), std::move(r.shortName), std::move(r.longName), {}, r.type, r.color, r.textColor};
        if (auto const it = agencyNames.find(r.agencyId); it != agencyNames.end())
            l.agencyName = it->second;
        else if (!feed_.agencies.empty() && tt_->feeds_.size() == 1) // one agency may leave agency_id out
            l.agencyName = feed_.agencies.front().name;
        tt_->lines_.push_back(std::move(l));
    }
}

void TimetableBuilder::buildServices()
{
    auto serviceOf = [&](std::string const& id) {
        auto const [it, added] = services_.emplace(id, ServiceIdx::from(services_.size()));
        return it->second;
    };
    // Each feed's days on their own: the feeds of a network may be years apart, and one feed's typo
    // must not push another's service out.
    auto const feeds = std::max<std::size_t>(tt_->feeds_.size(), 1);
    constexpr ServiceDate none{std::numeric_limits<std::int32_t>::max()};
    std::vector<ServiceDate> lo(feeds, none), hi(feeds, ServiceDate{std::numeric_limits<std::int32_t>::min()});
    auto widen = [&](std::string const& serviceId, ServiceDate from, ServiceDate to) {
        auto const f = feedOfService(serviceId);
        lo[f] = std::min(lo[f], from), hi[f] = std::max(hi[f], to);
    };
    for (auto const& c : feed_.calendars) {
        serviceOf(c.serviceId);
        widen(c.serviceId, c.start, c.end);
    }
    for (auto const& c : feed_.calendarDates) {
        serviceOf(c.serviceId);
        if (c.added)
            widen(c.serviceId, c.date, c.date);
    }
    // A feed's dates span months; a typo ("20991231", "19000101") must not cost gigabytes of bits,
    // nor push the real service out of the days that are kept.
    constexpr std::int32_t maxDays = 3 * 366;
    ServiceDate first = none, last{std::numeric_limits<std::int32_t>::min()};
    for (std::size_t f = 0; f < feeds; ++f) {
        if (lo[f] == none)
            continue;
        if (hi[f].days - lo[f].days + 1 > maxDays) {
            auto const [from, to] = keptWindow(lo[f], hi[f], maxDays, f);
            auto const& name = tt_->feeds_.size() > 1 ? tt_->feeds_[f].name : std::string();
            report_.notes.push_back((name.empty() ? std::string() : name + ": ")
                + "calendar.txt: service dates span more than three years (" + lo[f].iso() + " to " + hi[f].iso()
                + "); only " + from.iso() + " to " + to.iso()
                + ", the stretch nearest to today with the most service, is kept");
            lo[f] = from;
            hi[f] = to;
        }
        first = std::min(first, lo[f]), last = std::max(last, hi[f]);
    }
    if (first == none)
        return;
    tt_->firstDate_ = first;
    tt_->dayCount_ = static_cast<std::uint32_t>(last.days - first.days + 1);
    tt_->wordsPerDay_ = (services_.size() + 63) / 64;
    tt_->activeBits_.assign(tt_->dayCount_ * tt_->wordsPerDay_, 0);
    // The callers leave out the days outside the kept ones of the service's own feed.
    auto set = [&](ServiceIdx s, ServiceDate d, bool on) {
        auto& w = tt_->activeBits_[static_cast<std::size_t>(d.days - first.days) * tt_->wordsPerDay_ + s.value() / 64];
        auto const bit = std::uint64_t{1} << (s.value() % 64);
        w = on ? (w | bit) : (w & ~bit);
    };
    for (auto const& c : feed_.calendars) {
        auto const f = feedOfService(c.serviceId);
        auto const s = services_.at(c.serviceId);
        for (auto d = std::max(c.start, lo[f]); d <= std::min(c.end, hi[f]); d = d + 1)
            if (c.weekdays >> d.weekday() & 1)
                set(s, d, true);
    }
    for (auto const& c : feed_.calendarDates)
        if (auto const f = feedOfService(c.serviceId); lo[f] <= c.date && c.date <= hi[f])
            set(services_.at(c.serviceId), c.date, c.added);
}

std::size_t TimetableBuilder::feedOfService(std::string const& serviceId) const
{
    return tt_->feeds_.size() > 1 ? std::min(feedOfOwnId(serviceId), tt_->feeds_.size() - 1) : 0;
}

// The `days` long stretch of [lo, hi] to keep: of those that hold today and the day before (whose
// trips run past midnight), else of those nearest to today, the one with the most service; each
// calendar row counts for every day it covers, each added date for its day. Of equal ones the latest
// wins, so that a calendar of equal years keeps the years from today on.
std::pair<ServiceDate, ServiceDate> TimetableBuilder::keptWindow(
    ServiceDate lo, ServiceDate hi, std::int32_t days, std::size_t feed) const
{
    auto const span = static_cast<std::int64_t>(hi.days - lo.days) + 1; // dates are years 1000-9999
    std::vector<std::int64_t> change(static_cast<std::size_t>(span) + 1, 0);
    for (auto const& c : feed_.calendars)
        if (feedOfService(c.serviceId) == feed) {
            ++change[static_cast<std::size_t>(c.start.days - lo.days)];
            --change[static_cast<std::size_t>(c.end.days - lo.days) + 1];
        }
    for (auto const& c : feed_.calendarDates)
        if (c.added && feedOfService(c.serviceId) == feed) {
            ++change[static_cast<std::size_t>(c.date.days - lo.days)];
            --change[static_cast<std::size_t>(c.date.days - lo.days) + 1];
        }
    // change becomes the service of each day, then the running sum of it.
    std::int64_t level = 0, total = 0;
    for (auto& c : change) {
        level += c;
        total += level;
        c = total;
    }
    // The first days of the windows that hold today and yesterday, clamped to those that fit: past
    // either end of the calendar only the window at that end is left.
    std::int64_t const width = days, t = options_.today.value_or(today()).days - lo.days;
    std::int64_t const lastFirst = span - width;
    std::int64_t const from = std::clamp<std::int64_t>(t - width + 1, 0, lastFirst);
    std::int64_t const to = std::clamp<std::int64_t>(t - 1, 0, lastFirst);
    auto const sumAt = [&](std::int64_t first) {
        auto const last = static_cast<std::size_t>(first + width - 1);
        return change[last] - (first ? change[static_cast<std::size_t>(first - 1)] : 0);
    };
    std::int64_t best = from, bestSum = -1;
    for (auto first = from; first <= to; ++first)
        if (auto const sum = sumAt(first); sum >= bestSum)
            bestSum = sum, best = first;
    return {lo + static_cast<int>(best), lo + static_cast<int>(best + width - 1)};
}

void TimetableBuilder::buildShapes()
{
    auto& pts = feed_.shapePoints;
    // Sorting brings the points of a shape together, which the loop below relies on to start a new
    // shape whenever the id changes; points with equal sequence keep the feed's order.
    std::stable_sort(pts.begin(), pts.end(), [](gtfs::ShapePoint const& a, gtfs::ShapePoint const& b) {
        return a.shapeId != b.shapeId ? a.shapeId < b.shapeId : a.sequence < b.sequence;
    });
    for (std::size_t i = 0; i < pts.size(); ++i) {
        if (i == 0 || pts[i].shapeId != pts[i - 1].shapeId) {
            shapes_.emplace(pts[i].shapeId, ShapeIdx::from(tt_->shapes_.size()));
            tt_->shapes_.emplace_back();
        }
        tt_->shapes_.back().points.push_back(pts[i].position);
    }
    pts.clear();
    pts.shrink_to_fit();
}

// Orders a trip's stop times, fills missing times between timepoints, and checks it.
bool TimetableBuilder::prepareTrip(std::uint32_t trip, std::uint32_t first, std::uint32_t count)
{
    auto* const b = feed_.stopTimes.data() + first;
    auto* const e = b + count;
    auto const& id = trips_[trip].id;
    if (count < 2) {
        problems_.add("fewer than two stop times", id);
        return false;
    }
    auto bySeq = [](gtfs::StopTime const& x, gtfs::StopTime const& y) { return x.sequence < y.sequence; };
    if (!std::is_sorted(b, e, bySeq))
        std::sort(b, e, bySeq);
    for (auto* p = b + 1; p < e; ++p)
        if (p->sequence == (p - 1)->sequence) {
            problems_.add("repeated stop_sequence", id);
            return false;
        }
    if (b->departure < 0 || (e - 1)->arrival < 0) {
        problems_.add("first or last stop without times", id);
        return false;
    }
    // Interpolate by straight-line distance between the known times.
    for (auto* p = b + 1; p < e;) {
        if (p->arrival >= 0) {
            ++p;
            continue;
        }
        auto* q = p;
        while (q->arrival < 0)
            ++q;
        auto* prev = p - 1;
        std::vector<double> cum{0.0};
        for (auto* r = prev + 1; r <= q; ++r)
            cum.push_back(
                cum.back() + distanceMeters(feed_.stops[(r - 1)->stop].position, feed_.stops[r->stop].position));
        double const t0 = prev->departure, t1 = q->arrival;
        for (auto* r = p; r < q; ++r) {
            double const f = cum.back() > 0 ? cum[static_cast<std::size_t>(r - prev)] / cum.back()
                                            : static_cast<double>(r - prev) / static_cast<double>(q - prev);
            r->arrival = r->departure = static_cast<Seconds>(std::lround(t0 + f * (t1 - t0)));
        }
        p = q + 1;
    }
    for (auto* p = b + 1; p < e; ++p)
        if (p->arrival < (p - 1)->departure) {
            problems_.add("times go backwards", id);
            return false;
        }
    return true;
}

// The feed's trips hold three strings each, a country's some hundred megabytes: they are made the
// timetable's before its stop times are, from the last on, and the pages they leave are given back
// as they go, so that the two are not held at once.
void TimetableBuilder::takeTrips()
{
    std::vector<std::uint32_t> headsigns;
    headsigns.reserve(feed_.headsigns.size());
    for (auto const& h : feed_.headsigns)
        headsigns.push_back(headsignOf(h));
    freeStorage(feed_.headsigns);
    auto& from = feed_.trips;
    trips_.reserve(from.size());
    auto kept = from.size();
    constexpr std::size_t releaseStep = (std::size_t{2} << 20) / sizeof(gtfs::Trip);
    while (!from.empty()) {
        auto& ft = from.back();
        Trip trip{std::move(ft.id), headsigns[ft.headsign], LineIdx(ft.route), RouteIdx{}, ShapeIdx{}, ServiceIdx{}};
        if (auto const s = services_.find(ft.serviceId); s != services_.end())
            trip.service = s->second;
        if (auto const s = shapes_.find(ft.shapeId); s != shapes_.end())
            trip.shape = s->second;
        trips_.push_back(std::move(trip));
        from.pop_back();
        if (kept - from.size() >= releaseStep) {
            releasePages(from.data() + from.size(), (kept - from.size()) * sizeof(gtfs::Trip));
            kept = from.size();
        }
    }
    std::reverse(trips_.begin(), trips_.end());
    freeStorage(from);
}

void TimetableBuilder::buildTrips()
{
    takeTrips();
    auto const pending = collectTrips();
    // Room for every trip's times at once: a country's 20 million would otherwise be copied as the
    // arrays double, and hold both copies at the peak of the compile.
    std::size_t times = 0;
    for (auto const& p : pending)
        times += p.count;
    tt_->trips_.reserve(pending.size());
    tt_->tripServices_.reserve(pending.size());
    tt_->stopTimes_.reserve(times);
    tt_->stopTimeFlags_.reserve(times);
    addRoutes(pending);
    // The feed's stop times are in the timetable now, and nothing after reads them.
    freeStorage(feed_.stopTimes);
    freeStorage(trips_);
}

// Puts the feed's stop times in the order of their trips, each trip's in the order of the file:
// trip t's from begin[t] to begin[t + 1]. Most feeds list them so already; the others are put so
// in place, so that a country's stop times are never held twice.
void TimetableBuilder::groupByTrip(std::vector<std::uint32_t> const& begin)
{
    auto& st = feed_.stopTimes;
    auto const byTrip = [](gtfs::StopTime const& a, gtfs::StopTime const& b) { return a.trip < b.trip; };
    if (std::is_sorted(st.begin(), st.end(), byTrip))
        return;
    // from[j]: the row that belongs at j, found with a counting sort, then moved there along the
    // cycles of that permutation; a row in place is marked by from[j] == j.
    BigVector<std::uint32_t> from(st.size());
    {
        std::vector<std::uint32_t> fill(begin.begin(), begin.end() - 1);
        for (std::uint32_t i = 0; i < st.size(); ++i)
            from[fill[st[i].trip]++] = i;
    }
    for (std::uint32_t j = 0; j < st.size(); ++j) {
        if (from[j] == j)
            continue;
        auto const held = st[j];
        auto k = j;
        while (from[k] != j) {
            auto const next = from[k];
            st[k] = st[next];
            from[k] = k;
            k = next;
        }
        st[k] = held;
        from[k] = k;
    }
}

// The trips to build routes of, each frequency-based trip as its copies, with their stop times
// grouped by trip.
std::vector<PendingTrip> TimetableBuilder::collectTrips()
{
    auto const tripCount = static_cast<std::uint32_t>(trips_.size());
    std::vector<std::uint32_t> begin(tripCount + 1, 0);
    for (auto const& s : feed_.stopTimes)
        ++begin[s.trip + 1];
    std::partial_sum(begin.begin(), begin.end(), begin.begin());
    groupByTrip(begin);

    std::vector<std::vector<gtfs::Frequency const*>> freq(tripCount);
    for (auto const& f : feed_.frequencies)
        freq[f.trip].push_back(&f);

    std::size_t unknownService = 0;
    std::vector<PendingTrip> pending;
    for (std::uint32_t t = 0; t < tripCount; ++t) {
        if (!trips_[t].service) {
            ++unknownService;
            continue;
        }
        if (!prepareTrip(t, begin[t], begin[t + 1] - begin[t]))
            continue;
        auto const first = feed_.stopTimes[begin[t]].departure;
        if (freq[t].empty()) {
            pending.push_back({t, 0, begin[t], begin[t + 1] - begin[t]});
            continue;
        }
        for (auto const* f : freq[t]) {
            // A mistyped headway of one second over days would make millions of trips.
            constexpr auto maxCopies = static_cast<Seconds>(gtfs::maxFrequencyCopies);
            if ((f->end - f->start) / f->headway > maxCopies) {
                problems_.add("frequencies.txt row with more than 5000 departures, cut there", trips_[t].id);
            }
            Seconds copies = 0;
            for (Seconds s = f->start; (s < f->end || s == f->start) && copies < maxCopies; s += f->headway, ++copies)
                pending.push_back({t, s - first, begin[t], begin[t + 1] - begin[t], true});
        }
    }
    if (unknownService)
        report_.notes.push_back("trips.txt: " + std::to_string(unknownService)
            + (unknownService == 1 ? " trip" : " trips")
            + " skipped (service_id in neither calendar.txt nor calendar_dates.txt)");
    return pending;
}

// Trips by stop sequence, and by where one may board and alight: the earliest trip of a route
// must be the best one at every later stop, which a trip that does not stop to let riders off
// there would break. The feed's stop_sequence numbers go with the stops, so that live data naming
// a stop by its number finds it on every trip of the route.
std::vector<std::vector<std::uint32_t>> TimetableBuilder::groupByPattern(std::vector<PendingTrip> const& pending) const
{
    std::unordered_map<std::vector<std::uint32_t>, std::uint32_t, VectorHash> patternIds;
    std::vector<std::vector<std::uint32_t>> patternTrips; // pending indices
    std::vector<std::uint32_t> seq;
    for (std::uint32_t i = 0; i < pending.size(); ++i) {
        auto const& p = pending[i];
        seq.clear();
        for (std::uint32_t k = 0; k < p.count; ++k) {
            auto const& st = feed_.stopTimes[p.firstTime + k];
            // Two bits of boarding and alighting above the stop (far fewer than 2^30 of them).
            seq.push_back(st.stop | (st.pickup() == gtfs::PickupDropOff::None ? 1u << 30 : 0u)
                | (st.dropOff() == gtfs::PickupDropOff::None ? 2u << 30 : 0u));
            seq.push_back(st.sequence);
        }
        auto const [it, added] = patternIds.emplace(seq, static_cast<std::uint32_t>(patternTrips.size()));
        if (added)
            patternTrips.emplace_back();
        patternTrips[it->second].push_back(i);
    }
    return patternTrips;
}

Seconds TimetableBuilder::timeAt(PendingTrip const& p, std::uint32_t k, bool departure) const
{
    auto const& s = feed_.stopTimes[p.firstTime + k];
    return (departure ? s.departure : s.arrival) + p.offset;
}

// The trips of one pattern in order of departure, in groups none of whose trips overtakes another.
std::vector<std::vector<std::uint32_t>> TimetableBuilder::splitWhereTripsOvertake(
    std::vector<PendingTrip> const& pending, std::vector<std::uint32_t>& trips) const
{
    auto const n = pending[trips.front()].count;
    // Compared stop by stop, so trips that leave the first stop together are ordered by a later
    // one; the index settles full ties and keeps the order the same from run to run.
    std::sort(trips.begin(), trips.end(), [&](std::uint32_t a, std::uint32_t b) {
        for (std::uint32_t k = 0; k < n; ++k) {
            auto const da = timeAt(pending[a], k, true), db = timeAt(pending[b], k, true);
            if (da != db)
                return da < db;
        }
        return a < b;
    });
    // Split where trips overtake: each trip joins the first group whose last trip it never passes.
    // Only the newest groups are tried, so that a feed whose every trip overtakes every other one
    // costs more routes, not quadratic time.
    constexpr std::size_t groupsTried = 32;
    std::vector<std::vector<std::uint32_t>> groups;
    for (auto t : trips) {
        bool placed = false;
        for (std::size_t gi = groups.size() > groupsTried ? groups.size() - groupsTried : 0; gi < groups.size(); ++gi) {
            auto& g = groups[gi];
            // Comparing with the last trip is enough: at every stop it is no earlier than those
            // before it, so a trip that does not pass it passes none of them.
            auto const& last = pending[g.back()];
            bool ok = true;
            // If A leaves at 8:00 and arrives at 9:00 while B leaves at 8:10 and arrives at 8:50,
            // B fails at the last stop and cannot join A's group. Equal times do not count as
            // overtaking.
            for (std::uint32_t k = 0; k < n && ok; ++k)
                ok = timeAt(pending[t], k, false) >= timeAt(last, k, false)
                    && timeAt(pending[t], k, true) >= timeAt(last, k, true);
            if (ok) {
                g.push_back(t);
                placed = true;
                break;
            }
        }
        if (!placed)
            groups.push_back({t});
    }
    return groups;
}

// The routes of the pending trips. The feed's stop times are given back block by block as soon as
// the last route that reads a block is built, so that a country's are not held beside the
// timetable's (a feed lists a route's trips together, and its routes are built in that order).
void TimetableBuilder::addRoutes(std::vector<PendingTrip> const& pending)
{
    std::vector<std::vector<std::uint32_t>> groups;
    for (auto& trips : groupByPattern(pending))
        for (auto& group : splitWhereTripsOvertake(pending, trips))
            groups.push_back(std::move(group));

    constexpr std::uintptr_t block = std::uintptr_t{2} << 20; // a huge page
    auto const first = reinterpret_cast<std::uintptr_t>(feed_.stopTimes.data());
    auto const end = first + feed_.stopTimes.size() * sizeof(gtfs::StopTime);
    auto const blocksOf = [&](PendingTrip const& p) {
        auto const from = first + std::uintptr_t{p.firstTime} * sizeof(gtfs::StopTime);
        return std::pair{from / block, (from + std::uintptr_t{p.count} * sizeof(gtfs::StopTime) - 1) / block};
    };
    auto const origin = first / block;
    std::vector<std::uint32_t> readers(feed_.stopTimes.empty() ? 0 : (end - 1) / block - origin + 1, 0);
    for (auto const& p : pending)
        for (auto [b, last] = blocksOf(p); b <= last; ++b)
            ++readers[b - origin];
    for (auto const& g : groups) {
        addRoute(pending, g);
        for (auto t : g)
            for (auto [b, last] = blocksOf(pending[t]); b <= last; ++b)
                if (--readers[b - origin] == 0) {
                    auto const from = std::max(first, b * block), to = std::min(end, (b + 1) * block);
                    releasePages(reinterpret_cast<void*>(from), to - from);
                }
    }
}

// One route of a group of trips with the same stops, none overtaking another.
void TimetableBuilder::addRoute(std::vector<PendingTrip> const& pending, std::vector<std::uint32_t> const& g)
{
    auto const n = pending[g.front()].count;
    Route r;
    r.firstStop = static_cast<std::uint32_t>(tt_->routeStops_.size());
    r.stopCount = n;
    r.firstTrip = TripIdx::from(tt_->trips_.size());
    r.tripCount = static_cast<std::uint32_t>(g.size());
    r.firstStopTime = static_cast<std::uint32_t>(tt_->stopTimes_.size());
    auto const& p0 = pending[g.front()];
    r.line = trips_[p0.feedTrip].line;
    auto const routeIdx = RouteIdx::from(tt_->routes_.size());
    for (std::uint32_t k = 0; k < n; ++k) {
        auto const& st = feed_.stopTimes[p0.firstTime + k];
        tt_->routeStops_.push_back(StopIdx(st.stop));
        tt_->routeSequences_.push_back(st.sequence);
    }
    for (auto t : g) {
        auto const& p = pending[t];
        auto trip = p.copy ? trips_[p.feedTrip] : std::move(trips_[p.feedTrip]);
        trip.route = routeIdx;
        tt_->tripServices_.push_back(trip.service);
        tt_->trips_.push_back(std::move(trip));
        for (std::uint32_t k = 0; k < n; ++k) {
            auto const& s = feed_.stopTimes[p.firstTime + k];
            tt_->stopTimes_.push_back({s.arrival + p.offset, s.departure + p.offset});
            std::uint8_t flags = 0;
            if (s.pickup() == gtfs::PickupDropOff::None)
                flags |= noPickup;
            if (s.dropOff() == gtfs::PickupDropOff::None)
                flags |= noDropOff;
            tt_->stopTimeFlags_.push_back(flags);
        }
    }
    for (std::uint32_t k = 0; k < n && r.withinOneDay; ++k) {
        Seconds lo = unreachable, hi = 0;
        for (std::uint32_t t = 0; t < r.tripCount; ++t) {
            auto const& x = tt_->stopTimes_[r.firstStopTime + t * n + k];
            lo = std::min({lo, x.arrival, x.departure});
            hi = std::max({hi, x.arrival, x.departure});
        }
        r.withinOneDay = hi - lo <= secondsPerDay;
    }
    tt_->routes_.push_back(r);
}

std::uint32_t TimetableBuilder::headsignOf(std::string const& text)
{
    auto const [it, added] = headsigns_.try_emplace(text, static_cast<std::uint32_t>(tt_->headsignEnds_.size()));
    if (added)
        tt_->headsignEnds_.push_back(static_cast<std::uint32_t>(tt_->headsignText_.append(text).size()));
    return it->second;
}

void TimetableBuilder::buildStopRoutes()
{
    auto const stopCount = tt_->stops_.size();
    std::vector<std::uint32_t> count(stopCount + 1, 0);
    for (auto s : tt_->routeStops_)
        ++count[s.value() + 1];
    std::partial_sum(count.begin(), count.end(), count.begin());
    tt_->stopRoutesBegin_ = count;
    tt_->stopRoutes_.resize(tt_->routeStops_.size());
    std::vector<std::uint32_t> fill(count.begin(), count.end() - 1);
    // One entry for each call: a route that comes to a stop twice appears there twice, with both
    // positions. Walking the routes in order leaves a stop's entries sorted by route, then
    // position.
    for (std::uint32_t r = 0; r < tt_->routes_.size(); ++r) {
        auto const& route = tt_->routes_[r];
        for (std::uint32_t k = 0; k < route.stopCount; ++k) {
            auto const s = tt_->routeStops_[route.firstStop + k];
            tt_->stopRoutes_[fill[s.value()]++] = RouteAtStop{RouteIdx(r), k};
        }
    }
}

std::unique_ptr<Timetable> Timetable::build(
    gtfs::Feed&& feed, TimetableOptions const& options, gtfs::LoadReport& report)
{
    auto const timezone = feed.agencies.empty() ? std::string() : feed.agencies.front().timezone;
    return TimetableBuilder(feed, {FeedPart{{}, {}, timezone, 0, 0}}, options, report).run();
}

std::unique_ptr<Timetable> Timetable::build(
    std::vector<NamedFeed>&& feeds, TimetableOptions const& options, gtfs::LoadReport& report)
{
    if (feeds.empty())
        return nullptr;
    std::vector<FeedPart> parts;
    auto joined = joinFeeds(std::move(feeds), parts, options, report);
    return TimetableBuilder(joined, std::move(parts), options, report).run();
}

} // namespace trelvanto::transit
