/*
 * Tests the installing and updating of timetables from end to end, against a small HTTP server
 * that answers from the test's own event loop. A typical test gives a TimetableUpdater a temporary
 * data folder and a fixed clock, lets runUpdate() wait until it has finished, and then compares
 * the result with what is on disk: the installed file, the check record and any strays. The tests
 * of the command-line tools start them as processes in a home of their own and build most feeds
 * around the real date, since a process cannot be given the fixed clock.
 */
#include "common/feedzip.h"
#include "common/httpserver.h"
#include "common/smallfilesystem.h"
#include "directions/directionsservice.h"
#include "directions/programfolders.h"
#include "directions/timetablechoices.h"
#include "directions/timetableloading.h"
#include "keeper/checkrecord.h"
#include "keeper/install.h"
#include "keeper/leftovers.h"
#include "keeper/updater.h"
#include "transit/snapshot/snapshot_cache.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <zlib.h>

using namespace trelvanto::keeper;
using trelvanto::directions::ProgramFolders;

namespace {

// The day and time handed to the updater through setClock(), so that results do not depend on when
// the tests run. `now` is built from `today`, so the order of these two definitions matters. The
// tools, being processes of their own, go by the real date instead.
QDate const today(2026, 12, 14);
QDateTime const now(today, QTime(9, 0));

// A feed in service on `today`: it runs from 2026-12-04 to 2027-01-23. The tag ends up in the
// feed's version, "1" giving "v1", so two tags make two feeds that a test can tell apart.
QByteArray current(QByteArray const& tag = "1")
{
    return feedZip(today.addDays(-10), today.addDays(40), tag);
}

// A file that cannot be opened gives "(missing)" rather than an empty array, so a comparison that
// fails shows whether the file was lost or emptied.
QByteArray readFile(QString const& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("(missing)");
}

// True when the file could be opened and took as many bytes as were given. Callers wrap it in
// QVERIFY, as a test on a half-written file would prove nothing.
bool writeFile(QString const& path, QByteArray const& bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

// A test's data folder, with the cache folder of the test's own homes (init() points them away).
ProgramFolders in(QString const& data)
{
    return {data, ProgramFolders::standard().cache()};
}

// Everything in the folder but the installed feed and the check record: what a failure left.
QStringList strays(QString const& folder, QStringList also = {})
{
    also << QStringLiteral("gtfs.zip") << QStringLiteral("timetable.json");
    QStringList out;
    // Hidden entries must be listed, because the names used for work under way begin with a dot,
    // as .download-, .install- and .old- do. Without that flag a forgotten download would go
    // unnoticed.
    for (auto const& name : QDir(folder).entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::Hidden))
        if (!also.contains(name))
            out << name;
    return out;
}

// A 200 answer with both validators a server can give, an ETag and a Last-Modified date. Tests
// compare the date literally with what the next request sends back, so it must change in both
// places or in neither.
HttpServer::Reply feed(QByteArray body, QByteArray etag = "\"v1\"")
{
    return {.headers = {{"ETag", etag}, {"Last-Modified", "Mon, 07 Dec 2026 10:00:00 GMT"}}, .body = std::move(body)};
}

// A body of `size` zero bytes, gzip-encoded: a few hundred kilobytes on the wire.
QByteArray gzipOfZeros(qint64 size)
{
    z_stream z{};
    // Fifteen window bits plus 16 ask zlib for a gzip header and trailer instead of its own, which
    // is what "Content-Encoding: gzip" stands for.
    deflateInit2(&z, 9, Z_DEFLATED, 15 + 16, 9, Z_DEFAULT_STRATEGY);
    QByteArray const zeros(1 << 20, '\0');
    QByteArray out;
    QByteArray buffer(1 << 16, '\0');
    // The same megabyte of zeros is fed again and again, so the memory needed stays small whatever
    // the size. For 256 MB the block that starts at 255 MB is the last and gets Z_FINISH; a size
    // that is no whole number of megabytes is rounded up.
    for (qint64 done = 0; done < size; done += zeros.size()) {
        z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(zeros.constData()));
        z.avail_in = static_cast<uInt>(zeros.size());
        bool const last = done + zeros.size() >= size;
        // An output buffer filled to the brim means that deflate may hold more, so it is called
        // again with an empty one. The loop ends when some room is left over, which on the last
        // block means that the stream is finished.
        do {
            z.next_out = reinterpret_cast<Bytef*>(buffer.data());
            z.avail_out = static_cast<uInt>(buffer.size());
            deflate(&z, last ? Z_FINISH : Z_NO_FLUSH);
            out.append(buffer.constData(), buffer.size() - static_cast<qsizetype>(z.avail_out));
        } while (z.avail_out == 0);
    }
    deflateEnd(&z);
    return out;
}

// A feed whose stop_times.txt unpacks to 64 MB, some thousand times its packed size.
QByteArray zipBomb()
{
    QByteArray rows = "trip_id,arrival_time,departure_time,stop_id,stop_sequence\nt,08:00:00,08:00:00,a,1\n";
    // A row of 24 bytes, repeated about 2.8 million times to pass 64 MB. Rows this alike pack so
    // well that the zip stays below the download cap the failure test sets, so the refusal has to
    // come from unpacking and not from the size on the wire.
    QByteArray const row = "t,08:10:00,08:10:00,b,2\n";
    rows.reserve(64 << 20);
    while (rows.size() < (64 << 20))
        rows += row;
    return feedZip(today.addDays(-10), today.addDays(40), "bomb", {{"stop_times.txt", rows}});
}

// A feed of a few kilobytes whose frequencies.txt stands for tens of millions of stop times.
QByteArray frequencyBomb()
{
    QByteArray rows = "trip_id,start_time,end_time,headway_secs\n";
    // One row asks for a departure every second for 47 hours, which is 169,200 departures. Sixty
    // such rows already pass the ten million that the refusal names, and there are 2000 of them in
    // a text of some 44 KB.
    for (int i = 0; i < 2000; ++i)
        rows += "t,00:00:00,47:00:00,1\n";
    return feedZip(today.addDays(-10), today.addDays(40), "freq", {{"frequencies.txt", rows}});
}

// A calendar.txt row for a service that runs on all seven weekdays from the first date to the
// last. For TYPO from 1 January 1900 it begins "TYPO,1,1,1,1,1,1,1,19000101,". It has no header
// line, as it is added to a table that has one.
QByteArray calendarRow(QByteArray const& id, QDate from, QDate to)
{
    return id + ",1,1,1,1,1,1,1," + from.toString(QStringLiteral("yyyyMMdd")).toLatin1() + ","
        + to.toString(QStringLiteral("yyyyMMdd")).toLatin1() + "\n";
}

// The files of a zip's bytes, written into a folder: the same feed as GTFS text files.
bool unzipTo(QByteArray const& bytes, QString const& folder)
{
    zip_error_t error;
    zip_error_init(&error);
    // The 0 leaves the memory with the caller, so `bytes` must stay alive until zip_discard().
    // Once the archive is open it owns the source; if opening fails, the source is still this
    // function's to free, which the branch below does.
    auto* source = zip_source_buffer_create(bytes.constData(), static_cast<zip_uint64_t>(bytes.size()), 0, &error);
    zip_t* z = source ? zip_open_from_source(source, ZIP_RDONLY, &error) : nullptr;
    zip_error_fini(&error);
    if (!z) {
        zip_source_free(source);
        return false;
    }
    bool ok = QDir().mkpath(folder);
    // The loop stops at the first entry that fails, and the result is then false with the earlier
    // files still in the folder. Entries are expected to be plain file names: one inside a
    // subfolder would fail, as no folder is made for it.
    for (zip_int64_t i = 0; ok && i < zip_get_num_entries(z, 0); ++i) {
        zip_stat_t st;
        // `st` is filled in when zip_stat_index() succeeds and at no other time. The lines below
        // therefore look at its size and name after `f` has proved to be set, and in no other
        // case.
        zip_file_t* f = zip_stat_index(z, static_cast<zip_uint64_t>(i), 0, &st) == 0
            ? zip_fopen_index(z, static_cast<zip_uint64_t>(i), 0)
            : nullptr;
        QByteArray text(static_cast<qsizetype>(f ? st.size : 0), '\0');
        ok = f && zip_fread(f, text.data(), st.size) == static_cast<zip_int64_t>(st.size)
            && writeFile(QDir(folder).filePath(QString::fromUtf8(st.name)), text);
        if (f)
            zip_fclose(f);
    }
    // Nothing was changed, so the archive is discarded rather than closed: that frees it and its
    // source without any attempt to write it back.
    zip_discard(z);
    return ok;
}

// The tools' data, settings and cache folders in `home`.
QProcessEnvironment toolEnvironment(QTemporaryDir const& home)
{
    // Starts from the real environment, so that the tool still finds its libraries and locale, and
    // replaces the folder variables. Tests look for the results under the same names, for example
    // data/Trelvanto for the installed feed.
    auto env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral("data")));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
    env.insert(QStringLiteral("XDG_CACHE_HOME"), home.filePath(QStringLiteral("cache")));
    // No secret store: nothing a test gives reaches the user's own.
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QStringLiteral("unix:path=/nonexistent/bus"));
    return env;
}

// What a tool printed, both streams; `code` is its exit code, -1 when it did not end of itself.
QString runTool(QProcessEnvironment const& env, QString const& program, QStringList const& args, int& code)
{
    QProcess p;
    p.setProcessEnvironment(env);
    // The feed server answers from this thread's event loop, which must go on meanwhile.
    QSignalSpy ended(&p, &QProcess::finished);
    p.start(program, args);
    ended.wait(60000);
    code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    // Standard output comes first and standard error after it, whatever the order in which they
    // were printed. A startsWith() test on the result therefore sees standard error only if
    // nothing went to standard output.
    return QString::fromUtf8(p.readAllStandardOutput() + p.readAllStandardError());
}

// Runs one update to its end and returns what the finished signal carried. If the updater refuses
// to start, or does not finish within 30 seconds, the result is a failure with the reason "(no
// end)", which tests can tell from a failure the updater reports itself.
UpdateResult runUpdate(TimetableUpdater& updater, QUrl const& url)
{
    // The spy has to exist before start(), or a quick end would be missed. Its wait() looks for a
    // new signal, so this also relies on finished coming from the event loop and not from within
    // start().
    QSignalSpy done(&updater, &TimetableUpdater::finished);
    if (!updater.start(url) || !done.wait(30000))
        return {Outcome::Failed, QStringLiteral("(no end)"), false, {}, {}, {}};
    return done.front().front().value<UpdateResult>();
}

} // namespace

