// The main window keeps its timetable current from a feed server of the test's own on 127.0.0.1,
// with a fixed clock: what it swaps in, and what the notice over the map says.
#include "addresslist_test.h"

#include "app/mainwindow.h"
#include "common/feedzip.h"
#include "common/httpserver.h"
#include "directions/directionsservice.h"
#include "directions/timetableloading.h"
#include "keeper/checkrecord.h"
#include "keeper/updater.h"
#include "mapview/mapcanvas.h"
#include "routeoverlay/direction.h"
#include "window.h"

#include <QLabel>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

using namespace trelvanto::app;
using trelvanto::directions::DirectionsService;
using trelvanto::mapview::MarkerId;

namespace {

QDateTime const checkTime(QDate(2026, 12, 14), QTime(9, 0));

} // namespace

void TripDialogTest::mainWindowKeepsTheTimetableCurrent_data()
{
    QTest::addColumn<int>("installedEndsIn"); // days after the clock's date; -1: nothing installed
    QTest::addColumn<int>("checkedHoursAgo"); // -1: never
    QTest::addColumn<HttpServer::Reply>("reply");
    QTest::addColumn<bool>("listening");
    QTest::addColumn<int>("asked");
    QTest::addColumn<QString>("version"); // of the timetable in use at the end; empty: the built-in network
    QTest::addColumn<QString>("notice");  // empty: no notice
    auto const today = checkTime.date();
    HttpServer::Reply const fresh{.body = feedZip(today.addDays(-3), today.addDays(30), "2")};
    HttpServer::Reply const html{.body = "<html><body>Karbantartás</body></html>"};
    HttpServer::Reply const same{.status = 304};
    QTest::newRow("a new feed") << -1 << -1 << fresh << true << 1 << "v2"
                                << "Új menetrend betöltve.";
    QTest::newRow("an HTML page") << -1 << -1 << html << true << 1 << ""
                                  << "A menetrend frissítése nem sikerült; a korábbi menetrend szerint tervezek.";
    QTest::newRow("no network") << -1 << -1 << fresh << false << 0 << ""
                                << "";
    QTest::newRow("checked an hour ago") << 20 << 1 << fresh << true << 0 << "v1"
                                         << "";
    QTest::newRow("checked 25 hours ago") << 20 << 25 << fresh << true << 1 << "v2"
                                          << "Új menetrend betöltve.";
    QTest::newRow("ends in two days, nothing newer")
        << 2 << -1 << same << true << 1 << "v1"
        << "A menetrend utolsó érvényes napja: 2026. december 16. Újabb menetrend nem érhető el.";
    QTest::newRow("ends in five days") << 5 << -1 << same << true << 1 << "v1"
                                       << "";
}

void TripDialogTest::mainWindowKeepsTheTimetableCurrent()
{
    QFETCH(int, installedEndsIn);
    QFETCH(int, checkedHoursAgo);
    QFETCH(HttpServer::Reply, reply);
    QFETCH(bool, listening);
    QFETCH(int, asked);
    QFETCH(QString, version);
    QFETCH(QString, notice);
    QTemporaryDir data;
    auto const today = checkTime.date();
    if (installedEndsIn >= 0) {
        QFile zip(trelvanto::directions::ProgramFolders(data.path(), {}).installedZip());
        QVERIFY(zip.open(QIODevice::WriteOnly));
        zip.write(feedZip(today.addDays(-20), today.addDays(installedEndsIn), "1"));
    }
    HttpServer server;
    server.setHandler([&](HttpServer::Request const&) { return reply; });
    auto const url
        = listening ? server.url(QStringLiteral("/feed.zip")) : QUrl(QStringLiteral("http://127.0.0.1:9/feed.zip"));
    // The installed feed came from this source, so the program asks it "anything newer?", which
    // a 304 answers.
    if (installedEndsIn >= 0 || checkedHoursAgo >= 0) {
        trelvanto::keeper::CheckRecord record;
        if (installedEndsIn >= 0) {
            record.url = url.toString();
            record.etag = QStringLiteral("\"v1\"");
        }
        if (checkedHoursAgo >= 0)
            record.lastSuccess = checkTime.addSecs(-checkedHoursAgo * 3600);
        QVERIFY(record.write(trelvanto::directions::ProgramFolders(data.path(), {})));
    }

    QStringList shown;
    MainWindow frm(quietServices(data.path(), shown));
    QSignalSpy ready(frm.directionsService(), &DirectionsService::timetableReady);
    frm.keepTimetableCurrent(url, [] { return checkTime; });
    QVERIFY(TimetableUpdater1(frm));
    QSignalSpy finished(TimetableUpdater1(frm), &trelvanto::keeper::TimetableUpdater::finished);
    QVERIFY(ready.wait(30000));
    if (asked || !listening)
        QVERIFY(finished.wait(30000));
    else
        QTest::qWait(100);
    QCOMPARE(server.requests().size(), asked);

    auto const timetable = frm.directionsService()->timetable();
    QVERIFY(timetable);
    QCOMPARE(timetable->builtin, version.isEmpty());
    if (!version.isEmpty())
        QCOMPARE(timetable->feedVersion, version);
    // A swap reaches the map's background through the same signal as the first load.
    QCOMPARE(ready.count(), version == QLatin1String("v2") ? 2 : 1);
    auto* label = WB1(frm)->findChild<QLabel*>(QStringLiteral("TimetableNotice"));
    QVERIFY(label);
    QCOMPARE(label->isHidden() ? QString() : label->text(), notice);
    QCOMPARE(shown, QStringList()); // never a message box
}

