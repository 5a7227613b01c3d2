// The map component's events and the canvas's answers to the user, offscreen.
#include "common/mapfixture.h"
#include "mapview/markers.h"
#include "tests.h"

#include <cmath>

using namespace trelvanto::mapview;

namespace {

bool near(TLatLng a, TLatLng b, double eps = 1e-9)
{
    return std::abs(a.Lat - b.Lat) < eps && std::abs(a.Lng - b.Lng) < eps;
}

ControlLayout layoutOf(MapCanvas const& canvas)
{
    return ControlLayout::compute(
        canvas.size(), canvas.visualProps(), canvas.font(), canvas.tileSource(canvas.mapType()).attribution);
}

} // namespace

void MapEventsTest::firstPageLoadedOncePerActivation()
{
    MapFixture f;
    QSignalSpy loaded(&f.map, &MapComponent::AfterPageLoaded);
    f.map.SetActive(true);
    QCOMPARE(loaded.count(), 0); // comes from the event loop, like a finished page load
    QTRY_COMPARE(loaded.count(), 1);
    QCOMPARE(loaded.takeFirst().front().toBool(), true);
    QVERIFY(f.map.DoMap());
    QTest::qWait(3 * f.map.IntervalEvents);
    for (auto const& args : loaded)
        QCOMPARE(args.front().toBool(), false); // tile reports only: First=true came once

    // A new activation reports afresh; one withdrawn at once reports nothing.
    loaded.clear();
    f.map.SetActive(false);
    QVERIFY(!f.map.IsMapBuilt());
    f.map.SetActive(true);
    f.map.SetActive(false);
    QTest::qWait(50);
    QCOMPARE(loaded.count(), 0);
    f.map.SetActive(true);
    QTRY_COMPARE(loaded.count(), 1);
    QCOMPARE(loaded.front().front().toBool(), true);
}

void MapEventsTest::pointerMovesWithinOneTickGiveOneEvent()
{
    MapFixture f;
    QVERIFY(f.build());
    QSignalSpy moves(&f.map, &MapComponent::MouseMove);
    QTest::qWait(f.map.IntervalEvents + 50);
    moves.clear();

    // Sent synchronously: all of them fall between two ticks.
    QPointF const path[] = {{100, 100}, {150, 120}, {200, 160}, {250, 200}, {317, 233}};
    for (QPointF const& p : path)
        f.send(QEvent::MouseMove, p);
    QCOMPARE(moves.count(), 0);
    QVERIFY(moves.wait(2 * f.map.IntervalEvents + 200));
    QTest::qWait(2 * f.map.IntervalEvents);
    QCOMPARE(moves.count(), 1);

    auto const pos = moves.front().at(0).value<TLatLng>();
    QVERIFY(near(pos, f.canvas.positionAt(path[4])));
    auto const world = toWorld(pos);
    QVERIFY(std::abs(moves.front().at(1).toDouble() - world.x) < 1e-6);
    QVERIFY(std::abs(moves.front().at(2).toDouble() - world.y) < 1e-6);
    // The pointer over the centre reads as the start position.
    QCOMPARE(pos.LatToStr(f.map.Precision).left(4), QStringLiteral("47.4"));
}

// Zooming with the keys or panning from the program moves the map under a pointer that stays put:
// the position under it is reported anew, and no more once the pointer has left the map.
void MapEventsTest::viewChangingUnderAStillPointerReportsItsNewPosition()
{
    MapFixture f;
    QVERIFY(f.build());
    QSignalSpy moves(&f.map, &MapComponent::MouseMove);
    QPointF const at(100, 100);
    f.send(QEvent::MouseMove, at);
    QVERIFY(moves.wait(2 * f.map.IntervalEvents + 200));
    auto const before = moves.back().at(0).value<TLatLng>();
    moves.clear();

    f.key(Qt::Key_Plus);
    QVERIFY(moves.wait(2 * f.map.IntervalEvents + 200));
    auto const after = moves.back().at(0).value<TLatLng>();
    QVERIFY(!near(after, before));
    QVERIFY(near(after, f.canvas.positionAt(at)));

    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(&f.canvas, &leave);
    QTest::qWait(2 * f.map.IntervalEvents + 50);
    moves.clear();
    f.key(Qt::Key_Minus);
    QTest::qWait(2 * f.map.IntervalEvents + 50);
    QCOMPARE(moves.count(), 0);
}

