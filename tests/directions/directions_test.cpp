/*
 * Plans trips, loads timetables and checks the answers: their statuses and messages, the notes on
 * estimated or expired timetables, networks joined from several feeds, the choice of the installed
 * feed, and the service that loads and answers in the background. DirectionsTest loads the
 * built-in network and a small feed of its own once in initTestCase(), and later slots plan on
 * these or on feeds they write into temporary folders. Planner tests hand over the timetable, the
 * request and the present time and get the answer back directly; service tests call route() and
 * then wait for signals with the event loop running. DataDirectionsTest reads a shared feed
 * instead, and main() runs the classes the build names, one after another.
 */
#include "common/shared_data.h"
#include "common/testclasses.h"
#include "directions/directions.h"
#include "directions/directionsservice.h"
#include "directions/planner.h"
#include "directions/timetablechoices.h"
#include "directions/timetableloading.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <cmath>
#include <limits>

using namespace trelvanto::directions;
using trelvanto::transit::LatLng;
using trelvanto::transit::Place;

namespace {

// Expected times are built in this zone. An invalid zone would spoil them all, so initTestCase()
// checks it first.
QTimeZone const budapest("Europe/Budapest");

// Two lines that never meet, 25 km apart:
//
//   a1 "O'Brien Ünnep tér" --L1 08:00-08:10--> a2 "Kőbánya alsó"
//   b1 "Távoli falu"       --L2 08:00-08:10--> b2 "Másik falu"
char const* const smallFeed[][2] = {
    {"agency.txt", "agency_id,agency_name,agency_url,agency_timezone\nT,Teszt,https://example.org,Europe/Budapest\n"},
    {"stops.txt",
        "stop_id,stop_name,stop_lat,stop_lon\n"
        "a1,O'Brien Ünnep tér,47.5000,19.0000\na2,Kőbánya alsó,47.5100,19.0000\n"
        "b1,Távoli falu,47.7000,19.3000\nb2,Másik falu,47.7100,19.3000\n"},
    {"routes.txt", "route_id,agency_id,route_short_name,route_type\nL1,T,1,3\nL2,T,2,3\n"},
    {"trips.txt", "route_id,service_id,trip_id\nL1,S,t1\nL2,S,t2\n"},
    {"stop_times.txt",
        "trip_id,arrival_time,departure_time,stop_id,stop_sequence\n"
        "t1,08:00:00,08:00:00,a1,1\nt1,08:10:00,08:10:00,a2,2\n"
        "t2,08:00:00,08:00:00,b1,1\nt2,08:10:00,08:10:00,b2,2\n"},
    {"calendar.txt",
        "service_id,monday,tuesday,wednesday,thursday,friday,saturday,sunday,start_date,end_date\n"
        "S,1,1,1,1,1,1,1,20260101,20271231\n"},
};

// Writes each (name, text) pair of files into the folder.
template <class Files>
bool writeFiles(QString const& folder, Files const& files)
{
    // mkpath() also makes missing parents and succeeds if the folder is already there.
    if (!QDir().mkpath(folder))
        return false;
    for (auto const& [name, text] : files) {
        // Turns either kind of text, a literal or a QByteArray, into bytes, so one template serves
        // both feeds and size() matches what write() reports.
        QByteArray const bytes(text);
        QFile f(QDir(folder).filePath(QString::fromLatin1(name)));
        if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size())
            return false;
    }
    return true;
}

// The feed's calendar has the service S run daily from 2026-01-01 to 2027-12-31; tests of days
// outside it count on these dates.
bool writeFeed(QString const& folder)
{
    return writeFiles(folder, smallFeed);
}

// A railway beside the small feed: r1 50 m from its "Kőbánya alsó", a train to r2 at 09:00 local
// time in `zone`, running on the days from `first` to `last`.
bool writeRailway(QString const& folder, QByteArray const& zone, QByteArray const& first, QByteArray const& last)
{
    // QByteArray rather than literals, because the zone and the dates (written like 20260101) are
    // pasted in. Together with the small feed this makes one trip with a change: L1 reaches a2 at
    // 08:10, 50 m on foot lead to r1, and the train leaves at 09:00 and reaches r2 at 10:00, both
    // in `zone`.
    QByteArray const files[][2] = {
        {"agency.txt", "agency_id,agency_name,agency_url,agency_timezone\nM,Vasút,https://example.org," + zone + "\n"},
        {"stops.txt",
            "stop_id,stop_name,stop_lat,stop_lon\nr1,Kőbánya alsó vasútállomás,47.51045,19.0000\n"
            "r2,Messzi állomás,47.9000,19.5000\n"},
        {"routes.txt", "route_id,agency_id,route_short_name,route_type\nS,M,S1,2\n"},
        {"trips.txt", "route_id,service_id,trip_id\nS,S,t1\n"},
        {"stop_times.txt",
            "trip_id,arrival_time,departure_time,stop_id,stop_sequence\n"
            "t1,09:00:00,09:00:00,r1,1\nt1,10:00:00,10:00:00,r2,2\n"},
        {"calendar.txt",
            "service_id,monday,tuesday,wednesday,thursday,friday,saturday,sunday,start_date,end_date\n"
            "S,1,1,1,1,1,1,1,"
                + first + "," + last + "\n"},
    };
    return writeFiles(folder, files);
}

// A Wednesday morning in Budapest near the present, so that the built-in network runs on it.
QDateTime nextWednesday(QTime at)
{
    // If today is a Wednesday it is today, even when `at` has already passed. That does no harm,
    // since the tests hand the result over as the present or as the departure.
    auto d = QDate::currentDate();
    while (d.dayOfWeek() != Qt::Wednesday)
        d = d.addDays(1);
    return QDateTime(d, at, budapest);
}

// Leaves departure, positions and place ids unset, so the planner takes its `now` as the
// departure.
DirectionsRequest request(QString const& from, QString const& to)
{
    DirectionsRequest r;
    r.origin.address = from;
    r.destination.address = to;
    return r;
}

} // namespace

