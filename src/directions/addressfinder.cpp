/*
 * Turns address texts into positions by asking an online search server over HTTP and reading its
 * JSON answers. A lookup whose text is in the cache is answered from there; otherwise it joins the
 * waiters for that text, and the first of them puts the text in the queue. Texts leave the queue
 * one by one, when no request is on its way and the spacing since the last one has passed. When a
 * request ends, its result is cached unless it failed, the queue moves on and the waiters are
 * called. Queue, waiters and cache have no lock, so everything must run on the object's own
 * thread.
 */
#include "directions/addressfinder.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QUrlQuery>

#include <cmath>
#include <memory>
#include <utility>

#ifndef TRELVANTO_VERSION_TEXT
// Must be a string literal: userAgent() joins it to its neighbours at compile time.
#define TRELVANTO_VERSION_TEXT "0.5"
#endif

namespace trelvanto::directions {

namespace {

AddressLookup failed(QString error)
{
    AddressLookup r;
    r.outcome = AddressLookup::Outcome::Failed;
    r.error = std::move(error);
    return r;
}

// The interface gives coordinates as texts ("47.5", "19.05"); older versions gave numbers.
bool coordinate(QJsonValue const& v, double limit, double& out)
{
    bool ok = v.isDouble();
    // A missing member or one of another type reads as an empty text, which fails to convert. The
    // conversion accepts "nan" and "inf", hence the finite check; with a limit of 90, "-90" passes
    // and "90.5" does not.
    out = ok ? v.toDouble() : v.toString().toDouble(&ok);
    return ok && std::isfinite(out) && std::abs(out) <= limit;
}

// Query values go out with everything but unreserved ASCII percent-encoded: QUrlQuery on its own
// leaves '+' alone (a space to many servers) and lets some delimiters through.
QString encoded(QString const& value)
{
    return QString::fromLatin1(QUrl::toPercentEncoding(value));
}

} // namespace

AddressLookup parseSearchAnswer(QByteArray const& body)
{
    QJsonParseError error{};
    auto const doc = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError)
        return failed(
            QStringLiteral("the answer is not JSON: %1 at offset %2").arg(error.errorString()).arg(error.offset));
    // Looked at before the array check, so that the server's own reason reaches the caller; an
    // object without "error" falls through to the general message.
    if (doc.isObject()) {
        auto const message = doc.object().value(QLatin1String("error"));
        if (message.isString())
            return failed(QStringLiteral("the server refused: %1").arg(message.toString()));
        if (message.isObject())
            return failed(QStringLiteral("the server refused: %1")
                              .arg(message.toObject().value(QLatin1String("message")).toString()));
    }
    if (!doc.isArray())
        return failed(QStringLiteral("the answer is not a list of places"));
    auto const results = doc.array();
    // An empty list is a real answer, not a failure, so finish() caches it and the same text is
    // not sent again.
    if (results.isEmpty()) {
        AddressLookup none;
        none.outcome = AddressLookup::Outcome::NoneFound;
        return none;
    }
    if (!results.first().isObject())
        return failed(QStringLiteral("the first result is not a place"));
    auto const first = results.first().toObject();
    AddressLookup r;
    r.outcome = AddressLookup::Outcome::Found;
    if (!coordinate(first.value(QLatin1String("lat")), 90.0, r.address.position.lat)
        || !coordinate(first.value(QLatin1String("lon")), 180.0, r.address.position.lon))
        return failed(QStringLiteral("the first result has no valid position"));
    r.address.displayName = first.value(QLatin1String("display_name")).toString();
    if (r.address.displayName.isEmpty())
        r.address.displayName = first.value(QLatin1String("name")).toString();
    r.address.attribution = AddressFinder::attribution();
    return r;
}

QString AddressFinder::attribution()
{
    return QStringLiteral("© OpenStreetMap-közreműködők");
}

QByteArray AddressFinder::userAgent()
{
    return QByteArrayLiteral("Trelvanto/" TRELVANTO_VERSION_TEXT " (Budapest public transport trip planner)");
}

AddressFinder::AddressFinder(QObject* parent)
    : QObject(parent), network_(new QNetworkAccessManager(this)), server_(QString::fromLatin1(defaultServer))
{
    spacing_.setSingleShot(true);
    // A coarse timer may fire some 5 % early; sendNext() would then find the spacing not yet over
    // and have to wait again.
    spacing_.setTimerType(Qt::PreciseTimer);
    connect(&spacing_, &QTimer::timeout, this, &AddressFinder::sendNext);
}

AddressFinder::~AddressFinder()
{
    // Whoever still waits learns that no answer will come, rather than waiting for ever.
    auto waiting = std::exchange(waiting_, {});
    // Runs over a local table, so a callback that reaches back into this object cannot disturb the
    // loop.
    for (auto const& waiters : std::as_const(waiting))
        for (auto const& w : waiters)
            if (w.context)
                w.done(failed(QStringLiteral("the address finder was closed")));
}

