#include "keeper/updater.h"

#include "keeper/checkrecord.h"

#include <QDir>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTemporaryFile>

namespace trelvanto::keeper {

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

UpdateResult failure(QString reason, bool noNetwork = false)
{
    UpdateResult r;
    r.reason = std::move(reason);
    r.unreachable = noNetwork;
    return r;
}

} // namespace

TimetableUpdater::TimetableUpdater(QString folder, QObject* parent)
    : QObject(parent), folder_(std::move(folder)), clock_([] { return QDateTime::currentDateTime(); }),
      network_(new QNetworkAccessManager(this))
{
    pool_.setMaxThreadCount(1);
}

TimetableUpdater::~TimetableUpdater()
{
    if (reply_) {
        reply_->disconnect(this);
        reply_->abort();
    }
    pool_.waitForDone();
}

void TimetableUpdater::setClock(Clock clock)
{
    clock_ = clock ? std::move(clock) : Clock([] { return QDateTime::currentDateTime(); });
}

bool TimetableUpdater::isDue() const
{
    auto const last = CheckRecord::read(folder_).lastSuccess;
    if (!last.isValid())
        return true;
    auto const since = last.secsTo(clock_());
    // A clock set back past the last check must not hold checks off for good.
    return since < 0 || since >= checkIntervalSecs;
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
    abortReason_.clear();
    etag_.clear();
    lastModified_.clear();
    if (url.scheme() != QLatin1String("http") && url.scheme() != QLatin1String("https")) {
        QMetaObject::invokeMethod(
            this, [this, url] { finish(failure(QStringLiteral("%1 is no http(s) address").arg(url.toString()))); },
            Qt::QueuedConnection);
        return true;
    }
    if (!QDir().mkpath(folder_)) {
        QMetaObject::invokeMethod(
            this, [this] { finish(failure(QStringLiteral("%1: the folder cannot be made").arg(folder_))); },
            Qt::QueuedConnection);
        return true;
    }
    file_ = std::make_unique<QTemporaryFile>(QDir(folder_).filePath(QStringLiteral(".download-XXXXXX.zip")));
    if (!file_->open()) {
        auto reason = QStringLiteral("%1: %2").arg(folder_, file_->errorString());
        file_.reset();
        QMetaObject::invokeMethod(
            this, [this, reason] { finish(failure(reason)); }, Qt::QueuedConnection);
        return true;
    }

    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::UserVerifiedRedirectPolicy);
    request.setMaximumRedirectsAllowed(limits_.maxRedirects);
    request.setTransferTimeout(limits_.stallMs);
    auto const previous = CheckRecord::read(folder_);
    // The validators belong to the file they came with: only ask "anything newer?" about it.
    if (conditional && previous.url == url.toString() && QFileInfo::exists(installedZip(folder_))) {
        if (!previous.etag.isEmpty())
            request.setRawHeader("If-None-Match", previous.etag.toLatin1());
        if (!previous.lastModified.isEmpty())
            request.setRawHeader("If-Modified-Since", previous.lastModified.toLatin1());
    }
    reply_ = network_->get(request);
    // Small bites: over a fast link the whole feed would otherwise arrive, and be written, at once,
    // holding the window up for that long.
    reply_->setReadBufferSize(256 * 1024);
    connect(reply_, &QNetworkReply::redirected, this, [this](QUrl const& to) {
        if (to.scheme() == QLatin1String("http") || to.scheme() == QLatin1String("https"))
            emit reply_->redirectAllowed();
        else
            abortWith(QStringLiteral("redirected to %1, which is no http(s) address").arg(to.toString()));
    });
    connect(reply_, &QNetworkReply::metaDataChanged, this, &TimetableUpdater::onMetaData);
    connect(reply_, &QNetworkReply::readyRead, this, &TimetableUpdater::onReadyRead);
    connect(reply_, &QNetworkReply::downloadProgress, this, [this](qint64 received, qint64 total) {
        emit progress(total > 0 ? static_cast<int>(received * 100 / total) : -1);
    });
    connect(reply_, &QNetworkReply::finished, this, &TimetableUpdater::onFinished);
    return true;
}