class DirectionsTest : public QObject {
    Q_OBJECT

private:
    // Both are const and shared: planners and services keep them alive by themselves, and no test
    // can change them for the next. If loading fails, QTest skips the other slots, so these use
    // them unchecked.
    std::shared_ptr<LoadedTimetable const> builtin_, small_;
    // The folder of the small feed. It has to last as long as the tests, since several load
    // "small" from it again.
    QTemporaryDir dir_;

private slots:
    void initTestCase();
    void statusNames();
    void plansOnTheBuiltinNetwork();
    void twoNamesOfOnePlace();
    void statusesOfFailedRequests_data();
    void statusesOfFailedRequests();
    void daysOutsideTheTimetable_data();
    void daysOutsideTheTimetable();
    void aDayOutsideTheDownloadedTimetable_data();
    void aDayOutsideTheDownloadedTimetable();
    void aFeedOfTheNetworkWithoutTheDay_data();
    void aFeedOfTheNetworkWithoutTheDay();
    void aFeedInAnotherTimeZone_data();
    void aFeedInAnotherTimeZone();
    void theBuiltinNetworksRidesAreEstimatedInANetwork_data();
    void theBuiltinNetworksRidesAreEstimatedInANetwork();
    void addressesReachThePlaceFinderUnchanged();
    void lateNightSearchesTheEveningBefore();
    void departureInAnotherZoneIsConverted();
    void choosesTheUsersFeedFirst();
    void brokenUsersFeedFallsBack();
    void answersOnTheCallersThread();
    void swapWhileARequestIsPending();
    void requestsWaitForLoading();
    void tooManyWaitingRequests();
};

// The directions layer on the shared feeds.
class DataDirectionsTest : public QObject {
    Q_OBJECT

private slots:
    void loadProgressMovesWhileReading();
};

void DirectionsTest::initTestCase()
{
    QVERIFY(budapest.isValid());
    // A choice without a path is the built-in network.
    auto const builtin = loadChoice(TimetableChoice{});
    QVERIFY2(builtin.timetable, qPrintable(builtin.error));
    builtin_ = builtin.timetable;
    QVERIFY(dir_.isValid());
    QVERIFY(writeFeed(dir_.filePath(QStringLiteral("small"))));
    // The same call with a folder loads the feed written there; on failure the pointer is null and
    // `error` says why.
    auto const small = loadChoice(TimetableChoice{dir_.filePath(QStringLiteral("small"))});
    QVERIFY2(small.timetable, qPrintable(small.error));
    small_ = small.timetable;
}

// A failure's message shows the status by name: each status has its own, in the protocol's
// upper-case spelling.
void DirectionsTest::statusNames()
{
    // Catches two statuses that share one name.
    QSet<QString> seen;
    // Walks the enumeration by number, so it relies on UnknownError staying the last status and on
    // there being no gaps. One added after it would go unchecked.
    for (int s = 0; s <= static_cast<int>(DirectionsStatus::UnknownError); ++s) {
        auto const name = statusName(static_cast<DirectionsStatus>(s));
        QVERIFY2(QRegularExpression(QStringLiteral("^[A-Z]+(_[A-Z]+)*$")).match(name).hasMatch(), qPrintable(name));
        QVERIFY2(!seen.contains(name), qPrintable(name));
        seen.insert(name);
    }
    QCOMPARE(statusName(DirectionsStatus::ZeroResults), QStringLiteral("ZERO_RESULTS"));
}

void DirectionsTest::plansOnTheBuiltinNetwork()
{
    QVERIFY(builtin_->builtin);
    QCOMPARE(builtin_->timeZone, budapest);
    Planner planner;
    // An ordinary weekday morning, so that the times expected below do not depend on the day the
    // test runs.
    auto const now = nextWednesday(QTime(10, 0));
    auto const a
        = planner.plan(builtin_, request(QStringLiteral("Deák Ferenc tér"), QStringLiteral("Keleti pu.")), now);
    QCOMPARE(statusName(a.status), QStringLiteral("OK"));
    QVERIFY(!a.routes.empty());
    QCOMPARE(a.origin.name, std::string("Deák Ferenc tér"));
    // The short form in the request comes back as the full name of the place that matched.
    QCOMPARE(a.destination.name, std::string("Keleti pályaudvar"));
    // The request named no departure, so `now` became it.
    QCOMPARE(a.departure, now);
    auto const& best = a.routes.front();
    // Journey times are plain seconds; at() turns them into a date and time in the timetable's
    // zone.
    QCOMPARE(a.at(best.departure), QDateTime(now.date(), QTime(10, 2), budapest));
    QCOMPARE(a.at(best.arrival), QDateTime(now.date(), QTime(10, 7), budapest));
    QCOMPARE(best.legs.size(), std::size_t(1));
    QCOMPARE(best.legs.front().lineName, std::string("M2"));
    // The answer holds the timetable it was planned on, which its times and places refer to.
    QCOMPARE(a.timetable, builtin_);

    // A trip with two journeys (fewer changes, or an earlier arrival): without alternatives only the
    // first of them is answered.
    auto twoWays = request(QStringLiteral("Nyugati pu."), QStringLiteral("Móricz Zsigmond körtér"));
    // The reference for the two comparisons below: the same request, with alternatives allowed.
    auto const all = planner.plan(builtin_, twoWays, now);
    QCOMPARE(statusName(all.status), QStringLiteral("OK"));
    QCOMPARE(all.routes.size(), std::size_t(2));
    twoWays.alternatives = false;
    auto const one = planner.plan(builtin_, twoWays, now);
    QCOMPARE(statusName(one.status), QStringLiteral("OK"));
    QCOMPARE(one.routes.size(), std::size_t(1));
    // Compares arrival and changes, to show that the one route left is the first of the two and
    // not just either of them.
    QCOMPARE(one.routes.front().arrival, all.routes.front().arrival);
    QCOMPARE(one.routes.front().transfers, all.routes.front().transfers);

    // The later departures leave one after another within the hour after the first route, each the
    // first route a request at its departure is answered with.
    QCOMPARE(all.later.size(), std::size_t(3));
    // Moves on with each journey in the loop, so each must leave strictly later than the one
    // before; the first must leave later than the first route.
    auto after = all.routes.front().departure;
    for (auto const& j : all.later) {
        QVERIFY(j.departure > after);
        // 3600 seconds, counted from the departure of the first route and not from the time asked.
        QVERIFY(j.departure <= all.routes.front().departure + 3600);
        // Asks again with the later departure as the present, which must lead to the very same
        // journey.
        auto const at = planner.plan(builtin_, twoWays, all.at(j.departure));
        QCOMPARE(at.routes.front().departure, j.departure);
        QCOMPARE(at.routes.front().arrival, j.arrival);
        QCOMPARE(at.routes.front().transfers, j.transfers);
        after = j.departure;
    }
}

