// trelvanto-plan --realtime against feeds served from 127.0.0.1: delays, cancellations, skipped
// stops and alerts reach the answer; stale, broken and missing feeds leave the timetable's plan
// with a note; the key goes in the query and nowhere else, and trelvanto-timetable realtime-key
// says so when no secret store runs to keep it.
#include "common/httpserver.h"
#include "common/shared_data.h"
#include "common/testclasses.h"
#include "transit/gtfs/source.h"
#include "transit/timetable/timetable.h"

#include "realtime.pb.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimeZone>

#include <functional>

namespace pb = trelvanto::live::pb;

namespace {

// Runs the command-line tools as child processes against an HTTP server living in this process,
// then checks their JSON, notes and exit codes. Helpers build protobuf messages and serialize them
// into replies_; the server's handler picks a reply by file name, and planOnce starts the tool and
// collects its output. The key ties the small tests together: the tool gets it from its
// environment, the handler demands it in the query, and the tests search the output to see that it
// was not printed. The last test class does the same with a real feed and a server of its own that
// asks for no key.
QByteArray const key = "titok-42";

//   A --- B --- C   line 1: T1 at 10:05, T2 at 10:20, every day
QString writeFeed(QTemporaryDir const& dir)
{
    // The expected times of the small tests come from here: each trip takes five minutes per stop,
    // and T2 follows T1 by 15 minutes. The calendar covers every weekday from 2020 to the end of
    // 2039, so both trips run whatever day the tests are run.
    QMap<QString, QByteArray> const files{
        {QStringLiteral("agency.txt"),
            "agency_id,agency_name,agency_url,agency_timezone\nAG,Teszt,http://example.org,Europe/Budapest\n"},
        {QStringLiteral("stops.txt"),
            "stop_id,stop_name,stop_lat,stop_lon\nA,Alfa,47.50,19.00\nB,Béta,47.51,19.00\nC,Gamma,47.52,19.00\n"},
        {QStringLiteral("routes.txt"), "route_id,agency_id,route_short_name,route_type\nL1,AG,1,3\n"},
        {QStringLiteral("trips.txt"), "route_id,service_id,trip_id\nL1,ALL,T1\nL1,ALL,T2\n"},
        {QStringLiteral("stop_times.txt"),
            "trip_id,arrival_time,departure_time,stop_id,stop_sequence\n"
            "T1,10:05:00,10:05:00,A,1\nT1,10:10:00,10:10:00,B,2\nT1,10:15:00,10:15:00,C,3\n"
            "T2,10:20:00,10:20:00,A,1\nT2,10:25:00,10:25:00,B,2\nT2,10:30:00,10:30:00,C,3\n"},
        {QStringLiteral("calendar.txt"),
            "service_id,monday,tuesday,wednesday,thursday,friday,saturday,sunday,start_date,end_date\n"
            "ALL,1,1,1,1,1,1,1,20200101,20391231\n"},
    };
    QString const folder = dir.filePath(QStringLiteral("feed"));
    QDir().mkpath(folder);
    for (auto it = files.begin(); it != files.end(); ++it) {
        QFile f(folder + QLatin1Char('/') + it.key());
        // A short write counts as a failure too. The empty path returned then stops the whole
        // class in initTestCase. Each file is closed at the end of its round, so its data is on
        // disk before a tool reads it.
        if (!f.open(QIODevice::WriteOnly) || f.write(it.value()) != it.value().size())
            return {};
    }
    return folder;
}

// The date in the feed's time zone, not the machine's. At 23:30 UTC in winter it is already 00:30
// of the next day in Budapest, and the start dates in the live feed must name the same day as the
// tool's --date.
QDate today()
{
    return QDateTime::currentDateTime().toTimeZone(QTimeZone("Europe/Budapest")).date();
}

// The age is in seconds and is taken off the current time: message(1200) looks 20 minutes old,
// message() fresh. The real clock is needed because the tool judges staleness while it runs.
pb::FeedMessage message(qint64 age = 0)
{
    pb::FeedMessage m;
    m.mutable_header()->set_gtfs_realtime_version("2.0");
    m.mutable_header()->set_timestamp(static_cast<std::uint64_t>(QDateTime::currentSecsSinceEpoch() - age));
    return m;
}

// Adds an entity for one run of a trip, named by trip id and service day, the date written as GTFS
// does, such as 20260302. The returned pointer belongs to m and must not outlive it.
pb::TripUpdate* tripUpdate(pb::FeedMessage& m, char const* trip, QDate date = today())
{
    auto* u = m.add_entity()->mutable_trip_update();
    u->mutable_trip()->set_trip_id(trip);
    u->mutable_trip()->set_start_date(date.toString(QStringLiteral("yyyyMMdd")).toStdString());
    return u;
}

// Names the stop by id alone and delays only its departure. Arrivals further on get no update, so
// an expected late arrival there shows that the delay was carried along the trip.
void delay(pb::TripUpdate* u, char const* stop, int seconds)
{
    auto* s = u->add_stop_time_update();
    s->set_stop_id(stop);
    s->mutable_departure()->set_delay(seconds);
}

// The size is passed explicitly because serialized protobuf may contain zero bytes, at which a
// plain C string would end.
QByteArray bytes(pb::FeedMessage const& m)
{
    auto const s = m.SerializeAsString();
    return QByteArray(s.data(), static_cast<qsizetype>(s.size()));
}

// The defaults describe a tool that did not start or did not finish in time: exit code -1 and no
// output. The json is also empty when standard output is not a JSON object.
struct Run {
    QJsonObject json;
    QString output; // standard output and error
    int exitCode = -1;
};

// The tools' environment: no session bus, so no secret store, as on CI; the key in the environment.
QProcessEnvironment withoutSecretStore()
{
    auto env = QProcessEnvironment::systemEnvironment();
    // An address with no socket behind it, rather than no address: a D-Bus client without one may
    // look for a bus by other means and reach the real secret store of whoever runs the tests.
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QStringLiteral("unix:path=/nonexistent/bus"));
    env.remove(QStringLiteral("DISPLAY"));
    env.insert(QStringLiteral("TRELVANTO_REALTIME_KEY"), QString::fromLatin1(key));
    return env;
}

