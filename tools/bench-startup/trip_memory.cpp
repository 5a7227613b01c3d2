// Resident memory over many trips: plans 1,000 trips between stations of the built-in network,
// first through the directions service alone, then through the trip dialog of the main window,
// which draws each route on the map (offscreen, its tiles from a server of its own on 127.0.0.1),
// and prints the resident memory every 100 trips. The growth after the first 100 is what each
// trip keeps.
//
//   trelvanto-bench-memory [--trips N]
//
// Run it on a display (Xvfb, or QT_QPA_PLATFORM=offscreen); scripts/bench does.
#include "app/mainwindow.h"
#include "app/tripdialog.h"
#include "directions/directionsservice.h"
#include "routeoverlay/direction.h"
#include "transit/timetable/timetable.h"

#include <QApplication>
#include <QBuffer>
#include <QComboBox>
#include <QEventLoop>
#include <QImage>
#include <QPushButton>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTimeZone>
#include <QTimer>

#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <random>
#include <vector>

namespace {

double residentMB()
{
    long pages = 0, resident = 0;
    if (FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2)
            resident = 0;
        std::fclose(f);
    }
    return double(resident) * double(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

double heapMB()
{
    auto const info = mallinfo2();
    return double(info.uordblks + info.hblkhd) / (1024.0 * 1024.0);
}

// Station names of the network, in a fixed random order: the same trips every run.
std::vector<QString> stationNames(trelvanto::transit::Timetable const& t)
{
    std::vector<QString> names;
    for (auto const& s : t.stops())
        if (s.type == trelvanto::transit::gtfs::LocationType::Station)
            names.push_back(QString::fromStdString(s.name));
    std::mt19937 random(20261216);
    std::shuffle(names.begin(), names.end(), random);
    return names;
}

// Runs `trip(i)` n times and prints the memory every 100; returns the growth after the first 100.
double measure(char const* what, int n, std::function<bool(int)> const& trip)
{
    std::printf("%s\n%8s  %8s  %8s  %9s\n", what, "trips", "RSS MB", "heap MB", "answered");
    double after100 = 0, last = 0;
    int answered = 0;
    for (int i = 1; i <= n; ++i) {
        answered += trip(i) ? 1 : 0;
        if (i % 100 == 0) {
            last = residentMB();
            if (i == 100)
                after100 = last;
            std::printf("%8d  %8.1f  %8.1f  %9d\n", i, last, heapMB(), answered);
            std::fflush(stdout);
        }
    }
    double const growth = last - after100;
    std::printf("growth after the first 100: %.1f MB (%.1f KB a trip)\n\n", growth, growth * 1024 / (n - 100));
    return growth;
}

// Answers every request with the same 256-pixel tile, then closes the connection.
class TileServer : public QTcpServer {
public:
    TileServer()
    {
        QImage tile(256, 256, QImage::Format_RGB32);
        tile.fill(QColor(230, 225, 215));
        QBuffer buffer(&png_);
        buffer.open(QIODevice::WriteOnly);
        tile.save(&buffer, "PNG");
        connect(this, &QTcpServer::newConnection, this, &TileServer::accept);
        listen(QHostAddress::LocalHost);
    }

private:
    void accept()
    {
        while (QTcpSocket* socket = nextPendingConnection()) {
            connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
                if (!socket->readAll().contains("\r\n\r\n"))
                    return;
                socket->write("HTTP/1.1 200 OK\r\nContent-Type: image/png\r\nCache-Control: max-age=86400\r\n"
                              "Connection: close\r\nContent-Length: "
                    + QByteArray::number(png_.size()) + "\r\n\r\n" + png_);
                socket->disconnectFromHost();
            });
        }
    }

    QByteArray png_;
};

} // namespace

int main(int argc, char* argv[])
{
    // The tiles' disk cache goes to a folder of its own, not the user's.
    QTemporaryDir home;
    qputenv("XDG_CACHE_HOME", home.filePath(QStringLiteral("cache")).toUtf8());
    qputenv("XDG_DATA_HOME", home.filePath(QStringLiteral("data")).toUtf8());
    qputenv("XDG_CONFIG_HOME", home.filePath(QStringLiteral("config")).toUtf8());
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Trelvanto"));
    auto const args = QApplication::arguments();
    int trips = 1000;
    if (auto const i = args.indexOf(QStringLiteral("--trips")); i > 0 && i + 1 < args.size())
        trips = std::max(200, args.at(i + 1).toInt());

    TileServer tiles;
    trelvanto::app::MainWindow::Services services;
    services.tileBaseUrl = QStringLiteral("http://127.0.0.1:%1").arg(tiles.serverPort()); // nothing leaves the machine
    trelvanto::app::MainWindow frm(services);
    frm.resize(1000, 700);
    frm.show();
    auto* service = frm.directionsService();
    if (!service->timetable()) {
        QEventLoop loop;
        QObject::connect(service, &trelvanto::directions::DirectionsService::timetableReady, &loop, &QEventLoop::quit);
        QTimer::singleShot(60000, &loop, &QEventLoop::quit);
        loop.exec();
        if (!service->timetable()) {
            std::fprintf(stderr, "trelvanto-bench-memory: the built-in network did not load\n");
            return 1;
        }
    }
    auto const names = stationNames(*service->timetable()->timetable);
    if (names.size() < 2) {
        std::fprintf(stderr, "trelvanto-bench-memory: the network has no stations\n");
        return 1;
    }
    QDateTime const morning(QDate(2026, 12, 16), QTime(8, 0), QTimeZone("Europe/Budapest"));
    auto const request = [&](int i) {
        trelvanto::directions::DirectionsRequest r;
        r.origin.address = names[std::size_t(i) % names.size()];
        r.destination.address = names[std::size_t(i * 7 + 3) % names.size()];
        r.departure = morning.addSecs(i % 600 * 60);
        return r;
    };

    double const serviceGrowth = measure("== through the directions service", trips, [&](int i) {
        QEventLoop loop;
        bool ok = false;
        quint64 id = 0;
        QObject::connect(service, &trelvanto::directions::DirectionsService::answered, &loop,
            [&](trelvanto::directions::DirectionsAnswer const& a) {
                if (a.requestId != id)
                    return;
                ok = a.ok();
                loop.quit();
            });
        id = service->route(request(i));
        QTimer::singleShot(30000, &loop, &QEventLoop::quit);
        loop.exec();
        return ok;
    });

    trelvanto::app::TripDialog dialog(
        &frm, {.runOpenDialog = {}, .showMessage = [](QString const&) {}, .showError = [](QString const&) {}});
    frm.setTripDialog(&dialog);
    auto* from = dialog.findChild<QComboBox*>(QStringLiteral("cbHonnan"));
    auto* to = dialog.findChild<QComboBox*>(QStringLiteral("cbHova"));
    auto* ok = dialog.findChild<QPushButton*>(QStringLiteral("btnOK"));
    auto* direction = frm.direction();
    double const windowGrowth = measure("== through the trip dialog, each route drawn", trips, [&](int i) {
        auto const r = request(i);
        dialog.show();
        from->setEditText(r.origin.address);
        to->setEditText(r.destination.address);
        ok->click();
        // The map paints the route and loads its tiles as a user would see them.
        frm.repaint();
        QCoreApplication::processEvents();
        return direction->RoutePolyline().has_value();
    });
    std::printf("growth after the first 100 trips: service %.1f MB, window %.1f MB (goal: at most 2 MB each)\n",
        serviceGrowth, windowGrowth);
    return 0;
}
