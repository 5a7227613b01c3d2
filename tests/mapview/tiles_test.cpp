// Tiles from a server that the test runs on 127.0.0.1: the good case and the ways it can fail.
#include "common/mapfixture.h"
#include "mapview/tileloader.h"
#include "tests.h"

#include "tileserver.h"

#include <QDateTime>
#include <QNetworkDiskCache>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <cmath>

using namespace trelvanto::mapview;

namespace {

QColor const kTileColor(255, 0, 255);

// Pixels of the image with exactly this colour.
int countColor(QImage const& image, QColor color)
{
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            n += image.pixelColor(x, y) == color;
    return n;
}

int countBluish(QImage const& image)
{
    int n = 0;
    for (int y = 0; y < image.height(); y += 2)
        for (int x = 0; x < image.width(); x += 2) {
            QColor const c = image.pixelColor(x, y);
            n += c.blue() > c.red() + 40 && c.blue() > 150;
        }
    return n;
}

} // namespace

void TilesTest::tilesLoadFromLocalServer()
{
    TestTileServer server(TestTileServer::Mode::Png, kTileColor);
    QVERIFY(server.isListening());
    MapFixture f(QSize(640, 480), server.baseUrl());
    QSignalSpy loaded(&f.map, &MapComponent::AfterPageLoaded);
    QVERIFY(f.build());
    QTRY_VERIFY_WITH_TIMEOUT(!loaded.isEmpty() && loaded.back().front().toBool() == false, 10000);
    QVERIFY(!f.canvas.tileLoader().isBusy());

    // Only tiles that can be seen: the main view at 15 and the overview further out, nothing else.
    auto const c = toPixel(f.canvas.center(), 15);
    int const x0 = int(std::floor((c.x - 320) / 256)), x1 = int(std::floor((c.x + 319) / 256));
    int const y0 = int(std::floor((c.y - 240) / 256)), y1 = int(std::floor((c.y + 239) / 256));
    int const mainTiles = (x1 - x0 + 1) * (y1 - y0 + 1);
    int const overviewZoom = 15 - 4; // a 640x480 view: the overview four levels out
    QRegularExpression const tilePath(QStringLiteral("^/(\\d+)/(\\d+)/(\\d+)\\.png$"));
    int atMain = 0;
    for (QString const& path : server.paths) {
        auto const m = tilePath.match(path);
        QVERIFY2(m.hasMatch(), qPrintable(path));
        int const z = m.captured(1).toInt(), x = m.captured(2).toInt(), y = m.captured(3).toInt();
        QVERIFY2(z == 15 || z == overviewZoom, qPrintable(path));
        if (z == 15) {
            ++atMain;
            QVERIFY2(x >= x0 && x <= x1 && y >= y0 && y <= y1, qPrintable(path));
        }
    }
    QCOMPARE(atMain, mainTiles);
    QCOMPARE(server.paths.removeDuplicates(), 0);
    QVERIFY2(server.maxInFlight() >= 1 && server.maxInFlight() <= 2, qPrintable(QString::number(server.maxInFlight())));
    for (QString const& agent : server.userAgents)
        QVERIFY2(agent.startsWith(QStringLiteral("Trelvanto/0.5")), qPrintable(agent));

    // The tiles are drawn; the attribution stays in its corner over them.
    QImage const image = f.canvas.renderImage();
    QCOMPARE(image.pixelColor(320, 300), kTileColor);
    QVERIFY(countColor(image, kTileColor) > image.width() * image.height() / 2);
    QRectF const attribution = ControlLayout::compute(
        f.canvas.size(), f.canvas.visualProps(), f.canvas.font(), f.canvas.tileSource(MapType::Roadmap).attribution)
                                   .attribution;
    QVERIFY(image.pixelColor(attribution.center().toPoint() + QPoint(0, 0)) != kTileColor
        || image.pixelColor(attribution.topLeft().toPoint() + QPoint(2, 2)) != kTileColor);

    // Each map type's server can be pointed elsewhere on its own.
    f.canvas.setTileBaseUrl(MapType::Satellite, QStringLiteral("http://127.0.0.1:1"));
    QVERIFY(f.canvas.tileSource(MapType::Satellite).layers.front().baseUrl.endsWith(QStringLiteral(":1")));
    QCOMPARE(f.canvas.tileSource(MapType::Roadmap).layers.front().baseUrl, server.baseUrl());

    // Panning back and forth serves from the memory cache: no second download.
    int const before = int(server.paths.size());
    // The column that the first pan uncovers is waited for: panning back at once would cancel
    // its downloads, and the second pan would fetch it again.
    f.key(Qt::Key_Left);
    QTRY_VERIFY_WITH_TIMEOUT(!f.canvas.tileLoader().isBusy(), 10000);
    f.key(Qt::Key_Right);
    QTRY_VERIFY_WITH_TIMEOUT(!f.canvas.tileLoader().isBusy(), 10000);
    int const afterLeft = int(server.paths.size());
    f.key(Qt::Key_Left);
    f.key(Qt::Key_Right);
    QTest::qWait(200);
    QCOMPARE(int(server.paths.size()), afterLeft);
    QVERIFY(afterLeft >= before);
}

