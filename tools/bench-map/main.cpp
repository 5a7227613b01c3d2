// Times the map's two heavy operations: a full repaint at 1920x1080 with a 2,000-point route over
// a full set of cached tiles, and save-as-JPEG at 1920x1018. A repaint is timed as the window
// makes it while the map is dragged, and as a saved picture draws it (the background drawn anew,
// the routes placed from the picture the map keeps of them).
//
//   bench-map [--repaints N] [--saves N] [--route-points N] [--vehicles N] [--offline] [--snapshot file.png]
//             [--feed PATH]... [--zooms Z,Z,...]
//   bench-map --write-region FOLDER
// With --feed, the offline background shows the lines of those feeds (several: one network);
// with --zooms, the repaint is timed at each of those zoom levels over the centre of Budapest,
// before the route is drawn.
// --write-region writes generated rail and coach feeds of the region into FOLDER/rail and
// FOLDER/coach, to be given as feeds beside the city's.
#include "directions/timetableloading.h"
#include "mapview/mapcanvas.h"
#include "mapview/mapcomponent.h"
#include "mapview/tileloader.h"
#include "regionfeeds.h"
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
#include <map>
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
    // Seeded by the tile, so the same tile looks the same in every run and timings stay
    // comparable.
    QRandomGenerator rng{quint32(seed)};
    for (int i = 0; i < 40; ++i) {
        // bounded(6) gives 0 to 5, so the lines are 1 to 6 wide.
        p.setPen(QPen(QColor(255, 255, 255), 1 + rng.bounded(6)));
        p.drawLine(rng.bounded(256), rng.bounded(256), rng.bounded(256), rng.bounded(256));
    }
    return tile;
}

