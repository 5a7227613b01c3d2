// Trips at the right instants on every day of the year: around the clock changes, the night trips
// of the days before and the last night of a timetable, in the planner and in trelvanto-plan.
#include "directions/planner.h"
#include "directions/servicedays.h"
#include "directions/timetableloading.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

using namespace trelvanto::directions;

namespace {

// The zone written into agency.txt and used to read every expected clock time: UTC+1 in winter,
// UTC+2 in summer. An unknown zone id would give an invalid QTimeZone, so initTestCase checks it
// before anything else.
QTimeZone const budapest("Europe/Budapest");

// A bus from "Alsó" to "Felső" every 15 minutes of the day (05:00 to 23:45, five minutes on), and
// a night bus from "Rév" to "Part" past midnight: at 26:00, 26:45, 28:15 and 28:30 of its day, and
// at 49:10, early on the day after next. Every day from 2026-01-01 to 2027-12-31.
constexpr int nightTrips[] = {26 * 60, 26 * 60 + 45, 28 * 60 + 15, 28 * 60 + 30, 49 * 60 + 10};
// Minutes from the start of the service day. Steps of 15 from 300 while below 1440 end at 1425,
// which is 23:45. stopTimes and tripsText must run the same loop, or trips and times no longer
// match.
constexpr int firstDayTrip = 5 * 60;
// Two rows a trip, the second five minutes after the first. A trip's id is its letter and starting
// minute, so d300 is the 05:00 bus.
QByteArray stopTimes()
{
    QByteArray out = "trip_id,arrival_time,departure_time,stop_id,stop_sequence\n";
    auto const row = [&](QByteArray const& trip, int minutes, char const* from, char const* to) {
        // Hours are not wrapped at 24, as GTFS counts a trip past midnight on its own service day:
        // 2950 minutes become 49:10:00, and 300 become 05:00:00.
        auto const time = [](int m) {
            return QByteArray::number(m / 60).rightJustified(2, '0') + ':'
                + QByteArray::number(m % 60).rightJustified(2, '0') + ":00";
        };
        out += trip + ',' + time(minutes) + ',' + time(minutes) + ',' + from + ",1\n";
        out += trip + ',' + time(minutes + 5) + ',' + time(minutes + 5) + ',' + to + ",2\n";
    };
    for (int m = firstDayTrip; m < 24 * 60; m += 15)
        row("d" + QByteArray::number(m), m, "a", "b");
    for (int m : nightTrips)
        row("n" + QByteArray::number(m), m, "c", "d");
    return out;
}

// Builds the same ids as stopTimes and puts them all on service S, so one calendar row governs day
// and night buses alike.
QByteArray tripsText()
{
    QByteArray out = "route_id,service_id,trip_id\n";
    for (int m = firstDayTrip; m < 24 * 60; m += 15)
        out += "D,S,d" + QByteArray::number(m) + '\n';
    for (int m : nightTrips)
        out += "N,S,n" + QByteArray::number(m) + '\n';
    return out;
}

// Service S runs on all seven weekdays and there are no exception dates, so only the clock and the
// two ends of the calendar decide which trips run.
bool writeFeed(QString const& folder)
{
    QList<std::pair<char const*, QByteArray>> const files = {
        {"agency.txt",
            "agency_id,agency_name,agency_url,agency_timezone\nT,Teszt,https://example.org,Europe/Budapest\n"},
        {"stops.txt",
            "stop_id,stop_name,stop_lat,stop_lon\na,Alsó,47.5000,19.0000\nb,Felső,47.5100,19.0000\n"
            "c,Rév,47.6000,19.1000\nd,Part,47.6100,19.1000\n"},
        {"routes.txt", "route_id,agency_id,route_short_name,route_type\nD,T,15,3\nN,T,915,3\n"},
        {"trips.txt", tripsText()},
        {"stop_times.txt", stopTimes()},
        {"calendar.txt",
            "service_id,monday,tuesday,wednesday,thursday,friday,saturday,sunday,start_date,end_date\n"
            "S,1,1,1,1,1,1,1,20260101,20271231\n"},
    };
    if (!QDir().mkpath(folder))
        return false;
    for (auto const& [name, text] : files) {
        QFile f(QDir(folder).filePath(QString::fromLatin1(name)));
        // A short write counts as a failure too, since a cut-off file could still load as a
        // smaller timetable. The file closes as f leaves scope, before the next one is opened.
        if (!f.open(QIODevice::WriteOnly) || f.write(text) != text.size())
            return false;
    }
    return true;
}

// The offset in the text fixes the instant, which a bare clock time cannot do in autumn: on
// 2026-10-25, 02:30+02:00 is 00:30 UTC and 02:30+01:00 is 01:30 UTC.
QDateTime moment(char const* isoWithOffset)
{
    return QDateTime::fromString(QString::fromLatin1(isoWithOffset), Qt::ISODate);
}

} // namespace