// trelvanto-plan --json --realtime on the server's /gtfs-rt/, with the key in its environment.
Run planOnce(HttpServer const& server, QStringList const& args)
{
    QProcess tool;
    tool.setProcessEnvironment(withoutSecretStore());
    // The spy is connected before the start, so that a tool that ends quickly is not missed.
    QSignalSpy finished(&tool, &QProcess::finished);
    // The server answers from this event loop: the tool is waited for with the loop running.
    tool.start(QStringLiteral(TRELVANTO_PLAN_TOOL),
        args
            + QStringList{QStringLiteral("--no-snapshot"), QStringLiteral("--json"), QStringLiteral("--realtime"),
                server.url(QStringLiteral("/gtfs-rt/")).toString()});
    Run r;
    // On a timeout the tool is killed as the QProcess goes out of scope, and the caller's check
    // for exit code 0 fails.
    if (!tool.waitForStarted() || !finished.wait(60000))
        return r;
    // Standard output is kept apart for the JSON parser, which a warning from standard error would
    // break. The joined text serves failure messages and the search for the key.
    auto const out = tool.readAllStandardOutput();
    r.output = QString::fromUtf8(out + tool.readAllStandardError());
    r.json = QJsonDocument::fromJson(out).object();
    r.exitCode = tool.exitCode();
    return r;
}

} // namespace

// The server and the feed folder are set up once and shared by the tests; only replies_ changes. A
// test must fill it before planning, since the handler looks there when the request arrives.
// Handler and tests run on the same thread, so no lock is needed.
class LivePlanTest : public QObject {
    Q_OBJECT

private:
    // Deletes the folder when the test object goes, so it has to live as long as feed_, which
    // points inside it.
    QTemporaryDir dir_;
    QString feed_;
    HttpServer server_;
    // What the server answers for each file; a file not named gets 404.
    QMap<QString, HttpServer::Reply> replies_;

