// How quickly the window answers a trip and a zoom step, as a user sees it: from the click on "OK" to
// the first picture of the map that shows the route, and from a wheel notch over the map to the
// first picture at the new zoom level. One process, the program's own start-up, the built-in
// network; each trip is planned once before it is timed, as a user repeats the trips they make.
//
//   trelvanto-bench-trip [--runs N]
//
// Run it where the program itself may run: inside tests/e2e/offline-netns, on a display (Xvfb
// through tests/e2e/xsession, or QT_QPA_PLATFORM=offscreen). scripts/bench does so.
#include "app/mainwindow.h"
#include "app/tripdialog.h"
#include "mapview/mapcanvas.h"
#include "routeoverlay/direction.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QEvent>
#include <QFrame>
#include <QTimer>
#include <QWheelEvent>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <utility>
#include <vector>

namespace {

using trelvanto::mapview::MapCanvas;

// Trips of the built-in network, across the city and short ones.
constexpr std::pair<char const*, char const*> kTrips[] = {
    {"Deák Ferenc tér", "Örs vezér tere"},
    {"Keleti pályaudvar", "Reptér"},
    {"Móricz Zsigmond körtér", "Hősök tere"},
    {"Újpest-központ", "Kelenföld vasútállomás"},
    {"Batthyány tér", "Boráros tér"},
};

// Calls back once a paint of the watched widget has been handled while `armed` is set.
class PaintWatch : public QObject {
public:
    explicit PaintWatch(QWidget* widget) { widget->installEventFilter(this); }
    std::function<bool()> armed;
    std::function<void()> painted;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint && armed && armed()) {
            armed = nullptr;
            // The paint itself runs after the filter: report once the event loop is back.
            QTimer::singleShot(0, this, [done = std::exchange(painted, nullptr)] {
                if (done)
                    done();
            });
        }
        return false;
    }
};

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    auto const n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

void print(char const* label, std::vector<double> const& v)
{
    std::printf("  %s %7.1f  %7.1f  %7.1f\n", label, median(v), *std::min_element(v.begin(), v.end()),
        *std::max_element(v.begin(), v.end()));
}

} // namespace

int main(int argc, char* argv[])
{
    int runs = 3;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--runs") == 0 && i + 1 < argc) {
            runs = std::max(1, std::atoi(argv[++i]));
        } else {
            std::fprintf(stderr, "usage: %s [--runs N]\n", argv[0]);
            return 2;
        }
    }
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Trelvanto"));
    trelvanto::app::MainWindow frmMain;
    trelvanto::app::TripDialog frmDir(&frmMain);
    frmMain.setTripDialog(&frmDir);
    frmMain.resize(1024, 700);
    frmMain.show();
    if (frmMain.terminationRequested()) {
        std::fprintf(stderr, "start-up was refused (no connection, or a proxy)\n");
        return 1;
    }
    auto* canvas = frmMain.findChild<MapCanvas*>(QStringLiteral("WB1"));
    auto* toolBar = frmMain.findChild<QFrame*>(QStringLiteral("Panel1"));
    auto* tervez = frmMain.findChild<QAbstractButton*>(QStringLiteral("btnDirection"));
    auto* from = frmDir.findChild<QComboBox*>(QStringLiteral("cbHonnan"));
    auto* to = frmDir.findChild<QComboBox*>(QStringLiteral("cbHova"));
    auto* ok = frmDir.findChild<QAbstractButton*>(QStringLiteral("btnOK"));
    if (!canvas || !toolBar || !tervez || !from || !to || !ok) {
        std::fprintf(stderr, "a part of the window is missing\n");
        return 1;
    }
    PaintWatch watch(canvas);
    std::vector<double> tripMs, zoomMs;
    QElapsedTimer clock;
    std::size_t step = 0;
    std::size_t const trips = std::size(kTrips) * static_cast<std::size_t>(runs);
    std::function<void()> next;

    // One trip: "Tervez", the two names, "OK"; timed from the click to the first picture with a route.
    auto plan = [&](std::size_t trip, bool timed, std::function<void()> then) {
        QTimer::singleShot(0, &frmDir, [&, trip, timed, then] {
            from->setEditText(QString::fromUtf8(kTrips[trip].first));
            to->setEditText(QString::fromUtf8(kTrips[trip].second));
            frmMain.direction()->ClearRoutes();
            watch.armed = [&] { return canvas->polylineCount() > 0; };
            watch.painted = [&, timed, then] {
                if (timed)
                    tripMs.push_back(clock.nsecsElapsed() / 1e6);
                QTimer::singleShot(0, &app, then);
            };
            clock.start();
            ok->click(); // returns once the answer is on the map and the dialog has closed
        });
        tervez->click();
    };
    // One wheel notch in over the map's middle; timed to the first picture at the new level.
    auto zoom = [&](std::function<void()> then) {
        int const level = canvas->zoom();
        QPointF const middle(canvas->width() / 2.0, canvas->height() / 2.0);
        watch.armed = [&, level] { return canvas->zoom() != level; };
        watch.painted = [&, then] {
            zoomMs.push_back(clock.nsecsElapsed() / 1e6);
            QTimer::singleShot(0, &app, then);
        };
        QWheelEvent wheel(
            middle, canvas->mapToGlobal(middle), {}, {0, 120}, Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        clock.start();
        QApplication::sendEvent(canvas, &wheel);
    };
    next = [&] {
        if (step == trips) {
            std::printf("trip and zoom over %zu trips (ms; median, min, max)\n", trips);
            print("OK to route drawn     ", tripMs);
            print("wheel notch to picture", zoomMs);
            QCoreApplication::quit();
            return;
        }
        auto const trip = step++ % std::size(kTrips);
        // Once untimed, then timed; the clearing of the route between them is not measured.
        plan(trip, false, [&, trip] { plan(trip, true, [&] { zoom(next); }); });
    };
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &app, [&] {
        if (!toolBar->isEnabled())
            return;
        poll.stop();
        // The built-in network loads on the worker after the tool bar is enabled; the first
        // (untimed) trip waits for it.
        next();
    });
    poll.start(20);
    QTimer::singleShot(120000, &app, [] {
        std::fprintf(stderr, "the benchmark did not finish within two minutes\n");
        QCoreApplication::exit(1);
    });
    return app.exec();
}
