// How the map looks to the user: a route that stands out from what lies under it, and info
// windows that open where they can be read and closed.
#include "common/mapfixture.h"
#include "tests.h"
#include "tileserver.h"

#include "mapview/mapcontrols.h"

#include <cstdlib>

using namespace trelvanto::mapview;

namespace {

QColor const kLineRed(255, 0, 0);

int difference(QColor a, QColor b)
{
    return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue());
}

// The route as the program draws it: red, half transparent, two pixels wide.
PolylineOptions routeOptions()
{
    PolylineOptions o;
    o.StrokeColor = kLineRed;
    o.StrokeOpacity = 0.5;
    o.StrokeWeight = 2;
    return o;
}

QString const kInfoText = QStringLiteral("Deák Ferenc tér → Batthyány tér\nIndulás 8:00, érkezés 8:04 (4 perc, 0 "
                                         "átszállás)\nM2 metró, Déli pályaudvar felé\n  8:00 Deák Ferenc tér → 8:04 "
                                         "Batthyány tér");

} // namespace

// A red route along a red line of the background (metro M2), and over red tiles: its pixels
// differ clearly from those of the line beside it and stay red themselves.
void LookTest::routeStandsOutFromWhatLiesUnder_data()
{
    QTest::addColumn<bool>("tiles");
    QTest::newRow("offline background, line of the route's colour") << false;
    QTest::newRow("tiles of the route's colour") << true;
}

void LookTest::routeStandsOutFromWhatLiesUnder()
{
    QFETCH(bool, tiles);
    TestTileServer server(TestTileServer::Mode::Png, kLineRed);
    MapFixture f(QSize(640, 480), tiles ? server.baseUrl() : QStringLiteral("http://127.0.0.1:9"));
    QVERIFY(f.build());
    // Pixel centres: a line on y = 240.5 covers row 240 whole.
    double const y = 240.5;
    f.canvas.setBackgroundLines({{kLineRed, {f.canvas.positionAt({40, y}), f.canvas.positionAt({600, y})}}});
    if (tiles)
        QTRY_VERIFY_WITH_TIMEOUT(f.canvas.renderImage().pixelColor(320, 100) == kLineRed, 10000);
    QImage const before = f.canvas.renderImage();
    QCOMPARE(before.pixelColor(150, 240), kLineRed);

    f.canvas.addPolyline({f.canvas.positionAt({60, y}), f.canvas.positionAt({300, y})}, routeOptions());
    QImage const image = f.canvas.renderImage();
    QColor const route = image.pixelColor(150, 240);
    QColor const beside = image.pixelColor(450, 240); // the same line where the route does not go
    QVERIFY2(difference(route, beside) >= 120, qPrintable(route.name() + QLatin1Char(' ') + beside.name()));
    QVERIFY2(difference(route, before.pixelColor(150, 240)) >= 120, qPrintable(route.name()));
    QVERIFY2(route.red() >= route.green() + 80 && route.red() >= route.blue() + 80, qPrintable(route.name()));

    // Without a route the background keeps its own colours.
    f.canvas.removePolyline(PolylineId{1});
    QCOMPARE(f.canvas.polylineCount(), 0);
    QCOMPARE(f.canvas.renderImage().pixelColor(450, 240), before.pixelColor(450, 240));
}

// An info window opened near any edge moves the map until it lies inside with room to spare; one
// that fits already leaves the map where it is.
void LookTest::infoWindowOpensInView_data()
{
    QTest::addColumn<QPointF>("marker"); // where the marker's point is on a 640 x 480 canvas
    QTest::addColumn<int>("covered");    // pixels along the top that a notice covers
    QTest::addColumn<bool>("moves");
    QTest::newRow("middle") << QPointF(320, 300) << 0 << false;
    QTest::newRow("top edge") << QPointF(320, 40) << 0 << true;
    QTest::newRow("bottom edge") << QPointF(320, 478) << 0 << false; // the window opens above the marker
    QTest::newRow("left edge") << QPointF(8, 300) << 0 << true;
    QTest::newRow("right edge") << QPointF(632, 300) << 0 << true;
    QTest::newRow("top left corner") << QPointF(8, 40) << 0 << true;
    QTest::newRow("top right corner") << QPointF(632, 40) << 0 << true;
    QTest::newRow("outside, above the view") << QPointF(320, -30) << 0 << true;
    QTest::newRow("middle, a notice above") << QPointF(320, 300) << 40 << false;
    QTest::newRow("top edge, under a notice") << QPointF(320, 160) << 40 << true;
    QTest::newRow("top corner, under a notice") << QPointF(632, 150) << 40 << true;
}