    // From Alfa to Gamma, leaving at 10:00 today. On the timetable alone the first journey is T1,
    // 10:05 to 10:15; when T1 is lost or too late, T2 from 10:20 to 10:30 takes its place.
    Run planSmall()
    {
        return planOnce(server_,
            {QStringLiteral("--feed"), feed_, QStringLiteral("--from"), QStringLiteral("Alfa"), QStringLiteral("--to"),
                QStringLiteral("Gamma"), QStringLiteral("--date"), today().toString(Qt::ISODate),
                QStringLiteral("--depart"), QStringLiteral("10:00")});
    }

private slots:
    void initTestCase()
    {
        QVERIFY(dir_.isValid());
        feed_ = writeFeed(dir_);
        QVERIFY(!feed_.isEmpty());
        QVERIFY(server_.listening());
        server_.setHandler([this](HttpServer::Request const& r) {
            // The part after the last slash: /gtfs-rt/TripUpdates.pb becomes TripUpdates.pb, the
            // form used as key in replies_.
            auto const name = r.path().section(QLatin1Char('/'), -1);
            // Checked before the lookup, so a request with a wrong or absent key gets 403 even for
            // a file that has a reply. Tests that expect live data therefore also prove that the
            // key was sent.
            if (r.item(QStringLiteral("key")) != QString::fromLatin1(key))
                return HttpServer::Reply{.status = 403};
            return replies_.value(name, HttpServer::Reply{.status = 404});
        });
    }

    // Qt Test calls this before each test function and each data row, so no reply leaks from one
    // case into the next.
    void init() { replies_.clear(); }

    // The first journey's ride, for each live feed: (departure, scheduled departure, delay or -1
    // for null, realtime, notes that must be there).
    void plansWithLiveData_data()
    {
        QTest::addColumn<QByteArray>("tripUpdates");
        QTest::addColumn<int>("departure");
        QTest::addColumn<int>("delay");
        QTest::addColumn<QString>("note");
        QTest::addColumn<QString>("lost"); // the reason of the ride of the timetable's journey taken away
        auto const at = [](int h, int m) { return h * 3600 + m * 60; };
        {
            auto m = message();
            // T1 leaves at 10:10 instead of 10:05, still ahead of T2 at 10:20, so it stays the
            // first journey.
            delay(tripUpdate(m, "T1"), "A", 300);
            QTest::newRow("delayed") << bytes(m) << at(10, 10) << 300 << QString() << QString();
        }
        {
            // T1 so late that it leaves after T2 and arrives after it: T2 is the journey.
            auto m = message();
            // In numbers: T1 now runs from 10:25 to 10:35, T2 from 10:20 to 10:30. T1 is late but
            // not lost, so no lost ride is expected.
            delay(tripUpdate(m, "T1"), "A", 1200);
            QTest::newRow("overtaken") << bytes(m) << at(10, 20) << -1 << QString() << QString();
        }
        {
            auto m = message();
            tripUpdate(m, "T1")->mutable_trip()->set_schedule_relationship(pb::TripDescriptor::CANCELED);
            QTest::newRow("cancelled")
                << bytes(m) << at(10, 20) << -1
                << QStringLiteral("live data: bus 1 of 10:05 from Alfa is cancelled today; planned without it")
                << QStringLiteral("canceled");
        }
        {
            auto m = message();
            // T1 still runs and can be boarded at Alfa, but nobody can get off at Gamma, so for
            // this journey it is as good as cancelled. The reason given differs from that of a
            // cancellation.
            auto* s = tripUpdate(m, "T1")->add_stop_time_update();
            s->set_stop_id("C");
            s->set_schedule_relationship(pb::TripUpdate::StopTimeUpdate::SKIPPED);
            QTest::newRow("skips the destination")
                << bytes(m) << at(10, 20) << -1
                << QStringLiteral(
                       "live data: bus 1 of 10:05 from Alfa does not stop at Gamma today; planned without it")
                << QStringLiteral("skips_alighting_stop");
        }
        {
            // The same delay as in the first row; only the header's age differs. The expected
            // 10:05 thus shows that the delay was dropped because the feed is old.
            auto m = message(20 * 60);
            delay(tripUpdate(m, "T1"), "A", 300);
            QTest::newRow("stale") << bytes(m) << at(10, 5) << -1 << QStringLiteral("20 minutes old") << QString();
        }
        {
            auto m = message();
            // The small feed has no T9, so the update matches nothing: T1 keeps its timetable, and
            // the note counts the updates left over.
            delay(tripUpdate(m, "T9"), "A", 300);
            QTest::newRow("unknown trip")
                << bytes(m) << at(10, 5) << -1 << QStringLiteral("1 trip update(s)") << QString();
        }
        QTest::newRow("broken") << QByteArray("<html>503</html>") << at(10, 5) << -1
                                << QStringLiteral("TripUpdates.pb: the reply is not a GTFS Realtime feed") << QString();
    }