// The feed is written and loaded once, then tested from two sides: the planner gets the loaded
// timetable in this process, while the command-line tool reads the same folder in its own. Qt Test
// runs each test once for every row of the function with the same name and the suffix _data.
class ServiceDaysTest : public QObject {
    Q_OBJECT

private:
    std::shared_ptr<LoadedTimetable const> feed_;
    // Removes its folder when the test object goes, so the feed stays on disk for every run of the
    // tool.
    QTemporaryDir dir_;

    QString feedFolder() const { return dir_.filePath(QStringLiteral("feed")); }

private slots:
    void initTestCase();
    void wallClockReadings_data();
    void wallClockReadings();
    void firstBusAtTheRightInstant_data();
    void firstBusAtTheRightInstant();
    void planToolPrintsClockTimes_data();
    void planToolPrintsClockTimes();
};

// When a check fails here, Qt Test runs none of the tests, so they may rely on feed_ being set.
void ServiceDaysTest::initTestCase()
{
    QVERIFY(budapest.isValid());
    QVERIFY(dir_.isValid());
    QVERIFY(writeFeed(feedFolder()));
    auto const loaded = loadChoice(TimetableChoice{feedFolder()});
    QVERIFY2(loaded.timetable, qPrintable(loaded.error));
    feed_ = loaded.timetable;
}

// What a clock on the wall shows, as a moment: the hour skipped in spring reads as the moment after
// the gap, the hour shown twice in autumn as its first occurrence.
void ServiceDaysTest::wallClockReadings_data()
{
    QTest::addColumn<QDate>("date");
    QTest::addColumn<QTime>("time");
    QTest::addColumn<QDateTime>("expected");
    QTest::newRow("winter") << QDate(2026, 12, 16) << QTime(8, 5) << moment("2026-12-16T08:05:00+01:00");
    QTest::newRow("summer") << QDate(2026, 6, 10) << QTime(23, 50) << moment("2026-06-10T23:50:00+02:00");
    // Every reading inside the gap gives the same moment: 02:30 becomes 03:00, not 03:30, just as
    // 02:00 does in the next row.
    QTest::newRow("spring gap 2026") << QDate(2026, 3, 29) << QTime(2, 30) << moment("2026-03-29T03:00:00+02:00");
    QTest::newRow("spring gap 2027") << QDate(2027, 3, 28) << QTime(2, 0) << moment("2027-03-28T03:00:00+02:00");
    QTest::newRow("before the gap") << QDate(2026, 3, 29) << QTime(1, 59) << moment("2026-03-29T01:59:00+01:00");
    QTest::newRow("autumn twice 2026") << QDate(2026, 10, 25) << QTime(2, 30) << moment("2026-10-25T02:30:00+02:00");
    QTest::newRow("autumn twice 2027") << QDate(2027, 10, 31) << QTime(2, 0) << moment("2027-10-31T02:00:00+02:00");
    // Three o'clock comes only once that day, already in winter time, so it is 02:00 UTC, an hour
    // and a half after the first 02:30.
    QTest::newRow("after the repeat") << QDate(2026, 10, 25) << QTime(3, 0) << moment("2026-10-25T03:00:00+01:00");
}

