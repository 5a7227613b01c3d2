#pragma once

// The C++20 standard library is beyond this moc: it reads our declarations only.
#ifndef Q_MOC_RUN
#include "directions/directions.h"
#include "directions/programfolders.h"
#include "directions/timetableloading.h"
#endif

#include <QDateTime>
#include <QObject>
#include <QThreadPool>

#include <QPointer>

#ifndef Q_MOC_RUN
#include <functional>
#include <map>
#include <memory>
#include <utility>
#include <vector>
#endif

namespace trelvanto::directions {

class AddressFinder;
class Planner;

// Plans public-transport routes over a loaded timetable. Loading and searching run on a worker
// thread; signals arrive on the thread this object lives on, never before the call that caused
// them has returned. Requests made while a timetable is loading wait for it.
class DirectionsService : public QObject {
    Q_OBJECT

public:
    using Clock = std::function<QDateTime()>;

    // Requests waiting or being answered at once; one more is answered with OVER_QUERY_LIMIT.
    static constexpr int maxPending = 32;

    explicit DirectionsService(QObject* parent = nullptr);
    ~DirectionsService() override;

    // Loads the first timetable that exists: the user's feed in the data folder (through its snapshot
    // in the cache folder), else the built-in network. Progress comes with loadProgress(), the end
    // with timetableReady() or loadFailed().
    void loadTimetables(ProgramFolders const& folders);
    // A timetable loaded elsewhere (the keeper's newly installed one, tests, tools): requests under
    // way finish on the timetable they started with, the next ones take this one.
    void setTimetable(std::shared_ptr<LoadedTimetable const> timetable);
    [[nodiscard]] std::shared_ptr<LoadedTimetable const> timetable() const { return timetable_; }
    [[nodiscard]] bool isLoading() const { return loading_; }

    // The live data that requests without their own are planned with (none: the timetable alone).
    void setLive(std::shared_ptr<transit::LiveOverlay const> live) { live_ = std::move(live); }
    [[nodiscard]] std::shared_ptr<transit::LiveOverlay const> live() const { return live_; }

    // What "now" is for a request without a departure time (tests fix it).
    void setClock(Clock clock);

    // Texts that no stop, station or position of the timetable matches are looked up there, before
    // the request goes to the worker. Without one (the default) such texts are simply not found,
    // and nothing leaves the machine. The finder lives on this object's thread; it is not owned.
    void setAddressFinder(AddressFinder* finder);
    [[nodiscard]] AddressFinder* addressFinder() const;

    // Queues a request and returns its id; answered() brings the answer with that id.
    quint64 route(DirectionsRequest request);

signals:
    void loadProgress(trelvanto::directions::LoadStage stage, int percent);
    void timetableReady(std::shared_ptr<trelvanto::directions::LoadedTimetable const> timetable);
    void loadFailed(QString const& message);
    void answered(trelvanto::directions::DirectionsAnswer const& answer);

private:
    struct Pending {
        quint64 id;
        DirectionsRequest request;
        QDateTime now;
    };

    void start(Pending pending);
    void lookUpOnline(Pending pending, std::vector<End> const& ends);
    void plan(Pending pending);
    void deliver(DirectionsAnswer answer);
    void finishLoading(LoadOutcome outcome);

    QThreadPool pool_;
    std::shared_ptr<Planner> planner_; // used by the pool's one thread only
    std::shared_ptr<LoadedTimetable const> timetable_;
    std::shared_ptr<transit::LiveOverlay const> live_;
    bool loading_ = false;
    std::vector<Pending> waiting_;
    QPointer<AddressFinder> finder_;
    struct LookingUp {
        Pending pending;
        int outstanding = 0;
    };
    std::map<quint64, LookingUp> lookingUp_; // by request id: waiting for the address finder
    int running_ = 0;
    quint64 nextId_ = 1;
    Clock clock_;
};

} // namespace trelvanto::directions