// A station and its entrance, or a former name and the current one: one place, and no trip.
void DirectionsTest::twoNamesOfOnePlace()
{
    Planner planner;
    auto const now = nextWednesday(QTime(10, 0));
    // The texts are UTF-8 literals and become QStrings in the loop.
    for (auto [from, to] :
        {std::pair{"Deák Ferenc tér", "Deák Ferenc tér [A]"}, std::pair{"Moszkva tér", "Széll Kálmán tér"}}) {
        auto const a = planner.plan(builtin_, request(QString::fromUtf8(from), QString::fromUtf8(to)), now);
        QCOMPARE(statusName(a.status), QStringLiteral("ZERO_RESULTS"));
        QVERIFY(a.onePlace);
        QVERIFY(a.routes.empty());
        // One place means one id, however different the two texts are.
        QCOMPARE(a.origin.id, a.destination.id);
        QVERIFY2(a.message.contains(QString::fromStdString(a.origin.name)), qPrintable(a.message));
    }
    // Two places of one name in two districts are a trip.
    auto const places = builtin_->places->find("kossuth ter", 8);
    // find() may also return places that only resemble the text, so the exact name is filtered out
    // of up to eight hits.
    std::vector<std::uint32_t> ids;
    for (auto const& m : places)
        if (m.place.name == "Kossuth tér")
            ids.push_back(m.place.id);
    QCOMPARE(ids.size(), std::size_t(2));
    auto twoDistricts = request(QStringLiteral("Kossuth tér"), QStringLiteral("Kossuth tér "));
    // The texts differ only by a space at the end and cannot tell the two squares apart; the ids
    // say which is meant. Without them both ends could become one place.
    twoDistricts.origin.placeId = ids[0];
    twoDistricts.destination.placeId = ids[1];
    auto const trip = planner.plan(builtin_, twoDistricts, now);
    QVERIFY(!trip.onePlace);
    QCOMPARE(statusName(trip.status), QStringLiteral("OK"));
}

// `withTimetable` false hands the planner a null pointer in place of the small feed. The messages
// are compared whole.
void DirectionsTest::statusesOfFailedRequests_data()
{
    QTest::addColumn<DirectionsRequest>("request");
    QTest::addColumn<bool>("withTimetable");
    QTest::addColumn<QString>("status");
    QTest::addColumn<QString>("message");

    auto const r = [](QString from, QString to) { return request(from, to); };
    QTest::newRow("origin unknown") << r(QStringLiteral("Nincs ilyen tér"), QStringLiteral("Kőbánya alsó")) << true
                                    << "NOT_FOUND"
                                    << "no stop or station matches the origin \"Nincs ilyen tér\"";
    QTest::newRow("destination unknown") << r(QStringLiteral("Kőbánya alsó"), QStringLiteral("Sehol utca")) << true
                                         << "NOT_FOUND"
                                         << "no stop or station matches the destination \"Sehol utca\"";
    // Both ends are reported in one message, joined with a semicolon, so a user can correct them
    // together.
    QTest::newRow("both unknown") << r(QStringLiteral("Egy"), QStringLiteral("Kettő")) << true << "NOT_FOUND"
                                  << "no stop or station matches the origin \"Egy\"; "
                                     "no stop or station matches the destination \"Kettő\"";
    // Both names are known and both lines run, but they never meet, so this is ZERO_RESULTS and
    // not NOT_FOUND.
    QTest::newRow("no connection") << r(QStringLiteral("O'Brien Ünnep tér"), QStringLiteral("Másik falu")) << true
                                   << "ZERO_RESULTS"
                                   << "no public-transport connection from \"O'Brien Ünnep tér\" to \"Másik falu\"";
    // An empty text means that the position counts, and a position that was never set is 0, 0, far
    // from the small feed's stops.
    QTest::newRow("empty origin is 0, 0") << r(QString(), QStringLiteral("Kőbánya alsó")) << true << "ZERO_RESULTS"
                                          << "no stop within walking distance of the origin";
    // Both ends are 0, 0 here, and the answer names the origin alone.
    QTest::newRow("both empty") << r(QString(), QString()) << true << "ZERO_RESULTS"
                                << "no stop within walking distance of the origin";
    // Spaces are a text, so a place of that name is looked for instead of falling back on the
    // position.
    QTest::newRow("blank is not empty") << r(QStringLiteral("Kőbánya alsó"), QStringLiteral("  ")) << true
                                        << "NOT_FOUND"
                                        << "no stop or station matches the destination \"  \"";
    // Coordinates can be typed as text. The first are exactly those of stop a1; the second lie
    // more than 40 km from the nearest stop, so only the destination fails.
    auto far = r(QStringLiteral("47.5, 19.0"), QStringLiteral("47.9, 19.9"));
    QTest::newRow("position outside the network") << far << true << "ZERO_RESULTS"
                                                  << "no stop within walking distance of the destination";
    // Both stops are known and connected, so the mode of travel alone makes the request invalid.
    auto driving = r(QStringLiteral("O'Brien Ünnep tér"), QStringLiteral("Kőbánya alsó"));
    driving.travelMode = TravelMode::Driving;
    QTest::newRow("driving") << driving << true << "INVALID_REQUEST"
                             << "only public-transport routes are planned";
    auto nowhere = r(QString(), QStringLiteral("Kőbánya alsó"));
    // The text is empty, so the position counts. Not a number is refused as invalid, whereas 0, 0
    // above is a place on the earth with no stop near it.
    nowhere.origin.position = LatLng{std::numeric_limits<double>::quiet_NaN(), 19.0};
    QTest::newRow("position not on earth") << nowhere << true << "INVALID_REQUEST"
                                           << "the origin is not a position on the earth";
    // The number in the message is the number of waypoints given.
    auto via = r(QStringLiteral("O'Brien Ünnep tér"), QStringLiteral("Kőbánya alsó"));
    via.waypoints << QStringLiteral("Deák Ferenc tér");
    QTest::newRow("waypoints") << via << true << "MAX_WAYPOINTS_EXCEEDED"
                               << "a public-transport route takes no waypoints (1 given)";
    QTest::newRow("no timetable") << r(QStringLiteral("O'Brien Ünnep tér"), QStringLiteral("Kőbánya alsó")) << false
                                  << "UNKNOWN_ERROR"
                                  << "no timetable is loaded";
}