void MapEventsTest::zoomChangesWithinOneTickGiveOneEvent()
{
    MapFixture f;
    QVERIFY(f.build());
    QSignalSpy zooms(&f.map, &MapComponent::ZoomChanged);
    QCOMPARE(int(f.map.RequiredProp.Zoom), 15);
    f.wheel({320, 240}, 120);
    f.wheel({320, 240}, 120);
    f.wheel({320, 240}, 120);
    f.wheel({320, 240}, -120);
    QVERIFY(zooms.wait(1000));
    QTest::qWait(2 * f.map.IntervalEvents);
    QCOMPARE(zooms.count(), 1);
    QCOMPARE(zooms.front().front().toInt(), 17);
    QCOMPARE(int(f.map.RequiredProp.Zoom), 17);

    // The component keeps its own zoom within 0..21.
    f.map.SetZoom(40);
    QCOMPARE(f.canvas.zoom(), 21);
    f.map.SetZoom(-2);
    QCOMPARE(f.canvas.zoom(), 0);

    // Limits of the program's own, where it sets some (0 means none).
    f.map.NonVisualProp.MaxZoom = 16;
    f.map.NonVisualProp.MinZoom = 12;
    f.map.RequiredProp.Zoom = 15;
    QVERIFY(f.map.DoMap());
    for (int i = 0; i < 4; ++i)
        f.wheel({320, 240}, 120);
    QCOMPARE(f.canvas.zoom(), 16);
    for (int i = 0; i < 8; ++i)
        f.key(Qt::Key_Minus);
    QCOMPARE(f.canvas.zoom(), 12);
}

void MapEventsTest::nothingIsReportedBeforeTheMapIsBuilt()
{
    MapFixture f;
    QSignalSpy moves(&f.map, &MapComponent::MouseMove);
    QSignalSpy zooms(&f.map, &MapComponent::ZoomChanged);
    QSignalSpy loaded(&f.map, &MapComponent::AfterPageLoaded);
    f.map.SetActive(true);
    QVERIFY(loaded.wait(1000));
    f.send(QEvent::MouseMove, {10, 10});
    f.wheel({10, 10}, 120);
    f.key(Qt::Key_Plus);
    QTest::qWait(2 * f.map.IntervalEvents + 50);
    QCOMPARE(moves.count(), 0);
    QCOMPARE(zooms.count(), 0);
    QCOMPARE(loaded.count(), 1);
    // An empty page: only the background colour.
    QImage const image = f.canvas.renderImage();
    QCOMPARE(image.pixelColor(320, 240), f.map.VisualProp.BGColor);
    QCOMPARE(image.pixelColor(5, 5), QColor(0xef, 0xf0, 0xee));
}

void MapEventsTest::setCenterJumpsAndKeepsZoom()
{
    MapFixture f;
    QVERIFY(f.build());
    QSignalSpy zooms(&f.map, &MapComponent::ZoomChanged);
    f.map.SetCenter(47.51, 19.07);
    QCOMPARE(f.canvas.center(), (TLatLng{47.51, 19.07}));
    QCOMPARE(f.map.RequiredProp.Center, (TLatLng{47.51, 19.07}));
    QCOMPARE(f.canvas.zoom(), 15);
    QTest::qWait(2 * f.map.IntervalEvents);
    QCOMPARE(zooms.count(), 0);

    // Fit-to-bounds shows every point.
    std::vector<TLatLng> const route{{47.4979, 19.0402}, {47.5316, 19.0664}, {47.4362, 19.1826}};
    f.map.FitBounds(route);
    for (auto const& pos : route)
        QVERIFY(f.canvas.rect().contains(f.canvas.pointOf(pos).toPoint()));
    QVERIFY(f.canvas.zoom() < 15);
}

