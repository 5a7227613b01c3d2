#pragma once

#include "directions/programfolders.h"
#include "directions/timetableloading.h"
#include "keeper/checkrecord.h"
#include "keeper/credentials.h"
#include "keeper/install.h"

#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QThreadPool>
#include <QUrl>

#include <functional>
#include <memory>

class QFile;
class QNetworkAccessManager;
class QNetworkReply;
class QTemporaryFile;
class QTimer;

namespace trelvanto::directions {
class DirectionsService;
}

namespace trelvanto::keeper {

// Fetches a timetable from its source and installs it when it is new and sound. The download
// streams into a temporary file in the data folder; the check runs on a worker thread; only then is
// the file renamed over the installed feed, its snapshot written and, when a directions service was
// given, the new timetable handed to it. Whatever fails, the installed feed stays as it was and the
// temporary file goes. One update at a time.
class TimetableUpdater : public QObject {
    Q_OBJECT

public:
    using Clock = std::function<QDateTime()>;

    struct Limits {
        qint64 maxBytes = directions::maxFeedBytes;
        int stallMs = 60'000;         // no byte for this long: the download is given up
        int maxRedirects = 10;        // official addresses often pass through a few
        int deadlineMs = 30 * 60'000; // a trickle that never stalls still ends here
    };

    // A check ending well holds the next one off for this long (the program's rule).
    static constexpr qint64 checkIntervalSecs = 24 * 3600;
    // The longest a server's Retry-After holds checks off.
    static constexpr qint64 maxHoldSecs = 7 * 24 * 3600;

    explicit TimetableUpdater(directions::ProgramFolders folders, QObject* parent = nullptr);
    ~TimetableUpdater() override;

    // The service that plans on the installed timetable: a newly installed one is handed to it before
    // finished() is told. Not owned; none (the default) for a tool that only installs.
    void setDirectionsService(directions::DirectionsService* service);

    // Sign in to the operator at `address` with HTTP Basic authentication: the credentials go with
    // requests to that scheme, host and port only, never to where a redirect leads elsewhere.
    void setSignIn(QUrl const& address, Credentials const& credentials);

    void setClock(Clock clock);
    [[nodiscard]] QDateTime now() const { return clock_(); }
    void setLimits(Limits limits) { limits_ = limits; }

    // Asks the source; conditionally when the installed feed came from it. false: already running.
    bool start(QUrl const& url, bool conditional = true);
    // The program's rule: asks only when no check ended well in the last 24 hours and neither the
    // server's Retry-After nor the back-off after failures holds checks off. false: not due (or
    // already running), and nothing is asked.
    bool startIfDue(QUrl const& url);
    [[nodiscard]] bool isDue() const;
    // When the program's rule lets the next check come, by the record of the last ones: `now` when
    // one is due.
    static QDateTime dueAt(CheckRecord const& record, QDateTime const& now);
    // While the program runs: asks now when due, and again whenever a check falls due (looked at
    // every poll interval, so that a clock that jumps, as after a suspend, is followed).
    void keepCurrent(QUrl const& url);
    void setPollInterval(int ms);

signals:
    // 0-100; -1 while the size is not known.
    void progress(int percent);
    // The end of an update; with Installed, the new timetable is already in use by the service.
    void finished(trelvanto::keeper::UpdateResult const& result);

private:
    void request(QUrl const& url);
    void onMetaData(QNetworkReply* reply);
    void onReadyRead(QNetworkReply* reply);
    void onFinished(QNetworkReply* reply);
    void abortWith(QString reason, QString summary);
    [[nodiscard]] QString tooLarge() const;
    static QString notWritten();
    static QString badRedirect();
    void finish(UpdateResult result);
    void record(UpdateResult const& result);

    directions::ProgramFolders folders_;
    QPointer<directions::DirectionsService> service_;
    Clock clock_;
    Limits limits_;
    QNetworkAccessManager* network_ = nullptr;
    QPointer<QNetworkReply> reply_;
    std::unique_ptr<QTemporaryFile> file_;
    QUrl url_;
    QByteArray ifNoneMatch_, ifModifiedSince_; // what this update asked "anything newer?" with
    int hops_ = 0;
    QTimer* deadline_ = nullptr;
    QTimer* poll_ = nullptr;
    QUrl keptUrl_;
    QUrl signInAddress_;
    QByteArray authorization_; // the Authorization header for signInAddress_; a secret
    QDateTime retryAfter_;     // what the last answer's Retry-After asked for
    QString abortReason_, abortSummary_;
    QString etag_, lastModified_;
    bool running_ = false;
    QThreadPool pool_; // last: it waits for a check under way before the rest goes
};

} // namespace trelvanto::keeper