void TilesTest::failingServerLeavesBackground_data()
{
    QTest::addColumn<TestTileServer::Mode>("mode");
    QTest::newRow("500") << TestTileServer::Mode::Status500;
    QTest::newRow("404") << TestTileServer::Mode::Status404;
    QTest::newRow("connection closed") << TestTileServer::Mode::CloseConnection;
    QTest::newRow("silent") << TestTileServer::Mode::Silent;
}

void TilesTest::failingServerLeavesBackground()
{
    QFETCH(TestTileServer::Mode, mode);
    TestTileServer server(mode);
    MapFixture f(QSize(640, 480), server.baseUrl());
    QSignalSpy loaded(&f.map, &MapComponent::AfterPageLoaded);
    QSignalSpy zooms(&f.map, &MapComponent::ZoomChanged);
    QVERIFY(f.build());
    QTRY_VERIFY_WITH_TIMEOUT(server.paths.size() >= 2, 5000);
    if (mode != TestTileServer::Mode::Silent) {
        // Every tile failed, and the map still says that it has finished.
        QTRY_VERIFY_WITH_TIMEOUT(!loaded.isEmpty() && loaded.back().front().toBool() == false, 10000);
    }
    QVERIFY(f.canvas.tileLoader().runningCount() <= 2);

    // The offline background: the colour and the Danube through the middle of the view.
    QImage const image = f.canvas.renderImage();
    QVERIFY(countColor(image, f.map.VisualProp.BGColor) > image.width() * image.height() / 4);
    QVERIFY(countBluish(image) > 1000);

    // Still answering the user: a zoom goes through at once and is reported on the next tick.
    f.key(Qt::Key_Minus);
    QCOMPARE(f.canvas.zoom(), 14);
    QVERIFY(zooms.wait(1000));
    QCOMPARE(zooms.back().front().toInt(), 14);
    if (mode == TestTileServer::Mode::Silent) {
        // The hung downloads are given up for the tiles now in view.
        QTRY_VERIFY_WITH_TIMEOUT(server.paths.filter(QRegularExpression(QStringLiteral("^/14/"))).size() >= 1, 5000);
    }
    QVERIFY(countBluish(f.canvas.renderImage()) > 500);
}

namespace {

// A map whose tiles go through the disk cache in `folder`; true once every tile in view is drawn.
bool showTilesFrom(MapFixture& f, QString const& folder)
{
    f.canvas.tileLoader().setDiskCacheFolder(folder);
    if (!f.build())
        return false;
    return QTest::qWaitFor(
        [&] { return !f.canvas.tileLoader().isBusy() && f.canvas.renderImage().pixelColor(320, 300) == kTileColor; },
        10000);
}

} // namespace

