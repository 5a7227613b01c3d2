// The offline background of a network of several feeds: which lines are seen from afar, and each
// feed's lines on the picture, the railway's over the buses that cross it.
#include "common/mapfixture.h"

#include "common/testmain.h"
#include "routeoverlay/timetablebackground.h"
#include "transit/gtfs/feed.h"
#include "transit/mini_feed.h"
#include "transit/timetable/mode.h"

#include <QMap>
#include <QPainter>
#include <QTest>

using namespace trelvanto::mapview;
using namespace trelvanto::routeoverlay;
using trelvanto::transit::modeOf;
using trelvanto::transit::NamedFeed;
using trelvanto::transit::Timetable;
using trelvanto::transit::testing::MiniFeed;

namespace {

QColor const kRailGreen(0x00, 0xA0, 0x40);
QColor const kCityBusBlue(0x20, 0x40, 0xE0);

// A railway from Budapest to a town 80 km away, and that town's bus crossing the railway near its
// station; both feeds use the ids A, B, R and T, as separate feeds do.
MiniFeed rail()
{
    MiniFeed f;
    f.stop("A", 47.5000, 19.0500).stop("B", 46.9000, 19.6900);
    f.route("R", "S50", 2, "00A040").trip("R", "ALL", "T", "A 08:00, B 09:10");
    return f;
}

MiniFeed townBus()
{
    MiniFeed f;
    f.stop("A", 46.9220, 19.6472).stop("B", 46.9020, 19.7072);
    f.route("R", "1", 3, "2040E0").trip("R", "ALL", "T", "A 08:00, B 08:12");
    return f;
}

NamedFeed named(std::string const& name, MiniFeed const& feed)
{
    auto read = trelvanto::transit::gtfs::readFeed(*trelvanto::transit::gtfs::memorySource(feed.files()));
    return {name, {}, read.feed ? std::move(*read.feed) : trelvanto::transit::gtfs::Feed{}};
}

std::unique_ptr<Timetable> region()
{
    std::vector<NamedFeed> feeds;
    feeds.push_back(named("rail", rail()));
    feeds.push_back(named("town", townBus()));
    trelvanto::transit::gtfs::LoadReport report;
    return Timetable::build(std::move(feeds), {}, report);
}

int pixelsOf(QImage const& image, QColor colour)
{
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            QColor const c = image.pixelColor(x, y);
            n += std::abs(c.red() - colour.red()) + std::abs(c.green() - colour.green())
                    + std::abs(c.blue() - colour.blue())
                < 30;
        }
    return n;
}

} // namespace

class TimetableBackgroundTest : public QObject {
    Q_OBJECT
private slots:
    void linesSeenFromAfar_data()
    {
        QTest::addColumn<int>("routeType");
        QTest::addColumn<int>("runs");
        QTest::addColumn<double>("km");
        QTest::addColumn<int>("fromZoom");
        QTest::newRow("rail, two runs a day") << 2 << 2 << 5.0 << 0;
        QTest::newRow("suburban rail (extended type)") << 109 << 40 << 30.0 << 0;
        QTest::newRow("metro") << 1 << 400 << 10.0 << 0;
        QTest::newRow("coach across the region, hourly") << 200 << 40 << 45.0 << 0;
        QTest::newRow("coach across the region, a few a day") << 200 << 6 << 45.0 << kStreetsZoom;
        QTest::newRow("bus, city trunk line") << 3 << 700 << 12.0 << 0;
        QTest::newRow("bus, busy") << 3 << 350 << 8.0 << kCityZoom;
        QTest::newRow("bus, ordinary") << 3 << 120 << 8.0 << kStreetsZoom;
        QTest::newRow("long bus, rare") << 3 << 10 << 60.0 << kStreetsZoom;
        QTest::newRow("tram") << 0 << 150 << 6.0 << kCityZoom;
        QTest::newRow("trolleybus") << 11 << 150 << 6.0 << kCityZoom;
        QTest::newRow("ferry") << 4 << 8 << 3.0 << kCityZoom;
    }
    void linesSeenFromAfar()
    {
        QFETCH(int, routeType);
        QFETCH(int, runs);
        QFETCH(double, km);
        QFETCH(int, fromZoom);
        QCOMPARE(trelvanto::routeoverlay::fromZoom(modeOf(routeType), std::uint32_t(runs), km * 1000), fromZoom);
    }

