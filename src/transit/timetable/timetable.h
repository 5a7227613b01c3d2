#pragma once

#include "transit/common/geo.h"
#include "transit/common/text.h"
#include "transit/common/types.h"
#include "transit/gtfs/feed.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace trelvanto::transit {

// How a rider may walk between stops during a journey.
enum class FootpathMode {
    Transfers, // exactly the feed's transfers.txt rows between two different stops, not chained
    Walking,   // those rows plus stops within walkingRadiusMeters, closed transitively; platforms of a station linked
};
std::optional<FootpathMode> parseFootpathMode(std::string_view text); // "transfers" | "walking"

// Walking model shared by footpaths and access/egress: straight-line distance x detour at speed.
inline constexpr double walkDetourFactor = 1.3;
inline constexpr double walkSpeedMetersPerSecond = 1.2;
inline constexpr double walkingRadiusMeters = 400.0;
Seconds walkSeconds(double straightMeters);
// The straight line that a walk of so many metres spans: limits are given in walking metres.
double straightReach(double walkingMeters);

// Seconds east of UTC at noon of a date in a time zone ("Europe/Budapest"); none for a zone not known.
using UtcOffset = std::function<std::optional<std::int32_t>(std::string const& zone, ServiceDate date)>;

struct TimetableOptions {
    FootpathMode footpaths = FootpathMode::Walking;
    // Transitive closure of walking footpaths stops at this duration: unbounded closure links every
    // stop of a dense city to every other one.
    Seconds maxWalkingFootpath = 600;
    // The date that the days kept of an over-long calendar must hold, and that the built-in network
    // is laid around; the computer's today when not given.
    std::optional<ServiceDate> today;
    // Where set, each feed of a network is read in its own agency_timezone: its times are moved into
    // the first feed's zone. Else they are read as that zone's.
    UtcOffset utcOffset = {};
};

struct Stop {
    std::string id, name;
    LatLng position;
    gtfs::LocationType type = gtfs::LocationType::Stop;
    StopIdx parent; // the station, invalid when none
};

struct Line {
    std::string id, shortName, longName, agencyName;
    int type = 3; // GTFS route_type
    std::optional<std::uint32_t> color, textColor;

    // What riders call it: the short name ("7E"), else the long one.
    [[nodiscard]] std::string const& name() const { return shortName.empty() ? longName : shortName; }
};

struct Trip {
    std::string id;
    std::uint32_t headsign = 0; // Timetable::headsign() gives its text; most trips share theirs
    LineIdx line;
    RouteIdx route;
    ShapeIdx shape; // invalid when the trip has no shape
    ServiceIdx service;
};

// Trips with one stop sequence whose times never overtake; its trips are contiguous TripIdx
// values sorted by departure, and its stop times are stored trip by trip.
struct Route {
    std::uint32_t firstStop = 0; // into routeStops()
    std::uint32_t stopCount = 0;
    TripIdx firstTrip;
    std::uint32_t tripCount = 0;
    std::uint32_t firstStopTime = 0; // into stopTimes(); trip k's times at firstStopTime + k * stopCount
    LineIdx line;
    // Every trip is at each stop within a day of every other trip there, so a trip of the service
    // day is never passed by a trip of the day after.
    bool withinOneDay = true;
};

struct StopTimes {
    Seconds arrival = 0;
    Seconds departure = 0;
};

// Bits of RouteStopTime flags.
inline constexpr std::uint8_t noPickup = 1;
inline constexpr std::uint8_t noDropOff = 2;

struct RouteAtStop {
    RouteIdx route;
    std::uint32_t position; // index of the stop in the route's stop sequence
};

struct Footpath {
    StopIdx to;
    Seconds duration = 0;
};

struct Shape {
    std::vector<LatLng> points;
};

// One of the feeds a timetable was compiled from. Its stops and lines are contiguous: those from
// firstStop (firstLine) up to the next feed's.
struct FeedPart {
    std::string name;     // the source's name ("bkk"); empty for a timetable of one unnamed feed
    std::string area;     // the settlement its stop names leave out; empty when they carry it
    std::string timezone; // its first agency's
    std::uint32_t firstStop = 0, firstLine = 0;
};

// A feed to compile beside others, under its source's name.
struct NamedFeed {
    std::string name, area;
    gtfs::Feed feed;
};

// The compiled feed: flat arrays, built once, read by every query.
class Timetable {
public:
    // Compiles a feed. Rows that cannot be used (e.g. trips of unknown routes) are added to report.
    static std::unique_ptr<Timetable> build(
        gtfs::Feed&& feed, TimetableOptions const& options, gtfs::LoadReport& report);
    // Compiles several feeds into one network. Ids stay each feed's own: the same id in two feeds
    // names two things. Their stops are linked by walks as the stops of one feed are.
    static std::unique_ptr<Timetable> build(
        std::vector<NamedFeed>&& feeds, TimetableOptions const& options, gtfs::LoadReport& report);

