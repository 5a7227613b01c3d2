// Pure tables: projection, tiles, zoom clamp, fit-to-bounds, coordinate text, river facts.
#include "mapview/mapcomponent.h"
#include "mapview/projection.h"
#include "routeoverlay/timetablebackground.h"
#include "tests.h"
#include "transit/timetable/river.h"

#include <QLocale>
#include <QTest>

#include <clocale>
#include <cmath>
#include <locale>
#include <numbers>

using namespace trelvanto::mapview;

namespace {

// Formats numbers with a comma, as a Hungarian desktop would.
struct CommaPunct : std::numpunct<char> {
    char do_decimal_point() const override { return ','; }
    char do_thousands_sep() const override { return ' '; }
    // The string holds group sizes as character values, so "\3" is the number three and not the
    // digit '3': a stream using this facet writes 1234.5 as 1 234,5.
    std::string do_grouping() const override { return "\3"; }
};

} // namespace

void ProjectionTest::roundTrip_data()
{
    QTest::addColumn<double>("lat");
    QTest::addColumn<double>("lng");
    QTest::addColumn<int>("zoom");
    QTest::newRow("Budapest z15") << 47.498358 << 19.042493 << 15;
    QTest::newRow("Budapest z21") << 47.498358 << 19.042493 << 21;
    QTest::newRow("origin z0") << 0.0 << 0.0 << 0;
    QTest::newRow("south-west z10") << -33.8688 << -151.2093 << 10;
    // 85 degrees is just inside the Web Mercator limit of about 85.05; a latitude beyond that is
    // held at the edge and could not come back unchanged.
    QTest::newRow("near the cut-off") << 85.0 << 179.9 << 3;
}

// Checks the projection against its own inverse first, then against a separately written tile
// formula, since an error made the same way in toPixel and fromPixel would cancel out in the round
// trip.
void ProjectionTest::roundTrip()
{
    QFETCH(double, lat);
    QFETCH(double, lng);
    QFETCH(int, zoom);
    TLatLng const back = fromPixel(toPixel({lat, lng}, zoom), zoom);
    QVERIFY2(std::abs(back.Lat - lat) < 1e-9, qPrintable(QString::number(back.Lat, 'g', 17)));
    QVERIFY2(std::abs(back.Lng - lng) < 1e-9, qPrintable(QString::number(back.Lng, 'g', 17)));

    // The tile must hold the position, checked with the textbook slippy-map formula.
    double const n = std::ldexp(1.0, zoom);
    double const latRad = lat * std::numbers::pi / 180;
    // Longitude maps linearly onto n columns. Budapest at zoom 15: n is 32768, and 199.042493 /
    // 360 * 32768 is about 18117.29, so column 18117.
    int const x = int(std::floor((lng + 180) / 360 * n));
    int const y = int(std::floor((1 - std::log(std::tan(latRad) + 1 / std::cos(latRad)) / std::numbers::pi) / 2 * n));
    TileXY const tile = tileAt({lat, lng}, zoom);
    QCOMPARE(tile.x, x);
    QCOMPARE(tile.y, y);
    TLatLng const corner = tileOrigin(tile);
    // Tile rows count southwards and columns eastwards, so the tile's origin is its north-west
    // corner: no position inside lies north or west of it.
    QVERIFY(corner.Lat >= lat && corner.Lng <= lng);
}

void ProjectionTest::worldCoordinates()
{
    // The whole earth is 256 units wide at every zoom; Greenwich on the equator is its middle.
    auto const mid = toWorld({0, 0});
    QCOMPARE(mid.x, 128.0);
    QCOMPARE(mid.y, 128.0);
    // Longitude 180 gives the right edge, 256, and is not wrapped round to 0.
    QCOMPARE(toWorld({0, 180}).x, 256.0);
    QVERIFY(std::abs(toWorld({kMaxLatitude, 0}).y) < 1e-9);
    // Beyond the cut-off the position is held at the edge, never NaN.
    QVERIFY(std::abs(toWorld({90, 0}).y) < 1e-9);
    // Zoom 2 has four columns, 0 to 3, so the one left of 0 is 3 and the one after 3 is 0 again.
    QCOMPARE(wrapTileX(-1, 2), 3);
    QCOMPARE(wrapTileX(4, 2), 0);
}

