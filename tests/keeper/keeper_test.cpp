#include "common/feedzip.h"
#include "common/httpserver.h"
#include "common/smallfilesystem.h"
#include "directions/timetables.h"
#include "keeper/checkrecord.h"
#include "keeper/install.h"
#include "keeper/updater.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace trelvanto::keeper;

namespace {

QDate const today(2026, 12, 14);
QDateTime const now(today, QTime(9, 0));

QByteArray current(QByteArray const& tag = "1")
{
    return feedZip(today.addDays(-10), today.addDays(40), tag);
}

QByteArray readFile(QString const& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("(missing)");
}

bool writeFile(QString const& path, QByteArray const& bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

// Everything in the folder but the installed feed and the check record: what a failure left.
QStringList strays(QString const& folder, QStringList also = {})
{
    also << QStringLiteral("gtfs.zip") << QStringLiteral("timetable.json");
    QStringList out;
    for (auto const& name : QDir(folder).entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::Hidden))
        if (!also.contains(name))
            out << name;
    return out;
}

HttpServer::Reply feed(QByteArray body, QByteArray etag = "\"v1\"")
{
    return {.headers = {{"ETag", etag}, {"Last-Modified", "Mon, 07 Dec 2026 10:00:00 GMT"}}, .body = std::move(body)};
}

UpdateResult runUpdate(TimetableUpdater& updater, QUrl const& url)
{
    QSignalSpy done(&updater, &TimetableUpdater::finished);
    if (!updater.start(url) || !done.wait(30000))
        return {Outcome::Failed, QStringLiteral("(no end)"), false, {}, {}};
    return done.front().front().value<UpdateResult>();
}

} // namespace

class KeeperTest : public QObject {
    Q_OBJECT

private slots:
    void init()
    {
        // Whatever a test runs, the real data, cache and settings folders stay untouched.
        for (auto const* name : {"XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_CONFIG_HOME"})
            qputenv(name, QFile::encodeName(xdg_.filePath(QString::fromLatin1(name))));
    }

    // A first ask installs the feed; the next one asks "anything newer?" and a 304 keeps the file.
    void installsThenAsksConditionally()
    {
        HttpServer server;
        QVERIFY(server.listening());
        QTemporaryDir data;
        auto const v1 = current();
        server.setHandler([&](HttpServer::Request const& r) -> HttpServer::Reply {
            if (r.headers.value("if-none-match") == "\"v1\"")
                return {304, {{"ETag", "\"v1\""}}, {}, -1};
            return feed(v1);
        });
        TimetableUpdater updater(data.path());
        updater.setClock([] { return now; });
        QSignalSpy progress(&updater, &TimetableUpdater::progress);

        auto const first = runUpdate(updater, server.url(QStringLiteral("/feed.zip")));
        QCOMPARE(resultText(first), QStringLiteral("installed"));
        QVERIFY(first.timetable);
        QCOMPARE(first.timetable->source, installedZip(data.path()));
        QCOMPARE(first.timetable->feedVersion, QStringLiteral("v1"));
        QCOMPARE(readFile(installedZip(data.path())), v1);
        QVERIFY(!progress.isEmpty());
        QCOMPARE(progress.last().front().toInt(), 100);
        auto const record = CheckRecord::read(data.path());
        QCOMPARE(record.etag, QStringLiteral("\"v1\""));
        QCOMPARE(record.url, server.url(QStringLiteral("/feed.zip")).toString());
        QCOMPARE(record.lastSuccess, now);
        QCOMPARE(strays(data.path()), QStringList());

        auto const second = runUpdate(updater, server.url(QStringLiteral("/feed.zip")));
        QCOMPARE(resultText(second), QStringLiteral("unchanged"));
        QCOMPARE(server.requests().size(), 2);
        QCOMPARE(server.requests().back().headers.value("if-modified-since"), "Mon, 07 Dec 2026 10:00:00 GMT");
        QCOMPARE(readFile(installedZip(data.path())), v1);
        QCOMPARE(strays(data.path()), QStringList());

        // A server that ignores the question and sends the same file again changes nothing either.
        server.setHandler([&](HttpServer::Request const&) { return feed(v1, "\"other\""); });
        QCOMPARE(resultText(runUpdate(updater, server.url(QStringLiteral("/feed.zip")))), QStringLiteral("unchanged"));
    }