// QtTest runs the private slots in order as tests; a slot whose name ends in _data fills the table
// of its namesake, which then runs once for each row. Tests share nothing but the homes under
// xdg_: data folders, servers and updaters are made anew in each.
class KeeperTest : public QObject {
    Q_OBJECT

private slots:
    // QtTest calls this before every test and every row. The variables get the same folders each
    // time, so the cache carries over from one test to the next, while the data folder usually is
    // a test's own.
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
        // The server tells a conditional request by its If-None-Match header and answers 304
        // without a body. A 304 therefore shows that the updater sent back the ETag it had stored
        // from the first answer.
        server.setHandler([&](HttpServer::Request const& r) -> HttpServer::Reply {
            if (r.headers.value("if-none-match") == "\"v1\"")
                return {304, {{"ETag", "\"v1\""}}, {}, -1};
            return feed(v1);
        });
        TimetableUpdater updater(in(data.path()));
        updater.setClock([] { return now; });
        QSignalSpy progress(&updater, &TimetableUpdater::progress);

        auto const first = runUpdate(updater, server.url(QStringLiteral("/feed.zip")));
        QCOMPARE(resultText(first), QStringLiteral("installed"));
        QVERIFY(first.timetable);
        // The result names the installed path, not the temporary one under which the download was
        // checked before it was moved into place.
        QCOMPARE(first.timetable->source, in(data.path()).installedZip());
        QCOMPARE(first.timetable->feedVersion, QStringLiteral("v1"));
        QCOMPARE(readFile(in(data.path()).installedZip()), v1);
        QVERIFY(!progress.isEmpty());
        QCOMPARE(progress.last().front().toInt(), 100);
        auto const record = CheckRecord::read(in(data.path()));
        QCOMPARE(record.etag, QStringLiteral("\"v1\""));
        QCOMPARE(record.url, server.url(QStringLiteral("/feed.zip")).toString());
        QCOMPARE(record.lastSuccess, now);
        QCOMPARE(strays(data.path()), QStringList());

        auto const second = runUpdate(updater, server.url(QStringLiteral("/feed.zip")));
        QCOMPARE(resultText(second), QStringLiteral("unchanged"));
        QCOMPARE(server.requests().size(), 2);
        // Both validators go back to the server, and the date goes back letter for letter as it
        // was received, not parsed and written anew.
        QCOMPARE(server.requests().back().headers.value("if-modified-since"), "Mon, 07 Dec 2026 10:00:00 GMT");
        QCOMPARE(readFile(in(data.path()).installedZip()), v1);
        QCOMPARE(strays(data.path()), QStringList());