void ServiceDaysTest::wallClockReadings()
{
    QFETCH(QDate, date);
    QFETCH(QTime, time);
    QFETCH(QDateTime, expected);
    auto const got = wallClockMoment(date, time, budapest);
    // Both sides go to UTC, so that a failure prints two times that can be compared at a glance.
    QCOMPARE(got.toUTC(), expected.toUTC());
}

// The first bus after a moment, as an instant and as the window shows it ("Indulás 23:00"). A
// service day counts from noon minus twelve hours: the spring day's 00:00 is 23:00 the evening
// before, the autumn day's is 01:00.
void ServiceDaysTest::firstBusAtTheRightInstant_data()
{
    QTest::addColumn<QDateTime>("asked");
    QTest::addColumn<QString>("from");
    QTest::addColumn<QDateTime>("expected");
    QTest::addColumn<QString>("shows");
    // The shown time is worked out from the expected instant, so a row states only one of them.
    // The format has no leading zero: 05:00 shows as 5:00.
    auto const row = [](char const* name, char const* asked, char const* from, char const* expected) {
        auto const e = moment(expected);
        QTest::newRow(name) << moment(asked) << QString::fromUtf8(from) << e
                            << e.toTimeZone(budapest).toString(QStringLiteral("H:mm"));
    };
    row("ordinary day", "2026-12-16T08:05:00+01:00", "Alsó", "2026-12-16T08:15:00+01:00");
    // The last bus of the day left at 23:45, so the answer comes from the next service day.
    row("ordinary night", "2026-06-10T23:50:00+02:00", "Alsó", "2026-06-11T05:00:00+02:00");
    // Spring 2026: at 02:00 CET the clocks go to 03:00.
    row("spring eve 22:50", "2026-03-28T22:50:00+01:00", "Alsó", "2026-03-28T23:00:00+01:00");
    // The service day of the 29th starts at 23:00 CET on the 28th. Five hours later it is 04:00
    // CET, which the clock shows as 05:00 CEST.
    row("spring eve 23:50", "2026-03-28T23:50:00+01:00", "Alsó", "2026-03-29T05:00:00+02:00");
    // This is the 26:00 bus of the 28th: 26 hours after that day's midnight is 01:00 UTC, the very
    // moment the clocks jump to 03:00.
    row("spring, before the gap", "2026-03-29T01:50:00+01:00", "Rév", "2026-03-29T03:00:00+02:00");
    // A bus leaving at the moment asked still counts.
    row("spring morning", "2026-03-29T10:00:00+02:00", "Alsó", "2026-03-29T10:00:00+02:00");
    row("spring night after", "2026-03-29T23:50:00+02:00", "Alsó", "2026-03-30T05:00:00+02:00");
    // Autumn 2026: at 03:00 CEST the clocks go back to 02:00.
    row("autumn eve 23:50", "2026-10-24T23:50:00+02:00", "Alsó", "2026-10-25T05:00:00+01:00");
    // The 49:10 bus of the 23rd, 49 hours and 10 minutes after that day's midnight, comes before
    // the clocks change.
    row("autumn 00:30", "2026-10-25T00:30:00+02:00", "Rév", "2026-10-25T01:10:00+02:00");
    row("autumn 02:30 first", "2026-10-25T02:30:00+02:00", "Rév", "2026-10-25T02:45:00+02:00");
    // The same clock time as the row above but an hour later, at 01:30 UTC. The 26:45 bus left at
    // 00:45 UTC, so the next is the 28:15, at 02:15 UTC.
    row("autumn 02:30 again", "2026-10-25T02:30:00+01:00", "Rév", "2026-10-25T03:15:00+01:00");
    row("autumn morning", "2026-10-25T10:00:00+01:00", "Alsó", "2026-10-25T10:00:00+01:00");
    // 2027: spring on 28 March, autumn on 31 October.
    row("spring 2027 eve", "2027-03-27T22:50:00+01:00", "Alsó", "2027-03-27T23:00:00+01:00");
    row("spring 2027 night", "2027-03-28T01:10:00+01:00", "Rév", "2027-03-28T01:10:00+01:00");
    row("spring 2027 morning", "2027-03-28T01:10:00+01:00", "Alsó", "2027-03-28T05:00:00+02:00");
    row("autumn 2027 eve", "2027-10-30T23:50:00+02:00", "Alsó", "2027-10-31T05:00:00+01:00");
    row("autumn 2027 night", "2027-10-31T00:30:00+02:00", "Rév", "2027-10-31T01:10:00+02:00");
    // The night bus of the day before runs at 28:15 and 28:30; that of the day before that at 49:10.
    row("day before, 28:15", "2026-12-16T04:15:00+01:00", "Rév", "2026-12-16T04:15:00+01:00");
    row("day before, 28:30", "2026-12-16T04:20:00+01:00", "Rév", "2026-12-16T04:30:00+01:00");
    row("two days before, 49:10", "2026-12-16T00:50:00+01:00", "Rév", "2026-12-16T01:10:00+01:00");
    row("day before, 26:00", "2026-12-16T01:30:00+01:00", "Rév", "2026-12-16T02:00:00+01:00");
    // 28:15 usually reads as 04:15, but this night is an hour longer, so the clock shows 03:15.
    row("day before, autumn 28:15", "2026-10-25T03:00:00+01:00", "Rév", "2026-10-25T03:15:00+01:00");
    // The timetable's last day is 2027-12-31; its night goes on.
    row("last evening", "2027-12-31T23:59:00+01:00", "Rév", "2028-01-01T01:10:00+01:00");
    // The 49:10 bus of 30 December comes before the 26:00 bus of the 31st, which leaves at 02:00.
    row("last night, past midnight", "2028-01-01T00:01:00+01:00", "Rév", "2028-01-01T01:10:00+01:00");
    // The last trip of all, on the second day after the calendar's end. A search that looks back
    // only one service day would miss it.
    row("last night, 49:10", "2028-01-02T00:30:00+01:00", "Rév", "2028-01-02T01:10:00+01:00");
}

