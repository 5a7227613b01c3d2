#pragma once

// The C++20 standard library is beyond this moc: it reads our declarations only.
#ifndef Q_MOC_RUN
#include "transit/common/geo.h"
#include "transit/common/types.h"
#include "transit/places/places.h"
#include "transit/realtime/live_overlay.h"
#include "transit/routing/journey.h"
#include "transit/routing/lost_rides.h"
#endif

#include "directions/validity.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <QTimeZone>

#include <memory>
#include <optional>
#include <vector>

namespace trelvanto::directions {

struct LoadedTimetable;

enum class TravelMode { Bicycling, Driving, Transit, Walking };

// A street address that the online address finder placed.
struct FoundAddress {
    QString displayName; // the finder's full name for the place
    transit::LatLng position;
    QString attribution; // the finder's data licence: shown wherever the address is
};

// What the online address finder said about one text.
struct AddressLookup {
    enum class Outcome { Found, NoneFound, Failed };
    Outcome outcome = Outcome::Failed;
    FoundAddress address; // with Found
    QString error;        // with Failed: why there is no answer (network, HTTP status, bad answer, time limit)
    [[nodiscard]] bool found() const { return outcome == Outcome::Found; }
};

// One end of a trip: the address text as the user typed or picked it; the position is used only
// when the text is empty.
struct Endpoint {
    QString address;
    transit::LatLng position;
    // The online address finder's answer for a text that names no stop, station or position; the
    // directions service fills it in before planning.
    std::optional<AddressLookup> online = std::nullopt;
    // The place picked from the suggestions (transit::Place::id): that place, not another of the
    // same name, as long as the text still names it.
    std::optional<std::uint32_t> placeId = std::nullopt;
};

struct DirectionsRequest {
    Endpoint origin;
    Endpoint destination;
    TravelMode travelMode = TravelMode::Transit;
    std::optional<QDateTime> departure; // none: now, in the timetable's time zone
    bool alternatives = true;           // keep every route found, not only the best
    int laterDepartures = 3;            // how many later departures to list, within an hour of the first
    QStringList waypoints;              // transit routes pass through none
    // Live data of the request's timetable: planned with when it is fresh at the moment of asking.
    std::shared_ptr<transit::LiveOverlay const> live;
};

enum class DirectionsStatus {
    Ok,
    NotFound,             // an address names no place
    ZeroResults,          // no public-transport connection between the two places, or a day the timetable lacks
    InvalidRequest,       // a travel mode other than transit, or a position that is no position
    MaxWaypointsExceeded, // waypoints given: a transit route takes none
    OverQueryLimit,       // too many requests waiting
    RequestDenied,        // part of the protocol; our own service never refuses a caller
    UnknownError,         // no timetable, or an internal failure
};

// "OK", "NOT_FOUND", ...: the names that the directions protocol uses.
QString statusName(DirectionsStatus status);

enum class End { Origin, Destination };

struct UnfoundAddress {
    End end = End::Origin;
    QString address;
    QString lookupError; // set when the online address finder could not be asked: why
};

// Which source placed an end of the trip.
enum class PlaceSource {
    Coordinates,   // a "lat, lon" text, or the position of an end without text
    Stop,          // stops of the timetable that go by the name
    Station,       // a station of the timetable
    AddressFinder, // the online address finder
};

struct PlacedBy {
    PlaceSource source = PlaceSource::Coordinates;
    QString attribution; // with AddressFinder: to be shown with the address
    // The text as typed, when it was read as another name ("Moszkva tér" for Széll Kálmán tér).
    QString readFrom = {};
};

// A feed of a network of several that has no service on the day asked: the answer was planned on
// the others.
struct UncoveredFeed {
    QString name;                        // the source's name ("mav")
    std::optional<ServicePeriod> period; // its days of service; none when it has none at all
};

struct DirectionsAnswer {
    quint64 requestId = 0;
    DirectionsStatus status = DirectionsStatus::UnknownError;
    QString message;                // why, for anything but OK (English, for logs and tools)
    QList<UnfoundAddress> notFound; // with NOT_FOUND: each address that named no place

    // With OK: the routes found, the best first; then the alternatives, if asked for.
    std::vector<transit::Journey> routes;
    // With OK: the journeys that leave after the first route, within an hour of it, earliest first;
    // each is what a request at its departure would answer first. Without geometry.
    std::vector<transit::Journey> later;
    transit::Place origin, destination; // the places the addresses were taken for
    PlacedBy originPlacedBy, destinationPlacedBy;

    // Journey times count seconds from the start of this service date in this zone.
    transit::ServiceDate serviceDate;
    QTimeZone timeZone;
    QDateTime departure; // the time the search started from

    // The days the timetable that answered has service for: every answer with a timetable knows them.
    std::optional<ServicePeriod> validity;
    // With ZERO_RESULTS: the day asked for, when it lies outside the validity; the search never ran.
    std::optional<transit::ServiceDate> outsideDate;
    // With ZERO_RESULTS: both ends were read as one place (origin); the search never ran.
    bool onePlace = false;

    // With live data asked for: how fresh it was, and whether the journeys were planned with it
    // (only when fresh and of the timetable that answered).
    std::optional<transit::LiveFreshness> liveFreshness;
    bool liveUsed = false;
    std::shared_ptr<transit::LiveOverlay const> live; // when liveUsed: the data planned with
    // When liveUsed: the rides of the journey the timetable alone gives that live data cancels, or
    // that skip the stop to board or leave at; they are why the journeys differ from it.
    std::vector<transit::LostRide> lostRides;

    // Of a network of several feeds: those that do not cover the day asked (each also in notes).
    std::vector<UncoveredFeed> uncovered;

    // The timetable that answered; journeys refer to its stops and lines.
    std::shared_ptr<LoadedTimetable const> timetable;
    // What the user should know about the answer, in their words (Hungarian): that the built-in
    // network answered because the downloaded timetable does not cover the day, or because none is
    // downloaded, so that its times are estimated.
    QStringList notes;

    [[nodiscard]] bool ok() const { return status == DirectionsStatus::Ok; }
    // A journey time as a date and time in the timetable's zone.
    [[nodiscard]] QDateTime at(transit::Seconds t) const;
};

} // namespace trelvanto::directions
