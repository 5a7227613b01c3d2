// The direction component over the built-in network: the route drawn and fitted, replaced by the
// next answer, cleared with a message when there is none, the pending guard and the time limit.
#include "common/mapfixture.h"

#include "common/shared_data.h"
#include "common/testmain.h"
#include "directions/directionsservice.h"
#include "directions/planner.h"
#include "directions/timetableloading.h"
#include "routeoverlay/builtinnetwork.h"
#include "routeoverlay/direction.h"
#include "routeoverlay/directioninfo.h"

#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QTemporaryDir>
#include <QTimeZone>
#include <QTimer>

using namespace trelvanto::mapview;
using namespace trelvanto::routeoverlay;
using trelvanto::directions::DirectionsService;
using trelvanto::directions::DirectionsStatus;
using trelvanto::directions::LoadedTimetable;

namespace {

// A map with a direction service and component on it. The built-in network and a fixed clock make
// the plans repeatable. Tests that draw must still call build() themselves; those that look only
// at settings or requests do without.
struct DirectionFixture : MapFixture {
    explicit DirectionFixture(QSize size = QSize(640, 480)) : MapFixture(size)
    {
        // The network is handed over already loaded, so no request here has to wait for a
        // timetable.
        service.setTimetable(builtinNetwork());
        // The function itself is passed and gives 10:00 on 16 December 2026 in Budapest. With the
        // real clock the departures, and at night perhaps the routes, would depend on when the
        // tests run.
        service.setClock(fixedNow);
        direction.DirectionsRender.MarkerOptions.Icon = QStringLiteral("qrc:/markers/wedge_blue.png");
    }
    // Sets just the two address texts and leaves the other request settings alone, so a second
    // call on the same fixture differs from the first in its ends and nothing else.
    DirectionsOutcome plan(QString const& from, QString const& to)
    {
        direction.DirectionsRequest.Origin.Address = from;
        direction.DirectionsRequest.Destination.Address = to;
        return direction.Execute();
    }
    // A point on the border counts as inside, as QRectF::contains takes the edges in: x = 640
    // still passes in a view 640 wide.
    bool inView(TLatLng p) const { return QRectF(canvas.rect()).contains(canvas.pointOf(p)); }

    // Must stand before the component, which is given its address. Members go in reverse order, so
    // the component is destroyed first, then the service, and the base's map last.
    DirectionsService service;
    DirectionComponent direction{&map, &service};
};

// Pixels of the half-transparent red line: far more red than green or blue.
int redPixels(QImage const& image)
{
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            QColor const c = image.pixelColor(x, y);
            // The comparison adds 0 or 1. The line blends with what lies under it, so there is no
            // exact colour to look for: half red over white gives about (255, 127, 127), a lead of
            // 128 over green and blue, well past the 60 asked for.
            n += c.red() > 180 && c.red() - c.green() > 60 && c.red() - c.blue() > 60;
        }
    return n;
}

} // namespace

// The class has no members: a function makes what it needs, and the thing shared between them is
// the network from builtinNetwork(), which is const.
class DirectionTest : public QObject {
    Q_OBJECT
private slots:
    // Qt Test runs this before the other slots and skips them all if it fails, so a network that
    // does not load gives one clear failure instead of many.
    void initTestCase() { QVERIFY(builtinNetwork()); }

    void settingsAsTheFormHasThem()
    {
        DirectionFixture f;
        auto const& r = f.direction.DirectionsRequest;
        QCOMPARE(r.TravelMode, TTravelMode::Transit);
        QCOMPARE(r.UnitSystem, TUnitSystem::Metric);
        QVERIFY(r.ProvideRouteAlt);
        QVERIFY(!r.AvoidHighways && !r.AvoidTolls && !r.OptimizeWaypoints && r.WaypointsList.isEmpty());
        QCOMPARE(r.Region, TRegion::NoRegion);
        // A count of days. 46372, used below, is 16 December 2026, and 25569 lies 20803 days
        // earlier, on 1 January 1970; this value means that no time was given.
        QCOMPARE(r.TransitOpt.DepartureDate, 25569.0);
        QCOMPARE(r.TransitOpt.ArrivalDate, 25569.0);
        auto const& d = f.direction.DirectionsRender;
        QVERIFY(!d.Draggable && !d.PreserveViewport && !d.SuppressMarkers && !d.SuppressPolylines);
        // redPixels() relies on this colour and the opacity below, so a change of either default
        // also touches the tests that count red pixels.
        QCOMPARE(d.PolylineOptions.StrokeColor, QColor(255, 0, 0));
        QCOMPARE(d.PolylineOptions.StrokeOpacity, 0.5);
        QCOMPARE(d.PolylineOptions.StrokeWeight, 2);
        QVERIFY(d.PolylineOptions.Clickable && !d.PolylineOptions.Geodesic);
        QVERIFY(d.MarkerOptions.Clickable && !d.MarkerOptions.Draggable && d.MarkerOptions.Flat);
        QVERIFY(f.direction.AutoShow && f.direction.HiddeOthers);

        // "No time" plans for now; a date that is given becomes the departure.
        QVERIFY(!f.direction.serviceRequest().departure);
        f.direction.DirectionsRequest.TransitOpt.DepartureDate = 46372; // 2026-12-16
        // The time is a fraction of a day kept apart from the date, so 0.5 is noon. The expected
        // value names no zone and is thus in the machine's local time.
        f.direction.DirectionsRequest.TransitOpt.DepartureTime = 0.5;
        QCOMPARE(f.direction.serviceRequest().departure, QDateTime(QDate(2026, 12, 16), QTime(12, 0)));
    }

