#pragma once
// The timetable as predicted: from a live feed's trip updates, per run of a trip (the trip on one
// service date) the predicted times at each of its stops, the stops it skips, and whether it is
// cancelled. The timetable itself is never changed; the searches read the overlay beside it.

#include "transit/common/types.h"
#include "transit/realtime/live_feed.h"
#include "transit/routing/journey.h"
#include "transit/timetable/timetable.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <vector>

namespace trelvanto::transit {

// The moment from which the seconds of a service date count (noon less twelve hours in the
// timetable's zone). The engine knows no zones: the caller answers for the dates asked.
using DayOrigin = std::function<PosixSeconds(ServiceDate)>;
// Days of exactly 86,400 s from midnight UTC: for tests and feeds without a zone.
PosixSeconds utcDayOrigin(ServiceDate d);

// A delay longer than this either way is a fault of the feed, not a prediction.
inline constexpr Seconds maxLiveDelay = 6 * 3600;
// Live data older than this (by its header's timestamp) is not planned with; nor is data from
// further ahead than this.
inline constexpr PosixSeconds liveDataLifetime = 5 * 60;

// Bit of a predicted run's marks beside noPickup and noDropOff (set together where it skips a
// stop): the time at the stop is a prediction, not the timetable's.
inline constexpr std::uint8_t livePredicted = 4;

// What became of a feed's trip updates.
struct LiveCounts {
    std::size_t tripsPredicted = 0, tripsCanceled = 0, stopUpdates = 0; // used
    std::size_t unknownTrips = 0;                                       // no such trip in the timetable
    std::size_t tripsNotRunning = 0;  // the trip does not run on the date given (or none can be told)
    std::size_t unsupportedTrips = 0; // added, unscheduled, duplicated or replacement trips
    std::size_t unknownStops = 0; // not (or no longer) on the trip's way; a stop_sequence its stop id disagrees with
    std::size_t refusedTimes = 0; // delays of more than maxLiveDelay, negative times
};

enum class LiveFreshness { Fresh, Stale, FromFuture, Undated };

// The text in the language asked ("hu"), else the one without a language, else the first; empty
// when there is none.
std::string textIn(LiveText const& text, std::string_view language);

class LiveOverlay {
public:
    struct Run {
        TripIdx trip;
        ServiceDate date;
        bool canceled = false;
        std::uint32_t first = 0; // into times and marks, one per stop of the trip; unused if canceled
    };

    LiveOverlay() = default;
    // Reads the trip updates of feed against tt; what cannot be used is counted and left out. The
    // alerts are kept as they are, and the vehicles placed on trips of tt.
    static LiveOverlay build(Timetable const& tt, LiveFeed const& feed, DayOrigin const& origin);

    [[nodiscard]] std::uint64_t timetableSerial() const { return serial_; }
    // Whether it was read against tt: the trips and stops of another timetable are not these.
    [[nodiscard]] bool isOf(Timetable const& tt) const { return serial_ == tt.serial(); }
    // Distinct for every overlay built in this process (never 0), so caches never mistake one for
    // another.
    [[nodiscard]] std::uint64_t id() const { return id_; }
    [[nodiscard]] std::optional<PosixSeconds> timestamp() const { return timestamp_; }
    [[nodiscard]] LiveFreshness freshness(PosixSeconds now) const;
    [[nodiscard]] bool usableAt(PosixSeconds now) const { return freshness(now) == LiveFreshness::Fresh; }
    [[nodiscard]] LiveCounts const& counts() const { return counts_; }

    // Every run with a prediction or a cancellation, by date and then trip.
    [[nodiscard]] std::span<Run const> runs() const { return runs_; }
    [[nodiscard]] Run const* find(TripIdx trip, ServiceDate date) const;
    // The runs cancelled or skipping a stop, as in runs().
    [[nodiscard]] std::span<Run const> disruptedRuns() const { return disrupted_; }
    // The run's times at each stop of its trip: predicted, or the timetable's where nothing is known.
    [[nodiscard]] std::span<StopTimes const> times(Run const& r, std::size_t stops) const
    {
        return {times_.data() + r.first, stops};
    }
    [[nodiscard]] std::span<std::uint8_t const> marks(Run const& r, std::size_t stops) const
    {
        return {marks_.data() + r.first, stops};
    }

    // The feed's alerts that name a line, trip or stop (or its station) of the journey's rides and
    // whose active period meets the journey's, from and to as moments.
    [[nodiscard]] std::vector<LiveAlert const*> alertsFor(
        Timetable const& tt, Journey const& j, PosixSeconds from, PosixSeconds to) const;

    // The vehicle the feed last placed on a run of the trip, when it gave a position.
    [[nodiscard]] LiveVehicle const* vehicleOf(TripIdx trip) const;
    // Each trip's vehicle as vehicleOf() gives it, for every trip that has one, by trip.
    void forEachVehicle(std::function<void(TripIdx, LiveVehicle const&)> const& visit) const;

private:
    std::vector<LiveAlert> alerts_;
    std::vector<LiveVehicle> vehicles_;
    std::vector<std::pair<TripIdx, std::uint32_t>> vehicleOfTrip_; // by trip: into vehicles_
    std::uint64_t serial_ = 0;
    std::uint64_t id_ = 0;
    std::optional<PosixSeconds> timestamp_;
    LiveCounts counts_;
    std::vector<Run> runs_;
    std::vector<Run> disrupted_;
    std::vector<StopTimes> times_;
    std::vector<std::uint8_t> marks_;
};

} // namespace trelvanto::transit