void MapEventsTest::controlsWorkOrSayWhyNot()
{
    MapFixture f(QSize(800, 600));
    QVERIFY(f.build());
    auto l = layoutOf(f.canvas);
    QRectF const area(QPointF(0, 0), QSizeF(f.canvas.size()));
    for (QRectF r : {l.pan, l.compass, l.streetView, l.zoomIn, l.zoomOut, l.scale, l.overview, l.attribution})
        QVERIFY(!r.isNull() && area.contains(r));
    QCOMPARE(l.mapTypeButtons.size(), 4);
    QVERIFY(l.mapTypeButtons.back().right() > 700 && l.mapTypeButtons.front().top() < 20); // top right
    QVERIFY(l.scale.left() < 50 && l.scale.bottom() > 550);                                // bottom left
    QVERIFY(l.pan.left() < 50 && l.pan.top() < 50);                                        // top left
    QVERIFY(l.overview.right() > 750 && l.overview.bottom() > 500);                        // bottom right

    // Street-level view: shown, does nothing, and says why.
    QString const why
        = controlToolTip(l.hitTest(l.streetView.center(), f.canvas.visualProps()), f.canvas.visualProps());
    QVERIFY2(why.contains(QStringLiteral("nem érhető el")), qPrintable(why));
    TLatLng const before = f.canvas.center();
    f.click(l.streetView.center());
    QCOMPARE(f.canvas.center(), before);
    QCOMPARE(f.canvas.zoom(), 15);

    f.click(l.zoomIn.center());
    QCOMPARE(f.canvas.zoom(), 16);
    f.click(l.zoomOut.center());
    QCOMPARE(f.canvas.zoom(), 15);
    f.click(l.pan.center() + QPointF(l.pan.width() / 3, 0));
    QVERIFY(f.canvas.center().Lng > before.Lng);
    f.click(l.compass.center());
    QCOMPARE(f.canvas.heading(), 0.0);

    // The map type switch changes the source and its attribution.
    int const satellite = f.canvas.visualProps().MapTypeCtrl.MapTypeIds.indexOf(MapType::Satellite);
    QString const roadAttribution = f.canvas.tileSource(MapType::Roadmap).attribution;
    QVERIFY(roadAttribution.contains(QStringLiteral("OpenStreetMap")));
    f.click(l.mapTypeButtons[satellite].center());
    QCOMPARE(f.canvas.mapType(), MapType::Satellite);
    QTRY_COMPARE(f.map.RequiredProp.MapType, MapType::Satellite);
    QVERIFY(f.canvas.tileSource(MapType::Satellite).attribution != roadAttribution);

    // The overview closes and opens again.
    f.click(l.overviewToggle.center());
    QVERIFY(!f.canvas.visualProps().OverviewMapCtrl.Opened);
    l = layoutOf(f.canvas);
    QVERIFY(l.overview.isNull() && !l.overviewToggle.isNull());
    f.click(l.overviewToggle.center());
    QVERIFY(f.canvas.visualProps().OverviewMapCtrl.Opened);

    // Scale bar: a round distance no longer than its room.
    auto const bar = scaleBarFor(metersPerPixel(47.5, 15), 100);
    QCOMPARE(bar.meters, 200.0);
    QVERIFY(bar.pixels <= 100 && bar.pixels > 40);
    QCOMPARE(scaleBarText(2000), QStringLiteral("2 km"));
}

