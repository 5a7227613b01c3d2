#include "routeoverlay/direction.h"

#include "directions/directionsservice.h"
#include "mapview/mapcanvas.h"
#include "mapview/mapcomponent.h"
#include "routeoverlay/directioninfo.h"

#include <QEventLoop>
#include <QTimeZone>
#include <QTimer>

#include <vector>

namespace trelvanto::routeoverlay {

using mapview::MapComponent;
using mapview::MarkerId;
using mapview::MarkerOptions;
using mapview::PolylineId;
using mapview::PolylineOptions;
using mapview::TLatLng;

namespace {

using directions::DirectionsAnswer;
using directions::DirectionsService;

transit::LatLng toTransit(TLatLng p)
{
    return {p.Lat, p.Lng};
}
TLatLng toMap(transit::LatLng p)
{
    return {p.lat, p.lon};
}

directions::TravelMode toService(TTravelMode mode)
{
    switch (mode) {
    case TTravelMode::Bicycling:
        return directions::TravelMode::Bicycling;
    case TTravelMode::Driving:
        return directions::TravelMode::Driving;
    case TTravelMode::Walking:
        return directions::TravelMode::Walking;
    case TTravelMode::Transit:
        break;
    }
    return directions::TravelMode::Transit;
}

// A date-time value (days since 1899-12-30) as a local time; none for the "no time" date.
std::optional<QDateTime> fromDateTimeValue(double date, double time)
{
    if (qFuzzyCompare(date, TTransitOptions::kNoDate))
        return std::nullopt;
    QDateTime const epoch(QDate(1899, 12, 30), QTime(0, 0));
    auto const day = static_cast<qint64>(date);
    auto const ms = static_cast<qint64>((time - static_cast<qint64>(time)) * 86'400'000.0 + 0.5);
    return epoch.addDays(day).addMSecs(ms);
}

// The path of a journey on the map: the overview, else its legs one after the other.
std::vector<TLatLng> routePath(transit::Journey const& j)
{
    std::vector<TLatLng> path;
    if (!j.overviewPath.empty()) {
        path.reserve(j.overviewPath.size());
        for (auto const& p : j.overviewPath)
            path.push_back(toMap(p));
        return path;
    }
    for (auto const& leg : j.legs) {
        if (leg.geometry.empty()) {
            path.push_back(toMap(leg.from));
            path.push_back(toMap(leg.to));
        } else {
            for (auto const& p : leg.geometry)
                path.push_back(toMap(p));
        }
    }
    return path;
}

} // namespace

QString iconPathFromAddress(QString const& address)
{
    if (address.startsWith(QLatin1String("qrc:/")))
        return address.mid(3);
    return address;
}

DirectionComponent::DirectionComponent(MapComponent* map, DirectionsService* service, QObject* parent)
    : QObject(parent), service_(service)
{
    SetMap(map);
}

DirectionComponent::~DirectionComponent() = default;

void DirectionComponent::SetMap(MapComponent* map)
{
    if (map == map_)
        return;
    ClearRoutes();
    disconnect(clickConnection_);
    map_ = map;
    if (map_)
        clickConnection_ = connect(map_, &MapComponent::PolylineClick, this, &DirectionComponent::polylineClicked);
}

directions::DirectionsRequest DirectionComponent::serviceRequest() const
{
    directions::DirectionsRequest r;
    r.origin.address = DirectionsRequest.Origin.Address;
    r.origin.position = toTransit(DirectionsRequest.Origin.LatLng);
    r.origin.placeId = DirectionsRequest.Origin.PlaceId;
    r.destination.address = DirectionsRequest.Destination.Address;
    r.destination.position = toTransit(DirectionsRequest.Destination.LatLng);
    r.destination.placeId = DirectionsRequest.Destination.PlaceId;
    r.travelMode = toService(DirectionsRequest.TravelMode);
    r.alternatives = DirectionsRequest.ProvideRouteAlt;
    for (auto const& w : DirectionsRequest.WaypointsList)
        r.waypoints << w.Address;
    // The service plans by departure; an arrival time has no counterpart there and is left out.
    r.departure
        = fromDateTimeValue(DirectionsRequest.TransitOpt.DepartureDate, DirectionsRequest.TransitOpt.DepartureTime);
    return r;
}

DirectionsOutcome DirectionComponent::Execute()
{
    DirectionsOutcome outcome;
    if (pending_) {
        outcome.kind = DirectionsOutcome::Kind::Busy;
        return outcome;
    }
    if (!service_) {
        // No answer can come, so the route on the map stays: only an answer replaces it.
        outcome.message = failureText(DirectionsAnswer{});
        return outcome;
    }

    pending_ = true;
    emit PendingChanged(true);

    std::optional<DirectionsAnswer> answer;
    QEventLoop loop;
    quint64 id = 0;
    // Connected before the request goes out; answers to other callers' requests pass by.
    auto const connection = connect(service_, &DirectionsService::answered, &loop, [&](DirectionsAnswer const& a) {
        if (a.requestId != id)
            return;
        answer = a;
        loop.quit();
    });
    QTimer timeout;
    timeout.setSingleShot(true);
    connect(&timeout, &QTimer::timeout, &loop, &QEventLoop::quit);
    // A service that goes away answers nothing: waiting out the time limit would only freeze the dialog.
    connect(service_, &QObject::destroyed, &loop, &QEventLoop::quit);
    id = service_->route(serviceRequest());
    timeout.start(TimeoutMs);
    loop.exec();
    disconnect(connection);

    if (!answer) {
        // No answer, so the route on the map stays: only an answer replaces it.
        outcome.kind = DirectionsOutcome::Kind::TimedOut;
        outcome.message = timeoutText((TimeoutMs + 999) / 1000);
    } else {
        // Whatever came, the route of the request before is no answer to this one.
        if (HiddeOthers)
            ClearRoutes();
        answer_ = std::move(*answer);
        outcome.status = answer_->status;
        if (answer_->ok() && !answer_->routes.empty()) {
            outcome.kind = DirectionsOutcome::Kind::Drawn;
            if (AutoShow)
                draw(*answer_);
        } else {
            outcome.message = failureMessage(*answer_);
        }
    }

    pending_ = false;
    emit PendingChanged(false);
    return outcome;
}

// An empty end is planned from its position, which the dialog never sets: the answer then only
// says that no connection exists. The user hears which end was left empty instead.
QString DirectionComponent::failureMessage(DirectionsAnswer const& answer) const
{
    auto const empty = [](TLatLngStr const& end) { return end.Address.trimmed().isEmpty() && end.LatLng == TLatLng{}; };
    QString const emptyEnds = emptyEndsText(empty(DirectionsRequest.Origin), empty(DirectionsRequest.Destination));
    if (emptyEnds.isEmpty())
        return failureText(answer);
    // A missing connection is the empty end's doing; an address that names no place is news of its own.
    if (answer.status != directions::DirectionsStatus::NotFound)
        return emptyEnds;
    DirectionsAnswer named;
    named.status = answer.status;
    for (auto const& u : answer.notFound)
        if (!u.address.trimmed().isEmpty())
            named.notFound << u;
    return named.notFound.isEmpty() ? emptyEnds : emptyEnds + QLatin1Char('\n') + failureText(named);
}

void DirectionComponent::draw(DirectionsAnswer const& answer)
{
    if (!map_)
        return;
    std::vector<TLatLng> const path = routePath(answer.routes.front());
    if (path.empty())
        return;
    infoText_ = DirectionsRender.SuppressInfoWindows ? QString() : journeyInfoText(answer);
    if (!infoText_.isEmpty() && !OnceNote.isEmpty()) {
        infoText_ += QLatin1Char('\n') + OnceNote;
        OnceNote.clear();
    }

    if (!DirectionsRender.SuppressPolylines) {
        auto const& o = DirectionsRender.PolylineOptions;
        PolylineOptions options;
        options.StrokeColor = o.StrokeColor;
        options.StrokeOpacity = o.StrokeOpacity;
        options.StrokeWeight = o.StrokeWeight;
        options.Clickable = o.Clickable;
        options.Geodesic = o.Geodesic;
        polyline_ = map_->AddPolyline(path, options);
    }
    if (!DirectionsRender.SuppressMarkers) {
        auto const& o = DirectionsRender.MarkerOptions;
        MarkerOptions options;
        options.IconPath = iconPathFromAddress(o.Icon);
        options.Clickable = o.Clickable;
        options.Flat = o.Flat;
        for (TLatLng const& end : {path.front(), path.back()}) {
            markers_ << map_->AddMarker(end, options, o.Clickable ? infoText_ : QString());
            markerPositions_ << end;
        }
    }
    if (!DirectionsRender.PreserveViewport)
        map_->FitBounds(path, kRouteMaxZoom);
    // Two spellings of one place make a route of no length: the open window says why.
    if (samePlace(answer) && !markers_.isEmpty() && !infoText_.isEmpty() && map_->canvas())
        map_->canvas()->showInfoWindow(markers_.front());
    emit RoutesChanged();
}

void DirectionComponent::ClearRoutes()
{
    if (map_) {
        if (polyline_)
            map_->RemovePolyline(*polyline_);
        for (MarkerId const id : std::as_const(markers_))
            map_->RemoveMarker(id);
    }
    polyline_.reset();
    markers_.clear();
    markerPositions_.clear();
    infoText_.clear();
    emit RoutesChanged();
}

// A click on the line opens the journey's info window on the route's end nearer to the click.
void DirectionComponent::polylineClicked(PolylineId id, TLatLng pos)
{
    if (!polyline_ || id != *polyline_ || markers_.isEmpty() || infoText_.isEmpty() || !map_ || !map_->canvas())
        return;
    auto const distance = [&](TLatLng p) { return transit::distanceMeters(toTransit(p), toTransit(pos)); };
    qsizetype nearest = 0;
    for (qsizetype i = 1; i < markerPositions_.size(); ++i)
        if (distance(markerPositions_[i]) < distance(markerPositions_[nearest]))
            nearest = i;
    map_->canvas()->showInfoWindow(markers_[nearest]);
}

} // namespace trelvanto::routeoverlay