// A route of the built-in network says over the map, without a click, that its times are estimated;
// the line stays while the route is shown and goes once the official timetable is in use.
void TripDialogTest::mainWindowSaysWhenTimesAreEstimated()
{
    QTemporaryDir data;
    QStringList shown;
    MainWindow frm(quietServices(data.path(), shown));
    QSignalSpy ready(frm.directionsService(), &DirectionsService::timetableReady);
    QVERIFY(ready.wait(30000));
    QVERIFY(frm.directionsService()->timetable()->builtin);
    auto* label = WB1(frm)->findChild<QLabel*>(QStringLiteral("TimetableNotice"));
    QVERIFY(label);
    QVERIFY(label->isHidden()); // no route yet, nothing to say
    QString const estimate = QStringLiteral("Becsült menetrend: a hivatalos menetrend még nincs letöltve");

    auto& request = frm.direction()->DirectionsRequest;
    request.Origin.Address = QStringLiteral("Deák Ferenc tér");
    request.Destination.Address = QStringLiteral("Oktogon");
    request.TransitOpt.DepartureDate = static_cast<double>(QDate(1899, 12, 30).daysTo(checkTime.date()));
    request.TransitOpt.DepartureTime = 10.0 / 24.0;
    QVERIFY(frm.direction()->Execute().drawn());
    QVERIFY(!label->isHidden());
    QCOMPARE(label->text(), estimate);
    QTest::qWait(50);
    QVERIFY(!label->isHidden()); // it does not time out

    // A request that finds no place takes the route off the map, and the line with it.
    request.Destination.Address = QStringLiteral("xyzzy tér");
    QVERIFY(!frm.direction()->Execute().drawn());
    QVERIFY(label->isHidden());
    request.Destination.Address = QStringLiteral("Oktogon");
    QVERIFY(frm.direction()->Execute().drawn());
    QCOMPARE(label->isHidden() ? QString() : label->text(), estimate);

    // The official timetable swapped in: the route shown was estimated, but the line goes.
    QFile zip(data.filePath(QStringLiteral("official.zip")));
    QVERIFY(zip.open(QIODevice::WriteOnly));
    zip.write(feedZip(checkTime.date().addDays(-3), checkTime.date().addDays(30), "2"));
    zip.close();
    auto official = trelvanto::directions::loadChoice({zip.fileName()}).timetable;
    QVERIFY(official && !official->builtin);
    frm.directionsService()->setTimetable(official);
    QVERIFY(label->isHidden() || label->text() != estimate);
    QCOMPARE(shown, QStringList());
}

// Routes running north to south put their upper end at the top of the fitted view, where the notice
// that the times are estimated lies: the markers stay clear of it, and the window of the upper
// marker, clicked, opens with its title and close box below it.
void TripDialogTest::nothingLiesUnderTheNotice_data()
{
    QTest::addColumn<QString>("from");
    QTest::addColumn<QString>("to");
    QTest::newRow("Újpest to Kispest") << "Újpest-központ"
                                       << "Kőbánya-Kispest";
    QTest::newRow("Újpest to the centre") << "Újpest-központ"
                                          << "Deák Ferenc tér";
    QTest::newRow("the centre to Kispest") << "Deák Ferenc tér"
                                           << "Kőbánya-Kispest";
}

void TripDialogTest::nothingLiesUnderTheNotice()
{
    QFETCH(QString, from);
    QFETCH(QString, to);
    QTemporaryDir data;
    QStringList shown;
    MainWindow frm(quietServices(data.path(), shown));
    frm.resize(1024, 700);
    frm.show();
    QVERIFY(QTest::qWaitForWindowExposed(&frm));
    QSignalSpy ready(frm.directionsService(), &DirectionsService::timetableReady);
    QVERIFY(ready.wait(30000));
    auto& request = frm.direction()->DirectionsRequest;
    request.Origin.Address = from;
    request.Destination.Address = to;
    request.TransitOpt.DepartureDate = static_cast<double>(QDate(1899, 12, 30).daysTo(checkTime.date()));
    request.TransitOpt.DepartureTime = 10.0 / 24.0;
    QVERIFY(frm.direction()->Execute().drawn());

    auto* canvas = WB1(frm);
    auto* notice = canvas->findChild<QLabel*>(QStringLiteral("TimetableNotice"));
    QVERIFY(notice && notice->isVisible());
    QRect const covered = notice->geometry();
    auto const markers = frm.direction()->RouteMarkers();
    QCOMPARE(markers.size(), 2);
    MarkerId upper = markers.front();
    for (MarkerId const id : markers) {
        QRectF const pin = canvas->markerBounds(id);
        QVERIFY(QRectF(canvas->rect()).contains(pin));
        QVERIFY2(pin.top() > covered.bottom(),
            qPrintable(QStringLiteral("%1 under %2").arg(pin.top()).arg(covered.bottom())));
        if (pin.top() < canvas->markerBounds(upper).top())
            upper = id;
    }
    // The upper end is at the top of the free part, just below the notice.
    QVERIFY(canvas->markerBounds(upper).top() < canvas->height() / 3);

    // A click as the window system delivers it, to the window at the marker's picture.
    QPoint const at = canvas->mapTo(&frm, canvas->markerBounds(upper).center().toPoint());
    QTest::mouseClick(frm.windowHandle(), Qt::LeftButton, Qt::NoModifier, at);
    QTRY_COMPARE(canvas->openInfoWindow(), std::optional<MarkerId>(upper));
    QRectF const box = canvas->infoWindowBounds();
    QRectF const title = box.adjusted(0, 0, 0, -(box.height() - 28)); // the first line and the close box
    QVERIFY2(!title.intersects(QRectF(notice->geometry())),
        qPrintable(QStringLiteral("title at %1, notice down to %2").arg(title.top()).arg(notice->geometry().bottom())));
    QVERIFY(notice->isVisible());
    QCOMPARE(shown, QStringList());
}
