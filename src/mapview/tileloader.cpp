#include "mapview/tileloader.h"

#include <QDateTime>
#include <QNetworkAccessManager>
#include <QNetworkDiskCache>
#include <QNetworkReply>
#include <QNetworkRequest>

#include <algorithm>
#include <memory>

#ifndef TRELVANTO_VERSION_TEXT
#define TRELVANTO_VERSION_TEXT "0.5"
#endif

namespace trelvanto::mapview {

namespace {
constexpr qint64 kFailureRestMsecs = 30000;
// Decoded tiles for a few views; the disk cache holds the rest, so that every route drawn in a new
// part of the city does not keep its tiles in memory for the rest of the run.
constexpr qint64 kDefaultCacheBytes = 32LL * 1024 * 1024;
// A 256-pixel tile in 32-bit colour.
constexpr qint64 kTileKiB = 256;
// Failures remembered before those past their rest are forgotten.
constexpr qsizetype kFailuresKept = 512;
} // namespace

TileLoader::TileLoader(QObject* parent) : QObject(parent), net_(new QNetworkAccessManager(this))
{
    setCacheLimitBytes(kDefaultCacheBytes);
    connect(net_, &QNetworkAccessManager::finished, this, &TileLoader::finished);
}

TileLoader::~TileLoader()
{
    // Aborting makes the manager report the replies as finished: nobody must hear of it now.
    net_->disconnect(this);
    auto const running = std::exchange(running_, {});
    for (auto* reply : running)
        reply->abort();
}

QByteArray TileLoader::userAgent()
{
    // Tile servers ask every program to name itself and its version.
    return QByteArrayLiteral("Trelvanto/" TRELVANTO_VERSION_TEXT " (Budapest public transport trip planner)");
}

void TileLoader::setCacheLimitBytes(qint64 bytes)
{
    limitKiB_ = qMax<qint64>(1, bytes / 1024); // cost counted in KiB
    cache_.setMaxCost(limitKiB_);
}

void TileLoader::setDiskCacheFolder(QString const& folder, qint64 maxBytes)
{
    if (folder.isEmpty()) {
        net_->setCache(nullptr); // deletes the one before
        return;
    }
    auto* disk = new QNetworkDiskCache(net_);
    disk->setCacheDirectory(folder);
    disk->setMaximumCacheSize(maxBytes);
    net_->setCache(disk);
}

// The image belongs to the cache and a later insert may evict it, so don't hold the pointer across
// one.
QImage const* TileLoader::cached(QString const& url) const
{
    return cache_.object(url);
}

void TileLoader::insert(QString const& url, QImage image)
{
    // Costs use the same unit as the limit: a 256 x 256 tile at 4 bytes per pixel costs 256, so
    // 384 of them fill 96 MiB. QCache deletes an object at once if it alone exceeds the limit.
    auto const cost = qMax<qint64>(1, image.sizeInBytes() / 1024);
    cache_.insert(url, new QImage(std::move(image)), cost);
}

bool TileLoader::recentlyFailed(QString const& url) const
{
    auto const it = failedAt_.constFind(url);
    return it != failedAt_.cend() && QDateTime::currentMSecsSinceEpoch() - *it < kFailureRestMsecs;
}

void TileLoader::setWanted(QStringList const& urls)
{
    bool const wasBusy = isBusy();
    // However large the window, the tiles in view (twice over, for the layers and the view before)
    // fit: else they would push each other out and be fetched for ever.
    cache_.setMaxCost(std::max(limitKiB_, 2 * kTileKiB * qint64(urls.size())));
    queue_.clear();
    for (auto const& url : urls)
        if (!cache_.contains(url) && !running_.contains(url) && !recentlyFailed(url) && !queue_.contains(url))
            queue_.append(url);

    // Downloads for tiles that scrolled out of view only hold up the ones now in view.
    for (auto it = running_.begin(); it != running_.end();) {
        if (urls.contains(it.key())) {
            ++it;
            continue;
        }
        QNetworkReply* reply = it.value();
        it = running_.erase(it);
        reply->disconnect(this);
        reply->abort();
        reply->deleteLater();
    }
    startNext();
    if (wasBusy && !isBusy())
        emit idle();
}

void TileLoader::startNext()
{
    while (running_.size() < kMaxParallel && !queue_.isEmpty()) {
        QString const url = queue_.takeFirst();
        QNetworkRequest request{QUrl(url)};
        request.setHeader(QNetworkRequest::UserAgentHeader, userAgent());
        // A stalled transfer is aborted, which frees its slot among the kMaxParallel.
        request.setTransferTimeout(transferTimeout_);
        running_.insert(url, net_->get(request));
    }
}

void TileLoader::keepWithoutExpiry(QNetworkReply* reply)
{
    QAbstractNetworkCache* disk = net_->cache();
    // A reply from the disk cache is left alone: moving its date forward at every use would keep
    // the tile from ever expiring.
    if (!disk || reply->attribute(QNetworkRequest::SourceIsFromCacheAttribute).toBool())
        return;
    // Without an expiry the network layer would ask again for every tile at each start.
    if (reply->hasRawHeader("Expires") || reply->rawHeader("Cache-Control").toLower().contains("max-age"))
        return;
    QNetworkCacheMetaData meta = disk->metaData(reply->url());
    if (!meta.isValid() || !meta.saveToDisk())
        return;
    meta.setExpirationDate(QDateTime::currentDateTimeUtc().addSecs(kDefaultLifetimeSecs));
    disk->updateMetaData(meta);
}

QImage TileLoader::fromDiskCache(QString const& url) const
{
    QImage image;
    // The caller owns the device that data() returns, and gets null if the url isn't stored.
    if (QAbstractNetworkCache* disk = net_->cache())
        if (std::unique_ptr<QIODevice> data{disk->data(QUrl(url))})
            image.loadFromData(data->readAll());
    return image;
}

void TileLoader::finished(QNetworkReply* reply)
{
    reply->deleteLater();
    QString const url = running_.key(reply);
    if (url.isEmpty())
        return; // cancelled earlier
    running_.remove(url);

    int const status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    QImage image;
    if (reply->error() == QNetworkReply::NoError && status == 200) {
        image.loadFromData(reply->readAll());
        keepWithoutExpiry(reply);
    } else if (status == 0 || status >= 500) {
        // No connection, or the server in trouble: a tile kept from before, however old, beats none.
        image = fromDiskCache(url);
    }
    if (image.isNull()) {
        qint64 const now = QDateTime::currentMSecsSinceEpoch();
        if (failedAt_.size() >= kFailuresKept)
            failedAt_.removeIf([now](auto const& failure) { return now - failure.value() >= kFailureRestMsecs; });
        failedAt_.insert(url, now);
    } else {
        failedAt_.remove(url);
        // Opaque tiles are kept without alpha: they draw as plain copies.
        insert(url,
            image.convertToFormat(
                image.hasAlphaChannel() ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32));
        emit tileArrived(url);
    }
    startNext();
    if (!isBusy())
        emit idle();
}

} // namespace trelvanto::mapview