    void plansWithLiveData()
    {
        QFETCH(QByteArray, tripUpdates);
        QFETCH(int, departure);
        QFETCH(int, delay);
        QFETCH(QString, note);
        QFETCH(QString, lost);
        // Only the trip updates get a reply; the other files fall through to 404.
        replies_[QStringLiteral("TripUpdates.pb")] = {.body = tripUpdates};
        auto const r = planSmall();
        QVERIFY2(r.exitCode == 0, qPrintable(r.output));
        QVERIFY2(!r.output.contains(QString::fromLatin1(key)), qPrintable(r.output));
        // Indexing a missing JSON member gives an undefined value, not a crash, so an answer
        // without journeys fails in the comparisons below.
        auto const leg = r.json[QStringLiteral("journeys")][0][QStringLiteral("legs")][0].toObject();
        QCOMPARE(leg[QStringLiteral("departure_secs")].toInt(), departure);
        // A delay of 0 would still count as live data; only -1 stands for a ride on the timetable.
        QCOMPARE(leg[QStringLiteral("realtime")].toBool(), delay >= 0);
        if (delay >= 0) {
            QCOMPARE(leg[QStringLiteral("delay_secs")].toInt(), delay);
            QCOMPARE(leg[QStringLiteral("scheduled_departure_secs")].toInt(), departure - delay);
            // T1 is due at Gamma at 10:15, so with 300 seconds it arrives at 10:20. This holds for
            // rows that ride T1, as those with a delay do.
            QCOMPARE(leg[QStringLiteral("arrival_secs")].toInt(), 10 * 3600 + 15 * 60 + delay);
        } else {
            // The member must be present and null. toInt() would turn null into 0 and hide the
            // difference between on time and unknown.
            QVERIFY(leg[QStringLiteral("delay_secs")].isNull());
            QCOMPARE(leg[QStringLiteral("scheduled_departure_secs")].toInt(), departure);
        }
        auto const notes = r.json[QStringLiteral("notes")].toArray();
        // The vehicles and alerts are missing here (404): each has its note.
        QVERIFY2(notes.contains(QStringLiteral("live data: Alerts.pb: the server answered 404")), qPrintable(r.output));
        // Some rows give only part of a note, such as its age, so any note containing the text
        // will do. Rows with a lost ride give the full sentence, which is compared exactly further
        // down.
        if (!note.isEmpty()) {
            bool found = false;
            for (auto const& n : notes)
                found = found || n.toString().contains(note);
            QVERIFY2(found, qPrintable(r.output));
        }
        auto const lostRides = r.json[QStringLiteral("lost_rides")].toArray();
        QCOMPARE(lostRides.size(), lost.isEmpty() ? 0 : 1);
        if (!lost.isEmpty()) {
            auto const ride = lostRides[0].toObject();
            QCOMPARE(ride[QStringLiteral("reason")].toString(), lost);
            QCOMPARE(ride[QStringLiteral("trip_id")].toString(), QStringLiteral("T1"));
            // Still T1's timetable departure, 10:05, although the journey now planned leaves at
            // 10:20.
            QCOMPARE(ride[QStringLiteral("scheduled_departure_secs")].toInt(), 10 * 3600 + 5 * 60);
            QCOMPARE(ride[QStringLiteral("note")].toString(), note);
        }
    }