    // ---- feeds
    [[nodiscard]] std::span<FeedPart const> feeds() const { return feeds_; }
    [[nodiscard]] std::uint32_t feedOf(StopIdx s) const;
    [[nodiscard]] std::uint32_t feedOf(LineIdx l) const;
    [[nodiscard]] std::uint32_t feedOf(TripIdx t) const { return feedOf(trips_[t.value()].line); }

    // ---- stops
    [[nodiscard]] std::size_t stopCount() const { return stops_.size(); }
    [[nodiscard]] Stop const& stop(StopIdx s) const { return stops_[s.value()]; }
    [[nodiscard]] std::span<Stop const> stops() const { return stops_; }
    // The stop of that id in the first feed that has one.
    [[nodiscard]] std::optional<StopIdx> findStop(std::string_view id) const;
    [[nodiscard]] std::optional<StopIdx> findStop(std::uint32_t feed, std::string_view id) const;
    // The platforms (child stops) of a station; empty for a stop that is not a station.
    [[nodiscard]] std::span<StopIdx const> platforms(StopIdx station) const;
    // Stops served by at least one trip; the ones a journey can start or end at.
    [[nodiscard]] bool served(StopIdx s) const { return stopRoutes(s).size() > 0; }
    // Served stops a walk from p reaches within meters (any order), with the walk's length: the
    // straight line, or over a bridge where that line would cross the river (River::danube()).
    [[nodiscard]] std::vector<std::pair<StopIdx, double>> stopsNear(LatLng p, double meters) const;
    // The stops that a walk of at most walkingMeters reaches from p, with their straight-line metres.
    [[nodiscard]] std::vector<std::pair<StopIdx, double>> stopsWithinWalk(LatLng p, double walkingMeters) const
    {
        return stopsNear(p, straightReach(walkingMeters));
    }

    // ---- lines, routes, trips
    [[nodiscard]] std::span<Line const> lines() const { return lines_; }
    [[nodiscard]] Line const& line(LineIdx l) const { return lines_[l.value()]; }
    [[nodiscard]] std::size_t routeCount() const { return routes_.size(); }
    [[nodiscard]] Route const& route(RouteIdx r) const { return routes_[r.value()]; }
    [[nodiscard]] std::span<StopIdx const> routeStops(RouteIdx r) const
    {
        return {routeStops_.data() + routes_[r.value()].firstStop, routes_[r.value()].stopCount};
    }
    // The feed's stop_sequence of each stop of the route, rising; its trips share them.
    [[nodiscard]] std::span<std::uint32_t const> routeSequences(RouteIdx r) const
    {
        return {routeSequences_.data() + routes_[r.value()].firstStop, routes_[r.value()].stopCount};
    }
    [[nodiscard]] std::size_t tripCount() const { return trips_.size(); }
    [[nodiscard]] Trip const& trip(TripIdx t) const { return trips_[t.value()]; }
    [[nodiscard]] std::string_view headsign(TripIdx t) const
    {
        auto const h = trips_[t.value()].headsign;
        return std::string_view(headsignText_).substr(headsignEnds_[h] - headsignLength(h), headsignLength(h));
    }
    // The trip of that id in the first feed that has one.
    [[nodiscard]] std::optional<TripIdx> findTrip(std::string_view id) const;
    [[nodiscard]] std::optional<TripIdx> findTrip(std::uint32_t feed, std::string_view id) const;
    // The times of a trip at each stop of its route.
    [[nodiscard]] std::span<StopTimes const> tripTimes(TripIdx t) const;
    [[nodiscard]] std::span<std::uint8_t const> tripFlags(TripIdx t) const;
    [[nodiscard]] std::span<RouteAtStop const> stopRoutes(StopIdx s) const
    {
        return {stopRoutes_.data() + stopRoutesBegin_[s.value()], stopRoutes_.data() + stopRoutesBegin_[s.value() + 1]};
    }
    [[nodiscard]] Shape const* shape(ShapeIdx s) const { return s.valid() ? &shapes_[s.value()] : nullptr; }
    [[nodiscard]] std::span<StopTimes const> allStopTimes() const { return stopTimes_; }
    [[nodiscard]] std::span<std::uint8_t const> allStopTimeFlags() const { return stopTimeFlags_; }

    // ---- footpaths (outgoing, in the mode the timetable was built with; each stop's shortest first)
    [[nodiscard]] FootpathMode footpathMode() const { return footpathMode_; }
    [[nodiscard]] std::span<Footpath const> footpaths(StopIdx s) const
    {
        return {footpaths_.data() + footpathsBegin_[s.value()], footpaths_.data() + footpathsBegin_[s.value() + 1]};
    }