void MapEventsTest::keyboardAndWheelMoveTheMap()
{
    MapFixture f;
    QVERIFY(f.build());
    TLatLng const start = f.canvas.center();
    f.key(Qt::Key_Right);
    QVERIFY(f.canvas.center().Lng > start.Lng);
    f.key(Qt::Key_Up);
    QVERIFY(f.canvas.center().Lat > start.Lat);
    f.key(Qt::Key_Plus);
    QCOMPARE(f.canvas.zoom(), 16);
    f.key(Qt::Key_Minus);
    QCOMPARE(f.canvas.zoom(), 15);

    // Dragging moves the map with the pointer.
    TLatLng const grabbed = f.canvas.positionAt({300, 250});
    f.send(QEvent::MouseButtonPress, {300, 250}, Qt::LeftButton);
    f.send(QEvent::MouseMove, {200, 210}, Qt::LeftButton);
    f.send(QEvent::MouseButtonRelease, {200, 210}, Qt::LeftButton);
    QVERIFY(near(f.canvas.positionAt({200, 210}), grabbed, 1e-4));

    // Wheel and double-click zoom keep the place under the pointer where it is.
    QPointF const pointer(150, 350);
    TLatLng const under = f.canvas.positionAt(pointer);
    f.wheel(pointer, 120);
    QCOMPARE(f.canvas.zoom(), 16);
    QVERIFY(near(f.canvas.positionAt(pointer), under, 2e-5));
    f.send(QEvent::MouseButtonDblClick, pointer, Qt::LeftButton);
    QCOMPARE(f.canvas.zoom(), 17);
    QVERIFY(near(f.canvas.positionAt(pointer), under, 1e-5));

    // Options switched off are honoured.
    f.canvas.setOptions(MapOption::DisableDoubleClickZoom);
    f.wheel(pointer, 120);
    f.key(Qt::Key_Plus);
    f.send(QEvent::MouseButtonDblClick, pointer, Qt::LeftButton);
    QCOMPARE(f.canvas.zoom(), 17);
}

void MapEventsTest::overlaysAndMarkers()
{
    MapFixture f;
    QVERIFY(f.build());
    // A route drawn as the directions show it: red, half transparent, two pixels wide.
    TLatLng const a = f.canvas.positionAt({100, 300});
    TLatLng const b = f.canvas.positionAt({500, 300});
    PolylineOptions route;
    route.StrokeColor = QColor(255, 0, 0);
    route.StrokeOpacity = 0.5;
    route.StrokeWeight = 2;
    QColor const under = f.canvas.renderImage().pixelColor(300, 300);
    PolylineId const line = f.map.AddPolyline({a, b}, route);
    QColor const onLine = f.canvas.renderImage().pixelColor(300, 300);
    // Half red over the route's light casing, which lies over the map.
    auto const cased = [](int c) { return c + (255 - c) * 230 / 255; };
    QColor const casing(cased(under.red()), cased(under.green()), cased(under.blue()));
    QVERIFY2(std::abs(onLine.red() - (255 + casing.red()) / 2) <= 3
            && std::abs(onLine.green() - casing.green() / 2) <= 3 && std::abs(onLine.blue() - casing.blue() / 2) <= 3,
        qPrintable(under.name() + QLatin1Char(' ') + onLine.name()));
    QSignalSpy lineClicks(&f.map, &MapComponent::PolylineClick);
    f.click({300, 301});
    QCOMPARE(lineClicks.count(), 1);
    QCOMPARE(lineClicks.front().front().value<PolylineId>(), line);

    MarkerComponent markers(&f.map);
    QSignalSpy clicks(&markers, &MarkerComponent::Click);
    QSignalSpy closes(&markers, &MarkerComponent::CloseClick);
    markers.Add(f.canvas.positionAt({200, 150}), QStringLiteral("Indulás: Deák Ferenc tér"));
    markers.Add(f.canvas.positionAt({400, 150}));
    markers.Add(f.canvas.positionAt({450, 150}));
    QCOMPARE(markers.Count(), 3);
    QCOMPARE(f.canvas.markerCount(), 3);

    // Clicking the pin's head opens its info window; its cross closes it.
    f.click({200, 140});
    QCOMPARE(clicks.count(), 1);
    QCOMPARE(clicks.front().front().toInt(), 0);
    QVERIFY(f.canvas.openInfoWindow().has_value());
    QImage const withInfo = f.canvas.renderImage();
    QCOMPARE(withInfo.pixelColor(200, 109), QColor(Qt::white));
    // Screen readers get the open window's text, and nothing once it is closed.
    QCOMPARE(f.canvas.accessibleDescription(), QStringLiteral("Indulás: Deák Ferenc tér"));
    f.canvas.closeInfoWindow();
    QCOMPARE(closes.count(), 1);
    QVERIFY(f.canvas.accessibleDescription().isEmpty());

    // Inside the update bracket nothing changes on the map until it ends.
    markers.VisualObjects().BeginUpdate();
    for (int i = markers.Count() - 1; i >= 1; --i)
        markers.Delete(i);
    markers.Delete(7); // out of range: ignored
    QCOMPARE(markers.Count(), 1);
    QCOMPARE(f.canvas.markerCount(), 3);
    markers.VisualObjects().EndUpdate();
    QCOMPARE(f.canvas.markerCount(), 1);
    markers.Delete(0);
    QCOMPARE(f.canvas.markerCount(), 0);

    f.map.RemovePolyline(line);
    QCOMPARE(f.canvas.polylineCount(), 0);
}

