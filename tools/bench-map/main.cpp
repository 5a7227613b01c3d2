// Times the map's two heavy operations: a full repaint at 1920x1080 with a 2,000-point route over
// a full set of cached tiles, and save-as-JPEG at 1920x1018.
//
//   bench-map [--repaints N] [--saves N] [--route-points N] [--vehicles N] [--offline] [--snapshot file.png]
#include "mapview/mapcanvas.h"
#include "mapview/mapcomponent.h"
#include "mapview/tileloader.h"
#include "routeoverlay/timetablebackground.h"
#include "transit/timetable/river.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QPainter>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

using namespace trelvanto::mapview;

namespace {

// A tile with some texture, so that drawing it is not a trivial fill.
QImage fakeTile(int seed)
{
    QImage tile(kTileSize, kTileSize, QImage::Format_RGB32); // as opaque tiles are kept
    tile.fill(QColor(242, 239, 233));
    QPainter p(&tile);
    p.setRenderHint(QPainter::Antialiasing);
    QRandomGenerator rng{quint32(seed)};
    for (int i = 0; i < 40; ++i) {
        p.setPen(QPen(QColor(255, 255, 255), 1 + rng.bounded(6)));
        p.drawLine(rng.bounded(256), rng.bounded(256), rng.bounded(256), rng.bounded(256));
    }
    return tile;
}

void primeTiles(MapCanvas& canvas, int zoom, QSize size)
{
    TileLayer const layer = canvas.tileSource(canvas.mapType()).layers.front();
    auto const c = toPixel(canvas.center(), zoom);
    int const x0 = int(std::floor((c.x - size.width() / 2.0) / kTileSize));
    int const x1 = int(std::floor((c.x + size.width() / 2.0) / kTileSize));
    int const y0 = int(std::floor((c.y - size.height() / 2.0) / kTileSize));
    int const y1 = int(std::floor((c.y + size.height() / 2.0) / kTileSize));
    for (int y = y0; y <= y1; ++y)
        for (int x = x0; x <= x1; ++x)
            canvas.tileLoader().insert(tileUrl(layer, {wrapTileX(x, zoom), y, zoom}), fakeTile(x * 7919 + y));
}

// A wandering route of n points across the middle of Budapest.
std::vector<TLatLng> route(int n)
{
    std::vector<TLatLng> points;
    QRandomGenerator rng(42);
    TLatLng pos{47.47, 18.99};
    for (int i = 0; i < n; ++i) {
        pos.Lat += (rng.generateDouble() - 0.35) * 0.0004;
        pos.Lng += (rng.generateDouble() - 0.3) * 0.0008;
        points.push_back(pos);
    }
    return points;
}

struct Stats {
    double median, mean, best;
};

Stats stats(std::vector<double> ms)
{
    std::sort(ms.begin(), ms.end());
    double sum = 0;
    for (double v : ms)
        sum += v;
    return {ms[ms.size() / 2], sum / double(ms.size()), ms.front()};
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addHelpOption();
    QCommandLineOption repaintsOpt(QStringLiteral("repaints"), QStringLiteral("Number of timed repaints."),
        QStringLiteral("N"), QStringLiteral("200"));
    QCommandLineOption savesOpt(
        QStringLiteral("saves"), QStringLiteral("Number of timed saves."), QStringLiteral("N"), QStringLiteral("30"));
    QCommandLineOption pointsOpt(QStringLiteral("route-points"), QStringLiteral("Points of the route."),
        QStringLiteral("N"), QStringLiteral("2000"));
    QCommandLineOption vehiclesOpt(QStringLiteral("vehicles"), QStringLiteral("Live vehicles along the route."),
        QStringLiteral("N"), QStringLiteral("0"));
    QCommandLineOption offlineOpt(QStringLiteral("offline"), QStringLiteral("No tiles: the offline background only."));
    QCommandLineOption snapshotOpt(QStringLiteral("snapshot"),
        QStringLiteral("Also write the repainted map as a picture."), QStringLiteral("file"));
    parser.addOptions({repaintsOpt, savesOpt, pointsOpt, vehiclesOpt, offlineOpt, snapshotOpt});
    parser.process(app);
    int const repaints = std::max(1, parser.value(repaintsOpt).toInt());
    int const saves = std::max(1, parser.value(savesOpt).toInt());

    MapCanvas canvas;
    canvas.resize(1920, 1080);
    canvas.setTileBaseUrl(QStringLiteral("http://127.0.0.1:9")); // never leaves the machine
    canvas.setWaterLines(trelvanto::routeoverlay::waterBackground(trelvanto::transit::River::danube()));
    MapComponent map(&canvas);
    map.SetActive(true);
    QEventLoop waitForPage;
    bool loaded = false;
    QObject::connect(&map, &MapComponent::AfterPageLoaded, &waitForPage, [&] {
        loaded = true;
        waitForPage.quit();
    });
    QTimer::singleShot(2000, &waitForPage, &QEventLoop::quit);
    waitForPage.exec();
    if (!loaded || !map.DoMap()) {
        std::fprintf(stderr, "bench-map: the map could not be built\n");
        return 1;
    }
    int const points = std::max(2, parser.value(pointsOpt).toInt());
    auto const path = route(points);
    PolylineOptions red;
    red.StrokeOpacity = 0.5;
    map.AddPolyline(path, red);
    map.AddMarker(path.front(), {});
    map.AddMarker(path.back(), {});
    int const vehicleCount = std::max(0, parser.value(vehiclesOpt).toInt());
    std::vector<VehicleMarker> vehicles;
    for (int i = 0; i < vehicleCount; ++i)
        vehicles.push_back({path[std::size_t(i) * path.size() / std::size_t(vehicleCount)], QString::number(100 + i)});
    map.SetVehicles(vehicles);
    map.FitBounds(path);
    if (!parser.isSet(offlineOpt)) {
        primeTiles(canvas, canvas.zoom(), canvas.size());
        primeTiles(canvas, std::max(0, canvas.zoom() - 4), QSize(150, 150));
    }

    QImage frame(canvas.size(), QImage::Format_RGB32);
    std::vector<double> repaintMs;
    for (int i = 0; i < repaints + 5; ++i) {
        QElapsedTimer t;
        t.start();
        QPainter p(&frame);
        canvas.renderMap(p, canvas.size());
        p.end();
        if (i >= 5) // the first few warm the caches
            repaintMs.push_back(double(t.nsecsElapsed()) / 1e6);
    }
    if (parser.isSet(snapshotOpt))
        frame.save(parser.value(snapshotOpt));

    canvas.resize(1920, 1018);
    QTemporaryDir dir;
    QString const file = dir.filePath(QStringLiteral("map.jpg"));
    std::vector<double> saveMs;
    for (int i = 0; i < saves + 2; ++i) {
        QElapsedTimer t;
        t.start();
        SaveResult const result = map.SaveToJPGFile(file);
        double const ms = double(t.nsecsElapsed()) / 1e6;
        if (!result || result.status != SaveResult::Status::Written) {
            std::fprintf(stderr, "bench-map: %s\n", qPrintable(result.error));
            return 1;
        }
        if (i >= 2)
            saveMs.push_back(ms);
    }

    auto const r = stats(repaintMs);
    auto const s = stats(saveMs);
    std::printf("repaint 1920x1080, %d-point route, %d vehicles, zoom %d: median %.2f ms, mean %.2f ms, best %.2f ms "
                "(%d runs; goal "
                "<= 8 ms)\n",
        points, vehicleCount, canvas.zoom(), r.median, r.mean, r.best, repaints);
    std::printf(
        "save-as-JPEG 1920x1018, quality 90: median %.2f ms, mean %.2f ms, best %.2f ms (%d runs; goal <= 40 ms)\n",
        s.median, s.mean, s.best, saves);
    return 0;
}