    void failuresKeepTheInstalledFeed_data()
    {
        QTest::addColumn<HttpServer::Reply>("reply");
        QTest::addColumn<QString>("reason");
        auto const v2 = current("2");
        QTest::newRow("truncated zip") << feed(v2.left(v2.size() / 2)) << "not a usable GTFS feed";
        QTest::newRow("HTML page with 200")
            << feed("<!DOCTYPE html><html><body>Karbantartás</body></html>") << "not a usable GTFS feed";
        QTest::newRow("404") << HttpServer::Reply{.status = 404, .body = "<html>nincs</html>"}
                             << "the server answered 404";
        QTest::newRow("500") << HttpServer::Reply{.status = 500, .body = "oops"} << "the server answered 500";
        QTest::newRow("a feed of the past") << feed(feedZip(QDate(2020, 8, 2), QDate(2020, 12, 31)))
                                            << "the feed ended on 2020-12-31, before today (2026-12-14)";
        auto stalled = feed(v2);
        stalled.stallAfter = v2.size() / 2;
        QTest::newRow("stalls mid-body") << stalled << "sent nothing for";
        QTest::newRow("larger than the cap") << feed(v2 + QByteArray(64 * 1024, 'x')) << "larger than";
        QTest::newRow("redirect to a file") << HttpServer::redirect(302, "file:///etc/passwd") << "";
    }

    void failuresKeepTheInstalledFeed()
    {
        QFETCH(HttpServer::Reply, reply);
        QFETCH(QString, reason);
        HttpServer server;
        QTemporaryDir data;
        auto const v1 = current();
        QVERIFY(writeFile(installedZip(data.path()), v1));
        server.setHandler([&](HttpServer::Request const&) { return reply; });
        TimetableUpdater updater(data.path());
        updater.setClock([] { return now; });
        updater.setLimits({v1.size() + 32 * 1024, 500, 5});

        auto const result = runUpdate(updater, server.url(QStringLiteral("/feed.zip")));
        QCOMPARE(int(result.outcome), int(Outcome::Failed));
        QVERIFY2(result.reason.contains(reason), qPrintable(result.reason));
        QVERIFY(!result.unreachable);
        QVERIFY(!result.timetable);
        QCOMPARE(readFile(installedZip(data.path())), v1);
        QCOMPARE(strays(data.path()), QStringList());
        auto const record = CheckRecord::read(data.path());
        QVERIFY(record.lastResult.startsWith(QLatin1String("failed: ")));
        QVERIFY(!record.lastSuccess.isValid());
    }

    // Nothing listening: the source cannot be reached, which the program keeps quiet about.
    void unreachableSource()
    {
        QTemporaryDir data;
        TimetableUpdater updater(data.path());
        auto const closed = [] {
            HttpServer s;
            return s.url(QStringLiteral("/feed.zip"));
        }();
        auto const result = runUpdate(updater, closed);
        QCOMPARE(int(result.outcome), int(Outcome::Failed));
        QVERIFY(result.unreachable);
        QCOMPARE(strays(data.path()), QStringList());
        QVERIFY(!QFile::exists(installedZip(data.path())));
    }

    void fullOrReadOnlyDisk_data()
    {
        QTest::addColumn<bool>("readOnly");
        QTest::newRow("full") << false;
        QTest::newRow("read-only") << true;
    }

    void fullOrReadOnlyDisk()
    {
        QFETCH(bool, readOnly);
        SmallFileSystem disk(256 * 1024);
        if (!disk.mounted())
            QSKIP(qPrintable(disk.why()));
        auto const folder = disk.filePath(QStringLiteral("Trelvanto"));
        QVERIFY(QDir().mkpath(folder));
        auto const v1 = current();
        QVERIFY(writeFile(installedZip(folder), v1));
        QVERIFY(readOnly ? disk.makeReadOnly() : disk.fill());
        HttpServer server;
        server.setHandler([&](HttpServer::Request const&) { return feed(current("2") + QByteArray(8192, ' ')); });
        TimetableUpdater updater(folder);
        updater.setClock([] { return now; });
        auto const result = runUpdate(updater, server.url(QStringLiteral("/feed.zip")));
        QCOMPARE(int(result.outcome), int(Outcome::Failed));
        QVERIFY2(result.reason.contains(folder), qPrintable(result.reason));
        QCOMPARE(readFile(installedZip(folder)), v1);
        QCOMPARE(strays(folder), QStringList());
    }

    // The program's rule: a check that ended well holds the next one off for 24 hours.
    void onceADay_data()
    {
        QTest::addColumn<int>("hoursSinceSuccess"); // -1: never
        QTest::addColumn<bool>("asks");
        QTest::newRow("never checked") << -1 << true;
        QTest::newRow("an hour ago") << 1 << false;
        QTest::newRow("23 hours ago") << 23 << false;
        QTest::newRow("25 hours ago") << 25 << true;
        QTest::newRow("clock set back") << -3 << true;
    }

    void onceADay()
    {
        QFETCH(int, hoursSinceSuccess);
        QFETCH(bool, asks);
        HttpServer server;
        server.setHandler([](HttpServer::Request const&) { return HttpServer::Reply{.status = 304}; });
        QTemporaryDir data;
        if (hoursSinceSuccess != -1) {
            CheckRecord record;
            record.lastSuccess = now.addSecs(-hoursSinceSuccess * 3600);
            QVERIFY(record.write(data.path()));
        }
        TimetableUpdater updater(data.path());
        updater.setClock([] { return now; });
        QSignalSpy done(&updater, &TimetableUpdater::finished);
        QCOMPARE(updater.startIfDue(server.url(QStringLiteral("/feed.zip"))), asks);
        if (asks)
            QVERIFY(done.wait(10000));
        QTest::qWait(50);
        QCOMPARE(server.requests().size(), asks ? 1 : 0);
    }

