#pragma once

#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QTimer>

#include <functional>

namespace trelvanto::directions {
class DirectionsService;
} // namespace trelvanto::directions

namespace trelvanto::routeoverlay {

class DirectionComponent;

// The vehicles of the drawn route's lines on its map, where the service's latest live data places
// them. A vehicle whose position is older than live data may be (or data that is stale as a whole)
// is taken off; so are all of them when the route is.
class VehicleLayer : public QObject {
    Q_OBJECT
public:
    using Clock = std::function<QDateTime()>;

    VehicleLayer(DirectionComponent* direction, directions::DirectionsService* service, QObject* parent = nullptr);

    // What "now" is when positions are judged (tests fix it); the system clock by default.
    void setClock(Clock clock) { clock_ = std::move(clock); }
    // Puts the vehicles on the map afresh: after each fetch of live data, and by itself when the
    // route changes or a shown position grows too old.
    void refresh();
    [[nodiscard]] int count() const { return shown_; }

private:
    QPointer<DirectionComponent> direction_;
    QPointer<directions::DirectionsService> service_;
    Clock clock_;
    QTimer expiry_;
    int shown_ = 0;
};

} // namespace trelvanto::routeoverlay