QUrl AddressFinder::searchUrl(QString const& text) const
{
    // The base may have a path of its own: an empty path becomes "/search", and "/geo" becomes
    // "/geo/search".
    QUrl url = server_;
    QString path = url.path();
    if (!path.endsWith(QLatin1Char('/')))
        path += QLatin1Char('/');
    url.setPath(path + QLatin1String("search"));
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("format"), QStringLiteral("jsonv2"));
    query.addQueryItem(QStringLiteral("q"), encoded(text));
    query.addQueryItem(QStringLiteral("limit"), QStringLiteral("1"));
    query.addQueryItem(QStringLiteral("countrycodes"), QStringLiteral("hu"));
    query.addQueryItem(QStringLiteral("accept-language"), QStringLiteral("hu"));
    query.addQueryItem(QStringLiteral("viewbox"), encoded(QString::fromLatin1(viewbox)));
    query.addQueryItem(QStringLiteral("bounded"), QStringLiteral("1"));
    url.setQuery(query);
    return url;
}

void AddressFinder::find(QString const& text, QObject* context, Callback done)
{
    // Without a context the finder stands in for it, because an empty pointer later means that the
    // asker is gone.
    Waiter waiter{context ? context : this, std::move(done)};
    if (auto const hit = cache_.constFind(text); hit != cache_.constEnd()) {
        // The lambda holds its own copy of the answer, since the cache may have changed by the
        // time it runs.
        QMetaObject::invokeMethod(
            this,
            [waiter = std::move(waiter), answer = *hit] {
                if (waiter.context)
                    waiter.done(answer);
            },
            Qt::QueuedConnection);
        return;
    }
    auto& waiters = waiting_[text];
    waiters.push_back(std::move(waiter));
    // Only the first waiter queues the text: three calls for one text before its answer make one
    // request and three callbacks.
    if (waiters.size() == 1) {
        queue_.push_back(text);
        sendNext();
    }
}

void AddressFinder::sendNext()
{
    // Returning here loses nothing: finish() calls again after a running request, the timer after
    // the spacing, and find() when a text is added.
    if (busy_ || queue_.empty() || spacing_.isActive())
        return;
    // Spacing runs from start to start: if a request took 300 ms, the next waits about 800 ms
    // more. Before the first request the clock is invalid, so that one goes at once.
    if (lastSent_.isValid() && lastSent_.elapsed() < spacingMs) {
        spacing_.start(static_cast<int>(spacingMs - lastSent_.elapsed()));
        return;
    }
    auto const text = queue_.front();
    queue_.pop_front();
    send(text);
}

void AddressFinder::send(QString const& text)
{
    busy_ = true;
    lastSent_.start();
    ++requestsSent_;
    QNetworkRequest request(searchUrl(text));
    request.setHeader(QNetworkRequest::UserAgentHeader, userAgent());
    request.setRawHeader("Accept", "application/json");
    auto* reply = network_->get(request);
    // The limit covers the whole exchange: a server that trickles bytes runs out of time as well.
    auto* limit = new QTimer(reply);
    limit->setSingleShot(true);
    // Both limits end in the same abort, so these flags tell finish() which one struck. Each is
    // set before abort(), which emits finished() at once, and is shared because the lambdas
    // outlive this function.
    auto timedOut = std::make_shared<bool>(false);
    connect(limit, &QTimer::timeout, reply, [reply, timedOut] {
        *timedOut = true;
        reply->abort();
    });
    // The body is buffered until the end, so one that never ends is cut off once it is too long
    // to be an answer, whatever its Content-Length claims.
    auto tooLarge = std::make_shared<bool>(false);
    connect(reply, &QNetworkReply::downloadProgress, reply, [reply, tooLarge](qint64 received, qint64 total) {
        // The total is -1 while the length is unknown, so the count of bytes received has to be
        // checked as well.
        if (received > maxAnswerBytes || total > maxAnswerBytes) {
            *tooLarge = true;
            reply->abort();
        }
    });
    connect(reply, &QNetworkReply::finished, this,
        [this, reply, text, timedOut, tooLarge] { finish(reply, text, *timedOut, *tooLarge); });
    limit->start(timeoutMs_);
}

void AddressFinder::finish(QNetworkReply* reply, QString const& text, bool timedOut, bool tooLarge)
{
    // This runs inside a signal of the reply, so it must not be deleted directly; its timer goes
    // with it.
    reply->deleteLater();
    busy_ = false;
    AddressLookup answer;
    // The order matters: an abort also sets the reply's error, and so does an HTTP status of 400
    // or more, so the more telling causes come first. Without any HTTP response the status reads
    // as 0 and the network error is reported.
    if (tooLarge) {
        answer = failed(QStringLiteral("%1 sent an answer of more than %2 MB, no search result")
                            .arg(server_.host())
                            .arg(maxAnswerBytes / (1024 * 1024)));
    } else if (timedOut) {
        answer = failed(QStringLiteral("%1 gave no answer within %2 s").arg(server_.host()).arg(timeoutMs_ / 1000.0));
    } else if (auto const status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(); status >= 400) {
        answer = failed(QStringLiteral("the server answered HTTP %1 %2")
                            .arg(status)
                            .arg(reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString()));
    } else if (reply->error() != QNetworkReply::NoError) {
        answer = failed(reply->errorString());
    } else {
        answer = parseSearchAnswer(reply->readAll());
    }
    // Only real answers are kept: a failure may pass, and the user may ask again.
    if (answer.outcome != AddressLookup::Outcome::Failed)
        cache_.insert(text, answer);
    // Taken out before the callbacks run, so that one that asks for the same text again after a
    // failure starts a new request instead of joining a list already being served.
    auto const waiters = waiting_.take(text);
    sendNext();
    for (auto const& w : waiters)
        if (w.context)
            w.done(answer);
}

} // namespace trelvanto::directions