void ProjectionTest::zoomClamp_data()
{
    QTest::addColumn<int>("in");
    QTest::addColumn<int>("out");
    QTest::newRow("below") << -3 << 0;
    QTest::newRow("lowest") << 0 << 0;
    QTest::newRow("start") << 15 << 15;
    QTest::newRow("highest") << 21 << 21;
    QTest::newRow("above") << 22 << 21;
    QTest::newRow("far above") << 1000 << 21;
}

// The free function and assignment to the Zoom property must apply the same limits, so each row
// goes through both.
void ProjectionTest::zoomClamp()
{
    QFETCH(int, in);
    QFETCH(int, out);
    QCOMPARE(clampZoom(in), out);
    RequiredProps props;
    props.Zoom = in;
    QCOMPARE(int(props.Zoom), out);
}

void ProjectionTest::fitBoundsKeepsPointsInView_data()
{
    QTest::addColumn<QList<double>>("coords"); // lat, lng pairs
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::addColumn<int>("padding");
    QTest::newRow("across Budapest") << QList<double>{47.4979, 19.0402, 47.5316, 19.0664, 47.4362, 19.1826} << 1920
                                     << 1018 << 40;
    QTest::newRow("short hop") << QList<double>{47.4979, 19.0402, 47.4985, 19.0410} << 800 << 600 << 0;
    QTest::newRow("tall narrow view") << QList<double>{47.40, 19.00, 47.60, 19.30} << 200 << 900 << 10;
    QTest::newRow("two continents") << QList<double>{47.5, 19.0, -33.9, 151.2, 40.7, -74.0} << 1024 << 768 << 0;
    // A lone point at the centre fits at any zoom, so this row has to end at kMaxZoom, where the
    // check for a closer zoom is skipped.
    QTest::newRow("one point") << QList<double>{47.5, 19.0} << 640 << 480 << 20;
}

void ProjectionTest::fitBoundsKeepsPointsInView()
{
    QFETCH(QList<double>, coords);
    QFETCH(int, width);
    QFETCH(int, height);
    QFETCH(int, padding);
    std::vector<TLatLng> points;
    for (qsizetype i = 0; i + 1 < coords.size(); i += 2)
        points.push_back({coords[i], coords[i + 1]});

    // Measures each point's pixel distance from the centre against half the view less the padding:
    // 200 x 900 with padding 10 allows 90 pixels sideways and 440 up or down. Differences are not
    // wrapped at the 180th meridian.
    auto fits = [&](TLatLng center, int zoom) {
        auto const c = toPixel(center, zoom);
        for (auto const& pos : points) {
            auto const p = toPixel(pos, zoom);
            if (std::abs(p.x - c.x) > width / 2.0 - padding || std::abs(p.y - c.y) > height / 2.0 - padding)
                return false;
        }
        return true;
    };
    auto const fit = fitBounds(points, width, height, padding);
    QVERIFY(fit.has_value());
    QVERIFY(fit->zoom >= kMinZoom && fit->zoom <= kMaxZoom);
    QVERIFY2(fits(fit->center, fit->zoom), "a point lies outside the fitted view");
    // Together with the check above this pins the zoom exactly: every point fits, and one step
    // closer with the same centre loses at least one.
    if (fit->zoom < kMaxZoom)
        QVERIFY2(!fits(fit->center, fit->zoom + 1), "a closer zoom would still show every point");
}