void DirectionsTest::statusesOfFailedRequests()
{
    // From here on `request` is the row's request and hides the helper function of that name.
    QFETCH(DirectionsRequest, request);
    QFETCH(bool, withTimetable);
    QFETCH(QString, status);
    QFETCH(QString, message);
    Planner planner;
    // The present is fixed at half an hour before the small feed's trips, on a day it covers, so
    // no row fails because of the date.
    auto const a = planner.plan(
        withTimetable ? small_ : nullptr, request, QDateTime(QDate(2026, 12, 16), QTime(7, 30), budapest));
    QCOMPARE(statusName(a.status), status);
    QCOMPARE(a.message, message);
    QVERIFY(a.routes.empty());
    if (status == QLatin1String("NOT_FOUND")) {
        QVERIFY(!a.notFound.isEmpty());
        // Each entry must carry the text of its own end; with both unknown, swapped ends would
        // show here.
        for (auto const& u : a.notFound)
            QCOMPARE(u.address, u.end == End::Origin ? request.origin.address : request.destination.address);
    }
}

// The small feed runs from 2026-01-01 to 2027-12-31.
void DirectionsTest::daysOutsideTheTimetable_data()
{
    // Only the departure asked for varies; the present passed to the planner is 2026-12-16 in each
    // row.
    QTest::addColumn<QDateTime>("departure");
    QTest::addColumn<QString>("to");
    QTest::addColumn<QString>("status");
    QTest::addColumn<QString>("message");
    QString const reachable = QStringLiteral("Kőbánya alsó");
    // One day short of the calendar's start. The message gives both the period and the day asked
    // for.
    QTest::newRow("the day before") << QDateTime(QDate(2025, 12, 31), QTime(7, 30), budapest) << reachable
                                    << "ZERO_RESULTS"
                                    << "the timetable covers 2026-01-01 to 2027-12-31; 2025-12-31 is outside it";
    QTest::newRow("the day after") << QDateTime(QDate(2028, 1, 1), QTime(7, 30), budapest) << reachable
                                   << "ZERO_RESULTS"
                                   << "the timetable covers 2026-01-01 to 2027-12-31; 2028-01-01 is outside it";
    // The calendar day counts: the night of the first day is searched, though from the evening before.
    QTest::newRow("first day, past midnight")
        << QDateTime(QDate(2026, 1, 1), QTime(0, 40), budapest) << reachable << "OK"
        << "";
    // The last day itself still counts as covered.
    QTest::newRow("last day") << QDateTime(QDate(2027, 12, 31), QTime(7, 30), budapest) << reachable << "OK"
                              << "";
    // An unknown address is still the first thing said, and the answer still knows the period.
    QTest::newRow("outside, address unknown")
        << QDateTime(QDate(2028, 1, 1), QTime(7, 30), budapest) << QStringLiteral("Sehol utca") << "NOT_FOUND"
        << "no stop or station matches the destination \"Sehol utca\"";
}

void DirectionsTest::daysOutsideTheTimetable()
{
    QFETCH(QDateTime, departure);
    QFETCH(QString, to);
    QFETCH(QString, status);
    QFETCH(QString, message);
    Planner planner;
    auto r = request(QStringLiteral("O'Brien Ünnep tér"), to);
    r.departure = departure;
    auto const a = planner.plan(small_, r, QDateTime(QDate(2026, 12, 16), QTime(7, 30), budapest));
    QCOMPARE(statusName(a.status), status);
    QCOMPARE(a.message, message);
    // The period is part of the answer even when the request succeeded or an address was unknown.
    QVERIFY(a.validity);
    QCOMPARE(QString::fromStdString(a.validity->first.iso()), QStringLiteral("2026-01-01"));
    QCOMPARE(QString::fromStdString(a.validity->last.iso()), QStringLiteral("2027-12-31"));
    // Set only when the date is the reason for the failure. In the row with the unknown address it
    // stays empty, although that day is outside the period as well.
    QCOMPARE(bool(a.outsideDate), message.startsWith(QLatin1String("the timetable covers")));
}

// A downloaded timetable that has run out (or not yet begun) leaves the day to the built-in network,
// whose estimated answer says why; names only the downloaded one knows keep its own answer.
void DirectionsTest::aDayOutsideTheDownloadedTimetable_data()
{
    QTest::addColumn<QDate>("day");
    QTest::addColumn<QString>("from");
    QTest::addColumn<QString>("status");
    QTest::addColumn<bool>("builtin");
    QTest::addColumn<QString>("note");
    // The built-in network knows this name and the small feed does not, so the row's status shows
    // which of them was asked.
    QString const hub = QStringLiteral("Deák Ferenc tér");
    QTest::newRow("ran out") << QDate(2028, 3, 1) << hub << "OK" << true
                             << "A letöltött menetrend 2027. december 31. napon lejárt, ezért a beépített hálózat "
                                "becsült menetrendje szerint terveztem.";
    QTest::newRow("the day after the last") << QDate(2028, 1, 1) << hub << "OK" << true
                                            << "A letöltött menetrend 2027. december 31. napon lejárt, ezért a "
                                               "beépített hálózat becsült menetrendje szerint terveztem.";
    // The small feed still covers this day, so the built-in network does not step in, and the
    // small feed does not know the name.
    QTest::newRow("the last day") << QDate(2027, 12, 31) << hub << "NOT_FOUND" << false << "";
    // The built-in network cannot find this origin, so the downloaded timetable's own failure is
    // the answer, without a note.
    QTest::newRow("ran out, a name of its own")
        << QDate(2028, 3, 1) << QStringLiteral("O'Brien Ünnep tér") << "NOT_FOUND" << false << "";
}

