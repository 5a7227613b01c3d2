// The window's live data: fetched from a server on 127.0.0.1 and handed to the directions service;
// the last good data kept through failures, and a server that asks for a rest left alone.
#include "common/httpserver.h"
#include "directions/directionsservice.h"
#include "directions/livepoller.h"
#include "directions/timetablechoices.h"
#include "directions/timetableloading.h"

#include "realtime.pb.h"

#include <QDateTime>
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
    void keepsTheLastGoodDataAndBacksOff()
    {
        auto const builtin = loadChoice(TimetableChoice{});
        QVERIFY2(builtin.timetable, qPrintable(builtin.error));
        DirectionsService service;
        service.setTimetable(builtin.timetable);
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
};

QTEST_GUILESS_MAIN(LivePollerTest)
#include "livepoller_test.moc"
