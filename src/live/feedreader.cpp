/*
 * Turns the bytes of one GTFS Realtime reply into the program's own live types. readFeed first
 * tests the whole message, giving an error and no feed when a test fails, then passes each
 * entity's parts to the converter for trip updates, vehicles or alerts. The converters keep no
 * state between calls and share tripOf for the trip they refer to. A number the sender left out is
 * not copied as protobuf's zero: the output field keeps its own default.
 */
#include "live/feedreader.h"

#include "realtime.pb.h"

#include <cmath>

namespace trelvanto::live {
namespace {

using transit::LiveTripDescriptor;

LiveTripDescriptor tripOf(pb::TripDescriptor const& t)
{
    LiveTripDescriptor out;
    out.tripId = t.trip_id();
    out.routeId = t.route_id();
    out.startDate = t.start_date();
    // With the field absent, as with SCHEDULED, the descriptor keeps the relationship it was made
    // with.
    if (t.has_schedule_relationship()) {
        switch (t.schedule_relationship()) {
        case pb::TripDescriptor::SCHEDULED:
            break;
        case pb::TripDescriptor::ADDED:
            out.relationship = LiveTripDescriptor::Relationship::Added;
            break;
        case pb::TripDescriptor::UNSCHEDULED:
            out.relationship = LiveTripDescriptor::Relationship::Unscheduled;
            break;
        // Both mean that the trip is not to be counted on, so they become one value.
        case pb::TripDescriptor::CANCELED:
        case pb::TripDescriptor::DELETED:
            out.relationship = LiveTripDescriptor::Relationship::Canceled;
            break;
        // Enum values without a case of their own stay distinguishable from a scheduled trip.
        default:
            out.relationship = LiveTripDescriptor::Relationship::Other;
            break;
        }
    }
    return out;
}

// The caller passes the presence flag because protobuf's getter returns a default event for an
// absent one. An event with neither delay nor time, such as one giving just an uncertainty, yields
// nothing, while a delay of 0 is kept: it says "on time", not "unknown".
std::optional<transit::LiveStopEvent> eventOf(bool has, pb::TripUpdate::StopTimeEvent const& e)
{
    if (!has || (!e.has_delay() && !e.has_time()))
        return std::nullopt;
    transit::LiveStopEvent out;
    if (e.has_delay())
        out.delay = e.delay();
    if (e.has_time())
        out.time = e.time();
    return out;
}

transit::LiveTripUpdate tripUpdateOf(pb::TripUpdate const& u)
{
    transit::LiveTripUpdate out;
    out.trip = tripOf(u.trip());
    if (u.has_delay())
        out.delay = u.delay();
    out.stops.reserve(static_cast<std::size_t>(u.stop_time_update_size()));
    for (auto const& s : u.stop_time_update()) {
        transit::LiveStopUpdate stop;
        // A feed may name a stop by sequence, by id or by both; 0 is a possible sequence, so
        // presence is tested and not the value.
        if (s.has_stop_sequence())
            stop.stopSequence = s.stop_sequence();
        stop.stopId = s.stop_id();
        stop.arrival = eventOf(s.has_arrival(), s.arrival());
        stop.departure = eventOf(s.has_departure(), s.departure());
        using R = transit::LiveStopUpdate::Relationship;
        // An absent relationship reads as SCHEDULED here and falls to the default case, which
        // leaves the stop's own default.
        switch (s.schedule_relationship()) {
        case pb::TripUpdate::StopTimeUpdate::SKIPPED:
            stop.relationship = R::Skipped;
            break;
        case pb::TripUpdate::StopTimeUpdate::NO_DATA:
        case pb::TripUpdate::StopTimeUpdate::UNSCHEDULED:
            stop.relationship = R::NoData;
            break;
        default:
            break;
        }
        out.stops.push_back(std::move(stop));
    }
    return out;
}

transit::LiveVehicle vehicleOf(pb::VehiclePosition const& v)
{
    transit::LiveVehicle out;
    out.trip = tripOf(v.trip());
    out.vehicleId = v.vehicle().id();
    out.label = v.vehicle().label();
    out.stopId = v.stop_id();
    if (v.has_position()) {
        double const lat = v.position().latitude(), lon = v.position().longitude();
        // A bad coordinate costs the vehicle its position only: with latitude 91 it is still
        // listed, with its trip and stop.
        if (std::isfinite(lat) && std::isfinite(lon) && std::abs(lat) <= 90 && std::abs(lon) <= 180)
            out.position = transit::LatLng{lat, lon};
    }
    if (v.has_timestamp())
        out.timestamp = static_cast<transit::PosixSeconds>(v.timestamp());
    return out;
}

transit::LiveText textOf(pb::TranslatedString const& s)
{
    transit::LiveText out;
    for (auto const& t : s.translation())
        out.translations.push_back({t.text(), t.language()});
    return out;
}

transit::LiveAlert alertOf(pb::Alert const& a)
{
    transit::LiveAlert out;
    // A period may lack either end; the missing one is left as the Period type sets it.
    for (auto const& p : a.active_period()) {
        transit::LiveAlert::Period period;
        if (p.has_start())
            period.start = static_cast<transit::PosixSeconds>(p.start());
        if (p.has_end())
            period.end = static_cast<transit::PosixSeconds>(p.end());
        out.active.push_back(period);
    }
    // The braces fill the fields by position, so their order matters. An entity naming just a
    // route has an empty agency, stop and trip id.
    for (auto const& e : a.informed_entity())
        out.informed.push_back({e.agency_id(), e.route_id(), e.stop_id(), e.trip().trip_id()});
    out.header = textOf(a.header_text());
    out.description = textOf(a.description_text());
    out.url = textOf(a.url());
    return out;
}

} // namespace

FeedReadResult readFeed(std::string_view bytes)
{
    FeedReadResult result;
    // Tested before parsing, which also keeps the cast to int below within range. Exactly
    // 33,554,432 bytes still pass.
    if (bytes.size() > maxFeedBytes) {
        result.error = "the reply is larger than " + std::to_string(maxFeedBytes / (1024 * 1024)) + " MB";
        return result;
    }
    pb::FeedMessage message;
    if (!message.ParseFromArray(bytes.data(), static_cast<int>(bytes.size()))) {
        result.error = "the reply is not a GTFS Realtime feed (the protocol buffer does not parse)";
        return result;
    }
    if (!message.has_header()) {
        result.error = "the feed has no header";
        return result;
    }
    // Differences make sense only on top of an earlier feed, and none is kept here.
    if (message.header().incrementality() == pb::FeedHeader::DIFFERENTIAL) {
        result.error = "the feed sends differences, which are not read";
        return result;
    }
    transit::LiveFeed feed;
    if (message.header().has_timestamp())
        feed.timestamp = static_cast<transit::PosixSeconds>(message.header().timestamp());
    for (auto const& e : message.entity()) {
        if (e.is_deleted())
            continue;
        // Separate tests, not a chain: an entity carrying both a trip update and a vehicle adds to
        // both lists.
        if (e.has_trip_update())
            feed.tripUpdates.push_back(tripUpdateOf(e.trip_update()));
        if (e.has_vehicle())
            feed.vehicles.push_back(vehicleOf(e.vehicle()));
        if (e.has_alert())
            feed.alerts.push_back(alertOf(e.alert()));
    }
    result.feed = std::move(feed);
    return result;
}

} // namespace trelvanto::live