void DirectionsTest::aDayOutsideTheDownloadedTimetable()
{
    QFETCH(QDate, day);
    QFETCH(QString, from);
    QFETCH(QString, status);
    QFETCH(bool, builtin);
    QFETCH(QString, note);
    Planner planner;
    auto r = request(from, QStringLiteral("Oktogon"));
    r.departure = QDateTime(day, QTime(10, 0), budapest);
    // The present lies within the feed's period: it is the day asked for that decides, not today.
    auto const a = planner.plan(small_, r, QDateTime(QDate(2026, 12, 16), QTime(7, 30), budapest));
    QCOMPARE(statusName(a.status), status);
    QVERIFY(a.timetable);
    // Shows which timetable the answer came from; the planner was handed only the small one.
    QCOMPARE(a.timetable->builtin, builtin);
    // Exactly this note or none at all, so an added second note would fail too.
    QCOMPARE(a.notes, note.isEmpty() ? QStringList() : QStringList{note});
    // The replacement must plan for the day asked, not for a day near the present.
    if (builtin)
        QCOMPARE(a.at(a.routes.front().departure).date(), day);
}

void DirectionsTest::aFeedOfTheNetworkWithoutTheDay_data()
{
    QTest::addColumn<QByteArray>("first");
    QTest::addColumn<QByteArray>("last");
    QTest::addColumn<QString>("to");
    QTest::addColumn<QString>("status");
    QTest::addColumn<QStringList>("notes");
    // "rail" is the name of the folder the feed is written to, and the dates are those of the rows
    // below, so the three belong together.
    QString const note = QStringLiteral("A(z) „rail” menetrend 2025. január 1. és 2025. december 31. között érvényes, "
                                        "erre a napra nem: a többi menetrend szerint terveztem.");
    QTest::newRow("covered") << QByteArray("20260101") << QByteArray("20271231") << "Messzi állomás"
                             << "OK" << QStringList();
    // L1 of the small feed reaches this stop without the railway, so the trip is found, with the
    // note.
    QTest::newRow("ran out, planned on the others")
        << QByteArray("20250101") << QByteArray("20251231") << "Kőbánya alsó"
        << "OK" << QStringList{note};
    // The station is still known by name though no train runs that day, hence ZERO_RESULTS and not
    // NOT_FOUND.
    QTest::newRow("ran out, its places only") << QByteArray("20250101") << QByteArray("20251231") << "Messzi állomás"
                                              << "ZERO_RESULTS" << QStringList{note};
}

// A feed of a network that does not cover the day asked has no trips that day: the answer comes
// from the others, and says which feed it was planned without.
void DirectionsTest::aFeedOfTheNetworkWithoutTheDay()
{
    QFETCH(QByteArray, first);
    QFETCH(QByteArray, last);
    QFETCH(QString, to);
    QFETCH(QString, status);
    QFETCH(QStringList, notes);
    QTemporaryDir data;
    QVERIFY(writeRailway(data.filePath(QStringLiteral("rail")), "Europe/Budapest", first, last));
    // Joins two feeds into one timetable. Stops of different feeds close to each other can be
    // walked between, which is what links L1 to the railway.
    auto const network = loadNetwork({TimetableChoice{dir_.filePath(QStringLiteral("small"))},
                                         TimetableChoice{data.filePath(QStringLiteral("rail"))}})
                             .timetable;
    QVERIFY(network);
    auto r = request(QStringLiteral("O'Brien Ünnep tér"), to);
    r.departure = QDateTime(QDate(2026, 12, 16), QTime(7, 30), budapest);
    // The present is the day before, so an answer planned for it instead of for the departure
    // would differ.
    auto const a = Planner().plan(network, r, r.departure->addDays(-1));
    QCOMPARE(statusName(a.status), status);
    QCOMPARE(a.timetable, network);
    QCOMPARE(a.notes, notes);
    // One entry for each feed that does not cover the day, matching the notes.
    QCOMPARE(a.uncovered.size(), std::size_t(notes.size()));
    if (!a.uncovered.empty())
        QCOMPARE(a.uncovered.front().name, QStringLiteral("rail"));
}

void DirectionsTest::aFeedInAnotherTimeZone_data()
{
    QTest::addColumn<QByteArray>("zone");
    QTest::addColumn<QDate>("day");
    QTest::addColumn<QDateTime>("arrival"); // of the railway's 10:00 local arrival
    QTest::newRow("the network's own") << QByteArray("Europe/Budapest") << QDate(2026, 12, 16)
                                       << QDateTime(QDate(2026, 12, 16), QTime(10, 0), budapest);
    // London is an hour behind Budapest: 10:00 there is 11:00 here.
    QTest::newRow("an hour behind") << QByteArray("Europe/London") << QDate(2026, 12, 16)
                                    << QDateTime(QDate(2026, 12, 16), QTime(11, 0), budapest);
    // Both cities are on summer time in July, so the difference is still one hour.
    QTest::newRow("in summer time") << QByteArray("Europe/London") << QDate(2026, 7, 15)
                                    << QDateTime(QDate(2026, 7, 15), QTime(11, 0), budapest);
    // New York changes its clocks three weeks before Budapest: five hours apart then, else six.
    QTest::newRow("clocks changed there only") << QByteArray("America/New_York") << QDate(2026, 3, 16)
                                               << QDateTime(QDate(2026, 3, 16), QTime(15, 0), budapest);
    // Both on summer time: 10:00 in New York is 14:00 UTC and 16:00 in Budapest. In March, before
    // Budapest changes, the same 14:00 UTC is 15:00.
    QTest::newRow("clocks changed in both") << QByteArray("America/New_York") << QDate(2026, 4, 15)
                                            << QDateTime(QDate(2026, 4, 15), QTime(16, 0), budapest);
}

// Each feed of a network keeps its own time zone: the answer's times are the right moments.
void DirectionsTest::aFeedInAnotherTimeZone()
{
    QFETCH(QByteArray, zone);
    QFETCH(QDate, day);
    QFETCH(QDateTime, arrival);
    QTemporaryDir data;
    QVERIFY(writeRailway(data.filePath(QStringLiteral("rail")), zone, "20260101", "20271231"));
    // The small feed comes first and the railway second, each with the zone of its own agency.
    auto const network = loadNetwork({TimetableChoice{dir_.filePath(QStringLiteral("small"))},
                                         TimetableChoice{data.filePath(QStringLiteral("rail"))}})
                             .timetable;
    QVERIFY(network);
    auto r = request(QStringLiteral("O'Brien Ünnep tér"), QStringLiteral("Messzi állomás"));
    // Early enough for the 08:00 trip of L1 on each of the days. The train leaves at 09:00 in its
    // own zone, which in these rows is 09:00 in Budapest or later, so the change always works.
    r.departure = QDateTime(day, QTime(7, 30), budapest);
    auto const a = Planner().plan(network, r, *r.departure);
    QVERIFY2(a.ok(), qPrintable(a.message));
    // at() gives the time in Budapest, whichever feed the last ride belongs to.
    QCOMPARE(a.at(a.routes.front().arrival), arrival);
    QCOMPARE(a.at(a.routes.front().arrival).toSecsSinceEpoch(), arrival.toSecsSinceEpoch());
}