void ProjectionTest::fitBoundsWithoutRoom()
{
    std::vector<TLatLng> const none;
    QVERIFY(!fitBounds(none, 640, 480).has_value());
    std::vector<TLatLng> const one{{47.5, 19.0}};
    QVERIFY(!fitBounds(one, 0, 480).has_value());
    // Padding counts on both sides, so 50 + 50 uses up the whole 100 pixels.
    QVERIFY(!fitBounds(one, 100, 100, 50).has_value());
    // The last argument caps the zoom; a single point would otherwise go to the highest one.
    QCOMPARE(fitBounds(one, 640, 480, 0, 17)->zoom, 17);
}

// The view's shift that brings a box inside a 640 x 480 view with 10 pixels to spare.
void ProjectionTest::panToContain_data()
{
    QTest::addColumn<QRectF>("box");
    QTest::addColumn<QPointF>("shift");
    QTest::newRow("inside") << QRectF(100, 100, 200, 100) << QPointF(0, 0);
    QTest::newRow("exactly at the margins") << QRectF(10, 10, 620, 460) << QPointF(0, 0);
    // A positive shift moves the view right or down. The box's top is at -50 and must be at 10,
    // hence -60; in the next row the bottom is at 520 and may reach 470, hence 50.
    QTest::newRow("over the top") << QRectF(100, -50, 200, 100) << QPointF(0, -60);
    QTest::newRow("over the bottom") << QRectF(100, 420, 200, 100) << QPointF(0, 50);
    QTest::newRow("over the left") << QRectF(-30, 100, 200, 100) << QPointF(-40, 0);
    QTest::newRow("over the right") << QRectF(500, 100, 200, 100) << QPointF(70, 0);
    QTest::newRow("over the top left corner") << QRectF(-5, -5, 100, 100) << QPointF(-15, -15);
    // Both sides stick out here and only one can be satisfied: the right edge at 700 goes to 630,
    // a shift of 70, where keeping the left would need -110.
    QTest::newRow("wider than the view: right edge kept") << QRectF(-100, 100, 800, 100) << QPointF(70, 0);
    QTest::newRow("taller than the view: top kept") << QRectF(100, -100, 100, 700) << QPointF(0, -110);
}

void ProjectionTest::panToContain()
{
    QFETCH(QRectF, box);
    // The qualified name is needed because the plain one would find this test method itself.
    QTEST(trelvanto::mapview::panToContain(box, QSizeF(640, 480), 10), "shift");
}

void ProjectionTest::coordinateText_data()
{
    QTest::addColumn<double>("value");
    QTest::addColumn<int>("precision");
    QTest::addColumn<QString>("text");
    QTest::newRow("start latitude") << 47.498358 << 0 << "47.498358";
    QTest::newRow("start longitude") << 19.042493 << 0 << "19.042493";
    QTest::newRow("whole") << 47.0 << 0 << "47";
    QTest::newRow("whole large") << 180.0 << 0 << "180";
    QTest::newRow("zero") << 0.0 << 0 << "0";
    QTest::newRow("negative zero") << -0.0 << 0 << "0";
    QTest::newRow("west") << -73.985656 << 0 << "-73.985656";
    QTest::newRow("south, whole") << -33.0 << 0 << "-33";
    // Precision 0 means no fixed number of decimals but at most 15 significant digits, which also
    // turns 0.1 + 0.2 into 0.3 below.
    QTest::newRow("more than 15 digits") << 47.49835812345678 << 0 << "47.4983581234568";
    QTest::newRow("binary noise") << 0.1 + 0.2 << 0 << "0.3";
    QTest::newRow("16 digits round up") << 0.99999999999999989 << 0 << "1";
    QTest::newRow("small, no exponent") << 0.0001 << 0 << "0.0001";
    QTest::newRow("small with digits") << -0.00012345 << 0 << "-0.00012345";
    // Plain notation ends between 0.0001 and 0.00001; the exponent is written without zero
    // padding.
    QTest::newRow("tiny") << 0.00001 << 0 << "1e-5";
    QTest::newRow("tiny negative") << -2.5e-7 << 0 << "-2.5e-7";
    QTest::newRow("large, no exponent") << 1e20 << 0 << "100000000000000000000";
    // Digits past the fifteenth are rounded away and filled with zeros to keep the magnitude.
    QTest::newRow("large, 15 digits kept") << 1234567890123456789.0 << 0 << "1234567890123460000";
    QTest::newRow("precision 3") << 47.498358 << 3 << "47.498";
    QTest::newRow("precision 1 rounds up") << 47.498358 << 1 << "47.5";
    // Rounding gives 19.00, and trailing zeros are dropped together with the point.
    QTest::newRow("precision 2 whole") << 18.999 << 2 << "19";
    QTest::newRow("precision 4 negative") << -19.04249 << 4 << "-19.0425";
}

