/*
 * Fetches the three feeds of a GTFS Realtime service one after another and gathers them in one
 * LiveFetch. For each feed fetchLive builds the address, get waits for the reply in a local event
 * loop, and readFeed decodes the body; a failure in either step leaves a note and the next feed is
 * still asked for. A stop request ends the wait through an abort and is looked at again after it,
 * so that a cancelled fetch gets one closing note instead of one for each feed.
 */
#include "live/livefetch.h"

#include "live/feedreader.h"

#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTimer>
#include <QUrlQuery>

namespace trelvanto::live {
namespace {

// On return from get only one of body and error is filled, as the body is cleared whenever there
// is an error.
struct Reply {
    QByteArray body;
    QString error;          // empty when body is the whole reply
    int retryAfterSecs = 0; // as LiveFetch's
};

QString canceledText()
{
    return QStringLiteral("the fetch was cancelled");
}

// One GET, bounded in size and in time. The reply's own error texts name the URL, and with it the
// key: the errors here are our own.
Reply get(QNetworkAccessManager& network, QUrl const& url, int timeoutMs, std::stop_token const& stop)
{
    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    QNetworkReply* reply = network.get(request);
    QEventLoop loop;
    Reply out;
    // An abort also emits finished, so the size limit, the timer and a stop all leave the loop
    // this way.
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    QObject::connect(reply, &QNetworkReply::readyRead, reply, [&] {
        // Without a Content-Length this is 0, and the count of bytes received so far does the
        // limiting. The error is set before the abort, so that it is kept over the reply's own
        // cancellation error.
        auto const announced = reply->header(QNetworkRequest::ContentLengthHeader).toLongLong();
        if (announced > static_cast<qint64>(maxFeedBytes)
            || out.body.size() + reply->bytesAvailable() > static_cast<qint64>(maxFeedBytes)) {
            out.error = QStringLiteral("the reply is larger than %1 MB").arg(maxFeedBytes / (1024 * 1024));
            reply->abort();
            return;
        }
        out.body += reply->readAll();
    });
    // Runs over the whole transfer and is not restarted by arriving data, so a slow trickle ends
    // too.
    QTimer timer;
    timer.setSingleShot(true);
    QObject::connect(&timer, &QTimer::timeout, reply, [&] {
        out.error = QStringLiteral("no whole reply within %1 s").arg(timeoutMs / 1000.0);
        reply->abort();
    });
    timer.start(timeoutMs);
    {
        // The stop comes from another thread: the abort is posted to the reply's own. The callback
        // is gone before the reply is.
        std::stop_callback const onStop(
            stop, [reply] { QMetaObject::invokeMethod(reply, &QNetworkReply::abort, Qt::QueuedConnection); });
        // A loop entered after finished had come would not be quit by it. A stop arriving just
        // after this test is still caught: its queued abort runs inside the loop.
        if (!reply->isFinished() && !stop.stop_requested())
            loop.exec();
    }
    // Cancellation replaces any other error; the abort ends a request whose loop was never
    // entered.
    if (stop.stop_requested()) {
        out.error = canceledText();
        reply->abort();
    }
    if (out.error.isEmpty()) {
        out.body += reply->readAll();
        auto const status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        // "Retry-After: 120" gives 120; a missing header, a date or a number not above 0 gives -1.
        if (status == 429 || status == 503) {
            bool number = false;
            auto const secs = reply->rawHeader("Retry-After").trimmed().toInt(&number);
            out.retryAfterSecs = number && secs > 0 ? secs : -1;
        }
        // Status 0 means that no HTTP status came, so the reply's own error decides. The size is
        // tested again because the last readAll may have added bytes.
        if (status != 0 && status != 200)
            out.error = QStringLiteral("the server answered %1").arg(status);
        else if (reply->error() != QNetworkReply::NoError)
            out.error = QStringLiteral("the connection failed (error %1)").arg(static_cast<int>(reply->error()));
        else if (out.body.size() > static_cast<qint64>(maxFeedBytes))
            out.error = QStringLiteral("the reply is larger than %1 MB").arg(maxFeedBytes / (1024 * 1024));
    }
    reply->deleteLater();
    if (!out.error.isEmpty())
        out.body.clear();
    return out;
}

} // namespace

QString keyFromEnvironment()
{
    return qEnvironmentVariable("TRELVANTO_REALTIME_KEY").trimmed();
}

LiveFetch fetchLive(QUrl const& base, QString const& key, int timeoutMs, std::stop_token stop)
{
    LiveFetch out;
    QNetworkAccessManager network;
    for (auto const* name : {"TripUpdates.pb", "VehiclePositions.pb", "Alerts.pb"}) {
        if (stop.stop_requested())
            break;
        // resolved() replaces what follows the last slash, so base must end in one: ".../full/"
        // gives ".../full/Alerts.pb", but ".../full" would lose "full".
        auto url = base.resolved(QUrl(QString::fromLatin1(name)));
        if (!key.isEmpty()) {
            QUrlQuery query(url);
            query.addQueryItem(QStringLiteral("key"), key);
            url.setQuery(query);
        }
        auto const reply = get(network, url, timeoutMs, stop);
        if (stop.stop_requested())
            break;
        auto const note = [&](QString const& why) {
            out.notes << QStringLiteral("live data: %1: %2").arg(QString::fromLatin1(name), why);
        };
        if (!reply.error.isEmpty()) {
            note(reply.error);
            // The first positive wait is kept, and -1 gives way to a later number: -1 then 60
            // gives 60, while 60 then 120 stays 60.
            if (reply.retryAfterSecs != 0 && out.retryAfterSecs <= 0)
                out.retryAfterSecs = reply.retryAfterSecs;
            continue;
        }
        auto read = readFeed(std::string_view(reply.body.constData(), static_cast<std::size_t>(reply.body.size())));
        if (!read.feed) {
            note(QString::fromStdString(read.error));
            continue;
        }
        auto& feed = *read.feed;
        // The first letters of the three names differ, which is enough to tell the feeds apart.
        if (name[0] == 'T') {
            out.tripUpdates = true;
            out.feed.timestamp = feed.timestamp;
            out.feed.tripUpdates = std::move(feed.tripUpdates);
        } else if (name[0] == 'V') {
            out.feed.vehicles = std::move(feed.vehicles);
        } else {
            out.feed.alerts = std::move(feed.alerts);
        }
    }
    // What was read before the stop is of a fetch left half done.
    if (stop.stop_requested()) {
        // The feed is not emptied, so this flag is what tells the caller not to count on its trip
        // updates.
        out.tripUpdates = false;
        out.notes << QStringLiteral("live data: %1").arg(canceledText());
    }
    return out;
}

} // namespace trelvanto::live
