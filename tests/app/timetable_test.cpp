// The main window keeps its timetable current from a feed server of the test's own on 127.0.0.1,
// with a fixed clock: what it swaps in, and what the notice over the map says.
#include "addresslist_test.h"

#include "app/mainwindow.h"
#include "common/feedzip.h"
#include "common/httpserver.h"
#include "directions/directionsservice.h"
#include "directions/livepoller.h"
#include "directions/servicedays.h"
#include "directions/timetableloading.h"
#include "keeper/checkrecord.h"
#include "keeper/updater.h"
#include "mapview/mapcanvas.h"
#include "routeoverlay/direction.h"
#include "window.h"

#include "realtime.pb.h"

#include <QLabel>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QToolButton>
#include <QtTest>

using namespace trelvanto::app;
using trelvanto::directions::DirectionsService;
using trelvanto::mapview::MarkerId;

namespace {

QDateTime const checkTime(QDate(2026, 12, 14), QTime(9, 0));
int const nothingInstalled = -1000;

// An installed feed that ends `endsIn` days after the check's date, as if it came from `url`.
void install(QString const& folder, int endsIn, QUrl const& url, int checkedHoursAgo = -1)
{
    auto const today = checkTime.date();
    trelvanto::directions::ProgramFolders const folders(folder, {});
    QFile zip(folders.installedZip());
    QVERIFY(zip.open(QIODevice::WriteOnly));
    zip.write(feedZip(today.addDays(-20), today.addDays(endsIn), "1"));
    trelvanto::keeper::CheckRecord record;
    record.url = url.toString();
    record.etag = QStringLiteral("\"v1\"");
    if (checkedHoursAgo >= 0)
        record.lastSuccess = checkTime.addSecs(-checkedHoursAgo * 3600);
    QVERIFY(record.write(folders));
}

// Deák Ferenc tér to Oktogon at 10:00 on the check's day, not yet executed.
trelvanto::routeoverlay::TDirectionsRequest& tripAtTen(MainWindow& frm)
{
    auto& request = frm.direction()->DirectionsRequest;
    request.Origin.Address = QStringLiteral("Deák Ferenc tér");
    request.Destination.Address = QStringLiteral("Oktogon");
    request.TransitOpt.DepartureDate = static_cast<double>(QDate(1899, 12, 30).daysTo(checkTime.date()));
    request.TransitOpt.DepartureTime = 10.0 / 24.0;
    return request;
}

QLabel* notice(MainWindow const& frm)
{
    return WB1(frm)->findChild<QLabel*>(QStringLiteral("TimetableNotice"));
}

QString shownNotice(MainWindow const& frm)
{
    return notice(frm)->isHidden() ? QString() : notice(frm)->text();
}

} // namespace