void DirectionsTest::theBuiltinNetworksRidesAreEstimatedInANetwork_data()
{
    QTest::addColumn<QString>("from");
    QTest::addColumn<QString>("to");
    QTest::addColumn<bool>("estimated");
    // Both stops belong to the built-in network, so the ride is on its estimated times.
    QTest::newRow("the built-in network's metro") << "Deák Ferenc tér"
                                                  << "Oktogon" << true;
    // From beside the railway's own station, in Buda, rather than the built-in one of its name.
    QTest::newRow("the railway only") << "47.51045, 19.0000"
                                      << "Messzi állomás" << false;
}

// Beside a feed of its own, the built-in network stands in for Budapest's timetable: a journey on
// its vehicles says that their times are estimated, one on the other feed's alone does not.
void DirectionsTest::theBuiltinNetworksRidesAreEstimatedInANetwork()
{
    QFETCH(QString, from);
    QFETCH(QString, to);
    QFETCH(bool, estimated);
    QTemporaryDir data;
    // The calendar has to include the Wednesday picked below, which depends on today's date.
    QVERIFY(writeRailway(data.filePath(QStringLiteral("rail")), "Europe/Budapest", "20260101", "20281231"));
    // The empty choice puts the built-in network in the place the small feed has in the tests
    // above.
    auto const network
        = loadNetwork({TimetableChoice{}, TimetableChoice{data.filePath(QStringLiteral("rail"))}}).timetable;
    QVERIFY(network);
    auto r = request(from, to);
    // Half an hour before the train leaves at 09:00.
    r.departure = nextWednesday(QTime(8, 30));
    auto const a = Planner().plan(network, r, *r.departure);
    QVERIFY2(a.ok(), qPrintable(a.message));
    // Looks for this one note among whatever others there are.
    QCOMPARE(
        a.notes.contains(QStringLiteral("Becsült menetrend: a hivatalos menetrend még nincs letöltve")), estimated);
}

void DirectionsTest::addressesReachThePlaceFinderUnchanged()
{
    Planner planner;
    auto const now = QDateTime(QDate(2026, 12, 16), QTime(7, 30), budapest);
    // The apostrophe and the accents of a real stop name must not get in the way of finding it.
    auto const found
        = planner.plan(small_, request(QStringLiteral("O'Brien Ünnep tér"), QStringLiteral("Kőbánya alsó")), now);
    QCOMPARE(statusName(found.status), QStringLiteral("OK"));
    QCOMPARE(found.origin.name, std::string("O'Brien Ünnep tér"));
    // Matched as a stop by its name, not placed as a bare position.
    QCOMPARE(found.origin.kind, Place::Kind::Stops);
    QCOMPARE(found.at(found.routes.front().arrival), QDateTime(now.date(), QTime(8, 10), budapest));

    // Quotes, a backslash and accents come back in the answer exactly as they went in.
    QString const odd = QStringLiteral("Ő'ri \"út\" \\ ű");
    auto const missing = planner.plan(small_, request(odd, QStringLiteral("Kőbánya alsó")), now);
    QCOMPARE(statusName(missing.status), QStringLiteral("NOT_FOUND"));
    // Only the odd text is unknown; the destination is a stop of the feed.
    QCOMPARE(missing.notFound.size(), 1);
    QCOMPARE(missing.notFound.front().address, odd);
    // The message quotes the text as well, and there too nothing may be escaped or dropped.
    QVERIFY(missing.message.contains(odd));
}

void DirectionsTest::lateNightSearchesTheEveningBefore()
{
    Planner planner;
    // In a GTFS timetable a trip after midnight can belong to the day before, with times beyond
    // 24:00: 00:40 is then 24:40 of Tuesday. Searching Wednesday's trips alone would miss the
    // night tram.
    auto const now = nextWednesday(QTime(0, 40));
    auto const a
        = planner.plan(builtin_, request(QStringLiteral("Széll Kálmán tér M"), QStringLiteral("Oktogon M")), now);
    QCOMPARE(statusName(a.status), QStringLiteral("OK"));
    auto const& best = a.routes.front();
    QCOMPARE(best.legs.front().lineName, std::string("6"));
    // Not before the time asked, and at most ten minutes after it: a first tram of the morning
    // would not pass.
    QVERIFY(a.at(best.departure) >= now);
    QVERIFY(a.at(best.departure) <= now.addSecs(10 * 60));

    // The plan tool asks the same planner, and so finds the same night tram.
    QProcess tool;
    // The same date, time and places as above, so the two results can be compared.
    tool.start(QStringLiteral(TRELVANTO_PLAN_TOOL),
        {QStringLiteral("--feed"), QStringLiteral("builtin"), QStringLiteral("--date"),
            now.date().toString(Qt::ISODate), QStringLiteral("--depart"), QStringLiteral("00:40"),
            QStringLiteral("--from"), QStringLiteral("Széll Kálmán tér M"), QStringLiteral("--to"),
            QStringLiteral("Oktogon M")});
    // Blocking is fine here: the tool uses the built-in network and needs nothing from this
    // process while it runs.
    QVERIFY(tool.waitForFinished(60000));
    QVERIFY2(tool.exitCode() == 0, tool.readAllStandardError().constData());
    auto const firstLine = QString::fromUtf8(tool.readAllStandardOutput()).section(QLatin1Char('\n'), 0, 0);
    // Departure, arrival and number of changes of the best route, in the form the tool prints
    // them.
    QCOMPARE(firstLine,
        QStringLiteral("Journey 1: %1 -> %2, %3 transfer(s)")
            .arg(a.at(best.departure).toString(QStringLiteral("HH:mm")),
                a.at(best.arrival).toString(QStringLiteral("HH:mm")))
            .arg(best.transfers));
}