void TimetableUpdater::abortWith(QString reason)
{
    if (abortReason_.isEmpty())
        abortReason_ = std::move(reason);
    if (reply_)
        reply_->abort();
}

void TimetableUpdater::onMetaData()
{
    auto const length = reply_->header(QNetworkRequest::ContentLengthHeader);
    if (length.isValid() && length.toLongLong() > limits_.maxBytes)
        abortWith(QStringLiteral("the feed is larger than %1 MB").arg(limits_.maxBytes >> 20));
}

void TimetableUpdater::onReadyRead()
{
    // Only a feed is kept; an error page's body is not worth a byte of disk.
    auto const status = reply_->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (status != 200) {
        reply_->readAll();
        return;
    }
    auto const chunk = reply_->readAll();
    if (file_->size() + chunk.size() > limits_.maxBytes) {
        abortWith(QStringLiteral("the feed is larger than %1 MB").arg(limits_.maxBytes >> 20));
        return;
    }
    // Flushed at once, so that a full disk shows here rather than after the last byte.
    if (file_->write(chunk) != chunk.size() || !file_->flush())
        abortWith(QStringLiteral("%1: %2").arg(folder_, file_->errorString()));
}

void TimetableUpdater::onFinished()
{
    auto* reply = reply_.data();
    reply->deleteLater();
    auto const status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // What is still buffered belongs to the file too.
    if (abortReason_.isEmpty() && reply->error() == QNetworkReply::NoError && status == 200)
        onReadyRead();
    reply_ = nullptr;
    if (!abortReason_.isEmpty())
        return finish(failure(abortReason_));
    if (reply->error() == QNetworkReply::OperationCanceledError || reply->error() == QNetworkReply::TimeoutError)
        return finish(failure(
            QStringLiteral("%1 sent nothing for %2 s").arg(url_.host(), QString::number(limits_.stallMs / 1000.0))));
    if (status == 304)
        return finish(UpdateResult{Outcome::Unchanged, {}, false, {}, {}});
    if (reply->error() != QNetworkReply::NoError && status == 0)
        return finish(failure(reply->errorString(), unreachable(reply->error())));
    if (status != 200)
        return finish(failure(QStringLiteral("the server answered %1 %2")
                                  .arg(status)
                                  .arg(reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString())));
    etag_ = QString::fromLatin1(reply->rawHeader("ETag"));
    lastModified_ = QString::fromLatin1(reply->rawHeader("Last-Modified"));
    file_->close();

    // The check loads the whole feed: on the worker, so that the window goes on answering.
    auto const candidate = file_->fileName();
    auto const today = clock_().date();
    pool_.start([this, candidate, today, folder = folder_] {
        auto result = installCandidate(candidate, folder, today, true);
        QMetaObject::invokeMethod(
            this, [this, result] { finish(result); }, Qt::QueuedConnection);
    });
}

void TimetableUpdater::finish(UpdateResult result)
{
    file_.reset(); // a candidate not installed goes with it
    running_ = false;
    record(result);
    emit finished(result);
}

void TimetableUpdater::record(UpdateResult const& result)
{
    auto r = CheckRecord::read(folder_);
    auto const now = clock_();
    r.lastCheck = now;
    r.lastResult = resultText(result);
    if (result.outcome != Outcome::Failed)
        r.lastSuccess = now;
    if (result.outcome == Outcome::Installed) {
        r.installed = now;
        r.url = url_.toString();
        r.etag = etag_;
        r.lastModified = lastModified_;
    }
    // Nowhere to write (a read-only folder): the check simply comes again next time.
    if (QFileInfo(folder_).isDir())
        r.write(folder_);
}

} // namespace trelvanto::keeper
