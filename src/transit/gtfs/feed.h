#pragma once

#include "transit/common/geo.h"
#include "transit/common/huge_pages.h"
#include "transit/common/types.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace trelvanto::transit::gtfs {

class FeedSource;

// A fatal problem: a required file or column is missing, or a file cannot be read at all.
struct FeedError {
    std::string file;     // "stop_times.txt"
    std::size_t line = 0; // 0 when not about one line
    std::string message;
    [[nodiscard]] std::string text() const; // "stop_times.txt:12: message" or "stop_times.txt: message"
};

// Skipped rows, summarised: one entry per file and reason, with the count and the first lines.
struct BadRows {
    std::string file;
    std::string reason;
    std::size_t count = 0;
    std::vector<std::size_t> firstLines; // at most a few line numbers, for the message
};

struct LoadReport {
    std::vector<BadRows> badRows;
    std::vector<std::string> notes; // warnings that skip nothing (e.g. no calendar at all)
    [[nodiscard]] std::size_t badRowCount() const;
    [[nodiscard]] std::string summary() const; // one line per file and reason
    void skip(std::string const& file, std::size_t line, std::string const& reason);
};

enum class LocationType : std::uint8_t { Stop = 0, Station = 1, Entrance = 2, GenericNode = 3, BoardingArea = 4 };

struct Agency {
    std::string id, name, url, timezone, lang;
};

struct Stop {
    std::string id, name, code, parentId;
    LatLng position;
    LocationType type = LocationType::Stop;
};

struct Route { // a GTFS route, a line to the rider
    std::string id, agencyId, shortName, longName;
    int type = 3; // GTFS route_type (0 tram, 1 metro, 2 rail, 3 bus, ... extended 100..1700)
    std::optional<std::uint32_t> color, textColor; // 0xRRGGBB
};

struct Trip {
    std::string id, serviceId, shapeId;
    std::uint32_t headsign = 0; // index into Feed::headsigns; a country's million trips share a few thousand
    std::uint32_t route = 0;    // index into Feed::routes
    std::int32_t direction = -1;
};

enum class PickupDropOff : std::uint8_t { Regular = 0, None = 1, Phone = 2, Driver = 3 };

// A feed may have at most this many stops: their index shares a word with the pickup and drop-off
// types of a stop time (a country has some ten thousand stops).
inline constexpr std::uint32_t maxStops = std::uint32_t{1} << 28;

// Trip and stop already resolved to indices into Feed::trips and Feed::stops. Twenty bytes, as a
// country's feed has twenty million of them.
struct StopTime {
    std::uint32_t trip = 0;
    std::uint32_t stop : 28 = 0;
    std::uint32_t pickupType : 2 = 0;
    std::uint32_t dropOffType : 2 = 0;
    std::uint32_t sequence = 0;
    Seconds arrival = 0;
    Seconds departure = 0;

    [[nodiscard]] PickupDropOff pickup() const { return static_cast<PickupDropOff>(pickupType); }
    [[nodiscard]] PickupDropOff dropOff() const { return static_cast<PickupDropOff>(dropOffType); }
};
static_assert(sizeof(StopTime) == 20);

struct Calendar {
    std::string serviceId;
    std::uint8_t weekdays = 0; // bit 0 = Monday ... bit 6 = Sunday
    ServiceDate start, end;
};

struct CalendarDate {
    std::string serviceId;
    ServiceDate date;
    bool added = true; // exception_type 1 = added, 2 = removed
};

struct ShapePoint {
    std::string shapeId;
    std::uint32_t sequence = 0;
    LatLng position;
    double distTraveled = -1; // < 0 when the feed has none
};

struct Transfer {
    std::uint32_t from = 0, to = 0; // indices into Feed::stops
    int type = 0;
    std::optional<Seconds> minTime;
};

struct Frequency {
    std::uint32_t trip = 0;
    Seconds start = 0, end = 0, headway = 0;
    bool exactTimes = false;
};

// Bounds on what a feed may ask of memory and arithmetic; beyond them it is damaged or hostile.
inline constexpr Seconds maxTransferTime = 24 * 3600;              // transfers.txt min_transfer_time
inline constexpr std::uint64_t maxFrequencyCopies = 5000;          // departures of one frequencies.txt row
inline constexpr std::uint64_t maxFrequencyStopTimes = 10'000'000; // stop times all rows together make

struct FeedInfo {
    std::string publisher, url, lang, version;
    std::optional<ServiceDate> start, end;
};

// The feed as read, before compilation into a timetable.
struct Feed {
    std::vector<Agency> agencies;
    std::vector<Stop> stops;
    std::vector<Route> routes;
    std::vector<Trip> trips;
    std::vector<std::string> headsigns{std::string()}; // the distinct trip_headsign texts, the first empty
    BigVector<StopTime> stopTimes;
    std::vector<Calendar> calendars;
    std::vector<CalendarDate> calendarDates;
    std::vector<ShapePoint> shapePoints;
    std::vector<Transfer> transfers;
    std::vector<Frequency> frequencies;
    std::optional<FeedInfo> info;
};

struct FeedResult {
    std::optional<Feed> feed; // empty when error is set
    std::optional<FeedError> error;
    LoadReport report;
};

// Told now and then how much of the reading is done, 0..1 (stop_times.txt is most of it).
using ReadProgress = std::function<void(double fraction)>;

// Reads every file of the feed. Bad rows are skipped and counted in the report; a missing required
// file or column, or an unreadable source, is the error.
FeedResult readFeed(FeedSource const& source, ReadProgress const& progress = {});

} // namespace trelvanto::transit::gtfs