// Fills the loader with made-up tiles for a view of the given size around the map's centre, under
// the addresses of the map type's first layer. Call it after the centre is final, or the tiles lie
// elsewhere.
void primeTiles(MapCanvas& canvas, int zoom, QSize size)
{
    TileLayer const layer = canvas.tileSource(canvas.mapType()).layers.front();
    auto const c = toPixel(canvas.center(), zoom);
    // Rounds down to the tile that holds the view's edge. With tiles of 256, a centre at 1000 and
    // a width of 1920, the edges 40 and 1960 give tiles 0 to 7. An edge at -40 gives -1, where a
    // plain cast would give 0; wrapTileX later brings such an x back into the world.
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
    // A fixed seed draws the same route in every run.
    QRandomGenerator rng(42);
    TLatLng pos{47.47, 18.99};
    for (int i = 0; i < n; ++i) {
        // The uneven offsets make the route drift: on average 0.15 * 0.0004 = 0.00006 degrees
        // north a step, about 0.12 degrees over 2,000 points.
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
    if (ms.empty())
        return {0, 0, 0};
    std::sort(ms.begin(), ms.end());
    double sum = 0;
    for (double v : ms)
        sum += v;
    return {ms[ms.size() / 2], sum / double(ms.size()), ms.front()};
}

// The lines and stops of the feeds, loaded as the program loads them (without its snapshots).
bool showFeeds(MapCanvas& canvas, QStringList const& paths)
{
    using namespace trelvanto::directions;
    std::vector<TimetableChoice> choices;
    for (auto const& path : paths)
        choices.push_back({path, {}, {}});
    auto const loaded = choices.size() == 1 ? loadChoice(choices.front()) : loadNetwork(choices);
    if (!loaded.timetable) {
        std::fprintf(stderr, "bench-map: %s\n", qPrintable(loaded.error));
        return false;
    }
    auto background = trelvanto::routeoverlay::timetableBackground(*loaded.timetable->timetable);
    std::size_t points = 0;
    std::map<int, int> fromZoom;
    for (auto const& line : background.lines) {
        points += line.points.size();
        ++fromZoom[line.fromZoom];
    }
    std::printf("background: %zu lines of %zu points, %zu stops; lines drawn from zoom", background.lines.size(),
        points, background.stops.size());
    for (auto const& [zoom, count] : fromZoom)
        std::printf(" %d: %d", zoom, count);
    std::printf("\n");
    canvas.setBackgroundLines(std::move(background.lines));
    canvas.setBackgroundStops(std::move(background.stops), QColor(0x60, 0x60, 0x60));
    return true;
}

// The map as a saved picture draws it: its background drawn anew each time.
std::vector<double> timeRepaints(MapCanvas const& canvas, int repaints, QImage& frame)
{
    std::vector<double> ms;
    for (int i = 0; i < repaints + 5; ++i) {
        QElapsedTimer t;
        t.start();
        QPainter p(&frame);
        canvas.renderMap(p, canvas.size());
        p.end();
        if (i >= 5) // the first few warm the caches
            ms.push_back(double(t.nsecsElapsed()) / 1e6);
    }
    return ms;
}

// The window's repaints while the map is dragged a few pixels each frame, back and forth across
// some 150 pixels, after the pictures it keeps have been made for the view.
std::vector<double> timeWindowRepaints(MapCanvas& canvas, int repaints, QImage& frame)
{
    TLatLng const start = canvas.center();
    int const zoom = canvas.zoom();
    auto const step = [&](int i) {
        auto const c = toPixel(start, zoom);
        int const phase = i % 76;
        double const dx = 2.0 * (phase < 38 ? phase : 76 - phase);
        canvas.setCenter(fromPixel({c.x + dx, c.y + dx / 2}, zoom));
    };
    auto const settle = [] {
        QEventLoop loop;
        QTimer::singleShot(300, &loop, &QEventLoop::quit);
        loop.exec();
    };
    canvas.render(&frame);
    settle(); // a picture too slow to make at once is made off the frame meanwhile
    std::vector<double> ms;
    for (int i = 0; i < repaints + 5; ++i) {
        step(i);
        QElapsedTimer t;
        t.start();
        canvas.render(&frame);
        if (i >= 5)
            ms.push_back(double(t.nsecsElapsed()) / 1e6);
    }
    canvas.setCenter(start);
    return ms;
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
    QCommandLineOption feedOpt(QStringLiteral("feed"),
        QStringLiteral("A feed whose lines the background shows; given again, the feeds as one network."),
        QStringLiteral("path"));
    QCommandLineOption zoomsOpt(QStringLiteral("zooms"),
        QStringLiteral("Time the repaint at each of these zoom levels (comma-separated) over Budapest."),
        QStringLiteral("list"));
    QCommandLineOption regionOpt(QStringLiteral("write-region"),
        QStringLiteral("Write generated rail and coach feeds of the region into folder/rail and folder/coach."),
        QStringLiteral("folder"));
    parser.addOptions(
        {repaintsOpt, savesOpt, pointsOpt, vehiclesOpt, offlineOpt, snapshotOpt, feedOpt, zoomsOpt, regionOpt});
    parser.process(app);
    if (parser.isSet(regionOpt)) {
        QString error;
        if (!trelvanto::benchmap::writeRegionFeeds(parser.value(regionOpt), error)) {
            std::fprintf(stderr, "bench-map: %s\n", qPrintable(error));
            return 1;
        }
        return 0;
    }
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
    if (parser.isSet(feedOpt) && !showFeeds(canvas, parser.values(feedOpt)))
        return 1;
    // The map as it opens, before any route: the background's lines in their own colours.
    QImage frame(canvas.size(), QImage::Format_RGB32);
    std::vector<int> zooms;
    for (auto const& z : parser.value(zoomsOpt).split(QLatin1Char(','), Qt::SkipEmptyParts))
        zooms.push_back(z.toInt());
    for (int const zoom : zooms) {
        canvas.setCenter({47.4979, 19.0402});
        canvas.setZoom(zoom);
        if (!parser.isSet(offlineOpt))
            primeTiles(canvas, canvas.zoom(), canvas.size());
        auto const w = stats(timeWindowRepaints(canvas, repaints, frame));
        auto const z = stats(timeRepaints(canvas, repaints, frame));
        std::printf("repaint 1920x1080, zoom %2d: window median %.2f ms, mean %.2f ms, best %.2f ms (%d runs; goal <= "
                    "8 ms); as saved median %.2f ms\n",
            canvas.zoom(), w.median, w.mean, w.best, repaints, z.median);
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

    std::vector<double> const repaintMs = timeWindowRepaints(canvas, repaints, frame);
    std::vector<double> const scratchMs = timeRepaints(canvas, repaints, frame);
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
    std::printf("repaint 1920x1080, %d-point route, %d vehicles, zoom %d: window median %.2f ms, mean %.2f ms, best "
                "%.2f ms (%d runs; goal <= 8 ms); as saved median %.2f ms\n",
        points, vehicleCount, canvas.zoom(), r.median, r.mean, r.best, repaints, stats(scratchMs).median);
    std::printf(
        "save-as-JPEG 1920x1018, quality 90: median %.2f ms, mean %.2f ms, best %.2f ms (%d runs; goal <= 40 ms)\n",
        s.median, s.mean, s.best, saves);
    return 0;
}
