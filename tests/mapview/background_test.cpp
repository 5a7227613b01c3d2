// The background's picture: drawn at once when it is quick to make, else made on the worker while
// the last one stands in, and always the same in the end as the background drawn directly.
#include "tests.h"

#include "mapview/backgroundlayer.h"

#include <QPainter>
#include <QSignalSpy>
#include <QTest>

#include <cstdlib>
#include <memory>

using namespace trelvanto::mapview;

namespace {

QColor const kFill(240, 236, 228);
QSize const kView(320, 240);

// A river and a grid of lines around Budapest.
std::shared_ptr<BackgroundScene const> scene()
{
    auto s = std::make_shared<BackgroundScene>();
    s->river.push_back({QColor(0x8c, 0xc4, 0xe6), {toWorld({47.56, 19.05}), toWorld({47.45, 19.07})}, 350});
    for (int i = 0; i < 12; ++i) {
        double const d = 0.01 * i;
        s->lines.push_back({QColor(0, 92, 165), {toWorld({47.44 + d, 18.98}), toWorld({47.46 + d, 19.12})}, 3.0});
        s->lines.push_back({QColor(255, 216, 0), {toWorld({47.44, 19.0 + d}), toWorld({47.56, 18.99 + d})}, 2.0});
    }
    s->stops = {toWorld({47.497, 19.054}), toWorld({47.5, 19.04})};
    s->stopColor = QColor(60, 60, 60);
    return s;
}

PixelPoint originAt(TLatLng centre, int zoom)
{
    auto const c = toPixel(centre, zoom);
    return {std::floor(c.x - kView.width() / 2.0), std::floor(c.y - kView.height() / 2.0)};
}

QImage exact(BackgroundScene const& s, PixelPoint origin, int zoom, bool faded)
{
    QImage image(kView, QImage::Format_ARGB32_Premultiplied);
    image.fill(kFill);
    QPainter p(&image);
    paintScene(p, s, kView, origin, zoom, faded, kFill);
    return image;
}

QImage throughLayer(
    BackgroundLayer& layer, std::shared_ptr<BackgroundScene const> const& s, PixelPoint origin, int zoom, bool faded)
{
    QImage image(kView, QImage::Format_ARGB32_Premultiplied);
    image.fill(kFill);
    QPainter p(&image);
    layer.paint(p, s, kView, origin, zoom, faded, kFill);
    return image;
}

// Pixels that differ by more than the antialiasing of a line drawn a whole pixel further on may.
int differing(QImage const& a, QImage const& b)
{
    int n = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            QRgb const p = a.pixel(x, y), q = b.pixel(x, y);
            if (std::abs(qRed(p) - qRed(q)) + std::abs(qGreen(p) - qGreen(q)) + std::abs(qBlue(p) - qBlue(q)) > 24)
                ++n;
        }
    return n;
}

} // namespace

void BackgroundTest::quickPictureIsDrawnAtOnce()
{
    BackgroundLayer layer;
    layer.setAtOnceBudget(1e9); // however busy the machine, every picture counts as quick
    QSignalSpy updated(&layer, &BackgroundLayer::updated);
    auto const s = scene();
    TLatLng const deak{47.497, 19.054};
    for (int zoom : {12, 13, 14}) {
        for (bool faded : {false, true}) {
            auto const origin = originAt(deak, zoom);
            QCOMPARE(differing(throughLayer(layer, s, origin, zoom, faded), exact(*s, origin, zoom, faded)), 0);
        }
    }
    QCOMPARE(updated.count(), 0);
}

void BackgroundTest::slowPictureStandsInThenArrives()
{
    BackgroundLayer layer;
    layer.setAtOnceBudget(-1); // every picture after the first is made on the worker
    QSignalSpy updated(&layer, &BackgroundLayer::updated);
    auto const s = scene();
    TLatLng const deak{47.497, 19.054};
    auto const origin13 = originAt(deak, 13);
    // The first picture: nothing could stand in, so it is made at once.
    QCOMPARE(differing(throughLayer(layer, s, origin13, 13, false), exact(*s, origin13, 13, false)), 0);
    // A short pan stays inside the picture's margin: still exact, nothing to wait for.
    PixelPoint const panned{origin13.x + 60, origin13.y - 40};
    QCOMPARE(differing(throughLayer(layer, s, panned, 13, false), exact(*s, panned, 13, false)), 0);
    QCOMPARE(updated.count(), 0);

    // A zoom step: the last picture, scaled, stands in until the new one is ready.
    auto const origin14 = originAt(deak, 14);
    QVERIFY(differing(throughLayer(layer, s, origin14, 14, false), exact(*s, origin14, 14, false)) > 50);
    QVERIFY(updated.wait(5000));
    QCOMPARE(differing(throughLayer(layer, s, origin14, 14, false), exact(*s, origin14, 14, false)), 0);

    // The lines fading behind a route likewise.
    (void)throughLayer(layer, s, origin14, 14, true);
    QVERIFY(updated.wait(5000));
    QCOMPARE(differing(throughLayer(layer, s, origin14, 14, true), exact(*s, origin14, 14, true)), 0);
}