void ProjectionTest::coordinateText()
{
    QFETCH(double, value);
    QFETCH(int, precision);
    QFETCH(QString, text);
    QCOMPARE(QString::fromStdString(trelvanto::mapview::coordinateText(value, precision)), text);
    QCOMPARE(TLatLng({value, 0}).LatToStr(precision), text);
    QCOMPARE(TLatLng({0, value}).LngToStr(precision), text);
}

void ProjectionTest::coordinateTextIgnoresCommaLocale()
{
    QLocale const oldQt;
    std::locale const oldStd;
    QLocale::setDefault(QLocale(QLocale::Hungarian, QLocale::Hungary));
    // The locale takes ownership of the facet. A locale combined this way has no name, so
    // installing it does not switch the C library's locale, which is set separately below.
    std::locale::global(std::locale(std::locale::classic(), new CommaPunct));
    // A C library locale with a comma, where the machine has one.
    char const* cOld = std::setlocale(LC_NUMERIC, nullptr);
    // Copied because a later setlocale call may overwrite the string returned.
    std::string const cSaved = cOld ? cOld : "C";
    for (char const* name : {"hu_HU.UTF-8", "de_DE.UTF-8", "fr_FR.UTF-8"})
        if (std::setlocale(LC_NUMERIC, name))
            break;

    QString const lat = TLatLng{47.498358, -19.5}.LatToStr(0);
    QString const lng = TLatLng{47.498358, -1234.5}.LngToStr(0);
    QString const rounded = TLatLng{47.498358, 0}.LatToStr(2);

    // All three locales are restored before comparing: a failing QCOMPARE returns at once and
    // would leave the comma in force for the tests that follow.
    std::setlocale(LC_NUMERIC, cSaved.c_str());
    std::locale::global(oldStd);
    QLocale::setDefault(oldQt);
    QCOMPARE(lat, QStringLiteral("47.498358"));
    QCOMPARE(lng, QStringLiteral("-1234.5"));
    QCOMPARE(rounded, QStringLiteral("47.5"));
}

// The Danube the engine keeps walks on their bank with is the one the map draws: the main river
// first and widest, then two arms, through the city centre.
void ProjectionTest::riverFacts()
{
    auto const water = trelvanto::routeoverlay::waterBackground(trelvanto::transit::River::danube());
    // Must come before the indexing below, as a failure here leaves the method.
    QCOMPARE(water.size(), std::size_t(3));
    QVERIFY(water[0].points.size() > 20);
    QVERIFY(water[0].widthMeters > water[1].widthMeters);
    QCOMPARE(water[1].widthMeters, water[2].widthMeters);
    bool crossesCentre = false;
    // A product of zero or less means that the segment's two ends lie on opposite sides of
    // latitude 47.4984 or touch it: 47.50 and 47.49 give 0.0016 * -0.0084. The longitude test then
    // accepts only crossings whose end point is within 0.02 degrees of 19.045.
    for (std::size_t i = 1; i < water[0].points.size(); ++i)
        crossesCentre |= (water[0].points[i - 1].Lat - 47.4984) * (water[0].points[i].Lat - 47.4984) <= 0
            && std::abs(water[0].points[i].Lng - 19.045) < 0.02;
    QVERIFY(crossesCentre);
}
