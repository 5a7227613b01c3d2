#include "keeper/updater.h"

#include "directions/directionsservice.h"
#include "keeper/checkrecord.h"
#include "keeper/leftovers.h"
#include "support/printable.h"

#include <QDir>
#include <QFileInfo>
#include <QLocale>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTemporaryFile>
#include <QTimeZone>
#include <QTimer>

#include <algorithm>

namespace trelvanto::keeper {

using support::printable;

namespace {

// Errors that mean the source could not be reached at all: no network, no name service, nothing
// listening. The program says nothing of these.
bool unreachable(QNetworkReply::NetworkError e)
{
    switch (e) {
    case QNetworkReply::ConnectionRefusedError:
    case QNetworkReply::HostNotFoundError:
    case QNetworkReply::TemporaryNetworkFailureError:
    case QNetworkReply::NetworkSessionFailedError:
    case QNetworkReply::UnknownNetworkError:
    case QNetworkReply::ProxyConnectionRefusedError:
    case QNetworkReply::ProxyNotFoundError:
        return true;
    default:
        return false;
    }
}

// A status whose body is the feed itself.
bool isFeedStatus(QNetworkReply* reply)
{
    return reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() == 200;
}

// A validator is sent back as it came; one that could never be a server's tag of a file (too long,
// or with bytes outside visible ASCII) is not kept, and the next ask is then unconditional.
QString validator(QByteArray const& value)
{
    constexpr qsizetype maxLength = 512;
    if (value.size() > maxLength)
        return {};
    for (char const c : value)
        if (c < 0x20 || c > 0x7e)
            return {};
    return QString::fromLatin1(value);
}

UpdateResult failure(QString reason, QString summary, bool noNetwork = false)
{
    UpdateResult r;
    r.reason = std::move(reason);
    r.summary = std::move(summary);
    r.unreachable = noNetwork;
    return r;
}

// The same scheme, host and port: where credentials given for one address may go.
bool sameOrigin(QUrl const& a, QUrl const& b)
{
    auto const port = [](QUrl const& u) { return u.port(u.scheme() == QLatin1String("https") ? 443 : 80); };
    return a.scheme() == b.scheme() && a.host().compare(b.host(), Qt::CaseInsensitive) == 0 && port(a) == port(b);
}

// Retry-After, as seconds or as an HTTP date; an invalid time when there is none that can be read.
QDateTime retryAfter(QByteArray const& value, QDateTime const& now)
{
    auto const text = value.trimmed();
    if (text.isEmpty())
        return {};
    bool number = false;
    auto const secs = text.toLongLong(&number);
    if (number)
        return secs >= 0 ? now.addSecs(secs) : QDateTime();
    auto when = QLocale::c().toDateTime(QString::fromLatin1(text), QStringLiteral("ddd, dd MMM yyyy HH:mm:ss 'GMT'"));
    when.setTimeZone(QTimeZone::utc());
    return when;
}

// After failures in a row the next check waits an hour, then two, four... at most a day.
qint64 backOffSecs(int failures)
{
    return std::min<qint64>(qint64(3600) << std::clamp(failures - 1, 0, 5), TimetableUpdater::checkIntervalSecs);
}

} // namespace

TimetableUpdater::TimetableUpdater(directions::ProgramFolders folders, QObject* parent)
    : QObject(parent), folders_(std::move(folders)), clock_([] { return QDateTime::currentDateTime(); }),
      network_(new QNetworkAccessManager(this)), deadline_(new QTimer(this)), poll_(new QTimer(this))
{
    pool_.setMaxThreadCount(1);
    removeLeftovers(folders_);
    deadline_->setSingleShot(true);
    connect(deadline_, &QTimer::timeout, this, [this] {
        abortWith(QStringLiteral("the download took longer than %1 s").arg(limits_.deadlineMs / 1000.0),
            tr("a letöltés %1 perc alatt sem ért véget").arg(limits_.deadlineMs / 60'000.0));
    });
    poll_->setInterval(15 * 60'000);
    connect(poll_, &QTimer::timeout, this, [this] { startIfDue(keptUrl_); });
}

TimetableUpdater::~TimetableUpdater()
{
    if (reply_) {
        reply_->disconnect(this);
        reply_->abort();
    }
    pool_.waitForDone();
}

void TimetableUpdater::setDirectionsService(directions::DirectionsService* service)
{
    service_ = service;
}

void TimetableUpdater::setSignIn(QUrl const& address, Credentials const& credentials)
{
    signInAddress_ = address;
    authorization_ = credentials.basicAuthorization();
}

void TimetableUpdater::setClock(Clock clock)
{
    clock_ = clock ? std::move(clock) : Clock([] { return QDateTime::currentDateTime(); });
}

bool TimetableUpdater::isDue() const
{
    auto const now = clock_();
    return dueAt(CheckRecord::read(folders_), now) <= now;
}

QDateTime TimetableUpdater::dueAt(CheckRecord const& record, QDateTime const& now)
{
    auto due = now;
    // The server's word or the back-off, unless the clock has been set back past the check that
    // asked for it: that must not hold checks off for good.
    if (record.nextCheck.isValid() && (!record.lastCheck.isValid() || record.lastCheck <= now)) {
        auto const wait = now.secsTo(record.nextCheck);
        if (wait > 0 && wait <= maxHoldSecs)
            due = record.nextCheck;
    }
    if (auto const last = record.lastSuccess; last.isValid()) {
        auto const since = last.secsTo(now);
        if (since >= 0 && since < checkIntervalSecs)
            due = std::max(due, last.addSecs(checkIntervalSecs));
    }
    return due;
}

void TimetableUpdater::keepCurrent(QUrl const& url)
{
    keptUrl_ = url;
    poll_->start();
    startIfDue(url);
}

void TimetableUpdater::setPollInterval(int ms)
{
    poll_->setInterval(ms);
}

bool TimetableUpdater::startIfDue(QUrl const& url)
{
    return !running_ && isDue() && start(url);
}

bool TimetableUpdater::start(QUrl const& url, bool conditional)
{
    if (running_)
        return false;
    running_ = true;
    url_ = url;
    hops_ = 0;
    abortReason_.clear();
    etag_.clear();
    lastModified_.clear();
    ifNoneMatch_.clear();
    ifModifiedSince_.clear();
    retryAfter_ = {};
    auto const later = [this](QString reason, QString summary) {
        QMetaObject::invokeMethod(
            this, [this, reason, summary] { finish(failure(reason, summary)); }, Qt::QueuedConnection);
        return true;
    };
    if (url.scheme() != QLatin1String("http") && url.scheme() != QLatin1String("https"))
        return later(QStringLiteral("%1 is no http(s) address").arg(printable(url.toString())),
            tr("a menetrend címe nem http(s) cím"));
    if (folders_.data().isEmpty() || !QDir().mkpath(folders_.data()))
        return later(
            QStringLiteral("%1: the folder cannot be made").arg(folders_.data()), tr("az adatmappa nem hozható létre"));
    removeLeftovers(folders_);
    file_ = std::make_unique<QTemporaryFile>(folders_.downloadTemplate());
    if (!file_->open() || !holdDownload(file_->handle())) {
        auto reason = QStringLiteral("%1: %2").arg(folders_.data(), file_->errorString());
        file_.reset();
        return later(reason, notWritten());
    }
    auto const previous = CheckRecord::read(folders_);
    // The validators belong to the file they came with: only ask "anything newer?" about it.
    if (conditional && previous.url == url.toString() && QFileInfo::exists(folders_.installedZip())) {
        ifNoneMatch_ = validator(previous.etag.toLatin1()).toLatin1();
        ifModifiedSince_ = validator(previous.lastModified.toLatin1()).toLatin1();
    }
    deadline_->start(limits_.deadlineMs);
    request(url);
    return true;
}

// One request of the update: the first, or the next hop of a redirect. Redirects are followed here,
// not by the network layer, so that every hop is counted, checked for its scheme and asked once.
void TimetableUpdater::request(QUrl const& url)
{
    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    request.setTransferTimeout(limits_.stallMs);
    // A zip gains nothing from compression on the way, and a decoded body could be of any size.
    request.setRawHeader("Accept-Encoding", "identity");
    if (!authorization_.isEmpty() && sameOrigin(url, signInAddress_))
        request.setRawHeader("Authorization", authorization_);
    if (!ifNoneMatch_.isEmpty())
        request.setRawHeader("If-None-Match", ifNoneMatch_);
    if (!ifModifiedSince_.isEmpty())
        request.setRawHeader("If-Modified-Since", ifModifiedSince_);
    auto* reply = network_->get(request);
    reply_ = reply;
    // Small bites: over a fast link the whole feed would otherwise arrive, and be written, at once,
    // holding the window up for that long.
    reply->setReadBufferSize(256 * 1024);
    // Each handler is given its own reply: a signal of a reply already done with is never taken
    // for one of the reply under way.
    connect(reply, &QNetworkReply::metaDataChanged, this, [this, reply] { onMetaData(reply); });
    connect(reply, &QNetworkReply::readyRead, this, [this, reply] { onReadyRead(reply); });
    connect(reply, &QNetworkReply::downloadProgress, this, [this, reply](qint64 received, qint64 total) {
        if (reply == reply_ && isFeedStatus(reply))
            emit progress(total > 0 ? static_cast<int>(std::min<qint64>(received * 100 / total, 100)) : -1);
    });
    connect(reply, &QNetworkReply::finished, this, [this, reply] { onFinished(reply); });
}

QString TimetableUpdater::notWritten()
{
    return tr("a letöltés nem írható az adatmappába");
}

QString TimetableUpdater::tooLarge() const
{
    return tr("a menetrend nagyobb %1 MB-nál").arg(limits_.maxBytes >> 20);
}

QString TimetableUpdater::badRedirect()
{
    return tr("hibás átirányítás");
}

void TimetableUpdater::abortWith(QString reason, QString summary)
{
    if (abortReason_.isEmpty()) {
        abortReason_ = std::move(reason);
        abortSummary_ = std::move(summary);
    }
    if (reply_)
        reply_->abort();
}

void TimetableUpdater::onMetaData(QNetworkReply* reply)
{
    if (reply != reply_ || !isFeedStatus(reply))
        return;
    // Asked for none: a body encoded anyway would have to be decoded to an unknown size.
    auto const encoding = reply->rawHeader("Content-Encoding").trimmed().toLower();
    if (!encoding.isEmpty() && encoding != "identity")
        return abortWith(QStringLiteral("the server sent the feed encoded (%1), which was not asked for")
                             .arg(printable(QString::fromLatin1(encoding), 40)),
            tr("a szerver kéretlenül tömörítve küldte"));
    auto const length = reply->header(QNetworkRequest::ContentLengthHeader);
    if (length.isValid() && length.toLongLong() > limits_.maxBytes)
        abortWith(QStringLiteral("the feed is larger than %1 MB").arg(limits_.maxBytes >> 20), tooLarge());
}

void TimetableUpdater::onReadyRead(QNetworkReply* reply)
{
    // Only a feed is kept; an error page's or a redirect's body is not worth a byte of disk.
    if (reply != reply_ || !abortReason_.isEmpty() || !isFeedStatus(reply)) {
        reply->readAll();
        return;
    }
    auto const chunk = reply->readAll();
    if (file_->size() + chunk.size() > limits_.maxBytes)
        return abortWith(QStringLiteral("the feed is larger than %1 MB").arg(limits_.maxBytes >> 20), tooLarge());
    // Flushed at once, so that a full disk shows here rather than after the last byte.
    if (file_->write(chunk) != chunk.size() || !file_->flush())
        abortWith(QStringLiteral("%1: %2").arg(folders_.data(), file_->errorString()), notWritten());
}

void TimetableUpdater::onFinished(QNetworkReply* reply)
{
    reply->deleteLater();
    if (reply != reply_)
        return;
    auto const status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // What is still buffered belongs to the file too.
    if (abortReason_.isEmpty() && reply->error() == QNetworkReply::NoError)
        onReadyRead(reply);
    reply_ = nullptr;
    if (status != 0)
        retryAfter_ = retryAfter(reply->rawHeader("Retry-After"), clock_());
    if (!abortReason_.isEmpty())
        return finish(failure(abortReason_, abortSummary_));
    auto const stall = QString::number(limits_.stallMs / 1000.0);
    auto const host = printable(reply->url().host(), 80);
    // The limit counts from the request while the headers come, and from the last byte of the body.
    if ((reply->error() == QNetworkReply::OperationCanceledError || reply->error() == QNetworkReply::TimeoutError)
        && status == 0)
        return finish(
            failure(QStringLiteral("%1 did not finish the headers of its answer within %2 s").arg(host, stall),
                tr("a szerver válasza %1 másodperc alatt sem érkezett meg").arg(stall)));
    if (reply->error() == QNetworkReply::OperationCanceledError || reply->error() == QNetworkReply::TimeoutError)
        return finish(failure(QStringLiteral("%1 sent nothing for %2 s").arg(host, stall),
            tr("a szerver %1 másodpercig nem küldött semmit").arg(stall)));
    if (reply->error() != QNetworkReply::NoError && status == 0)
        return finish(failure(printable(reply->errorString()),
            unreachable(reply->error()) ? tr("a szerver nem érhető el") : tr("a kapcsolat megszakadt"),
            unreachable(reply->error())));
    if (status >= 300 && status < 400 && status != 304) {
        // As sent: the parsed header is empty for a relative address, which servers do send.
        auto const location = QUrl::fromEncoded(reply->rawHeader("Location").trimmed(), QUrl::StrictMode);
        if (!location.isValid())
            return finish(
                failure(QStringLiteral("the server answered %1 without a valid Location").arg(status), badRedirect()));
        auto const next = reply->url().resolved(location);
        if (next.scheme() != QLatin1String("http") && next.scheme() != QLatin1String("https"))
            return finish(failure(
                QStringLiteral("redirected to %1, which is no http(s) address").arg(printable(next.toString(), 200)),
                badRedirect()));
        // From an encrypted source to a plain one, anyone on the way could answer instead.
        if (reply->url().scheme() == QLatin1String("https") && next.scheme() == QLatin1String("http"))
            return finish(failure(QStringLiteral("redirected from https to %1, which is not encrypted")
                                      .arg(printable(next.toString(), 200)),
                tr("a szerver titkosítatlan címre irányított át")));
        if (++hops_ > limits_.maxRedirects)
            return finish(
                failure(QStringLiteral("more than %1 redirects").arg(limits_.maxRedirects), tr("túl sok átirányítás")));
        return request(next);
    }
    if (status == 304) {
        // "Not modified" answers a question; without one it says nothing about any file.
        if (ifNoneMatch_.isEmpty() && ifModifiedSince_.isEmpty())
            return finish(failure(QStringLiteral("the server answered 304 Not Modified, though nothing was asked "
                                                 "about a file"),
                tr("a szerver értelmetlen választ adott (304)")));
        UpdateResult unchanged;
        unchanged.outcome = Outcome::Unchanged;
        return finish(unchanged);
    }
    // A connection that ended early may still leave a whole zip behind: only the whole body counts.
    if (auto const length = reply->header(QNetworkRequest::ContentLengthHeader);
        status == 200 && length.isValid() && length.toLongLong() != file_->size())
        return finish(failure(QStringLiteral("the server sent %1 of the %2 bytes it announced")
                                  .arg(file_->size())
                                  .arg(length.toLongLong()),
            tr("a letöltés félbeszakadt")));
    if (status == 401)
        return finish(failure(QStringLiteral("the server answered 401: it asks for a user name and password, or "
                                             "refused the ones given"),
            tr("a szerver nem fogadta el a felhasználónevet és a jelszót")));
    if (status != 200)
        return finish(
            failure(QStringLiteral("the server answered %1 %2")
                        .arg(status)
                        .arg(printable(reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString(), 80)),
                tr("a szerver hibával válaszolt (%1)").arg(status)));
    if (reply->error() != QNetworkReply::NoError)
        return finish(failure(printable(reply->errorString()), tr("a letöltés félbeszakadt")));
    etag_ = validator(reply->rawHeader("ETag"));
    lastModified_ = validator(reply->rawHeader("Last-Modified"));
    // Kept open, and so held, until the check is done: another process would take it for a leftover.
    if (!file_->flush())
        return finish(failure(QStringLiteral("%1: %2").arg(folders_.data(), file_->errorString()), notWritten()));
    deadline_->stop();

    // The check loads the whole feed: on the worker, so that the window goes on answering.
    auto const candidate = file_->fileName();
    auto const today = clock_().date();
    auto const named = QStringLiteral("the download from %1").arg(printable(url_.toString(), 200));
    pool_.start([this, candidate, named, today, folders = folders_] {
        auto result = installCandidate(candidate, folders, today, true, named);
        QMetaObject::invokeMethod(
            this, [this, result] { finish(result); }, Qt::QueuedConnection);
    });
}

void TimetableUpdater::finish(UpdateResult result)
{
    deadline_->stop();
    file_.reset(); // a candidate not installed goes with it
    running_ = false;
    record(result);
    // Requests under way finish on the timetable they started with; the next ones take the new one.
    if (result.outcome == Outcome::Installed && result.timetable && service_)
        service_->setTimetable(result.timetable);
    emit finished(result);
}

void TimetableUpdater::record(UpdateResult const& result)
{
    auto r = CheckRecord::read(folders_);
    auto const now = clock_();
    r.lastCheck = now;
    r.lastResult = resultText(result);
    if (result.outcome != Outcome::Failed) {
        r.lastSuccess = now;
        r.failures = 0;
        r.nextCheck = {};
    } else {
        // Not again at the next start: each failure in a row waits longer, the server's word longer still.
        r.failures = std::min(r.failures + 1, 100);
        r.nextCheck = now.addSecs(backOffSecs(r.failures));
        if (retryAfter_.isValid() && retryAfter_ > r.nextCheck)
            r.nextCheck = std::min(retryAfter_, now.addSecs(maxHoldSecs));
    }
    if (result.outcome == Outcome::Installed) {
        r.installed = now;
        r.url = url_.toString();
        r.etag = etag_;
        r.lastModified = lastModified_;
    }
    // Nowhere to write (a read-only folder): the check simply comes again next time.
    if (QFileInfo(folders_.data()).isDir())
        r.write(folders_);
}

} // namespace trelvanto::keeper
