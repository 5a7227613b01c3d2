/*
 * Answers questions about a compiled timetable (stops and trips by id, a trip's times, the stops
 * within a walk) and loads one from a feed source. The lookups rest on tables derived from the
 * stops, trips and feed parts: an index of stop ids per feed, the trips sorted by id, and a grid
 * of the served stops. The functions that build these must run once the rows they read are final,
 * and again if those change. Walking distances stay in straight-line metres until walkSeconds adds
 * the detour, and near the Danube they are replaced by the way over a bridge.
 */
#include "transit/timetable/timetable.h"

#include "transit/gtfs/source.h"
#include "transit/timetable/river.h"

#include <algorithm>
#include <atomic>
#include <cmath>

namespace trelvanto::transit {

std::optional<FootpathMode> parseFootpathMode(std::string_view text)
{
    if (text == "transfers")
        return FootpathMode::Transfers;
    if (text == "walking")
        return FootpathMode::Walking;
    return std::nullopt;
}

// Takes straight-line metres, as distanceMeters and River::walkMeters give them; metres with the
// detour already in would count it twice. Rounded up, so a walk is never given less time than it
// takes.
Seconds walkSeconds(double straightMeters)
{
    return static_cast<Seconds>(std::ceil(straightMeters * walkDetourFactor / walkSpeedMetersPerSecond));
}

// The inverse of the detour in walkSeconds: were the factor 1.25, 500 m of walking would reach
// stops 400 m away in a straight line.
double straightReach(double walkingMeters)
{
    return walkingMeters / walkDetourFactor;
}

// Feeds are asked in order, so of stops sharing an id the one in the earliest feed is found.
std::optional<StopIdx> Timetable::findStop(std::string_view id) const
{
    for (std::uint32_t f = 0; f < stopIndex_.size(); ++f)
        if (auto const s = findStop(f, id))
            return s;
    return std::nullopt;
}

std::optional<StopIdx> Timetable::findStop(std::uint32_t feed, std::string_view id) const
{
    if (feed >= stopIndex_.size())
        return std::nullopt;
    auto const it = stopIndex_[feed].find(id);
    if (it == stopIndex_[feed].end())
        return std::nullopt;
    return it->second;
}

// Needs feeds_ and stops_ in place, as feedOf finds each stop's feed. emplace keeps the first of
// two stops with one id in the same feed.
void Timetable::buildStopIndex()
{
    stopIndex_.assign(feeds_.size(), {});
    for (std::uint32_t i = 0; i < stops_.size(); ++i)
        stopIndex_[feedOf(StopIdx(i))].emplace(stops_[i].id, StopIdx(i));
}

std::uint32_t Timetable::feedOf(StopIdx s) const
{
    // The feed before the first one that begins after s. With feeds beginning at 0, 100 and 250,
    // stop 100 is in feed 1. Of feeds beginning at the same stop the last is taken, the others
    // having none. The feeds must be in order and the first begin at 0, or the subtraction would
    // wrap.
    auto const it = std::upper_bound(
        feeds_.begin(), feeds_.end(), s.value(), [](std::uint32_t v, FeedPart const& f) { return v < f.firstStop; });
    return static_cast<std::uint32_t>(it - feeds_.begin()) - 1;
}

std::uint32_t Timetable::feedOf(LineIdx l) const
{
    auto const it = std::upper_bound(
        feeds_.begin(), feeds_.end(), l.value(), [](std::uint32_t v, FeedPart const& f) { return v < f.firstLine; });
    return static_cast<std::uint32_t>(it - feeds_.begin()) - 1;
}

std::span<StopIdx const> Timetable::platforms(StopIdx station) const
{
    // A stop's platforms end where the next stop's begin, so equal bounds mean none, and
    // platformsBegin_ needs one entry more than there are stops.
    auto const i = station.value();
    return {platforms_.data() + platformsBegin_[i], platforms_.data() + platformsBegin_[i + 1]};
}

std::optional<TripIdx> Timetable::findTrip(std::string_view id) const
{
    for (std::uint32_t f = 0; f < feeds_.size(); ++f)
        if (auto const t = findTrip(f, id))
            return t;
    return std::nullopt;
}

std::optional<TripIdx> Timetable::findTrip(std::uint32_t feed, std::string_view id) const
{
    // Trips of several feeds may share an id and then lie side by side here, so the run of equal
    // ids is walked until one is of the wanted feed.
    auto it = std::lower_bound(tripsById_.begin(), tripsById_.end(), id,
        [this](TripIdx t, std::string_view wanted) { return trips_[t.value()].id < wanted; });
    for (; it != tripsById_.end() && trips_[it->value()].id == id; ++it)
        if (feedOf(*it) == feed)
            return *it;
    return std::nullopt;
}

void Timetable::sortTripsById()
{
    tripsById_.resize(trips_.size());
    for (std::uint32_t i = 0; i < trips_.size(); ++i)
        tripsById_[i] = TripIdx(i);
    // Stable: of trips sharing an id, the first is found.
    std::stable_sort(tripsById_.begin(), tripsById_.end(),
        [this](TripIdx a, TripIdx b) { return trips_[a.value()].id < trips_[b.value()].id; });
}

// A route's trips are numbered in a row and each has stopCount entries. With firstStopTime 1000,
// firstTrip 40 and 12 stops, trip 43 has entries 1036 to 1047.
std::span<StopTimes const> Timetable::tripTimes(TripIdx t) const
{
    auto const& r = routes_[trips_[t.value()].route.value()];
    return {stopTimes_.data() + r.firstStopTime + (t.value() - r.firstTrip.value()) * r.stopCount, r.stopCount};
}

// The flags lie in the same layout as the times, so entry i here belongs to entry i of tripTimes.
std::span<std::uint8_t const> Timetable::tripFlags(TripIdx t) const
{
    auto const& r = routes_[trips_[t.value()].route.value()];
    return {stopTimeFlags_.data() + r.firstStopTime + (t.value() - r.firstTrip.value()) * r.stopCount, r.stopCount};
}

std::optional<ServiceDate> Timetable::firstDate() const
{
    if (dayCount_ == 0)
        return std::nullopt;
    return firstDate_;
}

std::optional<ServiceDate> Timetable::lastDate() const
{
    if (dayCount_ == 0)
        return std::nullopt;
    // The first day counts, so 7 days end 6 after it. The test for zero above keeps dayCount_ - 1
    // from going below the first date.
    return firstDate_ + static_cast<int>(dayCount_ - 1);
}

std::uint64_t Timetable::newSerial()
{
    // Counts from 1, so 0 is never handed out, and no two calls in one run of the program get the
    // same number, from whatever thread.
    static std::atomic<std::uint64_t> serials{0};
    return ++serials;
}

namespace {
std::uint64_t cellKey(std::int64_t y, std::int64_t x)
{
    // The cast to 32 bits keeps a negative x from spreading its sign over y's half: y 2 and x -1
    // give 0x2FFFFFFFF.
    return (static_cast<std::uint64_t>(y) << 32) ^ static_cast<std::uint32_t>(x);
}
} // namespace

std::vector<std::pair<StopIdx, double>> Timetable::stopsNear(LatLng p, double meters) const
{
    auto out = stopsInCircle(p, meters);
    // Across the river the walk goes over a bridge, or not at all.
    if (auto const& river = River::danube(); river.near(p, meters)) {
        // Filters in place: kept never passes the entry being read, and the order stays. A stop
        // over the river gets the length of its way over the bridge, and drops out when that
        // exceeds the limit.
        std::size_t kept = 0;
        for (auto [s, d] : out)
            if (auto const walk = river.walkMeters(p, stops_[s.value()].position, meters))
                out[kept++] = {s, *walk};
        out.resize(kept);
    }
    return out;
}

std::vector<std::pair<StopIdx, double>> Timetable::stopsInCircle(LatLng p, double meters) const
{
    std::vector<std::pair<StopIdx, double>> out;
    // Written as a negation so that NaN is turned away along with negative distances.
    if (!(meters >= 0) || grid_.empty())
        return out;
    // A degree of latitude is at least 110.5 km; longitude shrinks with cos(lat).
    double const dLat = meters / 110'500.0;
    // The floor keeps the division below finite near the poles, where the cosine goes to zero.
    double const cosLat = std::max(0.01, std::cos(p.lat * 3.141592653589793 / 180.0));
    double const dLon = std::min(360.0, meters / (111'320.0 * cosLat));
    auto const y0 = static_cast<std::int64_t>(std::floor((p.lat - dLat) / cellDegLat_));
    auto const y1 = static_cast<std::int64_t>(std::floor((p.lat + dLat) / cellDegLat_));
    auto const x0 = static_cast<std::int64_t>(std::floor((p.lon - dLon) / cellDegLon_));
    auto const x1 = static_cast<std::int64_t>(std::floor((p.lon + dLon) / cellDegLon_));
    // A wide circle covers more cells than are filled, so all stops are tested instead: 3 by 4
    // cells against 2 filled ones is 12 over 8. Either way gives the same stops, but in no
    // promised order.
    if ((y1 - y0 + 1) * (x1 - x0 + 1) > static_cast<std::int64_t>(grid_.size()) * 4) {
        for (auto const& [key, cell] : grid_)
            for (auto s : cell)
                if (double const d = distanceMeters(p, stops_[s.value()].position); d <= meters)
                    out.emplace_back(s, d);
        return out;
    }
    for (auto y = y0; y <= y1; ++y)
        for (auto x = x0; x <= x1; ++x) {
            auto const it = grid_.find(cellKey(y, x));
            if (it == grid_.end())
                continue;
            for (auto s : it->second)
                if (double const d = distanceMeters(p, stops_[s.value()].position); d <= meters)
                    out.emplace_back(s, d);
        }
    return out;
}

// Only served stops go in, so stopsNear never offers one that is not, and what served() reads must
// be in place first. The cells are rounded down as in stopsInCircle; cutting towards zero would
// put a negative coordinate in another cell than the search looks in.
void Timetable::buildGrid()
{
    grid_.clear();
    for (std::uint32_t i = 0; i < stops_.size(); ++i) {
        StopIdx const s(i);
        if (!served(s))
            continue;
        auto const& p = stops_[i].position;
        auto const y = static_cast<std::int64_t>(std::floor(p.lat / cellDegLat_));
        auto const x = static_cast<std::int64_t>(std::floor(p.lon / cellDegLon_));
        grid_[cellKey(y, x)].push_back(s);
    }
}

LoadResult loadTimetable(gtfs::FeedSource const& source, TimetableOptions const& options)
{
    LoadResult result;
    auto feed = gtfs::readFeed(source);
    // Moved out before the error is looked at, so a failed load still hands back its report. After
    // a success, build gets the same report.
    result.report = std::move(feed.report);
    if (feed.error) {
        result.error = std::move(feed.error);
        return result;
    }
    result.timetable = Timetable::build(std::move(*feed.feed), options, result.report);
    return result;
}

} // namespace trelvanto::transit
