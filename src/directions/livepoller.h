#pragma once

// The C++20 standard library is beyond this moc: it reads our declarations only.
#ifndef Q_MOC_RUN
#include "directions/loadedtimetable.h"
#include "transit/realtime/live_overlay.h"
#endif

#include <QObject>
#include <QThreadPool>
#include <QTimer>
#include <QUrl>

#ifndef Q_MOC_RUN
#include <chrono>
#include <memory>
#include <stop_token>
#endif

namespace trelvanto::directions {

class DirectionsService;

// The live feeds laid over the loaded timetable, as the searches take them.
std::shared_ptr<transit::LiveOverlay const> liveOverlay(
    LoadedTimetable const& timetable, transit::LiveFeed const& feed);

// Fetches a GTFS Realtime service's feeds every 30 s on a worker and hands the overlay to the
// directions service, which plans with the latest. A failed fetch keeps the last good data; a server
// that answers 429 or 503 is left alone for as long as it asks (Retry-After), else for twice as long
// each time, up to 10 minutes. Destroying the poller ends a fetch under way at once.
class LivePoller : public QObject {
    Q_OBJECT

public:
    static constexpr std::chrono::seconds interval{30};
    static constexpr std::chrono::seconds longestWait{600};

    LivePoller(DirectionsService* service, QUrl base, QString key, QObject* parent = nullptr);
    ~LivePoller() override;

    // Polls now and then every interval; stop() ends it.
    void start();
    void stop();
    // How long until the next fetch, counted from the end of the last one.
    [[nodiscard]] std::chrono::seconds wait() const { return wait_; }

signals:
    // After each fetch: the notes on what could not be read (never naming the key), and whether
    // the service got new data.
    void polled(QStringList const& notes, bool updated);

private:
    void poll();
    void finish(std::shared_ptr<transit::LiveOverlay const> overlay, QStringList notes, int retryAfterSecs);

    DirectionsService* service_;
    QUrl base_;
    QString key_;
    std::stop_source stop_; // of the fetches, requested when the poller goes
    QThreadPool pool_;
    QTimer timer_;
    bool running_ = false;
    std::chrono::seconds wait_ = interval;
};

} // namespace trelvanto::directions
