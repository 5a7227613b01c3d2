/*
 * Keeps a fetch cycle going: poll() fetches on the worker, then finish() runs on the poller's
 * thread, passes any new overlay to the service and arms the single-shot timer for the next round.
 * running_ keeps fetches from overlapping, and wait_ carries the back-off from one round to the
 * next.
 */
#include "directions/livepoller.h"

#include "directions/directionsservice.h"
#include "directions/servicedays.h"
#include "live/livefetch.h"

#include <algorithm>

namespace trelvanto::directions {

// The timetable inside must not be null; service dates become epoch seconds in its own time zone.
std::shared_ptr<transit::LiveOverlay const> liveOverlay(LoadedTimetable const& timetable, transit::LiveFeed const& feed)
{
    auto const zone = timetable.timeZone;
    return std::make_shared<transit::LiveOverlay>(transit::LiveOverlay::build(*timetable.timetable, feed,
        [&](transit::ServiceDate d) { return serviceMoment(d, 0, zone).toSecsSinceEpoch(); }));
}

LivePoller::LivePoller(DirectionsService* service, QUrl base, QString key, QObject* parent)
    : QObject(parent), service_(service), base_(std::move(base)), key_(std::move(key))
{
    pool_.setMaxThreadCount(1);
    timer_.setSingleShot(true);
    connect(&timer_, &QTimer::timeout, this, &LivePoller::poll);
}

LivePoller::~LivePoller()
{
    // The stop request comes first, otherwise the wait below could last as long as the fetch does.
    stop_.request_stop();
    pool_.waitForDone();
}

void LivePoller::start()
{
    poll();
}

void LivePoller::stop()
{
    timer_.stop();
}

void LivePoller::poll()
{
    auto timetable = service_->timetable();
    // Without a timetable there is nothing to lay the feeds over, so it looks again after the
    // plain interval and leaves wait_ alone.
    if (running_ || !timetable || !timetable->timetable) {
        timer_.start(std::chrono::duration_cast<std::chrono::milliseconds>(interval));
        return;
    }
    running_ = true;
    pool_.start([this, base = base_, key = key_, timetable = std::move(timetable), stop = stop_.get_token()] {
        auto fetched = live::fetchLive(base, key, live::feedTimeoutMs, stop);
        std::shared_ptr<transit::LiveOverlay const> overlay;
        if (fetched.tripUpdates)
            overlay = liveOverlay(*timetable, fetched.feed);
        QMetaObject::invokeMethod(
            this,
            [this, overlay = std::move(overlay), notes = std::move(fetched.notes), retry = fetched.retryAfterSecs] {
                finish(overlay, notes, retry);
            },
            Qt::QueuedConnection);
    });
}

void LivePoller::finish(std::shared_ptr<transit::LiveOverlay const> overlay, QStringList notes, int retryAfterSecs)
{
    running_ = false;
    // A positive value is the server's own delay, capped at an hour; a negative one doubles the
    // wait, 30, 60, 120, 240, 480, then 600 seconds; zero returns to 30.
    if (retryAfterSecs > 0)
        wait_ = std::min(std::chrono::seconds(retryAfterSecs), std::chrono::seconds(3600));
    else if (retryAfterSecs < 0)
        wait_ = std::min(wait_ * 2, longestWait);
    else
        wait_ = interval;
    bool const updated = overlay != nullptr;
    // Without trip updates there is no overlay, and the service keeps its previous one.
    if (updated)
        service_->setLive(std::move(overlay));
    emit polled(notes, updated);
    timer_.start(std::chrono::duration_cast<std::chrono::milliseconds>(wait_));
}

} // namespace trelvanto::directions