    void iconAddress_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("path");
        // The scheme "qrc" is dropped and the colon kept, since Qt's file and image classes open
        // resources by a path that starts with ":/".
        QTest::newRow("resource url") << "qrc:/markers/wedge_blue.png"
                                      << ":/markers/wedge_blue.png";
        QTest::newRow("resource path") << ":/markers/wedge_blue.png"
                                       << ":/markers/wedge_blue.png";
        QTest::newRow("file") << "/tmp/x/wedge_blue.png"
                              << "/tmp/x/wedge_blue.png";
        // No icon set: an empty address must stay empty and not turn into some path.
        QTest::newRow("empty") << ""
                               << "";
    }
    void iconAddress()
    {
        QFETCH(QString, address);
        QFETCH(QString, path);
        QCOMPARE(iconPathFromAddress(address), path);
    }

    void okDrawsTheFirstRouteAndFitsTheView()
    {
        DirectionFixture f;
        QVERIFY(f.build());
        // Attached before the request is made, so that a report caused by fitting the view cannot
        // be missed.
        QSignalSpy zoom(&f.map, &MapComponent::ZoomChanged);
        // Taken before the route is drawn, as the count of reddish pixels that the map shows
        // without it.
        QImage const before = f.canvas.renderImage();

        DirectionsOutcome const outcome
            = f.plan(QStringLiteral("Széll Kálmán tér M"), QStringLiteral("Örs vezér tere"));
        QVERIFY2(outcome.drawn(), qPrintable(outcome.message));
        QVERIFY(outcome.message.isEmpty());
        // Alternatives are asked for by default, yet one line is drawn, with a marker for each
        // end, however many routes the answer holds.
        QCOMPARE(f.canvas.polylineCount(), 1);
        QCOMPARE(f.canvas.markerCount(), 2);
        QVERIFY(f.direction.RoutePolyline());
        QVERIFY(f.direction.LastAnswer()->routes.size() >= 1);

        // Both ends and every point of the route are in view, and the zoom report follows.
        auto const& path = f.direction.LastAnswer()->routes.front().overviewPath;
        QVERIFY(path.size() >= 2);
        for (auto const& p : path)
            QVERIFY(f.inView({p.lat, p.lon}));
        // wait() counts only signals that arrive while it runs, so the zoom must be reported from
        // the event loop after Execute() has returned, not from within it.
        QVERIFY(zoom.wait(2000));
        // The last report is the one compared, as more than one may come on the way to the final
        // zoom.
        QCOMPARE(zoom.last().front().toInt(), f.canvas.zoom());

        // The line is red on the picture, and the journey is told in the info window.
        QVERIFY(redPixels(f.canvas.renderImage()) > redPixels(before) + 100);
        // The text must hold the metro line, "felé" (towards) with the direction of the ride, and
        // the name of the source, "built-in Budapest network".
        QString const info = f.direction.RouteInfoText();
        QVERIFY2(info.contains(QStringLiteral("M2")), qPrintable(info));
        QVERIFY(info.contains(QStringLiteral("felé")));
        QVERIFY(info.contains(QStringLiteral("beépített budapesti hálózat")));
    }

    void savedJpegHoldsTheRoute()
    {
        DirectionFixture f;
        QVERIFY(f.build());
        QVERIFY(f.plan(QStringLiteral("Deák Ferenc tér"), QStringLiteral("Keleti pályaudvar")).drawn());
        QTemporaryDir dir;
        QString const file = dir.filePath(QStringLiteral("route.jpg"));
        QVERIFY(f.map.SaveToJPGFile(file));
        // Read back from disk, so the size and the line are those of the file itself and not of
        // the canvas.
        QImage const saved(file);
        QCOMPARE(saved.size(), f.canvas.size());
        // JPEG compression shifts colours a little, which the thresholds in redPixels() allow for;
        // a comparison with an exact colour would not hold.
        QVERIFY(redPixels(saved) > 100);
    }

    void secondRequestReplacesTheFirstRoute()
    {
        DirectionFixture f;
        QVERIFY(f.build());
        QVERIFY(f.plan(QStringLiteral("Széll Kálmán tér M"), QStringLiteral("Örs vezér tere")).drawn());
        // Copied out, because the second request changes what RoutePolyline() gives and there
        // would be nothing left to compare with.
        auto const first = *f.direction.RoutePolyline();
        QVERIFY(f.plan(QStringLiteral("Kálvin tér"), QStringLiteral("Újpest-központ")).drawn());
        // Still one line and two markers: had the first route stayed, there would be two lines and
        // four markers.
        QCOMPARE(f.canvas.polylineCount(), 1);
        QCOMPARE(f.canvas.markerCount(), 2);
        QVERIFY(*f.direction.RoutePolyline() != first);
        auto const& path = f.direction.LastAnswer()->routes.front().overviewPath;
        for (auto const& p : path)
            QVERIFY(f.inView({p.lat, p.lon}));
    }

    // The rows pair a status with the exact message. The two do not map one to one: the text also
    // depends on whether an end was empty and on which end was not found.
    void noRouteClearsTheMapAndSaysWhy_data()
    {
        QTest::addColumn<QString>("from");
        QTest::addColumn<QString>("to");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("message");
        QTest::newRow("origin not found") << "Nincsilyen utca 1"
                                          << "Oktogon" << int(DirectionsStatus::NotFound)
                                          << "Nincs ilyen nevű megálló vagy hely: „Nincsilyen utca 1”.";
        // The doubled backslash is a single one in the text. It, the apostrophe and the accents
        // must come back in the message just as typed.
        QTest::newRow("destination not found, accents and apostrophe kept")
            << "Oktogon"
            << "O'Brien \\ Ősz utca" << int(DirectionsStatus::NotFound)
            << "Nincs ilyen nevű megálló vagy hely: „O'Brien \\ Ősz utca”.";
        // A pair of numbers is read as a position, so this origin counts as found, though no stop
        // is near it. Hence the status is ZeroResults and not NotFound.
        QTest::newRow("no connection") << "47.0, 17.0"
                                       << "Oktogon" << int(DirectionsStatus::ZeroResults)
                                       << "A két hely között nincs közösségi közlekedési kapcsolat.";
        // An empty end still goes out (asked for at latitude 0, longitude 0, far from any stop); the
        // user hears which end is empty rather than that there is no connection.
        QTest::newRow("origin empty") << ""
                                      << "Oktogon" << int(DirectionsStatus::ZeroResults)
                                      << "Nincs megadva az indulási hely (Honnan).";
        // Blanks are not the same as empty here: the status is NotFound, where an empty origin
        // gives ZeroResults, but the user is told in the same way that the field was not filled
        // in.
        QTest::newRow("destination blanks only")
            << "Oktogon"
            << "   " << int(DirectionsStatus::NotFound) << "Nincs megadva a célhely (Hová).";
        // Two faults at once give two lines, origin first, while the single status is that of the
        // end that was not found.
        QTest::newRow("origin empty, destination not found")
            << ""
            << "Nincsilyen utca 1" << int(DirectionsStatus::NotFound)
            << "Nincs megadva az indulási hely (Honnan).\nNincs ilyen nevű megálló vagy hely: „Nincsilyen utca 1”.";
    }
    void noRouteClearsTheMapAndSaysWhy()
    {
        QFETCH(QString, from);
        QFETCH(QString, to);
        QFETCH(int, status);
        QFETCH(QString, message);
        DirectionFixture f;
        QVERIFY(f.build());
        // A route is drawn first so that there is something to clear; on an empty map the counts
        // of 0 below would prove nothing.
        QVERIFY(f.plan(QStringLiteral("Széll Kálmán tér M"), QStringLiteral("Örs vezér tere")).drawn());

        DirectionsOutcome const outcome = f.plan(from, to);
        QVERIFY(!outcome.drawn());
        QCOMPARE(int(*outcome.status), status);
        QCOMPARE(outcome.message, message);
        QCOMPARE(f.canvas.polylineCount(), 0);
        QCOMPARE(f.canvas.markerCount(), 0);
        // The component must forget the line too, not just take it off the canvas, or it would go
        // on naming a line that no longer exists.
        QVERIFY(!f.direction.RoutePolyline());
    }

    // Two names read as one place: no trip of no length, but a message that says so; nothing drawn.
    void samePlaceTwice_data()
    {
        QTest::addColumn<QString>("from");
        QTest::addColumn<QString>("to");
        QTest::addColumn<QString>("place");
        // Plain C strings keep the table short; they hold accented letters in UTF-8, hence the
        // fromUtf8() when the rows are added.
        struct Row {
            char const *name, *from, *to, *place;
        };
        // The last column is the name that the message shows, which need not be what was typed:
        // "Moszkva tér" is reported as "Széll Kálmán tér", and "47.5,19.05" is written out with a
        // blank after the comma.
        for (auto const& r :
            {Row{"case", "Oktogon", "oktogon", "Oktogon"}, Row{"blanks and case", "Oktogon", " OKTOGON ", "Oktogon"},
                Row{"a former name", "Moszkva tér", "Széll Kálmán tér", "Széll Kálmán tér"},
                Row{"a position twice", "47.5, 19.05", "47.5,19.05", "47.5, 19.05"}})
            QTest::newRow(r.name) << QString::fromUtf8(r.from) << QString::fromUtf8(r.to) << QString::fromUtf8(r.place);
    }
    void samePlaceTwice()
    {
        QFETCH(QString, from);
        QFETCH(QString, to);
        QFETCH(QString, place);
        DirectionFixture f;
        QVERIFY(f.build());
        DirectionsOutcome const outcome = f.plan(from, to);
        QVERIFY(!outcome.drawn());
        // The status is the same as for two places without a connection; onePlace is what tells
        // the cases apart and picks the other message.
        QCOMPARE(int(*outcome.status), int(DirectionsStatus::ZeroResults));
        QVERIFY(f.direction.LastAnswer()->onePlace);
        QCOMPARE(outcome.message,
            QStringLiteral("Az indulási hely és a célhely ugyanaz a hely (%1), így nincs mit megtervezni.").arg(place));
        QCOMPARE(f.canvas.polylineCount(), 0);
        QCOMPARE(f.canvas.markerCount(), 0);

        // A real trip says nothing of the kind.
        auto const trip = f.plan(QStringLiteral("Széll Kálmán tér M"), QStringLiteral("Örs vezér tere"));
        QVERIFY(trip.drawn());
        // Asked on the same fixture right after the failure, so that a flag left over from the
        // earlier answer would be noticed.
        QVERIFY(!f.direction.LastAnswer()->onePlace);
    }

    // A day the timetable does not cover: the period in full Hungarian dates, not "no connection".
    void dayOutsideTheTimetable()
    {
        using trelvanto::transit::ServiceDate;
        // Filled in by hand, as failureText() works from the answer alone and needs neither a map
        // nor a planner.
        trelvanto::directions::DirectionsAnswer a;
        a.status = DirectionsStatus::ZeroResults;
        a.validity
            = trelvanto::directions::ServicePeriod{ServiceDate::fromYmd(2026, 1, 1), ServiceDate::fromYmd(2026, 1, 31)};
        // 14 December lies after the period's end on 31 January, and it is this field that brings
        // the period into the message.
        a.outsideDate = ServiceDate::fromYmd(2026, 12, 14);
        QCOMPARE(failureText(a),
            QStringLiteral(
                "A menetrend 2026. január 1. és 2026. január 31. között érvényes; erre a napra nincs menetrend."));
        // Status and validity stay as they were. With no outside date the general text returns, so
        // a known period alone must not blame the timetable.
        a.outsideDate.reset();
        QCOMPARE(failureText(a), QStringLiteral("A két hely között nincs közösségi közlekedési kapcsolat."));
    }

    void addressesReachTheServiceUnchanged()
    {
        DirectionFixture f;
        QString const from = QStringLiteral("Móricz Zsigmond körtér M");
        // Holds an apostrophe, a double quote and a backslash followed by the letter n, not a line
        // break. Escaping or unescaping anywhere on the way would change the text.
        QString const to = QStringLiteral("Szent Gellért tér - Műegyetem 'x\" \\n");
        f.direction.DirectionsRequest.Origin.Address = from;
        f.direction.DirectionsRequest.Destination.Address = to;
        // Builds the request without sending it, so the texts are checked here before the service
        // has seen them and again in the answer below.
        auto const request = f.direction.serviceRequest();
        QCOMPARE(request.origin.address, from);
        QCOMPARE(request.destination.address, to);
        f.direction.Execute();
        auto const& answer = *f.direction.LastAnswer();
        QCOMPARE(answer.status, DirectionsStatus::NotFound);
        // One entry, the destination: the origin was found although the request as a whole failed.
        QCOMPARE(answer.notFound.size(), 1);
        QCOMPARE(answer.notFound.front().address, to);
        // The accented name alone is found.
        QCOMPARE(QString::fromStdString(answer.origin.name).isEmpty(), false);
    }

    void clickingTheRouteShowsTheJourney()
    {
        DirectionFixture f(QSize(800, 600));
        QVERIFY(f.build());
        QVERIFY(f.plan(QStringLiteral("Deák Ferenc tér"), QStringLiteral("Keleti pályaudvar")).drawn());
        // Drawing a route opens no window by itself, so the one found after the click is due to
        // the click.
        QVERIFY(!f.canvas.openInfoWindow());
        auto const& path = f.direction.LastAnswer()->routes.front().overviewPath;
        // A point in the middle of the line's first segment.
        QPointF const a = f.canvas.pointOf({path[0].lat, path[0].lon});
        QPointF const b = f.canvas.pointOf({path[1].lat, path[1].lon});
        // The line is drawn straight between its points, so the mean of the two pixel positions
        // lies on it.
        f.click((a + b) / 2);
        // The window belongs to the route's first marker, even though the click was on the line.
        QCOMPARE(f.canvas.openInfoWindow(), std::optional(f.direction.RouteMarkers().front()));
        f.canvas.closeInfoWindow();
        QVERIFY(!f.canvas.openInfoWindow());
    }

    // The info window lists the later departures under their heading, one a line, after the legs
    // of the route drawn.
    void infoWindowListsLaterDepartures()
    {
        using namespace trelvanto::directions;
        DirectionsRequest r;
        r.origin.address = QStringLiteral("Nyugati pu.");
        r.destination.address = QStringLiteral("Móricz Zsigmond körtér");
        // The planner is used directly, without map or component, since only the text made from
        // its answer matters here.
        Planner planner;
        auto const a = planner.plan(builtinNetwork(), r, fixedNow()); // a Wednesday, 10:00
        QVERIFY2(a.ok(), qPrintable(a.message));
        QCOMPARE(a.later.size(), std::size_t(3));
        QStringList const info = journeyInfoText(a).split(QLatin1Char('\n'));
        auto const heading = info.indexOf(QStringLiteral("Későbbi indulások"));
        // Asks for more than 0, not just for a find: the heading must have the drawn route's lines
        // before it.
        QVERIFY2(heading > 0, qPrintable(info.join(QLatin1Char('\n'))));
        // One line gives departure, arrival, the lines taken and the number of changes
        // ("átszállás"). The three trips leave five minutes apart and take 16 minutes each; these
        // times rest on the built-in timetable and the fixed clock.
        QCOMPARE(info.mid(heading + 1, 3),
            QStringList({QStringLiteral("  10:08 → 10:24  M3, M4, 1 átszállás"),
                QStringLiteral("  10:13 → 10:29  M3, M4, 1 átszállás"),
                QStringLiteral("  10:18 → 10:34  M3, M4, 1 átszállás")}));
        // With no later departures asked for, the heading has to go as well, not stand above an
        // empty list.
        r.laterDepartures = 0;
        QVERIFY(!journeyInfoText(planner.plan(builtinNetwork(), r, fixedNow())).contains(QStringLiteral("Későbbi")));
    }

    // Planned with live data, each ride gives its predicted times and the delay where they differ
    // from the timetable's, a ride the feed knows nothing of is marked as scheduled, and the
    // alerts for the journey's lines are listed in Hungarian where the feed has them.
    void infoWindowSaysWhatLiveDataKnows()
    {
        using namespace trelvanto::directions;
        using namespace trelvanto::transit;
        DirectionsRequest r;
        r.origin.address = QStringLiteral("Nyugati pu.");
        r.destination.address = QStringLiteral("Móricz Zsigmond körtér");
        // Not const: the test plans from the timetable and then edits the answer into what live
        // data would have given.
        auto a = Planner().plan(builtinNetwork(), r, fixedNow());
        QVERIFY2(a.ok(), qPrintable(a.message));
        auto& legs = a.routes.front().legs;
        // Pointers into the answer's own legs, so a change through them shows in the text. They
        // hold as long as no leg is added or removed.
        std::vector<Leg*> rides;
        for (auto& leg : legs)
            if (leg.kind == LegKind::Transit)
                rides.push_back(&leg);
        QCOMPARE(rides.size(), std::size_t(2)); // M3, then M4
        // The first ride three minutes late, the second without live data.
        rides[0]->predicted = true;
        // 180 seconds make the "+3 perc" (minutes) expected below. Just the predicted times move;
        // the scheduled ones stay, and the delay is the gap between them.
        rides[0]->departure += 180;
        rides[0]->arrival += 180;
        auto const& tt = *a.timetable->timetable;
        LiveFeed feed;
        feed.timestamp = fixedNow().toSecsSinceEpoch();
        LiveAlert alert;
        LiveAlert::Informed line;
        // The alert is tied to the first ride's line by the timetable's id for it, not by the name
        // that the user reads.
        line.routeId = tt.line(rides[0]->line).id;
        alert.informed.push_back(line);
        // English comes first on purpose of the check: the Hungarian text must be picked by its
        // language, not by its place in the list.
        alert.header.translations = {{"Signal failure", "en"}, {"Jelzőhiba", "hu"}};
        alert.description.translations = {{"Sűrűbb követés", "hu"}};
        feed.alerts.push_back(alert);
        // A copy, so the changes below leave the alert already in the feed alone. With an unknown
        // line id it must not reach the text.
        LiveAlert other = alert;
        other.informed[0].routeId = "not-a-line";
        other.header.translations = {{"Másik vonal", "hu"}};
        feed.alerts.push_back(other);
        // Midnight of the journey's day in the network's own zone. The function below returns it
        // for whatever date it is asked, which is enough as the whole journey lies on that day.
        auto const dayStart = fixedNow().date().startOfDay(fixedNow().timeZone()).toSecsSinceEpoch();
        a.live = std::make_shared<LiveOverlay>(LiveOverlay::build(tt, feed, [&](ServiceDate) { return dayStart; }));

        // The live overlay is already attached but liveUsed is not yet set, so the flag, and not
        // the presence of live data, decides what the text says.
        QString const scheduledText = journeyInfoText(a);
        QVERIFY2(!scheduledText.contains(QStringLiteral("perc)")) && !scheduledText.contains(QStringLiteral("szerint")),
            qPrintable(scheduledText)); // live data not planned with: nothing said of it
        a.liveUsed = true;
        QStringList const info = journeyInfoText(a).split(QLatin1Char('\n'));
        auto const at = [&](Seconds t) { return a.at(t).toString(QStringLiteral("H:mm")); };
        // The times come from the changed leg, so they are the predicted ones, each followed by
        // its delay. The list's contains() compares whole lines, indent included.
        QVERIFY2(info.contains(QStringLiteral("  %1 (+3 perc) Nyugati pályaudvar → %2 (+3 perc) Kálvin tér")
                                   .arg(at(rides[0]->departure), at(rides[0]->arrival))),
            qPrintable(info.join(QLatin1Char('\n'))));
        // The second ride was not marked as predicted and must end in "according to the
        // timetable". Its times do not matter here, so only the start and end of the line are
        // tested.
        QVERIFY2(std::any_of(info.begin(), info.end(),
                     [](QString const& l) {
                         return l.startsWith(QLatin1String("  ")) && l.endsWith(QLatin1String(" (menetrend szerint)"));
                     }),
            qPrintable(info.join(QLatin1Char('\n'))));
        // Header and description are joined by a colon, and "Signal failure" is absent from the
        // line.
        QVERIFY2(info.contains(QStringLiteral("Forgalmi információ: Jelzőhiba: Sűrűbb követés")),
            qPrintable(info.join(QLatin1Char('\n'))));
        QVERIFY(!info.join(QLatin1Char('\n')).contains(QStringLiteral("Másik vonal")));
    }

    // The rides of the timetable's own journey that live data takes away are named in the info
    // window, with the articles that the names are read with, and why the journey is another; or,
    // when nothing else goes, beside "no connection".
    void infoWindowNamesTheRidesLiveDataTakesAway_data()
    {
        using Why = trelvanto::transit::LostRide::Why;
        // The reason is kept as an int in the table and cast back when the lost ride is made.
        QTest::addColumn<int>("why");
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("expected"); // %1: the ride's departure
        QTest::newRow("metro cancelled") << int(Why::Canceled) << QStringLiteral("M3")
                                         << QStringLiteral("Az M3 metró %1-kor induló járata ma elmarad, ezért másik "
                                                           "utat terveztem.");
        // Hungarian puts "az" before a vowel sound and "a" before a consonant, as the name is
        // spoken: M3 begins with "em" and takes "az", 7E begins with "hét" and takes "a", 1 is
        // "egy" and takes "az". Only the line name is swapped in the test, so the ride is still
        // called a metro.
        QTest::newRow("line by number") << int(Why::Canceled) << QStringLiteral("7E")
                                        << QStringLiteral(
                                               "A 7E metró %1-kor induló járata ma elmarad, ezért másik utat "
                                               "terveztem.");
        QTest::newRow("one") << int(Why::Canceled) << QStringLiteral("1")
                             << QStringLiteral(
                                    "Az 1 metró %1-kor induló járata ma elmarad, ezért másik utat terveztem.");
        // The stop named depends on the reason: here the one where the ride ends, in the next row
        // the one where it begins.
        QTest::newRow("skips the stop to leave at")
            << int(Why::SkipsAlighting) << QStringLiteral("M3")
            << QStringLiteral("Az M3 metró %1-kor induló járata ma nem áll meg a Kálvin tér megállóban, ezért másik "
                              "utat terveztem.");
        QTest::newRow("skips the stop to board at")
            << int(Why::SkipsBoarding) << QStringLiteral("M3")
            << QStringLiteral("Az M3 metró %1-kor induló járata ma nem áll meg a Nyugati pályaudvar megállóban, ezért "
                              "másik utat terveztem.");
    }

    void infoWindowNamesTheRidesLiveDataTakesAway()
    {
        using namespace trelvanto::directions;
        using namespace trelvanto::transit;
        QFETCH(int, why);
        QFETCH(QString, line);
        QFETCH(QString, expected);
        DirectionsRequest r;
        r.origin.address = QStringLiteral("Nyugati pu.");
        r.destination.address = QStringLiteral("Móricz Zsigmond körtér");
        auto a = Planner().plan(builtinNetwork(), r, fixedNow());
        QVERIFY2(a.ok(), qPrintable(a.message));
        // A copy of the first ride, skipping any walk before it. It is renamed and listed as lost,
        // while the route in the answer keeps its own M3 ride.
        auto ride = *std::find_if(a.routes.front().legs.begin(), a.routes.front().legs.end(),
            [](Leg const& l) { return l.kind == LegKind::Transit; });
        QCOMPARE(QString::fromStdString(ride.lineName), QStringLiteral("M3"));
        ride.lineName = line.toStdString();
        a.liveUsed = true;
        a.lostRides = {LostRide{ride, static_cast<LostRide::Why>(why)}};
        // The user knows the ride by its timetable time, so the scheduled departure fills the %1.
        auto const text = expected.arg(a.at(ride.scheduledDeparture).toString(QStringLiteral("H:mm")));
        QVERIFY2(journeyInfoText(a).split(QLatin1Char('\n')).contains(text), qPrintable(journeyInfoText(a)));
        // No journey at all: said beside "no connection", without the other journey.
        a.status = DirectionsStatus::ZeroResults;
        // Emptied along with the status, since an answer without a connection has no journey to
        // show.
        a.routes.clear();
        auto const failure = failureText(a).split(QLatin1Char('\n'));
        QCOMPARE(failure.size(), 2);
        // The sentence is cut before ", ezért" (therefore) and closed with a full stop: "... ma
        // elmarad, ezért másik utat terveztem." becomes "... ma elmarad." The second line is left
        // to the message that there is no connection.
        QCOMPARE(failure[0], text.left(text.indexOf(QStringLiteral(", ezért"))) + QLatin1Char('.'));
    }

    // Trains and coaches name who runs them; a city's buses go without.
    void infoWindowNamesTheOperatorsOfTrainsAndCoaches()
    {
        using namespace trelvanto::directions;
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        //   A --bus 7 (BKK)--> B --S70 (MÁV-START)--> C --1000 coach (Volánbusz)--> D
        std::pair<char const*, char const*> const files[] = {
            {"agency.txt",
                "agency_id,agency_name,agency_url,agency_timezone\nBKK,BKK,https://example.org,Europe/Budapest\n"
                "MAV,MÁV-START,https://example.org,Europe/Budapest\nVB,Volánbusz,https://example.org,Europe/"
                "Budapest\n"},
            {"stops.txt",
                "stop_id,stop_name,stop_lat,stop_lon\nA,Alfa,47.50,19.00\nB,Béta,47.52,19.00\nC,Cé,47.60,19.10\n"
                "D,Dé,47.70,19.20\n"},
            {"routes.txt",
                "route_id,agency_id,route_short_name,route_type\nR7,BKK,7,3\nS70,MAV,S70,2\nV1,VB,1000,202\n"},
            {"trips.txt", "route_id,service_id,trip_id\nR7,S,t1\nS70,S,t2\nV1,S,t3\n"},
            {"stop_times.txt",
                "trip_id,arrival_time,departure_time,stop_id,stop_sequence\nt1,10:05:00,10:05:00,A,1\n"
                "t1,10:15:00,10:15:00,B,2\nt2,10:20:00,10:20:00,B,1\nt2,10:40:00,10:40:00,C,2\n"
                "t3,10:45:00,10:45:00,C,1\nt3,11:15:00,11:15:00,D,2\n"},
            {"calendar.txt",
                "service_id,monday,tuesday,wednesday,thursday,friday,saturday,sunday,start_date,end_date\n"
                "S,1,1,1,1,1,1,1,20260101,20271231\n"},
        };
        for (auto const& [name, text] : files) {
            // Declared inside the loop, so it is closed, and its content written out, at the end
            // of each pass; the loader below needs the files complete.
            QFile f(dir.filePath(QString::fromLatin1(name)));
            // write() returns the number of bytes taken, so comparing it with the text's length
            // also catches a file written in part.
            QVERIFY(f.open(QIODevice::WriteOnly) && f.write(text) == qint64(qstrlen(text)));
        }
        auto const loaded = loadChoice(TimetableChoice{dir.path()}).timetable;
        QVERIFY(loaded);
        // The service runs daily through 2026 and 2027, so at the fixed 10:00 the 10:05 bus can be
        // caught, and the train and the coach follow on from it.
        DirectionsRequest r;
        r.origin.address = QStringLiteral("Alfa");
        r.destination.address = QStringLiteral("Dé");
        auto const a = Planner().plan(loaded, r, fixedNow());
        QVERIFY2(a.ok(), qPrintable(a.message));
        QStringList const info = journeyInfoText(a).split(QLatin1Char('\n'));
        // The list's contains() wants a whole line to match. "7 busz" therefore also proves that
        // no operator follows the bus, while route types 2 and 202 come out as train and coach
        // with theirs.
        for (auto const* line : {"7 busz", "S70 vonat (MÁV-START)", "1000 távolsági busz (Volánbusz)"})
            QVERIFY2(info.contains(QString::fromUtf8(line)), qPrintable(info.join(QLatin1Char('\n'))));
    }

    // The info window starts with the two places taken, and says when a text was read as
    // another name; a text the length of a page is cut short in every message.
    void infoWindowNamesThePlacesTaken()
    {
        using namespace trelvanto::directions;
        DirectionsRequest r;
        r.origin.address = QStringLiteral("Moszkva tér");
        r.destination.address = QStringLiteral("Deák Ferenc tér");
        Planner planner;
        auto const a = planner.plan(builtinNetwork(), r, fixedNow());
        QVERIFY2(a.ok(), qPrintable(a.message));
        QStringList const lines = journeyInfoText(a).split(QLatin1Char('\n'));
        // Makes sure that the three lines read by index below exist.
        QVERIFY2(lines.size() > 2, qPrintable(lines.join(QLatin1Char('\n'))));
        QVERIFY2(lines[0].startsWith(QStringLiteral("Széll Kálmán tér"))
                && lines[0].endsWith(QStringLiteral("→ Deák Ferenc tér")),
            qPrintable(lines[0]));
        // A line of its own explains the former name: the text as typed, in quotes, and the place
        // it was taken for.
        QVERIFY2(lines[1].startsWith(QStringLiteral("„Moszkva tér” = Széll Kálmán tér")), qPrintable(lines[1]));
        QVERIFY(!lines[2].startsWith(QStringLiteral("„"))); // the destination was typed as it is named

        // Far longer than any name. The message below keeps the first 60 letters and puts an
        // ellipsis for the other 940.
        r.origin.address = QString(1000, QLatin1Char('x'));
        auto const unfound = planner.plan(builtinNetwork(), r, fixedNow());
        QString const text = failureText(unfound);
        QCOMPARE(text, QStringLiteral("Nincs ilyen nevű megálló vagy hely: „%1…”.").arg(QString(60, QLatin1Char('x'))));
    }

    // The info window tells which source placed each end; an address found online comes with its
    // attribution, and one that could not be looked up is told apart from one that does not exist.
    void infoWindowNamesTheSources()
    {
        using namespace trelvanto::directions;
        // The result of an online search is filled in by hand, so the test needs no network.
        AddressLookup online;
        online.outcome = AddressLookup::Outcome::Found;
        online.address = FoundAddress{QStringLiteral("12, Andrássy út, Budapest"), {47.5068, 19.0595},
            QStringLiteral("© OpenStreetMap-közreműködők")};
        DirectionsRequest r;
        r.origin.address = QStringLiteral("Andrássy út 12");
        // Goes with the request beside the typed text; the planner takes the position from it, as
        // the text is no stop's name.
        r.origin.online = online;
        r.destination.address = QStringLiteral("Keleti pályaudvar");
        Planner planner;
        auto const a = planner.plan(builtinNetwork(), r, fixedNow());
        QVERIFY2(a.ok(), qPrintable(a.message));
        QString const info = journeyInfoText(a);
        QVERIFY2(
            info.contains(QStringLiteral("Indulási hely: cím az online címkeresőből, © OpenStreetMap-közreműködők")),
            qPrintable(info));
        QVERIFY2(info.contains(QStringLiteral("Célhely: állomás a menetrendből")), qPrintable(info));

        // The online result from above is still in the request. Coordinates and stop names are
        // placed without it, so its attribution must not appear in this text.
        r.origin.address = QStringLiteral("47.5068, 19.0595");
        r.destination.address = QStringLiteral("Astoria");
        QString const local = journeyInfoText(planner.plan(builtinNetwork(), r, fixedNow()));
        QVERIFY2(local.contains(QStringLiteral("Indulási hely: koordináták")), qPrintable(local));
        QVERIFY2(local.contains(QStringLiteral("Célhely: állomás a menetrendből")), qPrintable(local));
        QVERIFY(!local.contains(QStringLiteral("OpenStreetMap")));

        r.origin.address = QStringLiteral("Andrássy út 12");
        online.outcome = AddressLookup::Outcome::Failed;
        online.error = QStringLiteral("127.0.0.1 gave no answer within 5 s");
        // Assigned again because the request holds a copy, which the two changes above did not
        // reach.
        r.origin.online = online;
        auto const failed = planner.plan(builtinNetwork(), r, fixedNow());
        QCOMPARE(int(failed.status), int(DirectionsStatus::NotFound));
        // The whole text is compared, so the technical error must not show in it. The user hears
        // instead that street addresses need an internet connection, while names of stops and
        // stations can be found without one.
        QCOMPARE(failureText(failed),
            QStringLiteral("Nincs ilyen nevű megálló vagy hely: „Andrássy út 12”.\nUtcai címet csak "
                           "internetkapcsolattal lehet keresni; megállók és állomások neve internet nélkül is "
                           "kereshető."));
    }
};

