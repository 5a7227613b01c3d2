/*
 * Takes route requests on the object's own thread, hands loading and planning to a single worker
 * and brings the results back as queued calls, so the state here needs no locks. A request goes
 * from route() through start(), sometimes lookUpOnline(), to plan() and deliver(); during a load
 * it first sits in waiting_ until finishLoading() or setTimetable() releases it. running_ counts a
 * request from start() to deliver(), online lookup included, and together with waiting_ it
 * enforces the limit.
 */
#include "directions/directionsservice.h"

#include "directions/addressfinder.h"
#include "directions/planner.h"

namespace trelvanto::directions {

DirectionsService::DirectionsService(QObject* parent)
    : QObject(parent), planner_(std::make_shared<Planner>()), clock_([] { return QDateTime::currentDateTime(); })
{
    // One worker: loads and searches take turns, and the planner's memory is never shared.
    pool_.setMaxThreadCount(1);
}

DirectionsService::~DirectionsService()
{
    // Work not yet started is dropped; work under way finishes before the object it reports to goes.
    pool_.clear();
    pool_.waitForDone();
}

void DirectionsService::setClock(Clock clock)
{
    // Calling an empty std::function throws, so an empty clock restores the system time.
    clock_ = clock ? std::move(clock) : Clock([] { return QDateTime::currentDateTime(); });
}

void DirectionsService::setAddressFinder(AddressFinder* finder)
{
    finder_ = finder;
}

AddressFinder* DirectionsService::addressFinder() const
{
    return finder_;
}

void DirectionsService::loadTimetables(ProgramFolders const& folders)
{
    // A second call during a load is dropped without a signal; the load under way reports for
    // both.
    if (loading_)
        return;
    loading_ = true;
    pool_.start([this, folders] {
        auto const progress = [this](LoadStage stage, int percent) {
            QMetaObject::invokeMethod(
                this, [this, stage, percent] { emit loadProgress(stage, percent); }, Qt::QueuedConnection);
        };
        auto outcome = loadInstalled(folders, progress);
        QMetaObject::invokeMethod(
            this, [this, outcome = std::move(outcome)]() mutable { finishLoading(std::move(outcome)); },
            Qt::QueuedConnection);
    });
}

void DirectionsService::finishLoading(LoadOutcome outcome)
{
    // Cleared before any signal goes out, so a slot that calls route() from there starts its
    // request instead of parking it.
    loading_ = false;
    if (outcome.timetable) {
        setTimetable(std::move(outcome.timetable));
        return;
    }
    emit loadFailed(outcome.error);
    // Nothing to answer from: the waiting requests learn it now rather than never.
    auto waiting = std::move(waiting_);
    // The list is emptied before the loop, so requests added while it runs land in a fresh list
    // and leave the iteration intact.
    waiting_.clear();
    for (auto& p : waiting)
        start(std::move(p));
}

void DirectionsService::setTimetable(std::shared_ptr<LoadedTimetable const> timetable)
{
    timetable_ = std::move(timetable);
    emit timetableReady(timetable_);
    auto waiting = std::move(waiting_);
    waiting_.clear();
    for (auto& p : waiting)
        start(std::move(p));
}

quint64 DirectionsService::route(DirectionsRequest request)
{
    auto const id = nextId_++;
    // The clock is read here, not when planning begins: a request made at 10:00 that waits a
    // minute for the load still departs from 10:00.
    Pending pending{id, std::move(request), clock_()};
    // With 20 running and 12 waiting the sum is 32, so the next request is refused; it still uses
    // up an id, and its answer is queued so that the caller knows the id first.
    if (running_ + static_cast<int>(waiting_.size()) >= maxPending) {
        DirectionsAnswer answer;
        answer.requestId = id;
        answer.status = DirectionsStatus::OverQueryLimit;
        answer.message = QStringLiteral("%1 requests are already waiting").arg(maxPending);
        QMetaObject::invokeMethod(
            this, [this, answer = std::move(answer)] { emit answered(answer); }, Qt::QueuedConnection);
        return id;
    }
    if (loading_)
        waiting_.push_back(std::move(pending));
    else
        start(std::move(pending));
    return id;
}

void DirectionsService::start(Pending pending)
{
    ++running_;
    // Local first: only the texts that the timetable cannot place go out to the address finder.
    // The place finder is read-only, so asking it here while the worker plans is safe, and quick.
    if (finder_ && timetable_ && timetable_->places) {
        std::vector<End> unknown;
        for (auto const end : {End::Origin, End::Destination}) {
            auto const& e = end == End::Origin ? pending.request.origin : pending.request.destination;
            if (needsOnlineLookup(*timetable_, e))
                unknown.push_back(end);
        }
        if (!unknown.empty()) {
            lookUpOnline(std::move(pending), unknown);
            return;
        }
    }
    plan(std::move(pending));
}

void DirectionsService::lookUpOnline(Pending pending, std::vector<End> const& ends)
{
    auto const id = pending.id;
    auto& entry = lookingUp_[id];
    entry.pending = std::move(pending);
    // The full count is set before the first find(), so an early reply cannot bring it to zero
    // while another end is still to be asked.
    entry.outstanding = static_cast<int>(ends.size());
    for (auto const end : ends) {
        auto const& e = end == End::Origin ? entry.pending.request.origin : entry.pending.request.destination;
        finder_->find(e.address, this, [this, id, end](AddressLookup const& lookup) {
            auto const it = lookingUp_.find(id);
            if (it == lookingUp_.end())
                return;
            auto& request = it->second.pending.request;
            (end == End::Origin ? request.origin : request.destination).online = lookup;
            // With two unknown ends the first reply leaves 1 and returns; the second reaches 0 and
            // sends the request on.
            if (--it->second.outstanding > 0)
                return;
            auto ready = std::move(it->second.pending);
            lookingUp_.erase(it);
            plan(std::move(ready));
        });
    }
}

void DirectionsService::plan(Pending pending)
{
    // Live data given with the request wins over the service's own.
    if (!pending.request.live)
        pending.request.live = live_;
    // The job holds its own references to the timetable and live data, so replacing either later
    // does not disturb it.
    pool_.start([this, planner = planner_, timetable = timetable_, pending = std::move(pending)] {
        auto answer = planner->plan(timetable, pending.request, pending.now);
        answer.requestId = pending.id;
        QMetaObject::invokeMethod(
            this, [this, answer = std::move(answer)]() mutable { deliver(std::move(answer)); }, Qt::QueuedConnection);
    });
}

void DirectionsService::deliver(DirectionsAnswer answer)
{
    // The place is freed before the signal, so a slot may call route() at once even when the limit
    // had been reached.
    --running_;
    emit answered(answer);
}

} // namespace trelvanto::directions