void ServiceDaysTest::firstBusAtTheRightInstant()
{
    QFETCH(QDateTime, asked);
    QFETCH(QString, from);
    QFETCH(QDateTime, expected);
    QFETCH(QString, shows);
    DirectionsRequest r;
    r.origin.address = from;
    r.destination.address = from == QStringLiteral("Alsó") ? QStringLiteral("Felső") : QStringLiteral("Part");
    r.departure = asked;
    Planner planner;
    auto const a = planner.plan(feed_, r, asked);
    // Checked first, because front() on an empty list of routes is undefined.
    QVERIFY2(a.ok(), qPrintable(a.message));
    auto const departs = a.at(a.routes.front().departure);
    QCOMPARE(departs.toUTC(), expected.toUTC());
    // The instant alone would not show a wrong zone: the answer's own zone must give the expected
    // clock time as well.
    QCOMPARE(departs.toTimeZone(budapest).toString(QStringLiteral("H:mm")), shows);
    QCOMPARE(a.at(a.routes.front().arrival).toUTC(), expected.toUTC().addSecs(5 * 60));
}

// trelvanto-plan reads --date and --depart as the clock in the timetable's zone and prints clock
// times with the day they fall on, if not the day asked.
void ServiceDaysTest::planToolPrintsClockTimes_data()
{
    QTest::addColumn<QString>("date");
    QTest::addColumn<QString>("depart");
    QTest::addColumn<QString>("from");
    QTest::addColumn<QString>("line");
    QTest::addColumn<QDateTime>("departs");
    QTest::addColumn<QString>("jsonDeparture");
    // The (+1) marks a time on the day after the date asked.
    QTest::newRow("spring, next day") << "2026-03-28"
                                      << "23:50"
                                      << "Alsó"
                                      << "Journey 1: 05:00 (+1) -> 05:05 (+1), 0 transfer(s)"
                                      << moment("2026-03-29T05:00:00+02:00") << "05:00:00 (+1)";
    QTest::newRow("spring gap") << "2026-03-29"
                                << "02:30"
                                << "Rév"
                                << "Journey 1: 03:00 -> 03:05, 0 transfer(s)" << moment("2026-03-29T03:00:00+02:00")
                                << "03:00:00";
    // The tool takes the first of the two 02:30s. Taking the second would give 03:15, as in the
    // planner's table.
    QTest::newRow("autumn, first 02:30") << "2026-10-25"
                                         << "02:30"
                                         << "Rév"
                                         << "Journey 1: 02:45 -> 02:50, 0 transfer(s)"
                                         << moment("2026-10-25T02:45:00+02:00") << "02:45:00";
    // Though 28:15 belongs to the service day of the 15th, it falls on the date asked and so
    // carries no day mark.
    QTest::newRow("night bus of the day before")
        << "2026-12-16"
        << "04:10"
        << "Rév"
        << "Journey 1: 04:15 -> 04:20, 0 transfer(s)" << moment("2026-12-16T04:15:00+01:00") << "04:15:00";
}

