#pragma once
// What a GTFS Realtime feed says, as the engine reads it: trip updates, vehicle positions and
// alerts, in plain types. Reading the protocol buffers is the live library's business; the engine
// takes these.

#include "transit/common/geo.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace trelvanto::transit {

// Moments are POSIX seconds (UTC).
using PosixSeconds = std::int64_t;

struct LiveTripDescriptor {
    enum class Relationship { Scheduled, Added, Unscheduled, Canceled, Other };
    std::string tripId, routeId;
    std::string startDate; // "YYYYMMDD", empty when the feed leaves it out
    Relationship relationship = Relationship::Scheduled;
};

// A predicted arrival or departure: a moment, or a delay against the timetable.
struct LiveStopEvent {
    std::optional<std::int32_t> delay;
    std::optional<PosixSeconds> time;
};

struct LiveStopUpdate {
    enum class Relationship { Scheduled, Skipped, NoData };
    std::optional<std::uint32_t> stopSequence;
    std::string stopId;
    std::optional<LiveStopEvent> arrival, departure;
    Relationship relationship = Relationship::Scheduled;
};

struct LiveTripUpdate {
    LiveTripDescriptor trip;
    std::vector<LiveStopUpdate> stops; // in the trip's order
    std::optional<std::int32_t> delay; // for the stops before the first update
};

struct LiveVehicle {
    LiveTripDescriptor trip;
    std::string vehicleId, label, stopId;
    std::optional<LatLng> position;
    std::optional<PosixSeconds> timestamp;
};

struct LiveText {
    struct Translation {
        std::string text, language; // language may be empty
    };
    std::vector<Translation> translations;
};

struct LiveAlert {
    struct Period {
        std::optional<PosixSeconds> start, end; // open where not given
    };
    struct Informed {
        std::string agencyId, routeId, stopId, tripId;
    };
    std::vector<Period> active; // always active when empty
    std::vector<Informed> informed;
    LiveText header, description, url;
};

struct LiveFeed {
    std::optional<PosixSeconds> timestamp; // when the feed was made
    std::vector<LiveTripUpdate> tripUpdates;
    std::vector<LiveVehicle> vehicles;
    std::vector<LiveAlert> alerts;
};

} // namespace trelvanto::transit