        // A server that ignores the question and sends the same file again changes nothing either.
        server.setHandler([&](HttpServer::Request const&) { return feed(v1, "\"other\""); });
        // The request still carries the old ETag and the answer has a different one with status
        // 200, so "unchanged" cannot rest on the validator here.
        QCOMPARE(resultText(runUpdate(updater, server.url(QStringLiteral("/feed.zip")))), QStringLiteral("unchanged"));
    }

    // Each row pairs an answer with a piece of the reason it must lead to. The body is a sound
    // feed wherever the fault is in the transport, so that no other check can be what stops it.
    // The limits the rows play against are set in the test itself: 1 MB, 500 ms of silence and 2 s
    // in all.
    void failuresKeepTheInstalledFeed_data()
    {
        QTest::addColumn<HttpServer::Reply>("reply");
        QTest::addColumn<QString>("reason");
        auto const v2 = current("2");
        // A zip keeps its directory at the end, so the first half of one has lost the part that
        // says where its files are.
        QTest::newRow("truncated zip") << feed(v2.left(v2.size() / 2)) << "not a usable GTFS feed";
        QTest::newRow("HTML page with 200")
            << feed("<!DOCTYPE html><html><body>Karbantartás</body></html>") << "not a usable GTFS feed";
        QTest::newRow("404") << HttpServer::Reply{.status = 404, .body = "<html>nincs</html>"}
                             << "the server answered 404";
        QTest::newRow("500") << HttpServer::Reply{.status = 500, .body = "oops"} << "the server answered 500";
        QTest::newRow("a feed of the past") << feed(feedZip(QDate(2020, 8, 2), QDate(2020, 12, 31)))
                                            << "the feed ended on 2020-12-31, before today (2026-12-14)";
        // Half the body arrives and then nothing more, with the connection left open. It is the
        // limit on silence that must end this one, after half a second.
        auto stalled = feed(v2);
        stalled.stallAfter = v2.size() / 2;
        QTest::newRow("stalls mid-body") << stalled << "sent nothing for";
        // The padding alone is 1,126,400 bytes against a cap of 1,048,576, so the row holds
        // however small the feed itself is.
        QTest::newRow("larger than the cap") << feed(v2 + QByteArray(1100 * 1024, 'x')) << "larger than";
        QTest::newRow("redirect to a file") << HttpServer::redirect(302, "file:///etc/passwd")
                                            << "redirected to file:///etc/passwd, which is no http(s) address";
        QTest::newRow("redirect to ftp") << HttpServer::redirect(301, "ftp://127.0.0.1/feed.zip")
                                         << "which is no http(s)";
        // The installed feed came from a file: nothing was asked about it, so 304 answers nothing.
        QTest::newRow("304 not asked for") << HttpServer::Reply{.status = 304, .headers = {{"ETag", "\"v1\""}}}
                                           << "the server answered 304 Not Modified, though nothing was asked";
        // feed_info.txt promises service until the end of 2028, but the calendar stops in 2020.
        // The calendar has to decide, or a dead feed could be installed on the strength of its own
        // description.
        QTest::newRow("feed_info claims service the calendar lacks") << feed(
            feedZip(QDate(2020, 8, 2), QDate(2020, 12, 31), "2",
                {{"feed_info.txt",
                    "feed_publisher_name,feed_publisher_url,feed_lang,feed_start_date,"
                    "feed_end_date,feed_version\nBKK teszt,https://example.org,hu,20260101,"
                    "20281231,v2\n"}})) << "the feed ended on 2020-12-31, before today (2026-12-14)";
        // The dates cover today, but every weekday is 0, so no trip ever runs. A check that looked
        // at the start and end dates alone would let it through.
        QTest::newRow("calendar without a day of service") << feed(feedZip(today, today.addDays(40), "2",
            {{"calendar.txt",
                "service_id,monday,tuesday,wednesday,thursday,friday,saturday,sunday,"
                "start_date,end_date\nS,0,0,0,0,0,0,0,20261201,20270131\n"}}))
                                                           << "the feed has no day of service";
        // The server announces 1000 bytes more than it sends. The feed that arrives is whole and
        // sound, and still must be refused, because the count says that something is lacking.
        auto shorter = feed(v2);
        shorter.announced = v2.size() + 1000;
        QTest::newRow("body shorter than Content-Length") << shorter << "of the";
        QTest::newRow("gzip bomb") << HttpServer::Reply{.headers = {{"Content-Encoding", "gzip"}},
            .body = gzipOfZeros(qint64(256) << 20)}
                                   << "the server sent the feed encoded (gzip), which was not asked for";
        // One byte every 100 ms never leaves a silence of half a second, so the stall limit cannot
        // catch it. The limit on the whole download ends it after 2 s, with some twenty bytes
        // received.
        auto trickle = feed(v2);
        trickle.chunkBytes = 1;
        trickle.chunkMs = 100;
        QTest::newRow("trickles past the deadline") << trickle << "the download took longer than 2 s";
        QTest::newRow("zip bomb") << feed(zipBomb()) << "stop_times.txt: unpacks to";
        QTest::newRow("frequency bomb") << feed(frequencyBomb()) << "more than the 10000000 a feed may have";
        auto const loud = HttpServer::Reply{
            .status = 404, .phrase = "Not \x1b[2J\x1b]0;owned\x07Found " + QByteArray(8 << 10, 'x')};
        QTest::newRow("escapes and 8 KB in the reason phrase") << loud << "the server answered 404 Not ";
        // Another city's feed would take Budapest's place, and every Budapest name would be unknown.
        QTest::newRow("a feed of another city") << feed(feedZip(today.addDays(-10), today.addDays(40), "2",
            {{"stops.txt",
                "stop_id,stop_name,stop_lat,stop_lon\na,Kecskemét,46.90,19.69\nb,Széchenyiváros,46.92,19.70\n"}}))
                                                << "the feed serves no stop in Budapest";
        // The stall limit counts from the request until the headers are whole: header bytes that
        // trickle in are no answer, and saying "sent nothing" of them would be untrue.
        QTest::newRow("headers that never end") << HttpServer::Reply{.chunkBytes = 1,
            .chunkMs = 50,
            .raw = "HTTP/1.1 200 OK\r\nX-Filler: " + QByteArray(400, 'x')}
                                                << "did not finish the headers of its answer within 0.5 s";
    }

    void failuresKeepTheInstalledFeed()
    {
        QFETCH(HttpServer::Reply, reply);
        QFETCH(QString, reason);
        HttpServer server;
        QTemporaryDir data;
        auto const v1 = current();
        // The feed is put in place by hand, without a check record, so the updater has no
        // validators to send and every row's request is an unconditional one.
        QVERIFY(writeFile(in(data.path()).installedZip(), v1));
        server.setHandler([&](HttpServer::Request const&) { return reply; });
        TimetableUpdater updater(in(data.path()));
        updater.setClock([] { return now; });
        // In order these begin with the cap of 1 MB and the 500 ms of silence, and end with the
        // 2000 ms for the whole download. They are far tighter than a real download needs, so that
        // the rows which wait for a limit end soon.
        updater.setLimits({1 << 20, 500, 10, 2000});

        QElapsedTimer clock;
        clock.start();
        auto const result = runUpdate(updater, server.url(QStringLiteral("/feed.zip")));
        QCOMPARE(int(result.outcome), int(Outcome::Failed));
        QVERIFY2(result.reason.contains(reason), qPrintable(result.reason.left(500)));
        // Whatever the server sent, the reason is short and safe to print.
        QVERIFY2(result.reason.size() < 1000, qPrintable(result.reason.left(500)));
        // The user is told why in a few words of their own language.
        QVERIFY2(!result.summary.isEmpty() && result.summary.size() < 100, qPrintable(result.summary));
        // The category takes in escape, bell and line breaks, so this also means that the reason
        // stays on one line.
        for (auto const c : result.reason)
            QVERIFY(c.category() != QChar::Other_Control);
        // The installed feed is not at fault, and not named.
        QVERIFY2(!result.reason.contains(QLatin1String("gtfs.zip")), qPrintable(result.reason));
        // No row has to wait longer than the 2 s limit. The row with endless headers would take
        // about 21 s if it were read through, at 427 bytes and 50 ms for each, so it cannot pass
        // by simply being waited out.
        QVERIFY2(clock.elapsed() < 20000, qPrintable(QString::number(clock.elapsed())));
        // The server was reached and gave a bad answer. `unreachable` is kept for a source that
        // cannot be contacted at all, as in unreachableSource().
        QVERIFY(!result.unreachable);
        QVERIFY(!result.timetable);
        QCOMPARE(readFile(in(data.path()).installedZip()), v1);
        QCOMPARE(strays(data.path()), QStringList());
        // A failure is recorded too, with its result, but without a time of success: there was
        // none before this run, and a failed check must not count as one.
        auto const record = CheckRecord::read(in(data.path()));
        QVERIFY(record.lastResult.startsWith(QLatin1String("failed: ")));
        QVERIFY(!record.lastSuccess.isValid());
    }

    // A connection closed in the middle of a chunk's size line is a broken download, told as soon as
    // it closes: nothing more can come, so the stall limit has nothing to wait for.
    void aCutChunkedBodyEndsWithTheConnection_data()
    {
        QTest::addColumn<QByteArray>("raw");
        QByteArray const head = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n";
        // The rows cut the chunked framing at different points: a size line without its line end,
        // no size line at all, a first chunk complete and the next size begun, and a chunk that
        // announces 16 bytes (hexadecimal 10) and delivers 4.
        QTest::newRow("in the first size line") << head + "1f";
        QTest::newRow("before the first size line") << head;
        QTest::newRow("in a later size line") << head + "4\r\nPK\x03\x04\r\n1";
        QTest::newRow("in a chunk") << head + "10\r\nPK\x03\x04";
    }

    void aCutChunkedBodyEndsWithTheConnection()
    {
        QFETCH(QByteArray, raw);
        HttpServer server;
        QTemporaryDir data;
        // Eight bytes go out every 100 ms, so the head and the cut end reach the updater in
        // separate reads, and the connection closes well after the first of them.
        server.setHandler(
            [&](HttpServer::Request const&) { return HttpServer::Reply{.chunkBytes = 8, .chunkMs = 100, .raw = raw}; });
        TimetableUpdater updater(in(data.path()));
        updater.setClock([] { return now; });
        // The limits are set far beyond the 30 seconds that runUpdate() waits. An updater that sat
        // out the stall limit would come back as "(no end)" and fail below, so passing shows that
        // the closed connection itself ended the download.
        updater.setLimits({1 << 20, 60'000, 10, 120'000});
        auto const result = runUpdate(updater, server.url(QStringLiteral("/feed.zip")));
        QCOMPARE(int(result.outcome), int(Outcome::Failed));
        QVERIFY2(!result.reason.contains(QLatin1String("sent nothing")) && result.reason != QLatin1String("(no end)"),
            qPrintable(result.reason));
        QCOMPARE(result.summary, QStringLiteral("a letöltés félbeszakadt"));
        QCOMPARE(strays(data.path()), QStringList());
    }

    // Redirect chains as official addresses have them, on connections kept alive or closed after
    // each answer: every hop is asked once, and the feed at the end installed; five times over, as
    // a fault of the past showed on some runs only.
    void redirectsAreFollowed_data()
    {
        QTest::addColumn<int>("hops");
        QTest::addColumn<bool>("keepAlive");
        QTest::addColumn<bool>("relative");
        // Ten hops is the longest chain allowed, one less than tooManyRedirects() uses. Both
        // connection modes are tried at each length, as reusing a connection and opening a new one
        // for the next hop are different paths.
        for (int hops : {1, 2, 4, 10})
            for (bool keepAlive : {true, false})
                QTest::addRow("%d hops%s", hops, keepAlive ? "" : ", no keep-alive") << hops << keepAlive << false;
        QTest::newRow("3 relative hops") << 3 << true << true;
    }

    void redirectsAreFollowed()
    {
        QFETCH(int, hops);
        QFETCH(bool, keepAlive);
        QFETCH(bool, relative);
        HttpServer server;
        auto const v1 = current();
        // The number in the address is how many redirects are still to come, and any other address
        // starts the chain. With two hops, /feed.zip leads to /hop/1, that to /hop/0, and /hop/0
        // gives the feed: three requests, which is why hops + 1 are counted below.
        server.setHandler([&](HttpServer::Request const& r) -> HttpServer::Reply {
            int const left = r.target.startsWith("/hop/") ? r.target.mid(5).toInt() : hops;
            HttpServer::Reply reply = left == 0 ? feed(v1) : HttpServer::Reply{.status = 302, .body = "<a>moved</a>"};
            if (left > 0) {
                auto const path = "/hop/" + QByteArray::number(left - 1);
                reply.headers.append({"Location", relative ? path : server.url(QString::fromLatin1(path)).toEncoded()});
            }
            reply.close = !keepAlive;
            return reply;
        });
        // Each run has a new data folder, so no stored validator can turn the last answer into a
        // 304. The server is shared, and its list of requests grows from run to run, hence the
        // count taken before each.
        for (int run = 0; run < 5; ++run) {
            QTemporaryDir data;
            TimetableUpdater updater(in(data.path()));
            updater.setClock([] { return now; });
            auto const before = server.requests().size();
            auto const result = runUpdate(updater, server.url(QStringLiteral("/feed.zip")));
            QVERIFY2(result.outcome == Outcome::Installed, qPrintable(resultText(result)));
            QCOMPARE(readFile(in(data.path()).installedZip()), v1);
            QCOMPARE(server.requests().size() - before, hops + 1);
            QCOMPARE(strays(data.path()), QStringList());
        }
    }

    void tooManyRedirects()
    {
        HttpServer server;
        server.setHandler([&](HttpServer::Request const& r) -> HttpServer::Reply {
            // The chain is one redirect too long: /feed.zip leads to /hop/10, and the request for
            // /hop/1 is answered with yet another redirect. That makes ten followed and eleven
            // requests; the address in the eleventh answer is never asked for.
            int const left = r.target.startsWith("/hop/") ? r.target.mid(5).toInt() : 11;
            return HttpServer::redirect(302, "/hop/" + QByteArray::number(left - 1));
        });
        QTemporaryDir data;
        TimetableUpdater updater(in(data.path()));
        auto const result = runUpdate(updater, server.url(QStringLiteral("/feed.zip")));
        QCOMPARE(resultText(result), QStringLiteral("failed: more than 10 redirects"));
        QCOMPARE(server.requests().size(), 11);
        QCOMPARE(strays(data.path()), QStringList());
    }

    // Sound feeds at the edges of the checks: installed, and the record stays readable.
    void acceptsSoundFeeds_data()
    {
        QTest::addColumn<HttpServer::Reply>("reply");
        QTest::addColumn<QDate>("lastDay");
        // The last day of a calendar is itself a day of service, so a feed that ends today is
        // still usable. One that ended yesterday would not be.
        QTest::newRow("last service day is today") << feed(feedZip(today.addDays(-30), today)) << today;
        // The third table argument is empty and the fourth adds rows to the feed's own files. The
        // extra service spans more than 46,000 days, which must neither be refused nor shift the
        // last day of the feed.
        QTest::newRow("a calendar row with a typo of 1900") << feed(feedZip(today.addDays(-10), today.addDays(40), "1",
            {},
            {{"calendar.txt", calendarRow("TYPO", QDate(1900, 1, 1), today.addDays(40))}, {"trips.txt", "L,TYPO,t2\n"},
                {"stop_times.txt", "t2,09:00:00,09:00:00,a,1\nt2,09:10:00,09:10:00,b,2\n"}}))
                                                            << today.addDays(40);
        // A validator no server uses for a file is not kept: the record stays small and readable.
        QTest::newRow("a 70 KB ETag") << feed(current(), "\"" + QByteArray(70 * 1024, 'e') + "\"") << today.addDays(40);
    }

    void acceptsSoundFeeds()
    {
        QFETCH(HttpServer::Reply, reply);
        QFETCH(QDate, lastDay);
        HttpServer server;
        server.setHandler([&](HttpServer::Request const&) { return reply; });
        QTemporaryDir data;
        TimetableUpdater updater(in(data.path()));
        updater.setClock([] { return now; });
        auto const result = runUpdate(updater, server.url(QStringLiteral("/feed.zip")));
        QVERIFY2(result.outcome == Outcome::Installed, qPrintable(resultText(result)));
        QVERIFY(result.timetable && result.timetable->validTo);
        // The period the result reports has to end on the last day the row names, which for the
        // calendar with the old start date is that of the sound rows beside it.
        QCOMPARE(QString::fromStdString(result.timetable->validTo->iso()), lastDay.toString(Qt::ISODate));
        auto const record = CheckRecord::read(in(data.path()));
        QCOMPARE(record.lastSuccess, now);
        QCOMPARE(record.lastResult, QStringLiteral("installed"));
        // The ETag of 70 KB has to be gone from the record, while the install itself still counts
        // as a success. The ordinary ETags of the other rows pass easily.
        QVERIFY(record.etag.size() < 1024);
        // One snapshot, of the feed in place: none under the candidate's temporary name.
        auto const folders = in(data.path());
        auto const snapshots = QDir(folders.snapshots()).entryList(QDir::Files);
        QCOMPARE(snapshots.size(), 1);
        // The expected name is worked out from the installed path. A snapshot made while the feed
        // still had its temporary name would differ in it, and the next load would not find it.
        QCOMPARE(QDir(folders.snapshots()).filePath(snapshots.front()),
            QString::fromStdString(trelvanto::transit::snapshotFileOf(
                folders.snapshots().toStdString(), folders.installedZip().toStdString(), {})
                                       .string()));
    }

    // An install leaves the snapshot of the feed in place, so that the first load after it, the
    // program's next start, reads no text and compiles nothing.
    void firstLoadAfterInstallReadsTheSnapshot_data()
    {
        QTest::addColumn<bool>("folder");
        QTest::newRow("a zip") << false;
        QTest::newRow("a folder of text files") << true;
    }

    void firstLoadAfterInstallReadsTheSnapshot()
    {
        QFETCH(bool, folder);
        QTemporaryDir data, elsewhere;
        // The same feed is offered once as a zip and once as a folder of text files, since the two
        // are installed in different places and each needs a snapshot that matches its own path.
        auto const from = elsewhere.filePath(folder ? QStringLiteral("feed") : QStringLiteral("feed.zip"));
        QVERIFY(folder ? unzipTo(current(), from) : writeFile(from, current()));
        auto const folders = in(data.path());
        auto const result = installLocal(from, folders, today);
        QVERIFY2(result.outcome == Outcome::Installed, qPrintable(resultText(result)));

        // Collects the stages that the loader reports. The number that comes with each is left
        // out, so the comparison below is about which steps were taken and in what order.
        std::vector<trelvanto::directions::LoadStage> stages;
        auto const loaded = trelvanto::directions::loadInstalled(
            folders, [&](trelvanto::directions::LoadStage stage, int) { stages.push_back(stage); });
        QVERIFY2(loaded.timetable, qPrintable(loaded.error));
        QCOMPARE(loaded.timetable->source, folder ? folders.installedFolder() : folders.installedZip());
        QCOMPARE(loaded.timetable->feedVersion, QStringLiteral("v1"));
        // From the snapshot: the text is not read through, nor compiled, nor indexed.
        QCOMPARE(
            stages, (std::vector{trelvanto::directions::LoadStage::Reading, trelvanto::directions::LoadStage::Done}));
    }

    // The keeper hands a newly installed timetable to the directions service itself, before it says
    // that the update is over; an update that brings nothing new leaves the service alone.
    void serviceTakesTheNewTimetable()
    {
        HttpServer server;
        auto const v1 = current();
        server.setHandler([&](HttpServer::Request const& r) -> HttpServer::Reply {
            if (r.headers.value("if-none-match") == "\"v1\"")
                return {304, {{"ETag", "\"v1\""}}, {}, -1};
            return feed(v1);
        });
        QTemporaryDir data;
        trelvanto::directions::DirectionsService service;
        TimetableUpdater updater(in(data.path()));
        updater.setClock([] { return now; });
        // From here on the updater passes each new timetable on by itself. The test never hands
        // one to the service, so whatever the service holds later came from the updater.
        updater.setDirectionsService(&service);
        QStringList heard;
        connect(&service, &trelvanto::directions::DirectionsService::timetableReady, this,
            [&] { heard << QStringLiteral("ready"); });
        connect(&updater, &TimetableUpdater::finished, this, [&] { heard << QStringLiteral("finished"); });

        auto const installed = runUpdate(updater, server.url(QStringLiteral("/feed.zip")));
        QCOMPARE(resultText(installed), QStringLiteral("installed"));
        QVERIFY(service.timetable());
        // The service holds the very object that the result carries, not a second load of the same
        // file. The comparison after the unchanged check relies on the same identity.
        QCOMPARE(service.timetable(), installed.timetable);
        QCOMPARE(service.timetable()->feedVersion, QStringLiteral("v1"));
        // The order is the point: whoever acts on finished may already ask the service for the new
        // timetable. Were the two the other way round, they would still find the old one.
        QCOMPARE(heard, (QStringList{QStringLiteral("ready"), QStringLiteral("finished")}));

        auto const unchanged = runUpdate(updater, server.url(QStringLiteral("/feed.zip")));
        QCOMPARE(resultText(unchanged), QStringLiteral("unchanged"));
        QCOMPARE(service.timetable(), installed.timetable);
        QCOMPARE(heard.count(QStringLiteral("ready")), 1);
    }

    // The record is replaced by rename: whoever opened it before a write reads the old one whole.
    void recordIsReplacedWhole()
    {
        QTemporaryDir data;
        CheckRecord a;
        a.url = QStringLiteral("http://127.0.0.1/a.zip");
        a.lastResult = QStringLiteral("installed");
        QVERIFY(a.write(in(data.path())));
        auto const before = readFile(in(data.path()).checkRecord());
        // Opened before the second write and read after it. Unbuffered matters, as otherwise the
        // text might already have been read ahead into memory and the test would pass whatever the
        // write did. A file replaced by rename leaves this handle on the old one; one overwritten
        // in place would show the new text.
        QFile reader(in(data.path()).checkRecord());
        QVERIFY(reader.open(QIODevice::ReadOnly | QIODevice::Unbuffered));
        CheckRecord b = a;
        b.url = QStringLiteral("http://127.0.0.1/b.zip");
        QVERIFY(b.write(in(data.path())));
        QCOMPARE(reader.readAll(), before);
        QCOMPARE(CheckRecord::read(in(data.path())).url, b.url);
        QCOMPARE(strays(data.path()), QStringList());
    }

    // What a crash or kill -9 left goes at the next start: stale downloads and copies, and a folder
    // install cut between its two renames gets its feed folder back.
    void leftoversOfACrash()
    {
        QTemporaryDir data;
        auto const stale = QDateTime::currentDateTime().addSecs(-3 * 3600);
        // Makes a leftover of 1000 bytes and, if asked, sets its time back by three hours. The
        // QVERIFYs in here return from the lambda alone; a failure is still reported, but the test
        // goes on.
        auto const make = [&](QString const& name, bool old) {
            QVERIFY(writeFile(data.filePath(name), QByteArray(1000, 'z')));
            if (old) {
                QFile f(data.filePath(name));
                QVERIFY(f.open(QIODevice::ReadWrite));
                QVERIFY(f.setFileTime(stale, QFileDevice::FileModificationTime));
            }
        };
        make(QStringLiteral(".download-AbC123.zip"), true);
        make(QStringLiteral(".download-Killed.zip"), false); // its process was killed a moment ago
        make(QStringLiteral(".install-XyZ789.zip"), true);
        make(QStringLiteral("timetable.json.new-4242"), true);
        make(QStringLiteral(".download-Fresh1.zip"), false); // another process's, under way
        // The file stays open and held until the end of the test, as by a process that is still
        // downloading. This hold is what tells it from .download-Killed.zip, which is just as
        // fresh but has nobody behind it: age does not decide about downloads.
        QFile underWay(data.filePath(QStringLiteral(".download-Fresh1.zip")));
        QVERIFY(underWay.open(QIODevice::ReadOnly));
        QVERIFY(holdDownload(underWay.handle()));
        // The folder install: gtfs/ was moved aside, and the crash came before the copy took its place.
        auto const aside = data.filePath(QStringLiteral(".old-Qw3rty/gtfs"));
        QVERIFY(QDir().mkpath(aside));
        QVERIFY(writeFile(aside + QStringLiteral("/stops.txt"), "stop_id\n"));
        QVERIFY(!QDir(data.filePath(QStringLiteral(".install-Half42"))).exists());

        // Listing the choices is enough to repair the cut install: gtfs/ is brought back from the
        // .old- folder before the list is made, and the recovered feed stands first in it.
        auto const choices = trelvanto::directions::timetableChoices(in(data.path()));
        QCOMPARE(choices.size(), std::size_t(2));
        QCOMPARE(choices.front().path, in(data.path()).installedFolder());
        QVERIFY(QFile::exists(in(data.path()).installedFolder() + QStringLiteral("/stops.txt")));

        HttpServer server;
        // The 404 makes sure that the update itself installs nothing, so any change in the folder
        // comes from the cleaning that goes with it.
        server.setHandler([](HttpServer::Request const&) { return HttpServer::Reply{.status = 404}; });
        TimetableUpdater updater(in(data.path()));
        runUpdate(updater, server.url(QStringLiteral("/feed.zip")));
        // The recovered gtfs folder is allowed for. What may remain beside it is the held
        // download, so the emptied .old- folder has to be gone as well.
        QCOMPARE(strays(data.path(), {QStringLiteral("gtfs")}), QStringList{QStringLiteral(".download-Fresh1.zip")});
    }

    // Nothing listening: the source cannot be reached, which the program keeps quiet about.
    void unreachableSource()
    {
        QTemporaryDir data;
        TimetableUpdater updater(in(data.path()));
        // The server is destroyed when the lambda returns, which leaves an address with a port
        // that was free a moment ago and on which nothing listens any more.
        auto const closed = [] {
            HttpServer s;
            return s.url(QStringLiteral("/feed.zip"));
        }();
        auto const result = runUpdate(updater, closed);
        QCOMPARE(int(result.outcome), int(Outcome::Failed));
        // This flag sets the case apart from failures in which a server did answer. The program
        // can stay silent about a missing network without hiding a bad feed.
        QVERIFY(result.unreachable);
        QCOMPARE(strays(data.path()), QStringList());
        QVERIFY(!QFile::exists(in(data.path()).installedZip()));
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
        // A file system of 256 KB that can really be filled or made read-only. Where it cannot be
        // mounted the test is skipped, and the reason is printed.
        SmallFileSystem disk(256 * 1024);
        if (!disk.mounted())
            QSKIP(qPrintable(disk.why()));
        auto const folder = disk.filePath(QStringLiteral("Trelvanto"));
        QVERIFY(QDir().mkpath(folder));
        auto const v1 = current();
        QVERIFY(writeFile(in(folder).installedZip(), v1));
        // A record worth losing: it has an address, a validator and a success two days old. It is
        // written before the disk is filled or locked, and its bytes are kept for comparison.
        CheckRecord kept;
        kept.url = QStringLiteral("http://127.0.0.1/kept.zip");
        kept.etag = QStringLiteral("\"kept\"");
        kept.lastSuccess = now.addDays(-2);
        QVERIFY(kept.write(in(folder)));
        auto const record = readFile(in(folder).checkRecord());
        QVERIFY(readOnly ? disk.makeReadOnly() : disk.fill());
        HttpServer server;
        server.setHandler([&](HttpServer::Request const&) { return feed(current("2") + QByteArray(8192, ' ')); });
        TimetableUpdater updater(in(folder));
        updater.setClock([] { return now; });
        auto const result = runUpdate(updater, server.url(QStringLiteral("/feed.zip")));
        QCOMPARE(int(result.outcome), int(Outcome::Failed));
        QVERIFY2(result.reason.contains(folder), qPrintable(result.reason));
        // The message must carry the system's own explanation and not the text Qt gives when it
        // has none, or the user could not tell a full disk from a forbidden one.
        QVERIFY2(!result.reason.contains(QLatin1String("Unknown error")), qPrintable(result.reason));
        QCOMPARE(readFile(in(folder).installedZip()), v1);
        QCOMPARE(strays(folder), QStringList());
        // The record of the last check could not be written, and is kept as it was: never emptied.
        QCOMPARE(readFile(in(folder).checkRecord()), record);
        QCOMPARE(CheckRecord::read(in(folder)).etag, kept.etag);
        QString error;
        // Writing the record directly shows the error it reports by itself. The system's words are
        // compared, which tells the two rows apart.
        QVERIFY(!kept.write(in(folder), &error));
        QVERIFY2(error.contains(
                     readOnly ? QStringLiteral("Read-only file system") : QStringLiteral("No space left on device")),
            qPrintable(error));
        QCOMPARE(readFile(in(folder).checkRecord()), record);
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
        // A success three hours in the future can only come from a clock that was wrong. Waiting
        // for that time plus a day could hold checks off for long, so such a record counts as due.
        QTest::newRow("clock set back") << -3 << true;
    }

    // The value -1 stands for no record at all, so a success exactly one hour ahead cannot be
    // written as a row. Negative values otherwise mean a time after `now`.
    void onceADay()
    {
        QFETCH(int, hoursSinceSuccess);
        QFETCH(bool, asks);
        HttpServer server;
        // This 304 answers an unconditional request and so ends as a failure. That does not matter
        // here: the test counts requests and never looks at the outcome.
        server.setHandler([](HttpServer::Request const&) { return HttpServer::Reply{.status = 304}; });
        QTemporaryDir data;
        if (hoursSinceSuccess != -1) {
            CheckRecord record;
            record.lastSuccess = now.addSecs(-hoursSinceSuccess * 3600);
            QVERIFY(record.write(in(data.path())));
        }
        TimetableUpdater updater(in(data.path()));
        updater.setClock([] { return now; });
        QSignalSpy done(&updater, &TimetableUpdater::finished);
        QCOMPARE(updater.startIfDue(server.url(QStringLiteral("/feed.zip"))), asks);
        if (asks)
            QVERIFY(done.wait(10000));
        // Gives a request that should not have been sent the time to arrive, as the count would
        // otherwise be taken too early to notice it.
        QTest::qWait(50);
        QCOMPARE(server.requests().size(), asks ? 1 : 0);
    }

    // What cannot be Budapest's timetable is refused, and the built-in network stays: another city's
    // feed (it would make every Budapest name unknown), and a file larger than any feed, unread.
    void refusesWhatIsNoBudapestTimetable()
    {
        QTemporaryDir data;
        auto const folders = in(data.path());
        QFile kecskemet(data.filePath(QStringLiteral("kecskemet.zip")));
        QVERIFY(kecskemet.open(QIODevice::WriteOnly));
        kecskemet.write(feedZip(today.addDays(-10), today.addDays(40), "2",
            {{"stops.txt",
                "stop_id,stop_name,stop_lat,stop_lon\na,Kecskemét,46.90,19.69\nb,Széchenyiváros,46.92,19.70\n"}}));
        kecskemet.close();
        auto const other = installLocal(kecskemet.fileName(), folders, today);
        QCOMPARE(int(other.outcome), int(Outcome::Failed));
        QVERIFY2(other.reason.contains(QLatin1String("serves no stop in Budapest")), qPrintable(other.reason));
        QCOMPARE(other.summary, QStringLiteral("a menetrend egyetlen budapesti megállót sem szolgál ki"));
        QVERIFY(!QFileInfo::exists(folders.installedZip()));

        // Sparse: ten gigabytes on no disk space, and a read of it would take seconds.
        QFile junk(data.filePath(QStringLiteral("junk.zip")));
        // The size is computed in 64 bits, since ten gigabytes would overflow an int. The file has
        // no content that could be a feed, so a complaint about its size shows that the limit is
        // applied before anything is unpacked.
        QVERIFY(junk.open(QIODevice::WriteOnly) && junk.resize(qint64(10) << 30));
        junk.close();
        auto const big = installLocal(junk.fileName(), folders, today);
        QCOMPARE(int(big.outcome), int(Outcome::Failed));
        QVERIFY2(big.reason.contains(QLatin1String("larger than 1024 MB")), qPrintable(big.reason));
        // Put in place by a rename, past the checks of installLocal(), as if someone had copied
        // the file there. The loader needs a limit of its own for this case, and must fall back on
        // the built-in network with one warning.
        QVERIFY(QFile::rename(junk.fileName(), folders.installedZip()));
        auto const loaded = trelvanto::directions::loadInstalled(folders);
        QVERIFY(loaded.timetable && loaded.timetable->builtin);
        QCOMPARE(loaded.timetable->warnings.size(), 1);
        QVERIFY2(
            loaded.timetable->warnings.front().contains(QLatin1String("nagyobb a menetrendnek megengedett 1024 MB")),
            qPrintable(loaded.timetable->warnings.front()));
    }

    // A failed check is not repeated at every start: the next waits out the server's Retry-After (in
    // seconds or as a date, at most a week) or a back-off that doubles with each failure in a row.
    void holdsOffAfterAFailure_data()
    {
        QTest::addColumn<HttpServer::Reply>("reply");
        QTest::addColumn<int>("failedBefore");
        QTest::addColumn<qint64>("heldSecs");
        auto const busy = [](QByteArray retryAfter) {
            return HttpServer::Reply{.status = 503, .headers = {{"Retry-After", retryAfter}}};
        };
        // The form of date that HTTP uses, in GMT and with English day and month names. The C
        // locale is needed for them: the user's own could write the names in Hungarian.
        auto const date
            = QLocale::c()
                  .toString(now.toUTC().addSecs(5 * 3600), QStringLiteral("ddd, dd MMM yyyy HH:mm:ss 'GMT'"))
                  .toLatin1();
        // The wait is an hour doubled for each failure before this one and capped at a day. Two
        // earlier failures make this the third, so 3600 s is doubled twice to 14,400 s; forty
        // would go far beyond the cap.
        QTest::newRow("first failure") << HttpServer::Reply{.status = 500} << 0 << qint64(3600);
        QTest::newRow("third failure in a row") << HttpServer::Reply{.status = 500} << 2 << qint64(4 * 3600);
        QTest::newRow("many failures") << HttpServer::Reply{.status = 500} << 40 << qint64(24 * 3600);
        QTest::newRow("no network") << HttpServer::Reply{.drop = true} << 0 << qint64(3600);
        QTest::newRow("Retry-After in seconds") << busy("7200") << 0 << qint64(7200);
        QTest::newRow("Retry-After as a date") << busy(date) << 0 << qint64(5 * 3600);
        // The longer of the two waits counts: 60 s from the server do not shorten the hour of the
        // back-off, while the 7200 s above replace it.
        QTest::newRow("Retry-After shorter than the back-off") << busy("60") << 0 << qint64(3600);
        // 315,360,000 s are 3650 days. Cut to a week, a mistaken header cannot end the updates for
        // good.
        QTest::newRow("Retry-After of ten years") << busy("315360000") << 0 << qint64(7 * 24 * 3600);
        QTest::newRow("Retry-After unreadable") << busy("soon") << 0 << qint64(3600);
    }

    void holdsOffAfterAFailure()
    {
        QFETCH(HttpServer::Reply, reply);
        QFETCH(int, failedBefore);
        QFETCH(qint64, heldSecs);
        HttpServer server;
        server.setHandler([&](HttpServer::Request const&) { return reply; });
        QTemporaryDir data;
        // The earlier failures are written straight into the record, which is where the updater
        // takes the count from. This spares the test from failing forty times in a row.
        CheckRecord before;
        before.failures = failedBefore;
        QVERIFY(before.write(in(data.path())));
        QDateTime t = now;
        TimetableUpdater updater(in(data.path()));
        // The clock reads the variable `t` by reference, so the lines below move the updater
        // through hours and days without waiting and without a new updater.
        updater.setClock([&] { return t; });
        QCOMPARE(int(runUpdate(updater, server.url(QStringLiteral("/feed.zip"))).outcome), int(Outcome::Failed));
        QCOMPARE(CheckRecord::read(in(data.path())).failures, failedBefore + 1);
        // The check is due neither at once nor a minute before the wait is over, but a minute
        // after it. For a wait of an hour the offsets are 0, 3540 and 3660 seconds.
        for (auto const& [offset, due] : {std::pair{qint64(0), false}, {heldSecs - 60, false}, {heldSecs + 60, true}}) {
            t = now.addSecs(offset);
            QVERIFY2(updater.isDue() == due, qPrintable(QString::number(offset)));
        }
        // A clock set back past the failed check does not keep checks off for longer.
        t = now.addSecs(-600);
        QVERIFY(updater.isDue());
        // A check that ends well clears the back-off.
        server.setHandler([](HttpServer::Request const&) { return feed(current()); });
        t = now.addSecs(heldSecs + 60);
        QCOMPARE(resultText(runUpdate(updater, server.url(QStringLiteral("/feed.zip")))), QStringLiteral("installed"));
        auto const after = CheckRecord::read(in(data.path()));
        // Both the count and the stored time go back to nothing. If the count stayed, the next
        // single failure would be punished as one of a series.
        QCOMPARE(after.failures, 0);
        QVERIFY(!after.nextCheck.isValid());
    }

    // While the program runs, the keeper asks again once a check falls due, as its clock says.
    void keepsCurrentWhileRunning()
    {
        HttpServer server;
        auto const v1 = current();
        server.setHandler([&](HttpServer::Request const&) { return feed(v1); });
        QTemporaryDir data;
        QDateTime t = now;
        TimetableUpdater updater(in(data.path()));
        updater.setClock([&] { return t; });
        // The updater looks every 20 ms whether a check is due, so each wait of 200 ms below
        // covers about ten looks. An unchanged request count then shows that it looked and held
        // back.
        updater.setPollInterval(20);
        QSignalSpy done(&updater, &TimetableUpdater::finished);
        updater.keepCurrent(server.url(QStringLiteral("/feed.zip")));
        // There is no record yet, so the first check is due at once and keepCurrent() needs no
        // push to begin it.
        QVERIFY(done.wait(10000));
        QCOMPARE(resultText(done.takeFirst().front().value<UpdateResult>()), QStringLiteral("installed"));
        QTest::qWait(200);
        QCOMPARE(server.requests().size(), 1);
        t = now.addSecs(23 * 3600);
        QTest::qWait(200);
        QCOMPARE(server.requests().size(), 1);
        // Nothing is called here but the clock moved on: the next look finds that more than 24
        // hours have passed. The server sends the same file again, hence "unchanged".
        t = now.addSecs(25 * 3600);
        QVERIFY(done.wait(10000));
        QCOMPARE(server.requests().size(), 2);
        QCOMPARE(resultText(done.takeFirst().front().value<UpdateResult>()), QStringLiteral("unchanged"));
    }

    // The tool: update, unchanged, failed, status, remove and install, and the plan tool on what
    // the program would use.
    void timetableTool()
    {
        HttpServer server;
        // The tool goes by the real date, so the feed has to be in service on the day the test
        // runs. The fixed `today` would make it a feed of the future or of the past.
        QByteArray body = feedZip(QDate::currentDate().addDays(-5), QDate::currentDate().addDays(30));
        server.setHandler([&](HttpServer::Request const& r) -> HttpServer::Reply {
            if (r.target == "/gone.zip")
                return {404, {}, {}, -1};
            if (r.target == "/page.html")
                return feed("<!DOCTYPE html><html><body>Karbantartás</body></html>");
            if (r.headers.value("if-none-match") == "\"v1\"")
                return {304, {}, {}, -1};
            return feed(body);
        });
        QTemporaryDir home;
        auto const run = [env = toolEnvironment(home)](QString const& program, QStringList const& args, int& code) {
            return runTool(env, program, args, code);
        };
        auto const tool = QStringLiteral(TRELVANTO_TIMETABLE_TOOL);
        auto const folder = home.filePath(QStringLiteral("data/Trelvanto"));
        int code = 0;

        // One call of the tool, the text its output must begin with, and its exit code. The steps
        // are no independent cases: each works on the folder as the one before it left it, so
        // their order cannot be changed freely.
        struct Step {
            QStringList args;
            QString starts;
            int code;
        };
        Step const steps[] = {
            {{QStringLiteral("update"), QStringLiteral("--url"), server.url(QStringLiteral("/feed.zip")).toString()},
                QStringLiteral("installed: BKK teszt v1"), 0},
            {{QStringLiteral("update"), QStringLiteral("--url"), server.url(QStringLiteral("/feed.zip")).toString()},
                QStringLiteral("unchanged:"), 0},
            // The source the installed timetable came from, not the official address.
            {{QStringLiteral("update")}, QStringLiteral("unchanged:"), 0},
            // The download is at fault, and named: not the installed timetable.
            {{QStringLiteral("install"), server.url(QStringLiteral("/page.html")).toString()},
                QStringLiteral("failed: the download from ") + server.url(QStringLiteral("/page.html")).toString()
                    + QStringLiteral(" is not a usable GTFS feed"),
                1},
            {{QStringLiteral("update"), QStringLiteral("--url"), server.url(QStringLiteral("/gone.zip")).toString()},
                QStringLiteral("failed: the server answered 404"), 1},
            {{QStringLiteral("status")},
                QStringLiteral("source:       bkk\nin use:       ") + folder
                    + QStringLiteral("/gtfs.zip\npublisher:    BKK teszt\nversion:      v1\n"),
                0},
            {{QStringLiteral("remove")}, QStringLiteral("removed:"), 0},
            {{QStringLiteral("status")}, QStringLiteral("source:       bkk\nin use:       the built-in network"), 0},
            {{QStringLiteral("install"), QStringLiteral("/nonexistent/feed.zip")},
                QStringLiteral("failed: /nonexistent/feed.zip: no such file"), 1},
        };
        for (auto const& step : steps) {
            auto const out = run(tool, step.args, code);
            QVERIFY2(
                out.startsWith(step.starts), qPrintable(step.args.join(QLatin1Char(' ')) + QStringLiteral(": ") + out));
            QCOMPARE(code, step.code);
        }
        auto const failed = run(tool,
            {QStringLiteral("update"), QStringLiteral("--url"), server.url(QStringLiteral("/gone.zip")).toString()},
            code);
        QVERIFY2(!failed.contains(QLatin1String("gtfs.zip")), qPrintable(failed));
        QVERIFY(failed.trimmed().endsWith(QLatin1String("; the installed timetable is kept")));
        QVERIFY(!QFile::exists(in(folder).installedZip()));

        // A file installed by hand, of the past: installed with a warning; the plan tool then names
        // the period it covers for a day outside it.
        QTemporaryDir elsewhere;
        auto const old = elsewhere.filePath(QStringLiteral("old.zip"));
        QVERIFY(writeFile(old, feedZip(QDate(2020, 8, 2), QDate(2020, 12, 31))));
        // The server answers 304 to whoever sends the ETag "v1". That the file comes again after
        // "remove" shows that the old validators were dropped with it; otherwise the tool would be
        // told "not modified" about a file it no longer has.
        run(tool,
            {QStringLiteral("update"), QStringLiteral("--url"), server.url(QStringLiteral("/feed.zip")).toString()},
            code);
        QCOMPARE(CheckRecord::read(in(folder)).etag, QStringLiteral("\"v1\""));
        // One fact a line, none of them the snapshot cache's; its snapshot in the program's folder.
        auto const facts = run(tool, {QStringLiteral("status")}, code);
        QCOMPARE(code, 0);
        QVERIFY2(facts.contains(QStringLiteral("\naddress:      ") + server.url(QStringLiteral("/feed.zip")).toString()
                     + QStringLiteral("\n")),
            qPrintable(facts));
        QVERIFY2(facts.contains(QLatin1String("\nlast result:  installed\n")), qPrintable(facts));
        QVERIFY2(!facts.contains(QLatin1String("snapshot")), qPrintable(facts));
        // Every line has a label with its colon in the first 13 columns, then a space, and a value
        // from column 14 on. "service days:" fills the 13 exactly, so a longer label would break
        // the layout.
        for (auto const& line : facts.trimmed().split(QLatin1Char('\n'), Qt::SkipEmptyParts))
            QVERIFY2(line.size() > 14 && line[13] == QLatin1Char(' ') && line.indexOf(QLatin1Char(':')) < 13,
                qPrintable(line));
        // The cache has to be the program's, not one named after the tool. Otherwise the snapshot
        // the tool makes would be of no use to the program at its next start.
        QVERIFY(!QDir(home.filePath(QStringLiteral("cache/trelvanto-timetable"))).exists());
        QVERIFY2(!QDir(home.filePath(QStringLiteral("cache/Trelvanto")))
                      .entryList({QStringLiteral("timetable-*.snapshot")}, QDir::Files)
                      .isEmpty(),
            qPrintable(home.filePath(QStringLiteral("cache"))));

        // A feed that has ended does not replace the one in use, unless asked with --force.
        auto const refused = run(tool, {QStringLiteral("install"), old}, code);
        QCOMPARE(code, 1);
        QVERIFY2(refused.contains(QStringLiteral("failed: the feed ended on 2020-12-31")), qPrintable(refused));
        QVERIFY2(refused.contains(QStringLiteral("--force")), qPrintable(refused));
        // The refused install must leave the record alone as well as the file. Without its ETag,
        // the next update would download the whole feed again for nothing.
        QCOMPARE(CheckRecord::read(in(folder)).etag, QStringLiteral("\"v1\""));
        QCOMPARE(readFile(in(folder).installedZip()), body);
        auto const installed = run(tool, {QStringLiteral("install"), QStringLiteral("--force"), old}, code);
        QCOMPARE(code, 0);
        QVERIFY2(installed.contains(QLatin1String("warning: the feed ended on 2020-12-31")), qPrintable(installed));
        QCOMPARE(readFile(in(folder).installedZip()), readFile(old));
        // The server's validators went with the file they came with.
        QCOMPARE(CheckRecord::read(in(folder)).etag, QString());
        // The same file once more, forced or not: nothing to do, and said so.
        for (auto const& args : {QStringList{QStringLiteral("install"), old},
                 QStringList{QStringLiteral("install"), QStringLiteral("--force"), old}}) {
            auto const again = run(tool, args, code);
            QVERIFY2(again.startsWith(QLatin1String("unchanged:")),
                qPrintable(args.join(QLatin1Char(' ')) + QStringLiteral(": ") + again));
            QCOMPARE(code, 0);
            QCOMPARE(readFile(in(folder).installedZip()), readFile(old));
        }
        auto const status = run(tool, {QStringLiteral("status")}, code);
        QVERIFY2(status.contains(QLatin1String("service days: 2020-08-02 to 2020-12-31")), qPrintable(status));
        QVERIFY2(status.contains(QLatin1String("publisher:    BKK teszt")), qPrintable(status));
        // The feed installed by now ended in 2020, so the date asked for lies outside it whenever
        // the test runs. Exit code 2 tells this from a search that worked.
        auto const plan = run(QStringLiteral(TRELVANTO_PLAN_TOOL),
            {QStringLiteral("--feed"), QStringLiteral("installed"), QStringLiteral("--date"),
                QStringLiteral("2026-12-14"), QStringLiteral("--from"), QStringLiteral("Alfa"), QStringLiteral("--to"),
                QStringLiteral("Béta"), QStringLiteral("--depart"), QStringLiteral("07:00")},
            code);
        QCOMPARE(code, 2);
        QVERIFY2(
            plan.contains(QLatin1String("the timetable covers 2020-08-02 to 2020-12-31; 2026-12-14 is outside it")),
            qPrintable(plan));

        // A feed's names reach the terminal without their escapes, and a megabyte of them is cut.
        auto const loud = elsewhere.filePath(QStringLiteral("loud.zip"));
        // The publisher's name has terminal escapes followed by a megabyte of letters, and the
        // version has an escape too. Both are shown by "install" as well as "status", so both
        // commands are run on it.
        QVERIFY(writeFile(loud,
            feedZip(QDate::currentDate().addDays(-5), QDate::currentDate().addDays(30), "1",
                {{"feed_info.txt",
                    "feed_publisher_name,feed_publisher_url,feed_lang,feed_version\n\"Evil\x1b[2J\x1b]0;"
                    "owned\x07"
                        + QByteArray(1 << 20, 'n') + "\",https://example.org,hu,v\x1b[31m\n"}})));
        for (auto const& args : {QStringList{QStringLiteral("install"), loud}, QStringList{QStringLiteral("status")}}) {
            auto const out = run(tool, args, code);
            QCOMPARE(code, 0);
            QVERIFY2(!out.contains(QChar(0x1b)) && !out.contains(QChar(0x07)), qPrintable(out.left(300)));
            QVERIFY2(out.size() < 8000, qPrintable(QString::number(out.size())));
            // The escape character alone is replaced by U+FFFD and the harmless "[2J" after it
            // stays, so the name remains recognisable.
            QVERIFY2(out.contains(QStringLiteral("Evil\uFFFD[2J")), qPrintable(out.left(300)));
        }
    }

    // Several sources through the tool: each in a folder of its own with a block of its own; a city's
    // feed goes in beside Budapest's (as Budapest's own it is refused); a source that fails leaves
    // the others installed and planning.
    void severalSources()
    {
        HttpServer server;
        auto const from = QDate::currentDate().addDays(-5), to = QDate::currentDate().addDays(30);
        auto const bkk = feedZip(from, to);
        auto const city = feedZip(from, to, "c",
            {{"stops.txt",
                "stop_id,stop_name,stop_lat,stop_lon\na,Főtér,46.906,19.690\nb,Vasútállomás,46.913,19.700\n"}});
        // Read by the handler through its reference, so that setting it later takes the city's
        // address down while the other addresses go on answering.
        bool cityDown = false;
        server.setHandler([&](HttpServer::Request const& r) -> HttpServer::Reply {
            if (r.target == "/city.zip")
                return cityDown ? HttpServer::Reply{.status = 503, .body = "<html>karbantartás</html>"}
                                : feed(city, "\"c1\"");
            if (r.target == "/page.html")
                return feed("<!DOCTYPE html><html><body>Bejelentkezés</body></html>");
            if (r.headers.value("if-none-match") == "\"v1\"")
                return {304, {}, {}, -1};
            return feed(bkk);
        });
        QTemporaryDir home;
        auto const env = toolEnvironment(home);
        auto const tool = QStringLiteral(TRELVANTO_TIMETABLE_TOOL);
        auto const folder = home.filePath(QStringLiteral("data/Trelvanto"));
        auto const url = [&](char const* path) { return server.url(QString::fromLatin1(path)).toString(); };
        auto const S = [](char const* text) { return QString::fromUtf8(text); };

        // A call of the tool with several texts that must all be found somewhere in its output. As
        // in timetableTool(), the steps build on each other.
        struct Step {
            QStringList args;
            QStringList says; // each somewhere in the output
            int code;
        };
        // The same city feed is refused as Budapest's and accepted under a source of its own,
        // which shows that the check of the place depends on the source. A name with "../" is
        // turned down as bad usage with code 2, since sources get folders named after them.
        Step const steps[] = {
            {{S("install"), url("/bkk.zip")}, {S("installed: BKK teszt v1")}, 0},
            {{S("install"), url("/city.zip")}, {S("failed: the feed serves no stop in Budapest")}, 1},
            {{S("install"), S("--source"), S("city"), S("--area"), S("Kecskemét"), url("/city.zip")},
                {S("installed: BKK teszt vc"), folder + S("/sources/city/gtfs.zip")}, 0},
            {{S("install"), S("--source"), S("broken"), url("/page.html")},
                {S("failed: the download from ") + url("/page.html")}, 1},
            {{S("install"), S("--source"), S("../city"), S("x.zip")}, {S("is no source's name")}, 2},
            {{S("status")},
                {S("source:       bkk\nin use:       ") + folder + S("/gtfs.zip\n"),
                    S("source:       volanbusz\nin use:       none installed\naddress:      "
                      "https://gtfs.kti.hu/public-gtfs/volanbusz_gtfs.zip\nlast check:   never\n"
                      "next check:   none: not in use\n"),
                    S("source:       mav\nin use:       none installed\n"),
                    S("source:       city\nin use:       ") + folder + S("/sources/city/gtfs.zip\n"),
                    S("settlement:   Kecskemét\naddress:      ") + url("/city.zip") + S("\n"),
                    S("source:       broken\nin use:       none installed\n")},
                0},
        };
        for (auto const& step : steps) {
            int code = 0;
            auto const out = runTool(env, tool, step.args, code);
            for (auto const& said : step.says)
                QVERIFY2(out.contains(said), qPrintable(step.args.join(QLatin1Char(' ')) + S(": ") + out));
            QCOMPARE(code, step.code);
        }
        QCOMPARE(readFile(in(folder).installedZip()), bkk);

        // The program plans on both, each feed under its source's name.
        auto const names = [&] {
            auto const loaded = trelvanto::directions::loadInstalled(in(folder));
            if (!loaded.timetable)
                return std::pair(QStringList{}, QStringList{loaded.error});
            QStringList out;
            for (auto const& f : loaded.timetable->timetable->feeds())
                out << QString::fromStdString(f.name);
            return std::pair(out, loaded.timetable->warnings);
        };
        QCOMPARE(names(), std::pair(QStringList{S("bkk"), S("city")}, QStringList{}));

        // The city's server is down: its own line says so, Budapest's check goes on as ever.
        cityDown = true;
        int code = 0;
        // Without a source the tool checks the installed ones in turn. One failure is enough for
        // exit code 1, though the other source was checked and found unchanged.
        auto const update = runTool(env, tool, {S("update")}, code);
        QCOMPARE(code, 1);
        QVERIFY2(update.contains(S("bkk: unchanged:")), qPrintable(update));
        QVERIFY2(update.contains(S("city: failed: the server answered 503")), qPrintable(update));
        QVERIFY2(!update.contains(S("broken:")), qPrintable(update)); // never installed: not asked
        QCOMPARE(CheckRecord::read(in(folder)).lastResult, S("unchanged"));
        // Each source keeps its own record in its own folder, so the city's failure does not put
        // off Budapest's next check or change its last result.
        auto const cityRecord = CheckRecord::read(in(folder).forSource(S("city")));
        QCOMPARE(cityRecord.failures, 1);
        QVERIFY(cityRecord.nextCheck > QDateTime::currentDateTime());
        QCOMPARE(readFile(in(folder).forSource(S("city")).installedZip()), city);
        QCOMPARE(names().first, (QStringList{S("bkk"), S("city")}));
        // Its block says what came of it, and when the next check may come: a day after the install,
        // which is later than the back-off.
        auto const status = runTool(env, tool, {S("status")}, code);
        auto const block = status.mid(status.indexOf(S("source:       city")));
        QVERIFY2(block.contains(S("\nlast result:  failed: the server answered 503")), qPrintable(block));
        QVERIFY2(block.contains(S("\nnext check:   ")
                     + cityRecord.lastSuccess.addSecs(24 * 3600).toLocalTime().toString(S("yyyy-MM-dd HH:mm"))),
            qPrintable(block));
        QVERIFY2(
            status.contains(S("source:       bkk\n")) && status.contains(S("next check:   2")), qPrintable(status));

        // A city feed that no longer loads is left out, named; Budapest's plans alone.
        QVERIFY(writeFile(in(folder).forSource(S("city")).installedZip(), "PK\x03\x04 not a zip"));
        auto const [left, warnings] = names();
        QCOMPARE(left.size(), 1);
        QCOMPARE(warnings.size(), 1);
        QVERIFY2(warnings.front().startsWith(S("city: ")), qPrintable(warnings.front()));

        // Removing a source takes its folder; Budapest's feed stays where it always was.
        for (auto const* name : {"city", "broken"}) {
            // "broken" was never installed, yet removing it succeeds too: its failed install had
            // already made it a source with a block in the status.
            QVERIFY(runTool(env, tool, {S("remove"), S("--source"), S(name)}, code).startsWith(S("removed:")));
            QCOMPARE(code, 0);
        }
        QVERIFY(!QFileInfo::exists(folder + S("/sources/city")));
        auto const alone = trelvanto::directions::loadInstalled(in(folder));
        QVERIFY(alone.timetable);
        QCOMPARE(alone.timetable->source, in(folder).installedZip());
    }

    // Installed sources plan as one network: with no BKK feed installed the built-in network stands
    // in for it, a train of an operator's feed links it to a city whose own feed names no settlement.
    void installedSourcesPlanAsOne()
    {
        QTemporaryDir home, elsewhere;
        auto const env = toolEnvironment(home);
        // Tomorrow by the real calendar, well inside the 50 days the train's feed covers, and
        // still ahead when the tool runs just before midnight.
        auto const day = QDate::currentDate().addDays(1);
        auto const train = elsewhere.filePath(QStringLiteral("mav.zip"));
        QVERIFY(writeFile(train,
            feedZip(day.addDays(-10), day.addDays(40), "m",
                {{"agency.txt",
                     "agency_id,agency_name,agency_url,agency_timezone\nT,MÁV-START,https://example.org,"
                     "Europe/Budapest\n"},
                    {"stops.txt",
                        "stop_id,stop_name,stop_lat,stop_lon\na,Budapest-Nyugati,47.5108,19.0567\n"
                        "b,Kecskemét,46.9131,19.6996\n"},
                    {"routes.txt", "route_id,agency_id,route_short_name,route_type\nL,T,IC,2\n"},
                    {"stop_times.txt",
                        "trip_id,arrival_time,departure_time,stop_id,stop_sequence\n"
                        "t,08:53:00,08:53:00,a,1\nt,10:07:00,10:07:00,b,2\n"}})));
        auto const tool = QStringLiteral(TRELVANTO_TIMETABLE_TOOL);
        int code = 0;
        auto out = runTool(
            env, tool, {QStringLiteral("install"), QStringLiteral("--source"), QStringLiteral("mav"), train}, code);
        QVERIFY2(code == 0, qPrintable(out));
        // The city's feed is of 2020: installed all the same, its stops serve as places to walk to.
        out = runTool(env, tool,
            {QStringLiteral("install"), QStringLiteral("--force"), QStringLiteral("--source"),
                QStringLiteral("kecskemet"), QStringLiteral("--area"), QStringLiteral("Kecskemét"),
                QStringLiteral(TRELVANTO_DATA_DIR "/kecskemet-2020/gtfs_kecskemet.zip")},
            code);
        QVERIFY2(code == 0, qPrintable(out));
        // Leaves Deák Ferenc tér 38 minutes before the train goes, enough to reach its station by
        // the built-in network. The settlement in the destination's name is the one given with
        // --area, as the city's feed does not name it.
        auto const plan = runTool(env, QStringLiteral(TRELVANTO_PLAN_TOOL),
            {QStringLiteral("--feed"), QStringLiteral("installed"), QStringLiteral("--json"), QStringLiteral("--date"),
                day.toString(Qt::ISODate), QStringLiteral("--depart"), QStringLiteral("08:15"),
                QStringLiteral("--from"), QStringLiteral("Deák Ferenc tér"), QStringLiteral("--to"),
                QStringLiteral("Kecskemét, Vasútállomás")},
            code);
        QVERIFY2(code == 0, qPrintable(plan));
        QStringList feeds;
        // runTool() joins both output streams, so there may be text around the JSON. It is cut
        // from the first opening brace to the last closing one before it is parsed.
        auto const json
            = QJsonDocument::fromJson(plan.mid(plan.indexOf(QLatin1Char('{')),
                                              plan.lastIndexOf(QLatin1Char('}')) - plan.indexOf(QLatin1Char('{')) + 1)
                                          .toUtf8())
                  .object();
        // Collects the feed named by each leg of the first journey. A leg without one adds an
        // empty string, which does no harm to the search for the two names.
        for (auto const& leg :
            json.value(QLatin1String("journeys")).toArray().at(0).toObject().value(QLatin1String("legs")).toArray())
            feeds << leg.toObject().value(QLatin1String("feed")).toString();
        QVERIFY2(feeds.contains(QLatin1String("bkk")) && feeds.contains(QLatin1String("mav")), qPrintable(plan));
        // The built-in network's times are estimated, the others' are not.
        QStringList estimated;
        for (auto const& t : json.value(QLatin1String("timetables")).toArray())
            if (t.toObject().value(QLatin1String("estimated")).toBool())
                estimated << t.toObject().value(QLatin1String("name")).toString();
        QCOMPARE(estimated, QStringList{QStringLiteral("bkk")});
    }

    // An operator's credentials go as Basic authentication to its own address only: not to another
    // host a redirect leads to, not to another port; and no answer puts them in a message.
    void signsInToItsOwnHostOnly_data()
    {
        QTest::addColumn<QByteArray>("path");
        QTest::addColumn<QString>("signInTo");       // the sign-in address, "%1" the server's port
        QTest::addColumn<QList<bool>>("authorized"); // of each request
        QTest::addColumn<QString>("result");
        QTest::newRow("its own address") << QByteArray("/mav.zip") << "http://127.0.0.1:%1/mav.zip" << QList<bool>{true}
                                         << "installed";
        QTest::newRow("redirected to another host")
            << QByteArray("/elsewhere") << "http://127.0.0.1:%1/mav.zip" << QList<bool>{true, false}
            << "failed: the server answered 401: it asks for a user name and password, or refused the ones given";
        QTest::newRow("redirected on its own host")
            << QByteArray("/moved") << "http://127.0.0.1:%1/mav.zip" << QList<bool>{true, true} << "installed";
        // Host and path agree and the port does not, which is enough to keep the credentials back.
        // The row after it does the same for the scheme, where https was signed in to and plain
        // http is asked.
        QTest::newRow("another port") << QByteArray("/mav.zip") << "http://127.0.0.1:1/mav.zip" << QList<bool>{false}
                                      << "failed: the server answered 401: it asks for a user "
                                         "name and password, or refused the ones given";
        QTest::newRow("encrypted address, plain request")
            << QByteArray("/mav.zip") << "https://127.0.0.1:%1/mav.zip" << QList<bool>{false}
            << "failed: the server answered 401: it asks for a user name and password, or refused the ones given";
    }

    void signsInToItsOwnHostOnly()
    {
        QFETCH(QByteArray, path);
        QFETCH(QString, signInTo);
        QFETCH(QList<bool>, authorized);
        QFETCH(QString, result);
        // The password has a colon of its own. Basic authentication ends the user name at the
        // first colon, so everything after that belongs to the password and must arrive unharmed.
        Credentials const credentials{QStringLiteral("utazo"), QStringLiteral("tit:kos-jelszo")};
        auto const expected = "Basic " + QByteArray("utazo:tit:kos-jelszo").toBase64();
        HttpServer server;
        auto const body = current();
        auto const port = QString::number(server.url(QStringLiteral("/")).port());
        server.setHandler([&](HttpServer::Request const& r) -> HttpServer::Reply {
            if (r.target == "/elsewhere")
                return {302, {{"Location", "http://localhost:" + port.toLatin1() + "/mav.zip"}}, {}, -1};
            if (r.target == "/moved")
                return {302, {{"Location", "/mav.zip"}}, {}, -1};
            if (r.header("authorization") != expected)
                return {401, {{"WWW-Authenticate", "Basic realm=\"gtfs\""}}, "<html>401</html>", -1};
            return feed(body);
        });
        QTemporaryDir data;
        TimetableUpdater updater(in(data.path()).forSource(QStringLiteral("mav")));
        updater.setClock([] { return now; });
        // The server's port is known only once it runs, so the rows leave a "%1" for it. The row
        // with a fixed port has none, and arg() would print a warning there.
        updater.setSignIn(QUrl(signInTo.contains(QLatin1String("%1")) ? signInTo.arg(port) : signInTo), credentials);
        auto const r = runUpdate(updater, server.url(QString::fromLatin1(path)));
        QCOMPARE(resultText(r), result);
        QList<bool> sent;
        for (auto const& request : server.requests())
            sent << !request.header("authorization").isEmpty();
        QCOMPARE(sent, authorized);
        // The record is searched as raw text along with the messages. Besides the readable
        // password its Base64 form is looked for, cut out after the six characters of "Basic ",
        // since that gives the password away just as well.
        for (auto const& text : {r.reason, r.summary, resultText(r),
                 QString::fromUtf8(readFile(in(data.path()).forSource(QStringLiteral("mav")).checkRecord()))})
            QVERIFY2(
                !text.contains(QLatin1String("kos-jelszo")) && !text.contains(QString::fromLatin1(expected.mid(6))),
                qPrintable(text));
    }

    // The tool reads credentials from standard input only and never prints them; without a secret
    // store it says where they go instead. MÁV stays off without them, and they never travel to an
    // address other than MÁV's own.
    void credentialsTool()
    {
        HttpServer server;
        auto const body = feedZip(QDate::currentDate().addDays(-5), QDate::currentDate().addDays(30));
        server.setHandler([&](HttpServer::Request const&) { return feed(body); });
        QTemporaryDir home;
        auto env = toolEnvironment(home);
        auto const tool = QStringLiteral(TRELVANTO_TIMETABLE_TOOL);
        QString const secret = QStringLiteral("tit:kos-jelszo");
        // Like runTool(), but with something to read on standard input. The channel is closed
        // after the text, so a tool that reads until the end, or expects a second line, does not
        // wait for ever.
        auto const given
            = [&](QProcessEnvironment const& e, QStringList const& args, QByteArray const& input, int& code) {
                  QProcess p;
                  p.setProcessEnvironment(e);
                  QSignalSpy ended(&p, &QProcess::finished);
                  p.start(tool, args);
                  p.write(input);
                  p.closeWriteChannel();
                  ended.wait(60000);
                  code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
                  return QString::fromUtf8(p.readAllStandardOutput() + p.readAllStandardError());
              };
        // `withVariable` says whether the credentials are in the tool's environment for that call.
        // The input is what it reads from standard input.
        struct Step {
            QStringList args;
            QByteArray input;
            bool withVariable;
            QString says;
            int code;
        };
        // toolEnvironment() leaves no secret store within reach, so even well-formed credentials
        // end with code 1 and the name of the variable to use. They may come as one line with a
        // colon or as two lines; a single line without a colon is turned down.
        Step const steps[] = {
            {{QStringLiteral("credentials"), QStringLiteral("mav")}, "utazo:" + secret.toUtf8() + "\n", false,
                QStringLiteral("TRELVANTO_MAV_CREDENTIALS=user:password"), 1},
            {{QStringLiteral("credentials"), QStringLiteral("mav")}, "utazo\n" + secret.toUtf8() + "\n", false,
                QStringLiteral("no secret store took the credentials"), 1},
            {{QStringLiteral("credentials"), QStringLiteral("mav")}, "csak-egy-sor\n", false,
                QStringLiteral("give user:password on one line"), 1},
            {{QStringLiteral("credentials"), QStringLiteral("volanbusz")}, "a:b\n", false,
                QStringLiteral("volanbusz asks for no user name and password"), 2},
            {{QStringLiteral("update"), QStringLiteral("--source"), QStringLiteral("mav")}, {}, false,
                QStringLiteral("mav asks for the user name and password given on registration"), 1},
            // Not MÁV's address: the feed comes, the credentials stay home.
            {{QStringLiteral("install"), QStringLiteral("--source"), QStringLiteral("mav"),
                 server.url(QStringLiteral("/mav.zip")).toString()},
                {}, true, QStringLiteral("installed: BKK teszt v1"), 0},
            {{QStringLiteral("status")}, {}, true, QStringLiteral("source:       mav\nin use:       "), 0},
        };
        for (auto const& step : steps) {
            auto e = env;
            if (step.withVariable)
                e.insert(QStringLiteral("TRELVANTO_MAV_CREDENTIALS"), QStringLiteral("utazo:") + secret);
            int code = 0;
            auto const out = given(e, step.args, step.input, code);
            QVERIFY2(
                out.contains(step.says), qPrintable(step.args.join(QLatin1Char(' ')) + QStringLiteral(": ") + out));
            QVERIFY2(!out.contains(QLatin1String("kos-jelszo")), qPrintable(out));
            QCOMPARE(code, step.code);
        }
        // The one request is that of the install; the update without credentials stopped before it
        // asked this server anything. The install ran with the variable set and still sent no
        // authorization, as the address is not MÁV's.
        QCOMPARE(server.requests().size(), 1);
        QVERIFY(server.requests().front().header("authorization").isEmpty());
    }

private:
    // Holds the homes that init() points to. It lives as long as the test object and deletes the
    // folders at the end.
    QTemporaryDir xdg_;
};

// A main() with a QCoreApplication: there is an event loop for the server, the updater and the
// processes, and no display is needed.
QTEST_GUILESS_MAIN(KeeperTest)
#include "keeper_test.moc"