// The direction component on the shared feeds.
class DataDirectionTest : public QObject {
    Q_OBJECT
private slots:
    // A timetable still loading holds the answer back: the pending request refuses a second one,
    // and the wait ends at its limit with a message.
    void pendingGuardAndTimeLimit()
    {
        TRELVANTO_QT_SHARED_DATA(feed, "nyc-subway/nyc-subway.zip");
        QTemporaryDir data;
        trelvanto::directions::ProgramFolders const folders(data.path(), {});
        // A link puts the feed where an installed timetable is looked for, without copying it.
        QVERIFY(QFile::link(feed, folders.installedZip()));
        // The plain map fixture, because DirectionFixture would hand the service a finished
        // timetable and leave nothing to wait for.
        MapFixture m;
        QVERIFY(m.build());
        DirectionsService service;
        // Returns while the loading still goes on; the test depends on that, and on the loading
        // taking longer than the time limit set below.
        service.loadTimetables(folders);
        DirectionComponent direction(&m.map, &service);
        direction.TimeoutMs = 300;
        direction.DirectionsRequest.Origin.Address = QStringLiteral("A");
        direction.DirectionsRequest.Destination.Address = QStringLiteral("B");
        QSignalSpy pending(&direction, &DirectionComponent::PendingChanged);

        // Optional, so that a timer that never fired can be told from a second request that was
        // refused.
        std::optional<DirectionsOutcome> second;
        bool pendingMeanwhile = false;
        // Set up before the first request, because Execute() returns only when the wait is over.
        // It runs events meanwhile, and so this fires at 50 ms, well inside the limit of 300.
        QTimer::singleShot(50, &direction, [&] {
            pendingMeanwhile = direction.IsPending();
            second = direction.Execute();
        });
        DirectionsOutcome const first = direction.Execute();
        QVERIFY(pendingMeanwhile);
        QVERIFY(second);
        // The second request is refused at once and does not queue up behind the first, which goes
        // on waiting undisturbed.
        QCOMPARE(second->kind, DirectionsOutcome::Kind::Busy);
        QCOMPARE(first.kind, DirectionsOutcome::Kind::TimedOut);
        // The limit of 300 ms is told to the user as 1, not as 0.
        QCOMPARE(first.message, timeoutText(1));
        QVERIFY(!direction.IsPending());
        // Once when the wait began and once when it ended; the refused request adds no change of
        // its own.
        QCOMPARE(pending.size(), 2);
        QCOMPARE(m.canvas.polylineCount(), 0);
    }
};

#include "direction_test.moc"

int main(int argc, char** argv)
{
    // The classes to run come from this macro as template arguments, so a test class that it does
    // not name is compiled but not run.
    return runGuiTests<TRELVANTO_TEST_CLASSES>(argc, argv);
}