void LookTest::infoWindowOpensInView()
{
    QFETCH(QPointF, marker);
    QFETCH(int, covered);
    QFETCH(bool, moves);
    MapFixture f;
    QVERIFY(f.build());
    f.canvas.setCoveredMargins(QMargins(0, covered, 0, 0));
    TLatLng const place = f.canvas.positionAt(marker);
    MarkerId const id = f.canvas.addMarker(place, MarkerOptions{}, kInfoText);
    TLatLng const center = f.canvas.center();
    f.canvas.showInfoWindow(id);
    QCOMPARE(f.canvas.openInfoWindow(), std::optional<MarkerId>(id));

    QRectF const box = f.canvas.infoWindowBounds();
    QVERIFY(!box.isEmpty());
    double const m = MapCanvas::kInfoWindowMargin - 1; // the map moves by whole pixels
    QRectF const room = QRectF(0, covered, 640, 480 - covered).adjusted(m, m, -m, -m);
    QVERIFY2(room.contains(box),
        qPrintable(QStringLiteral("%1,%2 %3x%4").arg(box.x()).arg(box.y()).arg(box.width()).arg(box.height())));
    QCOMPARE(f.canvas.center() != center, moves);
    // The marker that the window points at is in view as well.
    QVERIFY(QRectF(0, 0, 640, 480).contains(f.canvas.pointOf(place)));
}

// A route fitted into view lies, markers and all, in the part that no notice covers, centred in
// it; a cover that leaves no room is ignored rather than leave the route out.
void LookTest::fittedRouteLeavesTheCoveredPartFree_data()
{
    QTest::addColumn<QMargins>("covered");
    QTest::addColumn<QRect>("room"); // where the route must lie on the 640 x 480 canvas
    QTest::newRow("nothing covered") << QMargins() << QRect(0, 0, 640, 480);
    QTest::newRow("a notice at the top") << QMargins(0, 60, 0, 0) << QRect(0, 60, 640, 420);
    QTest::newRow("a tall notice") << QMargins(0, 200, 0, 0) << QRect(0, 200, 640, 280);
    QTest::newRow("a panel on the left") << QMargins(200, 0, 0, 0) << QRect(200, 0, 440, 480);
    QTest::newRow("no room left") << QMargins(0, 500, 0, 0) << QRect(0, 0, 640, 480);
}

void LookTest::fittedRouteLeavesTheCoveredPartFree()
{
    QFETCH(QMargins, covered);
    QFETCH(QRect, room);
    MapFixture f;
    QVERIFY(f.build());
    f.canvas.setCoveredMargins(covered);
    // North to south across the city: the upper end lands at the top of the fitted view.
    std::vector<TLatLng> const route{{47.56, 19.05}, {47.52, 19.07}, {47.44, 19.03}};
    MarkerId const upper = f.canvas.addMarker(route.front(), MarkerOptions{});
    MarkerId const lower = f.canvas.addMarker(route.back(), MarkerOptions{});
    f.canvas.fitBounds(route);
    double top = 1e9, bottom = -1e9;
    for (TLatLng const& p : route) {
        QPointF const pt = f.canvas.pointOf(p);
        QVERIFY2(room.contains(pt.toPoint()), qPrintable(QStringLiteral("%1,%2").arg(pt.x()).arg(pt.y())));
        top = std::min(top, pt.y());
        bottom = std::max(bottom, pt.y());
    }
    for (MarkerId const id : {upper, lower})
        QVERIFY(QRectF(room).contains(f.canvas.markerBounds(id)));
    // Centred in the free part: as much room above the route as below it.
    QVERIFY2(std::abs((top - room.top()) - (room.bottom() + 1 - bottom)) <= 2,
        qPrintable(QStringLiteral("%1..%2").arg(top).arg(bottom)));
}

// The opened window lies over the on-map controls, not under them.
void LookTest::infoWindowCoversControls()
{
    MapFixture f;
    QVERIFY(f.build());
    MarkerId const id = f.canvas.addMarker(f.canvas.positionAt({20, 60}), MarkerOptions{}, kInfoText);
    f.canvas.showInfoWindow(id);
    QRectF const box = f.canvas.infoWindowBounds();
    ControlLayout const controls = ControlLayout::compute(
        f.canvas.size(), f.canvas.visualProps(), f.canvas.font(), f.canvas.tileSource(MapType::Roadmap).attribution);
    QImage const image = f.canvas.renderImage();
    // The bubble's white rim, between its outline and its text.
    QRectF const inner = box.adjusted(3, 3, -3, -3);
    QRectF const text = box.adjusted(8, 8, -26, -8);
    int checked = 0;
    for (QRectF const& control : {controls.pan, controls.zoomIn, controls.zoomOut})
        for (int y = int(inner.top()); y < int(inner.bottom()); ++y)
            for (int x = int(inner.left()); x < int(inner.right()); ++x) {
                QPointF const pt(x + 0.5, y + 0.5);
                if (!control.contains(pt) || !inner.contains(pt) || text.contains(pt) || x > box.right() - 24)
                    continue;
                ++checked;
                QVERIFY2(image.pixelColor(x, y) == Qt::white, qPrintable(QStringLiteral("%1,%2").arg(x).arg(y)));
            }
    QVERIFY(checked > 0);
}
