// The vehicles of the drawn route's lines over the built-in network: only those lines', moved with
// each refresh, taken off when their position or the data as a whole grows old, and with the route.
#include "common/mapfixture.h"

#include "common/testmain.h"
#include "directions/directionsservice.h"
#include "routeoverlay/builtinnetwork.h"
#include "routeoverlay/direction.h"
#include "routeoverlay/vehiclelayer.h"
#include "transit/realtime/live_overlay.h"

using namespace trelvanto::mapview;
using namespace trelvanto::routeoverlay;
using namespace trelvanto::transit;
using trelvanto::directions::DirectionsService;

namespace {

struct VehicleFixture : MapFixture {
    VehicleFixture()
    {
        service.setTimetable(builtinNetwork());
        service.setClock(fixedNow);
        layer.setClock([this] { return now; });
    }
    bool plan(QString const& from, QString const& to)
    {
        direction.DirectionsRequest.Origin.Address = from;
        direction.DirectionsRequest.Destination.Address = to;
        return direction.Execute().drawn();
    }
    Timetable const& tt() const { return *builtinNetwork()->timetable; }
    // The first ride of the drawn route.
    Leg const& ride() const
    {
        for (auto const& leg : direction.LastAnswer()->routes.front().legs)
            if (leg.kind == LegKind::Transit)
                return leg;
        qFatal("the route has no ride");
    }
    // A trip of a line that the drawn route does not ride.
    std::string otherLinesTrip() const
    {
        for (std::size_t t = 0; t < tt().tripCount(); ++t)
            if (tt().trip(TripIdx::from(t)).line != ride().line)
                return tt().trip(TripIdx::from(t)).id;
        qFatal("one line only");
    }
    void serve(std::vector<LiveVehicle> vehicles, PosixSeconds stamp)
    {
        LiveFeed feed;
        feed.timestamp = stamp;
        feed.vehicles = std::move(vehicles);
        service.setLive(std::make_shared<LiveOverlay>(LiveOverlay::build(tt(), feed, utcDayOrigin)));
        layer.refresh();
    }
    QColor shownColour(int index) const
    {
        QRectF const r = canvas.vehicleBounds(index);
        return canvas.renderImage().pixelColor(QPointF(r.left() + 4, r.center().y()).toPoint());
    }

    DirectionsService service;
    DirectionComponent direction{&map, &service};
    VehicleLayer layer{&direction, &service};
    QDateTime now = fixedNow();
};

LiveVehicle vehicle(std::string trip, LatLng at, PosixSeconds stamp)
{
    LiveVehicle v;
    v.trip.tripId = std::move(trip);
    v.position = at;
    v.timestamp = stamp;
    return v;
}

} // namespace

class VehicleLayerTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { QVERIFY(builtinNetwork()); }

    // Of the vehicles in the feed, those of the route's line whose positions are fresh are drawn, in
    // the line's colour and with its name, where the feed puts them; each refresh moves them.
    void showsTheRouteLinesVehiclesAndMovesThem()
    {
        VehicleFixture f;
        QVERIFY(f.build());
        QVERIFY(f.plan(QStringLiteral("Széll Kálmán tér M"), QStringLiteral("Örs vezér tere")));
        auto const now = fixedNow().toSecsSinceEpoch();
        std::string const trip = f.tt().trip(f.ride().trip).id;
        LatLng const at = f.ride().geometry[f.ride().geometry.size() / 2];
        f.serve({vehicle(trip, at, now - 20), vehicle(f.otherLinesTrip(), at, now - 20)}, now - 10);
        QCOMPARE(f.layer.count(), 1);
        QCOMPARE(f.canvas.vehicleCount(), 1);
        QCOMPARE(f.canvas.vehicle(0).label, QString::fromStdString(f.ride().lineName));
        QColor const line = QColor::fromRgb(QRgb(f.ride().color.value()));
        QCOMPARE(f.canvas.vehicle(0).color, line);
        QVERIFY(f.canvas.vehicleBounds(0).contains(f.canvas.pointOf({at.lat, at.lon})));
        QColor const drawn = f.shownColour(0);
        QVERIFY2(std::abs(drawn.red() - line.red()) + std::abs(drawn.green() - line.green())
                    + std::abs(drawn.blue() - line.blue())
                < 12,
            qPrintable(drawn.name()));

        LatLng const later = f.ride().geometry.back();
        f.serve({vehicle(trip, later, now)}, now);
        QCOMPARE(f.canvas.vehicleCount(), 1);
        QVERIFY(f.canvas.vehicleBounds(0).contains(f.canvas.pointOf({later.lat, later.lon})));
        QVERIFY(!f.canvas.vehicleBounds(0).contains(f.canvas.pointOf({at.lat, at.lon})));
    }

    // What is not shown: a position older than live data may be or from too far ahead, and
    // everything once the data as a whole is stale, the route is taken off, or there is no route.
    void takesOffWhatIsTooOld_data()
    {
        QTest::addColumn<int>("vehicleAge");
        QTest::addColumn<int>("feedAge");
        QTest::addColumn<bool>("clearRoute");
        QTest::addColumn<int>("shown");
        QTest::newRow("fresh") << 60 << 30 << false << 1;
        QTest::newRow("position older than five minutes") << 301 << 30 << false << 0;
        QTest::newRow("position from the future") << -301 << 30 << false << 0;
        QTest::newRow("feed older than five minutes") << 60 << 301 << false << 0;
        QTest::newRow("route taken off") << 60 << 30 << true << 0;
    }
    void takesOffWhatIsTooOld()
    {
        QFETCH(int, vehicleAge);
        QFETCH(int, feedAge);
        QFETCH(bool, clearRoute);
        QFETCH(int, shown);
        VehicleFixture f;
        QVERIFY(f.build());
        QVERIFY(f.plan(QStringLiteral("Széll Kálmán tér M"), QStringLiteral("Örs vezér tere")));
        auto const now = fixedNow().toSecsSinceEpoch();
        f.serve({vehicle(f.tt().trip(f.ride().trip).id, f.ride().from, now - vehicleAge)}, now - feedAge);
        if (clearRoute)
            f.direction.ClearRoutes();
        QCOMPARE(f.canvas.vehicleCount(), shown);
    }

    // Shown vehicles go by themselves once their position grows too old, with no fetch to say so;
    // a new route brings those of its own lines.
    void followsTheClockAndTheRoute()
    {
        VehicleFixture f;
        QVERIFY(f.build());
        auto const now = fixedNow().toSecsSinceEpoch();
        f.serve({}, now);
        QVERIFY(f.plan(QStringLiteral("Széll Kálmán tér M"), QStringLiteral("Örs vezér tere")));
        QCOMPARE(f.canvas.vehicleCount(), 0);
        std::string const trip = f.tt().trip(f.ride().trip).id;
        f.serve({vehicle(trip, f.ride().from, now - 299)}, now);
        QCOMPARE(f.canvas.vehicleCount(), 1);
        f.now = fixedNow().addSecs(2);
        QTRY_COMPARE_WITH_TIMEOUT(f.canvas.vehicleCount(), 0, 5000);

        f.now = fixedNow();
        f.serve({vehicle(trip, f.ride().from, now)}, now);
        QCOMPARE(f.canvas.vehicleCount(), 1);
        QVERIFY(f.plan(QStringLiteral("Szent Gellért tér - Műegyetem"), QStringLiteral("Keleti pályaudvar")));
        QVERIFY(f.tt().trip(f.ride().trip).line != f.tt().trip(*f.tt().findTrip(trip)).line);
        QCOMPARE(f.canvas.vehicleCount(), 0);
    }
};

#include "vehiclelayer_test.moc"

int main(int argc, char** argv)
{
    return runGuiTests<TRELVANTO_TEST_CLASSES>(argc, argv);
}