    // Two blue lines down the same stretch B-C (one of them back the other way) and a red one
    // there too: the stretch is drawn once in blue, once in red.
    void sharedStretchesAreDrawnOnce()
    {
        MiniFeed f;
        f.stop("A", 47.50, 19.00).stop("B", 47.50, 19.01).stop("C", 47.50, 19.02).stop("D", 47.50, 19.03);
        f.stop("E", 47.51, 19.02);
        f.route("R1", "1", 3, "2040E0").trip("R1", "ALL", "T1", "A 08:00, B 08:02, C 08:04, D 08:06");
        f.route("R2", "2", 3, "2040E0").trip("R2", "ALL", "T2", "E 08:00, C 08:02, B 08:04");
        f.route("R3", "3", 3, "E02020").trip("R3", "ALL", "T3", "B 08:00, C 08:02");
        auto const loaded = f.load();
        QVERIFY(loaded.timetable);
        auto const background = timetableBackground(*loaded.timetable);
        QMap<QString, int> stretches; // drawn of each colour
        for (auto const& line : background.lines)
            stretches[line.color.name()] += int(line.points.size()) - 1;
        QCOMPARE(stretches.value(QStringLiteral("#2040e0")), 4); // A-B, B-C, C-D, E-C
        QCOMPARE(stretches.value(QStringLiteral("#e02020")), 1);
    }

    void everyFeedsLinesAreDrawn()
    {
        auto const tt = region();
        QVERIFY(tt);
        auto background = timetableBackground(*tt);
        QCOMPARE(background.lines.size(), std::size_t(2));
        QCOMPARE(background.stops.size(), std::size_t(4));
        // Drawn in order: the railway, seen from afar, after (over) the town's bus.
        QCOMPARE(background.lines.front().color, kCityBusBlue);
        QCOMPARE(background.lines.back().color, kRailGreen);
        QCOMPARE(background.lines.back().fromZoom, 0);
        QVERIFY(background.lines.front().fromZoom > 9);

        MapFixture f(QSize(480, 360));
        QVERIFY(f.build());
        f.canvas.setBackgroundLines(std::move(background.lines));
        auto const picture = [&](TLatLng centre, int zoom) {
            f.canvas.setCenter(centre);
            f.canvas.setZoom(zoom);
            QImage image(f.canvas.size(), QImage::Format_RGB32);
            QPainter p(&image);
            f.canvas.renderMap(p, image.size());
            return image;
        };
        // The region: the railway alone.
        QImage const far = picture({47.2, 19.37}, 9);
        QVERIFY(pixelsOf(far, kRailGreen) > 50);
        QCOMPARE(pixelsOf(far, kCityBusBlue), 0);
        // The town's streets: its bus too, crossing under the railway.
        QImage const near = picture({46.912, 19.677}, 14);
        QVERIFY(pixelsOf(near, kRailGreen) > 50);
        QVERIFY(pixelsOf(near, kCityBusBlue) > 50);
        QPointF const crossing = f.canvas.pointOf({46.9120, 19.6772});
        QImage const crossed = near.copy(QRectF(crossing - QPointF(1, 1), QSizeF(2, 2)).toAlignedRect());
        QVERIFY2(pixelsOf(crossed, kRailGreen) > 0 && pixelsOf(crossed, kCityBusBlue) == 0,
            "the railway is drawn over the bus");
    }
};

int main(int argc, char** argv)
{
    return runGuiTests<TRELVANTO_TEST_CLASSES>(argc, argv);
}

#include "timetablebackground_test.moc"
