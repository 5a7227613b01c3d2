#pragma once

#include <QCache>
#include <QHash>
#include <QImage>
#include <QObject>
#include <QString>
#include <QStringList>

class QNetworkAccessManager;
class QNetworkDiskCache;
class QNetworkReply;

namespace trelvanto::mapview {

// Fetches tile images over HTTP, a few at a time, and keeps them in a bounded least-recently-used
// cache in memory, and what the servers send in a disk cache that outlives the program. Only the
// tiles currently wanted are fetched; a tile that stops being wanted is dropped from the queue and
// its download cancelled.
class TileLoader : public QObject {
    Q_OBJECT
public:
    static constexpr int kMaxParallel = 2;
    static constexpr qint64 kDiskCacheBytes = 200LL * 1024 * 1024;
    // Tiles that come without an expiry are kept this long, as the tile servers' usage policies ask.
    static constexpr qint64 kDefaultLifetimeSecs = 7LL * 24 * 3600;

    // Tiles are kept in memory alone until setDiskCacheFolder() names a folder for them.
    explicit TileLoader(QObject* parent = nullptr);
    ~TileLoader() override;

    // Replaces the wish list; urls in priority order.
    void setWanted(QStringList const& urls);
    QImage const* cached(QString const& url) const;
    void insert(QString const& url, QImage image); // also used to prime the cache

    bool isBusy() const { return !queue_.isEmpty() || !running_.isEmpty(); }
    int runningCount() const { return int(running_.size()); }
    void setTransferTimeout(int msecs) { transferTimeout_ = msecs; }
    // The memory cache's size; it grows beyond it only as far as the tiles of the view need.
    void setCacheLimitBytes(qint64 bytes);
    [[nodiscard]] qint64 cacheLimitBytes() const { return qint64(cache_.maxCost()) * 1024; }
    // Moves the disk cache to another folder; an empty folder keeps tiles in memory alone.
    void setDiskCacheFolder(QString const& folder, qint64 maxBytes = kDiskCacheBytes);

    static QByteArray userAgent();

signals:
    void tileArrived(QString const& url);
    // Every wanted tile has arrived or failed.
    void idle();

private:
    void startNext();
    void finished(QNetworkReply* reply);
    bool recentlyFailed(QString const& url) const;
    void keepWithoutExpiry(QNetworkReply* reply);
    QImage fromDiskCache(QString const& url) const;

    QNetworkAccessManager* net_;
    mutable QCache<QString, QImage> cache_;
    qint64 limitKiB_ = 0; // as set; the view may need more
    QStringList queue_;
    QHash<QString, QNetworkReply*> running_;
    QHash<QString, qint64> failedAt_; // msecs since epoch; a failed tile rests before a new try
    int transferTimeout_ = 20000;
};

} // namespace trelvanto::mapview