void DirectionsTest::departureInAnotherZoneIsConverted()
{
    Planner planner;
    auto req = request(QStringLiteral("O'Brien Ünnep tér"), QStringLiteral("Kőbánya alsó"));
    // 06:30 UTC is 07:30 in Budapest in winter: the 08:00 trip is the next one.
    req.departure = QDateTime(QDate(2026, 12, 16), QTime(6, 30), QTimeZone::utc());
    // The present is the evening of the same day, after the trip. Had it been used instead of the
    // departure, the 08:00 trip would be out of reach.
    auto const a = planner.plan(small_, req, QDateTime(QDate(2026, 12, 16), QTime(20, 0), budapest));
    QCOMPARE(statusName(a.status), QStringLiteral("OK"));
    // The answer gives the departure in the timetable's zone, whatever zone the request used.
    QCOMPARE(a.departure, QDateTime(QDate(2026, 12, 16), QTime(7, 30), budapest));
    QCOMPARE(a.at(a.routes.front().arrival), QDateTime(QDate(2026, 12, 16), QTime(8, 10), budapest));
}

// A long load moves the notice over the map steadily: many distinct percentages while the text is
// read, then compiling and indexing, each told once and never backwards.
void DataDirectionsTest::loadProgressMovesWhileReading()
{
    TRELVANTO_QT_SHARED_DATA(feed, "nyc-subway/nyc-subway.zip");
    // The reports in the order they came, as pairs of stage and percentage.
    std::vector<std::pair<LoadStage, int>> told;
    auto const loaded
        = loadChoice(TimetableChoice{feed}, [&](LoadStage stage, int percent) { told.emplace_back(stage, percent); });
    QVERIFY2(loaded.timetable, qPrintable(loaded.error));
    // A set, so that a percentage told twice counts once.
    QSet<int> reading;
    for (std::size_t i = 0; i < told.size(); ++i) {
        if (told[i].first == LoadStage::Reading)
            reading.insert(told[i].second);
        if (i > 0) {
            // Compares the whole pair: the same percentage may follow in a new stage, but not
            // again in the same one. After (Reading, 40), another (Reading, 40) fails.
            QVERIFY2(told[i] != told[i - 1], qPrintable(QString::number(told[i].second)));
            // The percentage runs through all the stages as one scale and does not start over with
            // a new stage.
            QVERIFY2(told[i].second >= told[i - 1].second, qPrintable(QString::number(told[i].second)));
        }
    }
    QVERIFY2(reading.size() >= 10, qPrintable(QString::number(reading.size())));
    // The last report is always Done at 100, so a notice that follows these reports can be closed
    // on it.
    QCOMPARE(told.back(), std::make_pair(LoadStage::Done, 100));
    QVERIFY(std::any_of(told.begin(), told.end(), [](auto const& t) { return t.first == LoadStage::Compiling; }));
    QVERIFY(std::any_of(told.begin(), told.end(), [](auto const& t) { return t.first == LoadStage::Indexing; }));
}

void DirectionsTest::choosesTheUsersFeedFirst()
{
    QTemporaryDir data;
    QVERIFY(data.isValid());
    // An empty data folder still leaves one choice, the built-in network.
    QCOMPARE(timetableChoices(ProgramFolders(data.path(), {})).size(), std::size_t(1));
    QVERIFY(timetableChoices(ProgramFolders(data.path(), {})).front().builtin());

    // The name counts: a folder "gtfs" in the data folder is taken as the user's feed.
    QVERIFY(writeFeed(data.filePath(QStringLiteral("gtfs"))));
    auto const choices = timetableChoices(ProgramFolders(data.path(), {}));
    // The user's feed comes first and the built-in network stays behind it, to fall back on.
    QCOMPARE(choices.size(), std::size_t(2));
    QCOMPARE(choices.front().path, data.filePath(QStringLiteral("gtfs")));

    std::vector<LoadStage> stages;
    // Tries the choices in their order and keeps the first that loads. The percentage is ignored
    // here; only the stages are collected.
    auto const loaded = loadInstalled(ProgramFolders(data.path(), {}), [&](LoadStage s, int) { stages.push_back(s); });
    QVERIFY(loaded.timetable);
    QVERIFY(!loaded.timetable->builtin);
    QCOMPARE(loaded.timetable->source, data.filePath(QStringLiteral("gtfs")));
    // The name comes from the feed's agency, not from its folder.
    QCOMPARE(loaded.timetable->feedName, QStringLiteral("Teszt"));
    QVERIFY(loaded.timetable->warnings.isEmpty());
    QCOMPARE(stages.back(), LoadStage::Done);
}

void DirectionsTest::brokenUsersFeedFallsBack()
{
    QTemporaryDir data;
    QVERIFY(data.isValid());
    QFile zip(data.filePath(QStringLiteral("gtfs.zip")));
    QVERIFY(zip.open(QIODevice::WriteOnly));
    // Begins with the signature of a zip entry, so the file looks right at first and fails only
    // when it is read further.
    zip.write("PK\x03\x04 not really a zip");
    // Closed before loading, so that the bytes have left the buffer and are in the file.
    zip.close();
    auto const loaded = loadInstalled(ProgramFolders(data.path(), {}));
    QVERIFY(loaded.timetable);
    // The broken feed is passed over and loading goes on with the next choice. The failure is not
    // lost: it becomes a warning on the timetable that was loaded.
    QVERIFY(loaded.timetable->builtin);
    QCOMPARE(loaded.timetable->warnings.size(), 1);
    QVERIFY2(loaded.timetable->warnings.front().contains(QStringLiteral("gtfs.zip")),
        qPrintable(loaded.timetable->warnings.front()));
}