// Zoomed three steps in a row before any picture is ready: the picture that lands is the last one
// asked for, and the one before it never replaces it.
void BackgroundTest::onlyTheLatestPictureLands()
{
    BackgroundLayer layer;
    QSignalSpy updated(&layer, &BackgroundLayer::updated);
    auto const s = scene();
    TLatLng const deak{47.497, 19.054};
    (void)throughLayer(layer, s, originAt(deak, 12), 12, false);
    layer.setAtOnceBudget(-1);
    for (int zoom : {13, 14, 15})
        (void)throughLayer(layer, s, originAt(deak, zoom), zoom, false);
    QVERIFY(updated.wait(5000));
    QTest::qWait(100); // an older picture, had it been sent, would have arrived by now
    auto const origin15 = originAt(deak, 15);
    QCOMPARE(differing(throughLayer(layer, s, origin15, 15, false), exact(*s, origin15, 15, false)), 0);
    QCOMPARE(updated.count(), 1);
}

// Behind a route a line over the plain fill looks as the translucent grey would, but is drawn opaque;
// where it crosses another line it hides it rather than mixing with it.
void BackgroundTest::fadedLinesMatchTheirTranslucentLook()
{
    auto s = std::make_shared<BackgroundScene>();
    TLatLng const deak{47.497, 19.054};
    s->lines.push_back({QColor(0, 92, 165), {toWorld({47.497, 19.03}), toWorld({47.497, 19.08})}, 8.0});
    s->lines.push_back({QColor(230, 0, 0), {toWorld({47.49, 19.054}), toWorld({47.505, 19.054})}, 8.0});
    auto const origin = originAt(deak, 14);
    QImage const image = exact(*s, origin, 14, true);
    auto const translucent = [](QColor line) {
        QImage px(1, 1, QImage::Format_ARGB32_Premultiplied);
        px.fill(kFill);
        int const grey = (qGray(line.rgb()) + 2 * 255) / 3;
        QPainter(&px).fillRect(0, 0, 1, 1, QColor(grey, grey, grey, 140));
        return px.pixelColor(0, 0);
    };
    auto const near = [](QColor a, QColor b) {
        return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue()) <= 6;
    };
    QPointF const mid(kView.width() / 2.0, kView.height() / 2.0);
    QColor const onBlue = image.pixelColor((mid + QPointF(-60, 0)).toPoint());
    QVERIFY2(near(onBlue, translucent(QColor(0, 92, 165))), qPrintable(onBlue.name()));
    QColor const onRed = image.pixelColor((mid + QPointF(0, 50)).toPoint());
    QVERIFY2(near(onRed, translucent(QColor(230, 0, 0))), qPrintable(onRed.name()));
    // The crossing shows the line drawn last, not a darker mix of both.
    QCOMPARE(image.pixelColor(mid.toPoint()), onRed);
}

// Pixel courses at zoom 0 seen through a 100x100 view at the origin: the runs handed to the painter.
void BackgroundTest::linesAreCutToTheirRunsInView_data()
{
    QTest::addColumn<QPolygonF>("course");
    QTest::addColumn<QList<QPolygonF>>("runs");
    QPolygonF const inside{{10, 10}, {50, 50}, {90, 10}};
    QTest::newRow("wholly inside") << inside << QList<QPolygonF>{inside};
    QTest::newRow("wholly outside") << QPolygonF{{200, 10}, {300, 10}, {300, 300}} << QList<QPolygonF>{};
    // A long straight segment whose ends both lie far outside still crosses the view.
    QTest::newRow("crossing with both ends outside")
        << QPolygonF{{-500, 50}, {600, 50}} << QList<QPolygonF>{QPolygonF{{-500, 50}, {600, 50}}};
    QTest::newRow("out and back in: two runs")
        << QPolygonF{{10, 10}, {50, 12}, {400, 10}, {400, 90}, {50, 88}, {10, 90}}
        << QList<QPolygonF>{QPolygonF{{10, 10}, {50, 12}, {400, 10}}, QPolygonF{{400, 90}, {50, 88}, {10, 90}}};
    // Points within a third of a pixel of the course are dropped, never its ends or its corners.
    // Far out and back: the stretches outside are passed over whole, whichever way they are looked at.
    QPolygonF outAndBack;
    for (int x = 10; x <= 1000; x += 5)
        outAndBack << QPointF(x, 50);
    for (int x = 1000; x >= 10; x -= 5)
        outAndBack << QPointF(x, 60);
    QTest::newRow("far out and back") << outAndBack
                                      << QList<QPolygonF>{
                                             QPolygonF{{10, 50}, {105, 50}}, QPolygonF{{105, 60}, {10, 60}}};
    QTest::newRow("simplified") << QPolygonF{{10, 10}, {10.2, 10.2}, {20, 10.25}, {30, 10}, {30, 20}, {30.1, 40},
        {30, 60}} << QList<QPolygonF>{QPolygonF{{10, 10}, {30, 10}, {30, 60}}};
}

void BackgroundTest::linesAreCutToTheirRunsInView()
{
    QFETCH(QPolygonF, course);
    QFETCH(QList<QPolygonF>, runs);
    std::vector<WorldPoint> points;
    double const s = zoomScale(0);
    for (QPointF const& p : course)
        points.push_back({p.x() / s, p.y() / s});
    std::vector<QPolygonF> got;
    visibleRuns(points, {0, 0}, 0, QRectF(0, 0, 100, 100), got);
    QCOMPARE(QList<QPolygonF>(got.begin(), got.end()), runs);
    visibleRuns(points, {0, 0}, 0, QRectF(0, 0, 100, 100), got, pieceBounds(points));
    QCOMPARE(QList<QPolygonF>(got.begin(), got.end()), runs);
}