// A later start finds the tiles on disk and asks the server nothing; a tile that came without an
// expiry is kept for a week.
void TilesTest::secondCanvasReadsTilesFromDisk()
{
    QTemporaryDir cache;
    TestTileServer server(TestTileServer::Mode::Png, kTileColor);
    {
        MapFixture first(QSize(640, 480), server.baseUrl());
        QVERIFY(showTilesFrom(first, cache.path()));
    }
    qsizetype const asked = server.paths.size();
    QVERIFY(asked > 0);

    MapFixture second(QSize(640, 480), server.baseUrl());
    QVERIFY(showTilesFrom(second, cache.path()));
    QCOMPARE(server.paths.size(), asked);

    QNetworkDiskCache disk;
    disk.setCacheDirectory(cache.path());
    QNetworkCacheMetaData const meta = disk.metaData(QUrl(server.baseUrl() + server.paths.front()));
    QVERIFY(meta.isValid());
    QDateTime const now = QDateTime::currentDateTimeUtc();
    QVERIFY2(meta.expirationDate() > now.addDays(6) && meta.expirationDate() <= now.addDays(7),
        qPrintable(meta.expirationDate().toString(Qt::ISODate)));
}

// A tile past its expiry is asked again with the tag it came with, and the server's "not modified"
// brings it back from disk; with the server gone, the kept tile still shows.
void TilesTest::expiredTileIsAskedAgainConditionally()
{
    QTemporaryDir cache;
    TestTileServer server(TestTileServer::Mode::Png, kTileColor);
    server.headers = {{"Expires", "Thu, 01 Jan 2015 00:00:00 GMT"}};
    server.etag = "\"tile-1\"";
    {
        MapFixture first(QSize(640, 480), server.baseUrl());
        QVERIFY(showTilesFrom(first, cache.path()));
    }
    qsizetype const asked = server.paths.size();
    QVERIFY(asked > 0);
    QCOMPARE(server.ifNoneMatch, QStringList(asked, QString()));

    {
        MapFixture second(QSize(640, 480), server.baseUrl());
        QVERIFY(showTilesFrom(second, cache.path()));
    }
    QStringList again = server.paths.mid(asked), before = server.paths.first(asked);
    again.sort();
    before.sort();
    QCOMPARE(again, before);
    QCOMPARE(server.ifNoneMatch.mid(asked), QStringList(asked, QStringLiteral("\"tile-1\"")));

    QString const address = server.baseUrl();
    server.close();
    MapFixture offline(QSize(640, 480), address);
    QVERIFY(showTilesFrom(offline, cache.path()));
}

// Every route drawn in another part of the city brings new tiles: the memory keeps the latest
// within its limit, and never fewer than the view needs, however large the window.
void TilesTest::memoryCacheKeepsItsLimitAndTheView()
{
    TileLoader loader;
    loader.setDiskCacheFolder({});
    loader.setCacheLimitBytes(1024 * 1024); // four tiles
    QImage tile(256, 256, QImage::Format_RGB32);
    tile.fill(Qt::gray);
    auto const url = [](int i) { return QStringLiteral("http://127.0.0.1:9/15/%1/0.png").arg(i); };
    for (int i = 0; i < 100; ++i)
        loader.insert(url(i), tile);
    int kept = 0;
    for (int i = 0; i < 100; ++i)
        kept += loader.cached(url(i)) != nullptr;
    QCOMPARE(kept, 4);
    QVERIFY(loader.cached(url(99)));

    QStringList view;
    for (int i = 100; i < 140; ++i)
        view << url(i);
    loader.setWanted(view);
    for (auto const& u : view)
        loader.insert(u, tile);
    for (auto const& u : view)
        QVERIFY2(loader.cached(u), qPrintable(u));
}
