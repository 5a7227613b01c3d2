#pragma once

// The C++20 standard library is beyond this moc: it reads our declarations only.
#ifndef Q_MOC_RUN
#include "directions/directions.h"
#include "directions/directionsservice.h"
#endif
#include "mapview/latlng.h"
#include "mapview/mapcomponent.h"
#include "mapview/overlays.h"

#include <QColor>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <optional>

namespace trelvanto::routeoverlay {

enum class TTravelMode { Bicycling, Driving, Transit, Walking };
enum class TUnitSystem { Imperial, Metric };
// Country bias for addresses; our own service plans in one network and takes none.
enum class TRegion { NoRegion, Hungary };
// Language of the component's own texts for tools and logs; the user's messages are Hungarian.
enum class TLanguage { English, Hungarian };

// One end of a trip: the address as typed or picked; the position only counts when the address is
// empty.
struct TLatLngStr {
    QString Address;
    mapview::TLatLng LatLng;
    // The place picked from the suggestions for this address, if one was (transit::Place::id).
    std::optional<std::uint32_t> PlaceId = std::nullopt;
};

// Date-time values in days since 1899-12-30, the time of day as the fraction. A date of
// 1970-01-01 (25569) means no time for that side.
struct TTransitOptions {
    static constexpr double kNoDate = 25569.0;
    double ArrivalDate = kNoDate;
    double ArrivalTime = 1.1574074074e-8;
    double DepartureDate = kNoDate;
    double DepartureTime = 1.1574074074e-8;
};

struct TDirectionsRequest {
    TLatLngStr Origin;
    TLatLngStr Destination;
    TTravelMode TravelMode = TTravelMode::Transit;
    TUnitSystem UnitSystem = TUnitSystem::Metric;
    bool ProvideRouteAlt = true;
    bool AvoidHighways = false;
    bool AvoidTolls = false;
    bool OptimizeWaypoints = false;
    QList<TLatLngStr> WaypointsList;
    TRegion Region = TRegion::NoRegion;
    TTransitOptions TransitOpt;
};

struct TDirectionsMarkerOptions {
    bool Clickable = true;
    bool Draggable = false; // the map offers no way to move a marker anyway
    bool Flat = true;
    QString Icon; // address of the picture: a file, ":/..." or "qrc:/..."
};

struct TDirectionsPolylineOptions {
    QColor StrokeColor = QColor(255, 0, 0);
    double StrokeOpacity = 0.5;
    int StrokeWeight = 2;
    bool Clickable = true;
    bool Geodesic = false;
};

struct TDirectionsRenderer {
    bool Draggable = false;
    bool PreserveViewport = false;
    bool SuppressMarkers = false;
    bool SuppressPolylines = false;
    bool SuppressInfoWindows = false;
    bool SuppressBicyclingLayer = false;
    TDirectionsMarkerOptions MarkerOptions;
    TDirectionsPolylineOptions PolylineOptions;
};

// What came of one Execute: the answer's status, and for anything but a drawn route a Hungarian
// text for the user that names the reason.
struct DirectionsOutcome {
    enum class Kind { Drawn, Failed, TimedOut, Busy };
    Kind kind = Kind::Failed;
    std::optional<directions::DirectionsStatus> status; // none when no answer came
    QString message;
    [[nodiscard]] bool drawn() const { return kind == Kind::Drawn; }
};

// A route is never shown closer than a street's view, however short it is.
inline constexpr int kRouteMaxZoom = 17;

// Turns a pair of addresses into a public-transport route drawn on a map: hands the request to
// the directions service, waits for the answer while the event loop runs, takes the earlier route
// off the map and draws the first route found.
class DirectionComponent : public QObject {
    Q_OBJECT
public:
    DirectionComponent(mapview::MapComponent* map, directions::DirectionsService* service, QObject* parent = nullptr);
    ~DirectionComponent() override;

    // --- settings
    mapview::MapComponent* Map() const { return map_; }
    void SetMap(mapview::MapComponent* map);
    directions::DirectionsService* Service() const { return service_; }
    void SetService(directions::DirectionsService* service) { service_ = service; }
    TLanguage Language = TLanguage::English;
    bool AutoShow = true;    // a route found is drawn at once
    bool HiddeOthers = true; // an answer takes the routes drawn before off the map
    TDirectionsRequest DirectionsRequest;
    TDirectionsRenderer DirectionsRender;
    // A line for the next route's info window only (how to get live data), then cleared.
    QString OnceNote;
    // How long Execute waits for an answer.
    int TimeoutMs = 30000;

    // --- operations
    // Sends the request as it stands and returns once the answer has been handled on the map.
    // While it waits, the event loop runs; a second call meanwhile is refused (Busy).
    DirectionsOutcome Execute();
    [[nodiscard]] bool IsPending() const { return pending_; }

    // The request that Execute hands to the service.
    [[nodiscard]] directions::DirectionsRequest serviceRequest() const;

    // --- what is on the map now
    [[nodiscard]] std::optional<directions::DirectionsAnswer> const& LastAnswer() const { return answer_; }
    [[nodiscard]] std::optional<mapview::PolylineId> RoutePolyline() const { return polyline_; }
    [[nodiscard]] QList<mapview::MarkerId> RouteMarkers() const { return markers_; }
    [[nodiscard]] QString const& RouteInfoText() const { return infoText_; }
    // Takes the drawn route off the map.
    void ClearRoutes();

signals:
    // Execute has sent a request (true) or has returned (false).
    void PendingChanged(bool pending);
    // A route has been drawn, or the drawn one taken off the map.
    void RoutesChanged();

private:
    void draw(directions::DirectionsAnswer const& answer);
    QString failureMessage(directions::DirectionsAnswer const& answer) const;
    void polylineClicked(mapview::PolylineId id, mapview::TLatLng pos);

    QPointer<mapview::MapComponent> map_;
    QPointer<directions::DirectionsService> service_;
    QMetaObject::Connection clickConnection_;
    bool pending_ = false;
    std::optional<directions::DirectionsAnswer> answer_;
    std::optional<mapview::PolylineId> polyline_;
    QList<mapview::MarkerId> markers_;
    QList<mapview::TLatLng> markerPositions_;
    QString infoText_;
};

// The picture's address as the map loads it: "qrc:/x" is the resource ":/x".
QString iconPathFromAddress(QString const& address);

} // namespace trelvanto::routeoverlay