    // ---- service days
    [[nodiscard]] std::optional<ServiceDate> firstDate() const;
    [[nodiscard]] std::optional<ServiceDate> lastDate() const;
    // Whether the trip runs on the service date (false outside the feed's dates).
    [[nodiscard]] bool runs(TripIdx t, ServiceDate d) const { return serviceRuns(trips_[t.value()].service, d); }
    [[nodiscard]] bool serviceRuns(ServiceIdx s, ServiceDate d) const
    {
        auto const* bits = activeServices(d);
        return bits && (bits[s.value() / 64] >> (s.value() % 64) & 1u);
    }
    // The running services of a date, one bit per ServiceIdx; nullptr outside the feed's dates.
    [[nodiscard]] std::uint64_t const* activeServices(ServiceDate d) const
    {
        auto const day = static_cast<std::int64_t>(d.days) - firstDate_.days;
        if (day < 0 || day >= static_cast<std::int64_t>(dayCount_))
            return nullptr;
        return activeBits_.data() + static_cast<std::size_t>(day) * wordsPerDay_;
    }
    // The service of each trip, by TripIdx value (a flat copy for the search's inner loop).
    [[nodiscard]] std::span<ServiceIdx const> tripServices() const { return tripServices_; }

    // ---- feed facts
    [[nodiscard]] std::string const& timezone() const { return timezone_; } // "Europe/Budapest"; may be empty
    [[nodiscard]] std::optional<gtfs::FeedInfo> const& feedInfo() const { return feedInfo_; }
    [[nodiscard]] std::size_t stopTimeCount() const { return stopTimes_.size(); }
    // Distinct for every timetable built in this process, so caches never mistake one for another.
    [[nodiscard]] std::uint64_t serial() const { return serial_; }

private:
    // Served stops whose straight-line distance from p is at most meters.
    [[nodiscard]] std::vector<std::pair<StopIdx, double>> stopsInCircle(LatLng p, double meters) const;
    friend class TimetableBuilder;
    friend struct SnapshotAccess;
    void buildGrid();
    void sortTripsById();
    static std::uint64_t newSerial();

    void buildStopIndex();

    std::vector<FeedPart> feeds_;
    std::vector<Stop> stops_;
    // One map of ids per feed.
    std::vector<std::unordered_map<std::string, StopIdx, StringHash, std::equal_to<>>> stopIndex_;
    std::vector<std::uint32_t> platformsBegin_; // stops + 1
    std::vector<StopIdx> platforms_;

    std::vector<Line> lines_;
    std::vector<Route> routes_;
    std::vector<StopIdx> routeStops_;
    std::vector<std::uint32_t> routeSequences_; // beside routeStops_
    std::vector<Trip> trips_;
    // The distinct headsigns, end to end: text h ends at headsignEnds_[h], and the first is empty.
    std::string headsignText_;
    std::vector<std::uint32_t> headsignEnds_{0};
    [[nodiscard]] std::uint32_t headsignLength(std::uint32_t h) const
    {
        return h == 0 ? 0 : headsignEnds_[h] - headsignEnds_[h - 1];
    }
    std::vector<TripIdx> tripsById_; // every trip ordered by id, then index: a flat index for findTrip
    std::vector<StopTimes> stopTimes_;
    std::vector<std::uint8_t> stopTimeFlags_;
    std::vector<std::uint32_t> stopRoutesBegin_; // stops + 1
    std::vector<RouteAtStop> stopRoutes_;
    std::vector<Shape> shapes_;

    FootpathMode footpathMode_ = FootpathMode::Walking;
    std::vector<std::uint32_t> footpathsBegin_; // stops + 1
    std::vector<Footpath> footpaths_;

    ServiceDate firstDate_;
    std::uint32_t dayCount_ = 0;
    std::size_t wordsPerDay_ = 0;
    std::vector<std::uint64_t> activeBits_; // dayCount_ * wordsPerDay_, one bit per service
    std::vector<ServiceIdx> tripServices_;

    std::string timezone_;
    std::optional<gtfs::FeedInfo> feedInfo_;
    std::uint64_t serial_ = 0;

    // spatial grid over served stops for access/egress
    double cellDegLat_ = 0.01, cellDegLon_ = 0.01;
    std::unordered_map<std::uint64_t, std::vector<StopIdx>> grid_;
};

// Everything that reading and compiling a feed produces.
struct LoadResult {
    std::unique_ptr<Timetable> timetable; // null when error is set
    std::optional<gtfs::FeedError> error;
    gtfs::LoadReport report;
};

LoadResult loadTimetable(gtfs::FeedSource const& source, TimetableOptions const& options = {});

} // namespace trelvanto::transit
