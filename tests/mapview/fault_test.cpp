// Surroundings that fail: a full or read-only file system under a save, tile servers that break
// off, refuse or crawl, and a directions service that fails or never answers. Nothing crashes or
// hangs, the earlier picture file survives, and the route stays on the map.
#include "common/mapfixture.h"
#include "mapview/tileloader.h"
#include "routeoverlay/direction.h"
#include "tests.h"
#include "tileserver.h"

#include "common/smallfilesystem.h"

#include "directions/directionsservice.h"
#include "directions/timetableloading.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImageReader>
#include <QTemporaryDir>
#include <QTimeZone>
#include <QTimer>

#include <cerrno>
#include <cstring>

#include <sys/mount.h>
#include <unistd.h>

using namespace trelvanto::mapview;
using trelvanto::directions::DirectionsService;
using trelvanto::routeoverlay::DirectionComponent;
using trelvanto::routeoverlay::DirectionsOutcome;

namespace {

QByteArray readAll(QString const& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QColor const kRouteColor(0, 160, 0);

int routePixels(QImage const& image)
{
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            QColor const c = image.pixelColor(x, y);
            n += c.green() > 120 && c.green() - c.red() > 80 && c.green() - c.blue() > 80;
        }
    return n;
}

// A route across the middle of the view.
void drawRoute(MapFixture& f)
{
    PolylineOptions options;
    options.StrokeColor = kRouteColor;
    options.StrokeWeight = 6;
    auto const c = f.canvas.center();
    f.map.AddPolyline({{c.Lat, c.Lng - 0.01}, {c.Lat + 0.002, c.Lng}, {c.Lat, c.Lng + 0.01}}, options);
}

// The saves below fail, and each leaves exactly what was there before.
void checkFailedSave(SaveResult const& result, QString const& path)
{
    QCOMPARE(result.status, SaveResult::Status::Failed);
    QString const head = QStringLiteral("Cannot create file \"%1\". ").arg(QDir::toNativeSeparators(path));
    QVERIFY2(result.error.startsWith(head), qPrintable(result.error));
    QVERIFY2(result.error.size() > head.size(), "the system's reason is missing");
}

} // namespace

void FaultTest::saveOntoFullFileSystemKeepsEarlierFile()
{
    SmallFileSystem fs(256 * 1024);
    if (!fs.mounted())
        QSKIP(qPrintable(fs.why()));
    MapFixture f(QSize(80, 60));
    QVERIFY(f.build());
    drawRoute(f);
    QString const path = fs.filePath(QStringLiteral("térkép.jpg"));
    QVERIFY(f.map.SaveToJPGFile(path));
    QByteArray const earlier = readAll(path);
    QVERIFY(!earlier.isEmpty());

    QVERIFY(fs.fill());
    f.canvas.resize(640, 480);
    checkFailedSave(f.map.SaveToJPGFile(path), path);
    QCOMPARE(readAll(path), earlier);
    QCOMPARE(fs.entries(), (QStringList{QStringLiteral("filler"), QStringLiteral("térkép.jpg")}));

    // A new name on the full disk: nothing half-written appears.
    QString const other = fs.filePath(QStringLiteral("other.jpg"));
    checkFailedSave(f.map.SaveToJPGFile(other), other);
    QCOMPARE(fs.entries(), (QStringList{QStringLiteral("filler"), QStringLiteral("térkép.jpg")}));
    QCOMPARE(f.canvas.polylineCount(), 1);
}

void FaultTest::saveIntoReadOnlyFolderKeepsEarlierFile()
{
    // Root ignores permission bits: only a read-only mount refuses root.
    SmallFileSystem fs(1024 * 1024);
    if (!fs.mounted())
        QSKIP(qPrintable(fs.why()));
    MapFixture f(QSize(120, 90));
    QVERIFY(f.build());
    QString const path = fs.filePath(QStringLiteral("map.jpg"));
    QVERIFY(f.map.SaveToJPGFile(path));
    QByteArray const earlier = readAll(path);
    if (!fs.makeReadOnly())
        QSKIP("cannot remount the tmpfs read-only");

    f.canvas.resize(200, 150);
    SaveResult const result = f.map.SaveToJPGFile(path);
    checkFailedSave(result, path);
    QCOMPARE(readAll(path), earlier);
    QCOMPARE(QImageReader(path).size(), QSize(120, 90));
    QString const other = fs.filePath(QStringLiteral("new.jpg"));
    checkFailedSave(f.map.SaveToJPGFile(other), other);
    QCOMPARE(fs.entries(), QStringList{QStringLiteral("map.jpg")});
}