    // The tool: update, unchanged, failed, status, remove and install, and the plan tool on what
    // the program would use.
    void timetableTool()
    {
        HttpServer server;
        QByteArray body = feedZip(QDate::currentDate().addDays(-5), QDate::currentDate().addDays(30));
        server.setHandler([&](HttpServer::Request const& r) -> HttpServer::Reply {
            if (r.target == "/gone.zip")
                return {404, {}, {}, -1};
            if (r.headers.value("if-none-match") == "\"v1\"")
                return {304, {}, {}, -1};
            return feed(body);
        });
        QTemporaryDir home;
        auto env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral("data")));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
        env.insert(QStringLiteral("XDG_CACHE_HOME"), home.filePath(QStringLiteral("cache")));
        auto const run = [&](QString const& program, QStringList const& args, int& code) {
            QProcess p;
            p.setProcessEnvironment(env);
            // The feed server answers from this thread's event loop, which must go on meanwhile.
            QSignalSpy ended(&p, &QProcess::finished);
            p.start(program, args);
            ended.wait(60000);
            code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
            return QString::fromUtf8(p.readAllStandardOutput() + p.readAllStandardError());
        };
        auto const tool = QStringLiteral(TRELVANTO_TIMETABLE_TOOL);
        auto const folder = home.filePath(QStringLiteral("data/Trelvanto"));
        int code = 0;

        struct Step {
            QStringList args;
            QString starts;
            int code;
        };
        Step const steps[] = {
            {{"update", "--url", server.url(QStringLiteral("/feed.zip")).toString()}, "installed: BKK teszt v1", 0},
            {{"update", "--url", server.url(QStringLiteral("/feed.zip")).toString()}, "unchanged:", 0},
            {{"update", "--url", server.url(QStringLiteral("/gone.zip")).toString()}, "failed: the server answered 404",
                1},
            {{"status"}, "in use:       " + folder + "/gtfs.zip", 0},
            {{"remove"}, "removed:", 0},
            {{"status"}, "in use:       the built-in network", 0},
            {{"install", "/nonexistent/feed.zip"}, "failed: /nonexistent/feed.zip: no such file", 1},
        };
        for (auto const& step : steps) {
            auto const out = run(tool, step.args, code);
            QVERIFY2(out.startsWith(step.starts), qPrintable(step.args.join(' ') + ": " + out));
            QCOMPARE(code, step.code);
        }
        auto const failed = run(tool, {"update", "--url", server.url(QStringLiteral("/gone.zip")).toString()}, code);
        QVERIFY(failed.trimmed().endsWith(QLatin1String("; the installed timetable is kept")));
        QVERIFY(!QFile::exists(installedZip(folder)));

        // A file installed by hand, of the past: installed with a warning; the plan tool then names
        // the period it covers for a day outside it.
        QTemporaryDir elsewhere;
        auto const old = elsewhere.filePath(QStringLiteral("old.zip"));
        QVERIFY(writeFile(old, feedZip(QDate(2020, 8, 2), QDate(2020, 12, 31))));
        run(tool, {"update", "--url", server.url(QStringLiteral("/feed.zip")).toString()}, code);
        QCOMPARE(CheckRecord::read(folder).etag, QStringLiteral("\"v1\""));
        auto const installed = run(tool, {"install", old}, code);
        QCOMPARE(code, 0);
        QVERIFY2(installed.contains(QLatin1String("warning: the feed ended on 2020-12-31")), qPrintable(installed));
        QCOMPARE(readFile(installedZip(folder)), readFile(old));
        // The server's validators went with the file they came with.
        QCOMPARE(CheckRecord::read(folder).etag, QString());
        auto const status = run(tool, {"status"}, code);
        QVERIFY2(status.contains(QLatin1String("service days: 2020-08-02 to 2020-12-31")), qPrintable(status));
        QVERIFY2(status.contains(QLatin1String("publisher:    BKK teszt")), qPrintable(status));
        auto const plan = run(QStringLiteral(TRELVANTO_PLAN_TOOL),
            {"--feed", "installed", "--date", "2026-12-14", "--from", "Alfa", "--to", "Béta", "--depart", "07:00"},
            code);
        QCOMPARE(code, 2);
        QVERIFY2(
            plan.contains(QLatin1String("the timetable covers 2020-08-02 to 2020-12-31; 2026-12-14 is outside it")),
            qPrintable(plan));
    }

private:
    QTemporaryDir xdg_;
};

QTEST_GUILESS_MAIN(KeeperTest)
#include "keeper_test.moc"