    void alertsOfTheJourney()
    {
        auto m = message();
        // A null route or stop is left out of the alert's selector. Without an end no active
        // period is added, which in GTFS Realtime means the alert holds as long as it is in the
        // feed.
        auto const add = [&](char const* route, char const* stop, std::optional<qint64> end, char const* hu) {
            auto* a = m.add_entity()->mutable_alert();
            auto* e = a->add_informed_entity();
            if (route)
                e->set_route_id(route);
            if (stop)
                e->set_stop_id(stop);
            if (end)
                a->add_active_period()->set_end(static_cast<std::uint64_t>(*end));
            // English comes first and Hungarian second, while the checks expect the Hungarian
            // headers: taking simply the first translation would fail.
            auto* t = a->mutable_header_text()->add_translation();
            t->set_text("Replacement bus");
            t->set_language("en");
            t = a->mutable_header_text()->add_translation();
            t->set_text(hu);
            t->set_language("hu");
            a->mutable_url()->add_translation()->set_text("https://example.org/1");
        };
        // Two alerts must arrive: one for the line ridden, one for Béta, where the ride only
        // passes through. The third names a line and a stop outside the journey. The fourth names
        // the right line but ended at noon yesterday, before today's ride.
        add("L1", nullptr, std::nullopt, "Pótlóbusz az 1-es vonalon");
        add(nullptr, "B", std::nullopt, "Béta megálló áthelyezve");
        add("L7", "Z", std::nullopt, "Más vonal");
        add("L1", nullptr, QDateTime(today().addDays(-1), QTime(12, 0)).toSecsSinceEpoch(), "Tegnapi");
        // A fresh feed without updates, so the trip updates are neither missing nor stale and only
        // the alerts matter here.
        replies_[QStringLiteral("TripUpdates.pb")] = {.body = bytes(message())};
        replies_[QStringLiteral("Alerts.pb")] = {.body = bytes(m)};
        auto const r = planSmall();
        QVERIFY2(r.exitCode == 0, qPrintable(r.output));
        auto const alerts = r.json[QStringLiteral("journeys")][0][QStringLiteral("alerts")].toArray();
        QStringList headers;
        for (auto const& a : alerts)
            headers << a[QStringLiteral("header")].toString();
        // The order is compared as well: the alert for the line, then the one for the stop, as in
        // the feed.
        QCOMPARE(headers,
            (QStringList{QStringLiteral("Pótlóbusz az 1-es vonalon"), QStringLiteral("Béta megálló áthelyezve")}));
        QCOMPARE(alerts[0][QStringLiteral("url")].toString(), QStringLiteral("https://example.org/1"));
        QCOMPARE(server_.requests().last().item(QStringLiteral("key")), QString::fromLatin1(key));
    }

    void vehicleOfTheRide()
    {
        auto m = message();
        // Read once, so that the timestamp expected at the end is exactly the one sent, even if
        // the tool takes seconds to run.
        auto const now = QDateTime::currentSecsSinceEpoch();
        auto const place = [&](char const* trip, float lat, qint64 when) {
            auto* v = m.add_entity()->mutable_vehicle();
            v->mutable_trip()->set_trip_id(trip);
            v->mutable_position()->set_latitude(lat);
            v->mutable_position()->set_longitude(19.0f);
            v->set_timestamp(static_cast<std::uint64_t>(when));
        };
        place("T1", 47.49f, now - 100);
        place("T1", 47.495f, now - 10); // placed later: this one
        // The newest position of all, but of a trip not ridden: picking by time alone would give
        // 47.6.
        place("T2", 47.6f, now);
        replies_[QStringLiteral("TripUpdates.pb")] = {.body = bytes(message())};
        replies_[QStringLiteral("VehiclePositions.pb")] = {.body = bytes(m)};
        auto const r = planSmall();
        QVERIFY2(r.exitCode == 0, qPrintable(r.output));
        auto const vehicle
            = r.json[QStringLiteral("journeys")][0][QStringLiteral("legs")][0][QStringLiteral("vehicle")];
        // The position is an array with the latitude first. Floats near 47 lie about 0.000004
        // apart, well within the tolerance.
        QVERIFY(qAbs(vehicle[QStringLiteral("position")][0].toDouble() - 47.495) < 1e-5); // sent as a float
        QCOMPARE(vehicle[QStringLiteral("timestamp")].toInteger(), now - 10);
    }

    // Where no secret store runs, keeping or removing the key fails and says why, never echoing
    // the key; the environment's key is what trelvanto-plan then sends (the server refuses others).
    void keyWithoutSecretStore_data()
    {
        QTest::addColumn<QByteArray>("input");
        // The key is followed by a newline, as if typed at a prompt; the other row sends an empty
        // line, which asks for removal.
        QTest::newRow("keep") << key + "\n";
        QTest::newRow("remove") << QByteArray("\n");
    }

    void keyWithoutSecretStore()
    {
        QFETCH(QByteArray, input);
        QProcess tool;
        tool.setProcessEnvironment(withoutSecretStore());
        tool.start(QStringLiteral(TRELVANTO_TIMETABLE_TOOL), {QStringLiteral("realtime-key")});
        QVERIFY(tool.waitForStarted());
        tool.write(input);
        // Closing the channel after the write gives the tool an end of input, so it cannot sit
        // waiting for another line.
        tool.closeWriteChannel();
        // A blocking wait will do here, unlike in planOnce: this command is given no server
        // address, so the event loop has nothing to answer.
        QVERIFY(tool.waitForFinished(60000));
        auto const output = QString::fromUtf8(tool.readAllStandardOutput() + tool.readAllStandardError());
        QVERIFY2(tool.exitCode() != 0, qPrintable(output));
        QVERIFY2(output.contains(QLatin1String("secret store")), qPrintable(output));
        QVERIFY2(!output.contains(QString::fromLatin1(key)), qPrintable(output));

        // The failed attempt to keep or remove the key must not stop planning, which still takes
        // it from the environment.
        auto const r = planSmall();
        QVERIFY2(r.exitCode == 0, qPrintable(r.output));
        QCOMPARE(server_.requests().last().item(QStringLiteral("key")), QString::fromLatin1(key));
    }