void FaultTest::brokenTileServerKeepsRouteAndMap_data()
{
    QTest::addColumn<TestTileServer::Mode>("mode");
    QTest::newRow("closed mid-tile") << TestTileServer::Mode::MidTile;
    QTest::newRow("connection closed") << TestTileServer::Mode::CloseConnection;
    QTest::newRow("404") << TestTileServer::Mode::Status404;
    QTest::newRow("500") << TestTileServer::Mode::Status500;
    QTest::newRow("very slow") << TestTileServer::Mode::Slow;
}

void FaultTest::brokenTileServerKeepsRouteAndMap()
{
    QFETCH(TestTileServer::Mode, mode);
    TestTileServer server(mode);
    server.slowChunkMs = 40;
    server.slowChunkBytes = 16;
    MapFixture f(QSize(480, 360), server.baseUrl());
    QSignalSpy loaded(&f.map, &MapComponent::AfterPageLoaded);
    QVERIFY(f.build());
    drawRoute(f);
    QTRY_VERIFY_WITH_TIMEOUT(server.paths.size() >= 2, 5000);

    // While tiles fail or crawl in, the window keeps answering at once.
    QElapsedTimer clock;
    clock.start();
    f.key(Qt::Key_Minus);
    QCOMPARE(f.canvas.zoom(), 14);
    f.key(Qt::Key_Plus);
    QCOMPARE(f.canvas.zoom(), 15);
    QVERIFY(clock.elapsed() < 1000);

    if (mode == TestTileServer::Mode::Slow) {
        // A crawling tile still arrives whole.
        QTRY_VERIFY_WITH_TIMEOUT(
            std::any_of(server.paths.begin(), server.paths.end(),
                [&](QString const& p) { return f.canvas.tileLoader().cached(server.baseUrl() + p) != nullptr; }),
            20000);
    } else {
        QTRY_VERIFY_WITH_TIMEOUT(!f.canvas.tileLoader().isBusy(), 10000);
        // Half a picture is no picture: nothing broken is kept to be drawn.
        for (QString const& p : std::as_const(server.paths))
            QVERIFY2(!f.canvas.tileLoader().cached(server.baseUrl() + p), qPrintable(p));
    }
    QCOMPARE(f.canvas.polylineCount(), 1);
    QVERIFY(routePixels(f.canvas.renderImage()) > 200);
}

void FaultTest::failingDirectionsServiceKeepsTheRoute()
{
    MapFixture f;
    QVERIFY(f.build());
    auto const network = trelvanto::directions::loadChoice(trelvanto::directions::TimetableChoice{}).timetable;
    QVERIFY(network);
    auto service = std::make_unique<DirectionsService>();
    service->setTimetable(network);
    service->setClock([] { return QDateTime(QDate(2026, 12, 16), QTime(10, 0), QTimeZone("Europe/Budapest")); });
    DirectionComponent direction(&f.map, service.get());
    direction.DirectionsRequest.Origin.Address = QStringLiteral("Deák Ferenc tér");
    direction.DirectionsRequest.Destination.Address = QStringLiteral("Keleti pályaudvar");
    QVERIFY(direction.Execute().drawn());
    auto const route = direction.RoutePolyline();
    QVERIFY(route);

    // No answer in time (the timetable is being loaded again): the route stays.
    direction.TimeoutMs = 1;
    service->loadTimetables(trelvanto::directions::ProgramFolders(QStringLiteral("/nonexistent-trelvanto-folder"), {}));
    DirectionsOutcome outcome = direction.Execute();
    QCOMPARE(outcome.kind, DirectionsOutcome::Kind::TimedOut);
    QVERIFY(!outcome.message.isEmpty());
    QCOMPARE(direction.RoutePolyline(), route);
    QCOMPARE(f.canvas.polylineCount(), 1);
    QTRY_VERIFY_WITH_TIMEOUT(!service->isLoading(), 30000);

    // The service goes away while a request waits: the wait ends, nothing crashes, the route stays.
    direction.TimeoutMs = 60000;
    service->loadTimetables(trelvanto::directions::ProgramFolders(QStringLiteral("/nonexistent-trelvanto-folder"), {}));
    QTimer::singleShot(0, &f.map, [&] { service.reset(); });
    QElapsedTimer waited;
    waited.start();
    outcome = direction.Execute();
    QVERIFY(!service);
    QVERIFY2(waited.elapsed() < 20000, "the wait outlived the service");
    QVERIFY(!outcome.drawn());
    QCOMPARE(direction.RoutePolyline(), route);
    QCOMPARE(f.canvas.polylineCount(), 1);

    // No service at all: no answer, and the route still stays.
    outcome = direction.Execute();
    QVERIFY(!outcome.drawn());
    QVERIFY(!outcome.message.isEmpty());
    QCOMPARE(f.canvas.polylineCount(), 1);
}