// The routes come from a picture kept between repaints: after each change of view or of routes the
// map shows what a second map, given the same view and its routes afresh, shows.
void MapEventsTest::routesRedrawnAsTheViewAndRoutesChange()
{
    MapFixture f, g;
    QVERIFY(f.build());
    QVERIFY(g.build());
    auto const zigzag = [&](double y) {
        std::vector<TLatLng> path;
        for (int i = 0; i < 40; ++i)
            path.push_back(f.canvas.positionAt({-900.0 + 60 * i, y + (i % 2 ? 80 : -80)}));
        return path;
    };
    PolylineOptions red;
    red.StrokeColor = QColor(220, 0, 0);
    red.StrokeOpacity = 0.6;
    red.StrokeWeight = 4;
    std::vector<std::vector<TLatLng>> routes{zigzag(240), zigzag(100)};
    std::vector<PolylineId> ids{f.map.AddPolyline(routes[0], red), f.map.AddPolyline(routes[1], red)};
    (void)f.canvas.renderImage();

    std::vector<PolylineId> afresh;
    auto const sameAsAfresh = [&](char const* step) {
        for (PolylineId id : afresh)
            g.map.RemovePolyline(id);
        afresh.clear();
        for (auto const& route : routes)
            if (!route.empty())
                afresh.push_back(g.map.AddPolyline(route, red));
        // Seen from another zoom first, so that whatever it kept is of no use.
        g.canvas.setZoom(f.canvas.zoom() + 2);
        (void)g.canvas.renderImage();
        g.canvas.setZoom(f.canvas.zoom());
        g.canvas.setCenter(f.canvas.center());
        QImage const a = f.canvas.renderImage(), b = g.canvas.renderImage();
        int differing = 0;
        for (int y = 0; y < a.height(); ++y)
            for (int x = 0; x < a.width(); ++x) {
                QRgb const p = a.pixel(x, y), q = b.pixel(x, y);
                differing
                    += std::abs(qRed(p) - qRed(q)) + std::abs(qGreen(p) - qGreen(q)) + std::abs(qBlue(p) - qBlue(q))
                    > 24;
            }
        QVERIFY2(
            differing == 0, qPrintable(QStringLiteral("%1: %2 pixels differ").arg(QLatin1String(step)).arg(differing)));
    };
    // A short pan, then one past the room drawn around the view, the routes still in sight.
    f.canvas.setCenter(f.canvas.positionAt({360, 260}));
    sameAsAfresh("short pan");
    f.canvas.setCenter(f.canvas.positionAt({320 + 500, 240 + 60}));
    sameAsAfresh("long pan");
    f.canvas.setZoom(f.canvas.zoom() - 1);
    sameAsAfresh("zoomed out");
    f.map.RemovePolyline(ids[0]);
    routes[0].clear();
    sameAsAfresh("a route removed");
    routes.push_back(zigzag(300));
    f.map.AddPolyline(routes.back(), red);
    sameAsAfresh("a route added");
}