void ServiceDaysTest::planToolPrintsClockTimes()
{
    QFETCH(QString, date);
    QFETCH(QString, depart);
    QFETCH(QString, from);
    QFETCH(QString, line);
    QFETCH(QDateTime, departs);
    QFETCH(QString, jsonDeparture);
    QString const to = from == QStringLiteral("Alsó") ? QStringLiteral("Felső") : QStringLiteral("Part");
    QStringList const args
        = {QStringLiteral("--feed"), feedFolder(), QStringLiteral("--no-snapshot"), QStringLiteral("--date"), date,
            QStringLiteral("--depart"), depart, QStringLiteral("--from"), from, QStringLiteral("--to"), to};
    // A failed run is only logged, with what the tool wrote to its error stream. Whatever it
    // printed is still returned, and the comparisons below judge it.
    auto const run = [](QStringList const& a) {
        QProcess tool;
        tool.start(QStringLiteral(TRELVANTO_PLAN_TOOL), a);
        if (!tool.waitForFinished(60000) || tool.exitCode() != 0)
            qWarning() << tool.readAllStandardError();
        return tool.readAllStandardOutput();
    };
    QCOMPARE(QString::fromUtf8(run(args)).section(QLatin1Char('\n'), 0, 0), line);

    // Output that is not JSON gives an empty object, and the lookups below then yield defaults
    // that fail the comparisons instead of crashing.
    auto const json = QJsonDocument::fromJson(run(args + QStringList{QStringLiteral("--json")})).object();
    auto const journey = json.value(QStringLiteral("journeys")).toArray().first().toObject();
    QCOMPARE(journey.value(QStringLiteral("departure")).toString(), jsonDeparture);
    // The Unix time settles what the clock text leaves open, since 02:45 comes twice on the autumn
    // day.
    QCOMPARE(journey.value(QStringLiteral("departure_unix")).toInteger(), departs.toSecsSinceEpoch());
    QCOMPARE(journey.value(QStringLiteral("arrival_unix")).toInteger(), departs.toSecsSinceEpoch() + 300);
    auto const leg = journey.value(QStringLiteral("legs")).toArray().first().toObject();
    QCOMPARE(leg.value(QStringLiteral("departure_unix")).toInteger(), departs.toSecsSinceEpoch());
    // What answered: the feed itself, its times not estimated, and nothing to note.
    auto const timetables = json.value(QStringLiteral("timetables")).toArray();
    QCOMPARE(timetables.size(), 1);
    // The default is true, so a missing field fails the test as well.
    QCOMPARE(timetables.first().toObject().value(QStringLiteral("estimated")).toBool(true), false);
    // Dates written year first sort as text in date order, and a missing one is empty and sorts
    // before them all.
    QVERIFY(timetables.first().toObject().value(QStringLiteral("valid_to")).toString() >= date);
    QCOMPARE(json.value(QStringLiteral("notes")).toArray().size(), 0);
}

QTEST_GUILESS_MAIN(ServiceDaysTest)
#include "servicedays_test.moc"