    // A server that refuses, stalls or sends without end: planned on the timetable, with notes.
    void misbehavingServer()
    {
        replies_[QStringLiteral("TripUpdates.pb")] = {.status = 429};
        // The body has no end, so the tool must stop at its own size bound. If it waited for the
        // end, planOnce would give up after 60 seconds and the exit code would be -1.
        replies_[QStringLiteral("VehiclePositions.pb")] = {.endless = true};
        replies_[QStringLiteral("Alerts.pb")] = {.status = 503};
        auto const r = planSmall();
        QVERIFY2(r.exitCode == 0, qPrintable(r.output));
        QVERIFY2(!r.output.contains(QString::fromLatin1(key)), qPrintable(r.output));
        auto const notes = r.json[QStringLiteral("notes")].toArray();
        QVERIFY2(
            notes.contains(QStringLiteral("live data: TripUpdates.pb: the server answered 429")), qPrintable(r.output));
        QVERIFY2(notes.contains(QStringLiteral("live data: VehiclePositions.pb: the reply is larger than 32 MB")),
            qPrintable(r.output));
        // This note comes in addition to the one for the file: it tells the reader what the
        // failure meant for the plan.
        QVERIFY2(notes.contains(QStringLiteral("live data: no trip updates; planned on the timetable")),
            qPrintable(r.output));
        auto const leg = r.json[QStringLiteral("journeys")][0][QStringLiteral("legs")][0].toObject();
        QCOMPARE(leg[QStringLiteral("departure_secs")].toInt(), 10 * 3600 + 5 * 60);
        QCOMPARE(leg[QStringLiteral("realtime")].toBool(), false);
    }
};

