/*
 * Picks the live vehicles that run on the lines ridden in the answer's first route and hands them
 * to the map as one list, empty when none qualifies. While the live data is usable, each pass ends
 * by arming a one-shot timer that runs the next one.
 */
#include "routeoverlay/vehiclelayer.h"

#include "directions/directionsservice.h"
#include "mapview/mapcomponent.h"
#include "routeoverlay/direction.h"
#include "routeoverlay/linecolors.h"
#include "transit/realtime/live_overlay.h"

#include <algorithm>
#include <chrono>
#include <limits>
#include <set>

namespace trelvanto::routeoverlay {

namespace {

// However soon a position grows old, the layer looks again no sooner than this.
constexpr std::chrono::milliseconds kLeastRecheck{1000};

} // namespace

VehicleLayer::VehicleLayer(DirectionComponent* direction, directions::DirectionsService* service, QObject* parent)
    : QObject(parent), direction_(direction), service_(service)
{
    expiry_.setSingleShot(true);
    connect(&expiry_, &QTimer::timeout, this, &VehicleLayer::refresh);
    if (direction_)
        connect(direction_, &DirectionComponent::RoutesChanged, this, &VehicleLayer::refresh);
}

void VehicleLayer::refresh()
{
    // Stopped ahead of the early return, so that no recheck stays pending once the component or
    // its map is gone.
    expiry_.stop();
    if (!direction_ || !direction_->Map())
        return;
    std::vector<mapview::VehicleMarker> vehicles;
    auto const& answer = direction_->LastAnswer();
    auto const live = service_ ? service_->live() : nullptr;
    bool const drawn = direction_->RoutePolyline() || !direction_->RouteMarkers().isEmpty();
    auto const now = (clock_ ? clock_() : QDateTime::currentDateTimeUtc()).toSecsSinceEpoch();
    auto soonestExpiry = std::numeric_limits<transit::PosixSeconds>::max();
    // The trip and line indices used below belong to one timetable, hence isOf before any lookup.
    if (drawn && answer && !answer->routes.empty() && answer->timetable && answer->timetable->timetable && live
        && live->isOf(*answer->timetable->timetable) && live->usableAt(now)) {
        auto const& tt = *answer->timetable->timetable;
        std::set<transit::LineIdx> lines;
        for (auto const& leg : answer->routes.front().legs)
            if (leg.kind == transit::LegKind::Transit)
                lines.insert(leg.line);
        soonestExpiry = *live->timestamp() + transit::liveDataLifetime;
        live->forEachVehicle([&](transit::TripIdx trip, transit::LiveVehicle const& v) {
            auto const line = tt.trip(trip).line;
            // A vehicle without a time of its own takes that of the whole feed.
            auto const placed = v.timestamp.value_or(*live->timestamp());
            // A time too far in the future is turned away like one too old.
            if (!v.position || !lines.contains(line) || now - placed > transit::liveDataLifetime
                || placed - now > transit::liveDataLifetime)
                return;
            soonestExpiry = std::min(soonestExpiry, placed + transit::liveDataLifetime);
            auto const& l = tt.line(line);
            vehicles.push_back(
                {{v.position->lat, v.position->lon}, QString::fromStdString(l.name()), lineColor(l), lineTextColor(l)});
        });
    }
    shown_ = int(vehicles.size());
    direction_->Map()->SetVehicles(vehicles);
    // A position exactly at the lifetime still passes the age test, so the timer aims one second
    // beyond it: with 40 seconds left it waits 41000 ms.
    if (soonestExpiry != std::numeric_limits<transit::PosixSeconds>::max())
        expiry_.start(std::max(kLeastRecheck, std::chrono::milliseconds((soonestExpiry - now + 1) * 1000)));
}

} // namespace trelvanto::routeoverlay