void TripDialogTest::mainWindowKeepsTheTimetableCurrent_data()
{
    QTest::addColumn<int>("installedEndsIn"); // days after the clock's date, or nothingInstalled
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
    QTest::newRow("a new feed") << nothingInstalled << -1 << fresh << true << 1 << "v2"
                                << "Új menetrend betöltve.";
    QTest::newRow("an HTML page") << nothingInstalled << -1 << html << true << 1 << ""
                                  << "A menetrend frissítése nem sikerült (a fájl nem használható menetrend); a "
                                     "korábbi menetrend szerint tervezek.";
    HttpServer::Reply const elsewhere{.body = feedZip(today.addDays(-3), today.addDays(30), "2",
                                          {{"stops.txt",
                                              "stop_id,stop_name,stop_lat,stop_lon\na,Kecskemét,46.90,"
                                              "19.69\nb,Széchenyiváros,46.92,19.70\n"}})};
    QTest::newRow("another city's feed") << nothingInstalled << -1 << elsewhere << true << 1 << ""
                                         << "A menetrend frissítése nem sikerült (a menetrend egyetlen budapesti "
                                            "megállót sem szolgál ki); a korábbi menetrend szerint tervezek.";
    QTest::newRow("ran out, nothing newer") << -3 << -1 << same << true << 1 << "v1"
                                            << "A letöltött menetrend 2026. december 11. napon lejárt, újabb még nem "
                                               "érhető el; a beépített hálózat becsült menetrendje szerint tervezek.";
    QTest::newRow("no network") << nothingInstalled << -1 << fresh << false << 0 << ""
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
    HttpServer server;
    server.setHandler([&](HttpServer::Request const&) { return reply; });
    auto const url
        = listening ? server.url(QStringLiteral("/feed.zip")) : QUrl(QStringLiteral("http://127.0.0.1:9/feed.zip"));
    // The installed feed came from this source, so the program asks it "anything newer?", which
    // a 304 answers.
    if (installedEndsIn != nothingInstalled)
        install(data.path(), installedEndsIn, url, checkedHoursAgo);
    else if (checkedHoursAgo >= 0) {
        trelvanto::keeper::CheckRecord record;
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
    QVERIFY(::notice(frm));
    QCOMPARE(shownNotice(frm), notice);
    QCOMPARE(shown, QStringList()); // never a message box
}

// Every source in use is kept current on its own: a city's newer feed recompiles the network on the
// worker, a source whose server is down leaves the others planning, and no message box comes.
void TripDialogTest::mainWindowKeepsEverySourceCurrent()
{
    QTemporaryDir data;
    HttpServer server;
    auto const today = checkTime.date();
    QByteArray const cityStops
        = "stop_id,stop_name,stop_lat,stop_lon\na,Főtér,46.906,19.690\nb,Vasútállomás,46.913,19.700\n";
    auto const newer = feedZip(today.addDays(-1), today.addDays(60), "c2", {{"stops.txt", cityStops}});
    server.setHandler([&](HttpServer::Request const& r) -> HttpServer::Reply {
        if (r.target == "/city.zip")
            return {.body = newer};
        return {.status = 503, .body = "<html>karbantartás</html>"};
    });
    install(data.path(), 30, server.url(QStringLiteral("/bkk.zip")), 1); // checked an hour ago: not due
    trelvanto::directions::ProgramFolders const root(data.path(), {});
    for (auto const& [name, path] : {std::pair("city", "/city.zip"), std::pair("down", "/down.zip")}) {
        auto const source = root.forSource(QString::fromLatin1(name));
        QVERIFY(QDir().mkpath(source.data()));
        QFile zip(source.installedZip());
        QVERIFY(zip.open(QIODevice::WriteOnly));
        zip.write(feedZip(today.addDays(-20), today.addDays(30), name, {{"stops.txt", cityStops}}));
        zip.close();
        trelvanto::keeper::CheckRecord record;
        record.url = server.url(QString::fromLatin1(path)).toString();
        record.lastSuccess = checkTime.addSecs(-25 * 3600);
        QVERIFY(record.write(source));
    }

    QStringList shown;
    MainWindow frm(quietServices(data.path(), shown));
    QSignalSpy ready(frm.directionsService(), &DirectionsService::timetableReady);
    frm.keepTimetableCurrent(server.url(QStringLiteral("/bkk.zip")), [] { return checkTime; });
    auto* city = Part<trelvanto::keeper::TimetableUpdater>(frm, "TimetableUpdater_city");
    auto* down = Part<trelvanto::keeper::TimetableUpdater>(frm, "TimetableUpdater_down");
    QVERIFY(city && down);
    QSignalSpy cityDone(city, &trelvanto::keeper::TimetableUpdater::finished);
    QSignalSpy downDone(down, &trelvanto::keeper::TimetableUpdater::finished);
    QVERIFY(ready.wait(30000));
    QVERIFY(!cityDone.isEmpty() || cityDone.wait(30000));
    QVERIFY(!downDone.isEmpty() || downDone.wait(30000));
    QCOMPARE(cityDone.front().front().value<trelvanto::keeper::UpdateResult>().outcome,
        trelvanto::keeper::Outcome::Installed);
    QCOMPARE(
        downDone.front().front().value<trelvanto::keeper::UpdateResult>().outcome, trelvanto::keeper::Outcome::Failed);
    // The network compiled again with the city's newer feed: the first load, then the second.
    QVERIFY(ready.count() >= 2 || ready.wait(30000));
    auto const timetable = frm.directionsService()->timetable();
    QStringList feeds;
    for (auto const& f : timetable->timetable->feeds())
        feeds << QString::fromStdString(f.name);
    QCOMPARE(feeds, (QStringList{QStringLiteral("bkk"), QStringLiteral("city"), QStringLiteral("down")}));
    QCOMPARE(timetable->validTo, trelvanto::directions::toServiceDate(today.addDays(60)));
    QCOMPARE(trelvanto::keeper::CheckRecord::read(root.forSource(QStringLiteral("down"))).failures, 1);
    QCOMPARE(shown, QStringList());
}

// A timetable that has run out: its warning stays over the map until the user closes it; a route
// planned meanwhile comes from the built-in network and says why while it is shown.
void TripDialogTest::mainWindowWarnsUntilDismissed()
{
    QTemporaryDir data;
    install(data.path(), -3, QUrl(QStringLiteral("http://127.0.0.1:9/feed.zip")), 1);
    QStringList shown;
    MainWindow frm(quietServices(data.path(), shown));
    QSignalSpy ready(frm.directionsService(), &DirectionsService::timetableReady);
    frm.show();
    QVERIFY(QTest::qWaitForWindowExposed(&frm));
    frm.keepTimetableCurrent(QUrl(QStringLiteral("http://127.0.0.1:9/feed.zip")), [] { return checkTime; });
    QVERIFY(!ready.isEmpty() || ready.wait(30000));
    QVERIFY(!frm.directionsService()->timetable()->builtin);
    QString const warning = QStringLiteral("A letöltött menetrend 2026. december 11. napon lejárt, újabb még nem "
                                           "érhető el; a beépített hálózat becsült menetrendje szerint tervezek.");
    QCOMPARE(shownNotice(frm), warning);
    auto* close = Part<QToolButton>(frm, "NoticeClose");
    QVERIFY(close && close->isVisible());
    // The text keeps the notice's padding, and the close button keeps off the text.
    auto* label = WB1(frm)->findChild<QLabel*>(QStringLiteral("TimetableNotice"));
    int const textWidth = label->fontMetrics().horizontalAdvance(label->text());
    QVERIFY2(label->width() - close->width() >= textWidth + 16,
        qPrintable(QStringLiteral("%1 wide for %2 of text").arg(label->width()).arg(textWidth)));
    QVERIFY(!close->geometry().intersects(label->contentsRect()));

    auto& request = tripAtTen(frm);
    QVERIFY(frm.direction()->Execute().drawn());
    QCOMPARE(shownNotice(frm),
        QStringLiteral("A letöltött menetrend 2026. december 11. napon lejárt, ezért a "
                       "beépített hálózat becsült menetrendje szerint terveztem."));
    QVERIFY(!close->isVisible());
    // The route gone, the warning is back; closed, it stays away, and the route's note still shows.
    request.Destination.Address = QStringLiteral("xyzzy tér");
    QVERIFY(!frm.direction()->Execute().drawn());
    QCOMPARE(shownNotice(frm), warning);
    QTest::mouseClick(close, Qt::LeftButton);
    QCOMPARE(shownNotice(frm), QString());
    request.Destination.Address = QStringLiteral("Oktogon");
    QVERIFY(frm.direction()->Execute().drawn());
    QVERIFY(
        shownNotice(frm).startsWith(QStringLiteral("A letöltött menetrend 2026. december 11. napon lejárt, ezért")));
    request.Destination.Address = QStringLiteral("xyzzy tér");
    QVERIFY(!frm.direction()->Execute().drawn());
    QCOMPARE(shownNotice(frm), QString());
    QCOMPARE(shown, QStringList());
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

    auto& request = tripAtTen(frm);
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

// Once asked to, the window fetches the live data on its own from 127.0.0.1, with the key in the
// query, and the directions service plans with it; a new timetable gets live data of its own at once.
void TripDialogTest::mainWindowPollsLiveData()
{
    trelvanto::live::pb::FeedMessage m;
    m.mutable_header()->set_gtfs_realtime_version("2.0");
    m.mutable_header()->set_timestamp(static_cast<std::uint64_t>(QDateTime::currentSecsSinceEpoch()));
    auto const feed = m.SerializeAsString();
    HttpServer server;
    server.setHandler([&](HttpServer::Request const& r) {
        return r.path() == QLatin1String("/rt/TripUpdates.pb")
            ? HttpServer::Reply{.body = QByteArray(feed.data(), static_cast<qsizetype>(feed.size()))}
            : HttpServer::Reply{.status = 404};
    });
    QTemporaryDir data;
    QStringList shown;
    MainWindow frm(quietServices(data.path(), shown));
    auto* service = frm.directionsService();
    QVERIFY(service->live() == nullptr);
    frm.pollLiveData(server.url(QStringLiteral("/rt/")), QStringLiteral("titok-42"));
    auto* poller = frm.findChild<trelvanto::directions::LivePoller*>(QStringLiteral("LivePoller1"));
    QVERIFY(poller);
    QSignalSpy polled(poller, &trelvanto::directions::LivePoller::polled);
    QVERIFY(polled.wait(30000));
    QVERIFY(polled.takeFirst().at(1).toBool());
    auto const first = service->live();
    QVERIFY(first && first->timetableSerial() == service->timetable()->timetable->serial());
    QCOMPARE(server.requests().first().item(QStringLiteral("key")), QStringLiteral("titok-42"));

    auto again = trelvanto::directions::loadChoice({}).timetable;
    QVERIFY(again);
    service->setTimetable(again);
    QVERIFY(polled.wait(30000));
    QVERIFY(service->live() != first && service->live()->timetableSerial() == again->timetable->serial());
    QCOMPARE(shown, QStringList());
}

// Without live data, the first route's info window says how to get it, and only the first.
void TripDialogTest::mainWindowTellsOnceHowToGetLiveData()
{
    QTemporaryDir data;
    QStringList shown;
    MainWindow frm(quietServices(data.path(), shown));
    QSignalSpy ready(frm.directionsService(), &DirectionsService::timetableReady);
    QVERIFY(ready.wait(30000));
    frm.tellHowToGetLiveData();
    QString const how = QStringLiteral("Valós idejű adatokhoz BKK API-kulcs kell: trelvanto-timetable realtime-key");
    tripAtTen(frm);
    QVERIFY(frm.direction()->Execute().drawn());
    QVERIFY2(frm.direction()->RouteInfoText().endsWith(QLatin1Char('\n') + how),
        qPrintable(frm.direction()->RouteInfoText()));
    QVERIFY(frm.direction()->Execute().drawn());
    QVERIFY2(!frm.direction()->RouteInfoText().contains(how), qPrintable(frm.direction()->RouteInfoText()));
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