// The same on a real Hungarian feed: a trip delayed at its first stop is ridden later, or another
// that arrives no later than it now does; a delay never makes a journey arrive earlier.
class DataLivePlanTest : public QObject {
    Q_OBJECT

private slots:
    void delayedTripOfARealFeed()
    {
        auto const zip = trelvanto::testdata::path("kecskemet-2020/gtfs_kecskemet.zip");
        if (!std::filesystem::exists(zip)) {
            // Where the test data is required, its absence is a failure; elsewhere the test is
            // skipped, so a checkout without the data can still pass.
            if (trelvanto::testdata::required())
                QFAIL(trelvanto::testdata::missing(zip).c_str());
            QSKIP(trelvanto::testdata::missing(zip).c_str());
        }
        auto const loaded = trelvanto::transit::loadTimetable(*trelvanto::transit::gtfs::openSource(zip));
        QVERIFY(loaded.timetable);
        auto const& tt = *loaded.timetable;
        // A daytime trip of a few stops on one of the feed's first days.
        std::optional<trelvanto::transit::TripIdx> chosen;
        trelvanto::transit::ServiceDate date;
        for (std::uint32_t t = 0; t < tt.tripCount() && !chosen; ++t) {
            trelvanto::transit::TripIdx const trip(t);
            auto const times = tt.tripTimes(trip);
            // The size is tested first, which also keeps front() off an empty list. Departures
            // between 8:00 and 17:00 keep the query time computed below well away from midnight.
            if (times.size() < 5 || times.front().departure < 8 * 3600 || times.front().departure > 17 * 3600)
                continue;
            // Looks at the feed's first 14 days for one on which the trip runs; trip and date are
            // set together, and both loops then end.
            for (int k = 0; k < 14 && !chosen; ++k)
                if (tt.runs(trip, *tt.firstDate() + k))
                    chosen = trip, date = *tt.firstDate() + k;
        }
        QVERIFY(chosen);
        auto const stops = tt.routeStops(tt.trip(*chosen).route);
        // The stop's place as "latitude, longitude". Six decimals are about 0.1 m, so the planner
        // starts practically at the stop itself.
        auto const at = [&](std::size_t i) {
            auto const p = tt.stop(stops[i]).position;
            return QStringLiteral("%1, %2").arg(p.lat, 0, 'f', 6).arg(p.lon, 0, 'f', 6);
        };
        int y = 0, m = 0, d = 0;
        date.toYmd(y, m, d);
        QDate const day(y, m, d);
        auto const leaves = tt.tripTimes(*chosen).front().departure;
        // Departure is asked for about five minutes before the trip leaves. The HH:mm format cuts
        // the seconds, which can only move it earlier: a trip at 8:00:30 gives 07:55.
        QStringList const args{QStringLiteral("--feed"), QString::fromStdString(zip.string()), QStringLiteral("--from"),
            at(0), QStringLiteral("--to"), at(stops.size() - 1), QStringLiteral("--date"), day.toString(Qt::ISODate),
            QStringLiteral("--depart"), QTime(0, 0).addSecs(leaves - 300).toString(QStringLiteral("HH:mm"))};

        HttpServer server;
        QByteArray tripUpdates;
        // The handler holds tripUpdates by reference and reads it at each request, so one server
        // can serve first the plain feed and then the delayed one.
        server.setHandler([&](HttpServer::Request const& r) {
            return r.path().endsWith(QLatin1String("TripUpdates.pb")) ? HttpServer::Reply{.body = tripUpdates}
                                                                      : HttpServer::Reply{.status = 404};
        });
        auto const firstJourney = [&](QByteArray const& feed) {
            tripUpdates = feed;
            auto const r = planOnce(server, args);
            // QVERIFY2 leaves its function with a bare return, which would not compile in a lambda
            // returning an object, hence the inner lambda. A failure is recorded but execution
            // goes on.
            [&] { QVERIFY2(r.exitCode == 0, qPrintable(r.output)); }();
            return r.json[QStringLiteral("journeys")][0].toObject();
        };
        // The baseline also uses a live feed, fresh but empty, so the two runs differ only in the
        // delay.
        auto const before = firstJourney(bytes(message()));
        auto late = message();
        // The update names the chosen day of the old feed, while the header's timestamp is the
        // present, so the feed is not taken for stale.
        delay(tripUpdate(late, tt.trip(*chosen).id.c_str(), day), tt.stop(stops[0]).id.c_str(), 600);
        auto const after = firstJourney(bytes(late));
        QVERIFY(!before.isEmpty() && !after.isEmpty());
        auto const arrival = [](QJsonObject const& j) { return j[QStringLiteral("arrival_secs")].toInt(); };
        QVERIFY(arrival(after) >= arrival(before));
        // Counts the transit legs, leaving out walks, and copies the chosen trip's leg to ride if
        // there is one. Otherwise ride is left as it was, so an empty object means the trip was
        // not ridden.
        auto const rides = [&](QJsonObject const& j, QJsonObject* ride) {
            int count = 0;
            for (auto const& l : j[QStringLiteral("legs")].toArray()) {
                if (l[QStringLiteral("kind")] != QStringLiteral("transit"))
                    continue;
                ++count;
                if (l[QStringLiteral("trip_id")].toString().toStdString() == tt.trip(*chosen).id && ride)
                    *ride = l.toObject();
            }
            return count;
        };
        QJsonObject ridden;
        // The upper bound holds only for a journey with the chosen trip as its single ride:
        // staying on it costs at most 600 seconds. With a change, a missed connection could cost
        // far more.
        if (rides(before, &ridden) == 1 && !ridden.isEmpty())
            QVERIFY(arrival(after) <= arrival(before) + 600);
        // Emptied because rides() does not clear it: the leg from the first plan would otherwise
        // pass for one in the second.
        ridden = {};
        rides(after, &ridden);
        // The planner may have moved to another trip; then there is no delayed leg to check, and
        // the arrival checks above suffice.
        if (!ridden.isEmpty()) {
            QCOMPARE(ridden[QStringLiteral("realtime")].toBool(), true);
            QCOMPARE(ridden[QStringLiteral("delay_secs")].toInt(), 600);
        }
    }
};

// QCoreApplication is enough, as nothing here opens a window; the HTTP server and the wait for the
// child process depend on its event loop.
int main(int argc, char** argv)
{
    return runTestClasses<QCoreApplication, TRELVANTO_TEST_CLASSES>(argc, argv);
}

#include "liveplan_test.moc"