void DirectionsTest::answersOnTheCallersThread()
{
    DirectionsService service;
    service.setTimetable(small_);
    // Stands in for the present, since the request has no departure of its own.
    service.setClock([] { return QDateTime(QDate(2026, 12, 16), QTime(7, 30), budapest); });
    QThread* answeredOn = nullptr;
    connect(&service, &DirectionsService::answered, this,
        [&](DirectionsAnswer const&) { answeredOn = QThread::currentThread(); });
    QSignalSpy spy(&service, &DirectionsService::answered);
    auto const id = service.route(request(QStringLiteral("O'Brien Ünnep tér"), QStringLiteral("Kőbánya alsó")));
    QCOMPARE(spy.count(), 0); // never before route() has returned
    QVERIFY(spy.wait(10000));
    // The planning may happen elsewhere, but receivers are called on the thread that asked, so
    // they need no locks.
    QCOMPARE(answeredOn, QThread::currentThread());
    auto const answer = spy.front().front().value<DirectionsAnswer>();
    // route() returned this id before the answer came; it is how a caller matches the two.
    QCOMPARE(answer.requestId, id);
    QCOMPARE(statusName(answer.status), QStringLiteral("OK"));
    // The fixed clock: 07:30, so the 08:00 trip.
    QCOMPARE(answer.at(answer.routes.front().departure), QDateTime(QDate(2026, 12, 16), QTime(8, 0), budapest));
}

// A new timetable replaces the one in use at once; a request already under way finishes on the
// one it started with, and the next request goes to the new one.
void DirectionsTest::swapWhileARequestIsPending()
{
    DirectionsService service;
    service.setTimetable(small_);
    service.setClock([] { return QDateTime(QDate(2026, 12, 16), QTime(7, 30), budapest); });
    // The same folder loaded a second time: equal in content but another object, so comparing
    // pointers shows which one an answer used.
    auto const newer = loadChoice(TimetableChoice{dir_.filePath(QStringLiteral("small"))}).timetable;
    QVERIFY(newer && newer != small_);
    QSignalSpy answers(&service, &DirectionsService::answered);
    // Attached after the first setTimetable(), so the single signal counted below is that of the
    // swap.
    QSignalSpy ready(&service, &DirectionsService::timetableReady);
    auto const trip = request(QStringLiteral("O'Brien Ünnep tér"), QStringLiteral("Kőbánya alsó"));
    auto const first = service.route(trip);
    // No event loop has run since route(), so the first request's answer has not been delivered
    // yet.
    service.setTimetable(newer);
    QCOMPARE(ready.count(), 1);
    QCOMPARE(service.timetable(), newer);
    auto const second = service.route(trip);
    QTRY_COMPARE_WITH_TIMEOUT(answers.count(), 2, 10000);
    // The answers are told apart by their id and not by their position, so their order does not
    // matter.
    for (auto const& args : answers) {
        auto const a = args.front().value<DirectionsAnswer>();
        QCOMPARE(statusName(a.status), QStringLiteral("OK"));
        // The answer shares ownership of its timetable, so the old one stays usable after the
        // service has let go of it.
        QCOMPARE(a.timetable, a.requestId == first ? small_ : newer);
        QVERIFY(a.requestId == first || a.requestId == second);
    }
}

void DirectionsTest::requestsWaitForLoading()
{
    // Empty, so loading ends with the built-in network.
    QTemporaryDir data;
    QVERIFY(data.isValid());
    DirectionsService service;
    service.setClock([] { return nextWednesday(QTime(10, 0)); });
    // Both signals write to one list, which fixes their order: first ready, then the answers in
    // the order of the requests.
    QStringList events;
    connect(&service, &DirectionsService::timetableReady, this, [&] { events << QStringLiteral("ready"); });
    connect(&service, &DirectionsService::answered, this,
        [&](DirectionsAnswer const& a) { events << statusName(a.status); });
    QSignalSpy progress(&service, &DirectionsService::loadProgress);
    QSignalSpy answered(&service, &DirectionsService::answered);
    // Returns while the loading is still going on, so the two requests below have to wait for it.
    service.loadTimetables(ProgramFolders(data.path(), {}));
    QVERIFY(service.isLoading());
    service.route(request(QStringLiteral("Deák Ferenc tér"), QStringLiteral("Keleti pályaudvar")));
    // The misspelt name makes this answer differ from the first one, so the list also shows which
    // came first.
    service.route(request(QStringLiteral("Deák Frnc tér"), QStringLiteral("Keleti pályaudvar")));
    QTRY_COMPARE_WITH_TIMEOUT(answered.count(), 2, 10000);
    QCOMPARE(events, (QStringList{QStringLiteral("ready"), QStringLiteral("OK"), QStringLiteral("NOT_FOUND")}));
    QVERIFY(!service.isLoading());
    QVERIFY(service.timetable()->builtin);
    QVERIFY(!progress.isEmpty());
    // The signal's arguments are the stage and the percentage; the last report is that of a
    // finished load.
    QCOMPARE(progress.back().at(0).value<LoadStage>(), LoadStage::Done);
    QCOMPARE(progress.back().at(1).toInt(), 100);
}

void DirectionsTest::tooManyWaitingRequests()
{
    QTemporaryDir data;
    QVERIFY(data.isValid());
    DirectionsService service;
    QSignalSpy answered(&service, &DirectionsService::answered);
    service.loadTimetables(ProgramFolders(data.path(), {}));
    // `<=` makes this one request more than may wait. The loop does not return to the event loop,
    // so no loading result can be delivered in between to shorten the queue.
    for (int i = 0; i <= DirectionsService::maxPending; ++i)
        service.route(request(QStringLiteral("Deák Ferenc tér"), QStringLiteral("Astoria")));
    QTRY_COMPARE_WITH_TIMEOUT(answered.count(), DirectionsService::maxPending + 1, 20000);
    // The one too many is refused at once; the others are answered after loading.
    auto const first = answered.front().front().value<DirectionsAnswer>();
    // The refusal needs no timetable, so it overtakes the requests that were there before it.
    QCOMPARE(statusName(first.status), QStringLiteral("OVER_QUERY_LIMIT"));
    // The ids of a new service count up from 1, so the refused request is the last one sent.
    QCOMPARE(first.requestId, quint64(DirectionsService::maxPending + 1));
    // Starts at 1 because entry 0 is the refusal checked above.
    for (int i = 1; i < answered.count(); ++i)
        QCOMPARE(statusName(answered.at(i).front().value<DirectionsAnswer>().status), QStringLiteral("OK"));
}

// TRELVANTO_TEST_CLASSES: the CLASSES of directions_tests in CMakeLists.txt.
int main(int argc, char** argv)
{
    // The macro expands to a list of classes that become template arguments. A QCoreApplication is
    // enough: the tests need an event loop but no windows.
    return runTestClasses<QCoreApplication, TRELVANTO_TEST_CLASSES>(argc, argv);
}

#include "directions_test.moc"
