// The window's live data: fetched from a server on 127.0.0.1 and handed to the directions service;
// the last good data kept through failures, and a server that asks for a rest left alone.
#include "common/httpserver.h"
#include "directions/directionsservice.h"
#include "directions/livepoller.h"
#include "directions/timetablechoices.h"
#include "directions/timetableloading.h"

#include "realtime.pb.h"

#include "live/livefetch.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTest>

using namespace trelvanto::directions;

namespace {

QByteArray tripUpdates()
{
    trelvanto::live::pb::FeedMessage m;
    m.mutable_header()->set_gtfs_realtime_version("2.0");
    m.mutable_header()->set_timestamp(static_cast<std::uint64_t>(QDateTime::currentSecsSinceEpoch()));
    auto const s = m.SerializeAsString();
    return QByteArray(s.data(), static_cast<qsizetype>(s.size()));
}

} // namespace

class LivePollerTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        auto const builtin = loadChoice(TimetableChoice{});
        QVERIFY2(builtin.timetable, qPrintable(builtin.error));
        builtin_ = builtin.timetable;
    }

    void keepsTheLastGoodDataAndBacksOff()
    {
        DirectionsService service;
        service.setTimetable(builtin_);
        HttpServer server;
        QVERIFY(server.listening());
        HttpServer::Reply reply;
        server.setHandler([&](HttpServer::Request const& r) {
            return r.path().endsWith(QLatin1String("TripUpdates.pb")) ? reply : HttpServer::Reply{.status = 404};
        });
        LivePoller poller(&service, server.url(QStringLiteral("/rt/")), QStringLiteral("titok-42"));
        QSignalSpy polled(&poller, &LivePoller::polled);

        struct Step {
            char const* what;
            HttpServer::Reply reply;
            bool updated;
            int waitSecs;
        };
        Step const steps[] = {
            {"a good feed", {.body = tripUpdates()}, true, 30},
            {"429 without a time: twice as long", {.status = 429}, false, 60},
            {"again", {.status = 429}, false, 120},
            {"a broken feed keeps the data", {.body = "not a feed"}, false, 30},
            {"503 for as long as it asks", {.status = 503, .headers = {{"Retry-After", "300"}}}, false, 300},
            {"a new feed", {.body = tripUpdates()}, true, 30},
        };
        std::shared_ptr<trelvanto::transit::LiveOverlay const> last;
        for (auto const& step : steps) {
            reply = step.reply;
            poller.start();
            QVERIFY2(polled.wait(20000), step.what);
            poller.stop();
            QCOMPARE(polled.takeFirst().at(1).toBool(), step.updated);
            QVERIFY2(service.live() != nullptr, step.what);
            QVERIFY2((service.live() != last) == step.updated, step.what);
            last = service.live();
            QCOMPARE(poller.wait().count(), step.waitSecs);
        }
        QCOMPARE(server.requests().first().item(QStringLiteral("key")), QStringLiteral("titok-42"));
    }

    // The window closes while a fetch waits on a server that never answers: the poller goes at
    // once, hanging up on the server, and asks for none of the other feeds.
    void goesAtOnceInTheMidstOfAFetch()
    {
        DirectionsService service;
        service.setTimetable(builtin_);
        HttpServer server;
        QVERIFY(server.listening());
        server.setHandler([](HttpServer::Request const&) { return HttpServer::Reply{.silent = true}; });
        QSignalSpy closed(&server, &HttpServer::connectionClosed);
        auto poller = std::make_unique<LivePoller>(&service, server.url(QStringLiteral("/rt/")), QString());
        QSignalSpy polled(poller.get(), &LivePoller::polled);
        poller->start();
        QTRY_COMPARE(server.requests().size(), 1);

        QElapsedTimer clock;
        clock.start();
        poller.reset();
        // Far less than the reply's own time limit, which the fetch would otherwise have waited for.
        QVERIFY2(clock.elapsed() < trelvanto::live::feedTimeoutMs, qPrintable(QString::number(clock.elapsed())));
        QVERIFY(closed.wait(5000) || !closed.isEmpty());
        QCOMPARE(server.requests().size(), 1);
        QCOMPARE(service.live(), nullptr);
        QCOMPARE(polled.size(), 0);
    }

private:
    std::shared_ptr<LoadedTimetable const> builtin_;
};

QTEST_GUILESS_MAIN(LivePollerTest)
#include "livepoller_test.moc"
