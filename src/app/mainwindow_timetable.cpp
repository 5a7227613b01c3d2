// The main window's direction component and the timetable behind it: loaded on a worker thread at
// start-up, its progress in a notice over the map, its lines and stops in the map's background. A
// newer timetable comes from the keeper, which hands it to the directions service; the window
// hears of it from the service (the map's lines) and from the keeper (the notice).
#include "app/mainwindow.h"

#include "app/timetablenotice.h"
#include "directions/directionsservice.h"
#include "directions/livepoller.h"
#include "directions/planner.h"
#include "directions/servicedays.h"
#include "directions/timetableloading.h"
#include "directions/validity.h"
#include "keeper/credentials.h"
#include "keeper/sources.h"
#include "keeper/updater.h"
#include "mapview/mapcanvas.h"
#include "mapview/mapcomponent.h"
#include "routeoverlay/direction.h"
#include "routeoverlay/timetablebackground.h"
#include "routeoverlay/vehiclelayer.h"

#include <QApplication>
#include <QDateTime>

namespace trelvanto::app {

namespace {

// A word about the update stays this long over the map.
constexpr int kUpdateNoticeMs = 8000;
// A timetable that ends within this many days is worth a word at start.
constexpr int kEndingDays = 3;

} // namespace

void MainWindow::createDirection()
{
    using namespace trelvanto::routeoverlay;
    using trelvanto::directions::DirectionsService;
    directionsService_ = new DirectionsService(this);
    directionsService_->setObjectName(QStringLiteral("DirectionsService1"));
    connect(directionsService_, &DirectionsService::loadProgress, this, &MainWindow::showLoadProgress);
    connect(directionsService_, &DirectionsService::timetableReady, this, &MainWindow::showTimetableInUse);
    connect(directionsService_, &DirectionsService::loadFailed, this, &MainWindow::showLoadFailure);

    direction_ = new DirectionComponent(map_, directionsService_, this);
    direction_->setObjectName(QStringLiteral("Direction1"));
    direction_->Language = TLanguage::English;
    direction_->AutoShow = true;
    direction_->HiddeOthers = true;
    TDirectionsRequest& request = direction_->DirectionsRequest;
    request.TravelMode = TTravelMode::Transit;
    request.UnitSystem = TUnitSystem::Metric;
    request.ProvideRouteAlt = true;
    request.Region = TRegion::NoRegion;
    request.TransitOpt = TTransitOptions{}; // no arrival or departure time: plan for now
    TDirectionsRenderer& render = direction_->DirectionsRender;
    render.PolylineOptions.StrokeColor = QColor(255, 0, 0);
    render.PolylineOptions.StrokeOpacity = 0.5;
    render.PolylineOptions.StrokeWeight = 2;

    timetableNotice_ = new TimetableNotice(mapCanvas_);
    connect(timetableNotice_, &TimetableNotice::expired, this, &MainWindow::showStandingNotice);
    // Only the timetable's warning has a close button; once closed it stays away for this timetable.
    connect(timetableNotice_, &TimetableNotice::dismissed, this, [this] {
        warningDismissed_ = true;
        standingNotice_.clear();
    });
    // Routes are fitted and info windows opened below the notice, shown or not: the notice that a
    // route's times are estimated comes just after the route is drawn.
    mapCanvas_->setCoveredMargins(QMargins(0, timetableNotice_->coveredHeight(), 0, 0));
    connect(direction_, &DirectionComponent::PendingChanged, this, [this](bool pending) {
        if (!pending)
            showStandingNotice();
    });

    // A request made before the timetable is there waits for it.
    timetableNotice_->startProgress();
    directionsService_->loadTimetables(services_.folders);
}

// What stays over the map while it holds: first what the route shown needs said (estimated times,
// and why), else the timetable's warning until the user closes it. A word of the moment (progress,
// an update's result) goes first; the standing notice comes back after it.
void MainWindow::showStandingNotice()
{
    if (!timetableNotice_->isHidden() && timetableNotice_->text() != standingNotice_)
        return;
    auto const note = routeNote();
    auto const warning = note.isEmpty() && !warningDismissed_ ? timetableWarning() : QString();
    standingNotice_ = note.isEmpty() ? warning : note;
    if (standingNotice_.isEmpty())
        timetableNotice_->hide();
    else if (timetableNotice_->isHidden() || timetableNotice_->text() != standingNotice_)
        timetableNotice_->showText(standingNotice_, 0, note.isEmpty());
}

// A route of the built-in network is estimated: said while the route is on the map, with the reason
// when the downloaded timetable left the day to it, else while the built-in network is in use.
QString MainWindow::routeNote() const
{
    auto const& answer = direction_->LastAnswer();
    if (!answer || !answer->ok() || !answer->timetable || !answer->timetable->builtin || !direction_->RoutePolyline())
        return {};
    QStringList notes = answer->notes;
    // Once a downloaded timetable is in use, that none is downloaded no longer holds.
    if (auto const inUse = directionsService_->timetable(); inUse && !inUse->builtin)
        notes.removeAll(trelvanto::directions::estimatedNote());
    return notes.join(QLatin1Char('\n'));
}

void MainWindow::showLoadProgress(trelvanto::directions::LoadStage, int percent)
{
    timetableNotice_->setProgress(percent);
}

// The service has a timetable in use: the one loaded at start, or a newer one that the keeper
// installed and handed to it.
void MainWindow::showTimetableInUse(std::shared_ptr<const trelvanto::directions::LoadedTimetable> timetable)
{
    timetableNotice_->endProgress();
    timetableNotice_->hide();
    if (reloadWanted_)
        reloadNetwork();
    // Another timetable: whatever was said of the one before is resolved.
    warningDismissed_ = false;
    showStandingNotice();
    if (!timetable || !timetable->timetable)
        return;
    // Only now: the window and its tool bar are up, and the timetable in use answers meanwhile.
    startTimetableUpdate();
    auto background = trelvanto::routeoverlay::timetableBackground(*timetable->timetable);
    mapCanvas_->setBackgroundLines(std::move(background.lines));
    mapCanvas_->setBackgroundStops(std::move(background.stops));
    // The user's own timetable could not be used: say so, rather than plan on another one unasked.
    if (!timetable->warnings.isEmpty())
        services_.showInformation(
            (timetable->builtin ? tr("A telepített menetrend nem tölthető be, ezért a beépített "
                                     "budapesti hálózat becsült menetrendje szerint tervezek.\n\n%1")
                                : tr("Egy telepített menetrend nem tölthető be, ezért nélküle "
                                     "tervezek.\n\n%1"))
                .arg(timetable->warnings.join(QLatin1Char('\n'))),
            QApplication::applicationName());
}

void MainWindow::showLoadFailure(QString const& message)
{
    timetableNotice_->endProgress();
    timetableNotice_->showText(tr("A menetrend nem tölthető be."));
    services_.showError(tr("A menetrend nem tölthető be.\n\n%1").arg(message));
}

void MainWindow::keepTimetableCurrent(QUrl const& url, std::function<QDateTime()> clock)
{
    if (!directionsService_ || timetableUpdater_)
        return;
    using trelvanto::keeper::TimetableUpdater;
    timetableUpdater_ = new TimetableUpdater(services_.folders, this);
    timetableUpdater_->setObjectName(QStringLiteral("TimetableUpdater1"));
    timetableUpdater_->setClock(clock);
    timetableUrl_ = url.toString();
    for (auto const& source : trelvanto::keeper::allSources(services_.folders)) {
        if (source.folders.isMainSource() || !source.inUse())
            continue;
        auto* updater = new TimetableUpdater(source.folders, this);
        updater->setObjectName(QStringLiteral("TimetableUpdater_%1").arg(source.name));
        updater->setClock(clock);
        if (source.signIn) {
            // An operator that asks for credentials is off until they are given.
            auto const credentials = trelvanto::keeper::sourceCredentials(source.name);
            if (!credentials) {
                delete updater;
                continue;
            }
            updater->setSignIn(source.officialUrl, *credentials);
        }
        sourceUpdaters_.append({updater, source.address()});
    }
    // Alone, Budapest's newly installed timetable is the whole network and goes to the service as
    // it is; beside other sources, any source installed recompiles the set on the worker.
    if (sourceUpdaters_.isEmpty())
        timetableUpdater_->setDirectionsService(directionsService_);
    QList<TimetableUpdater*> updaters{timetableUpdater_};
    for (auto const& s : std::as_const(sourceUpdaters_))
        updaters << s.updater;
    for (auto* updater : updaters) {
        connect(updater, &TimetableUpdater::progress, this, &MainWindow::showUpdateProgress);
        connect(updater, &TimetableUpdater::finished, this, &MainWindow::tellUpdateResult);
    }
    if (!directionsService_->isLoading() && directionsService_->timetable())
        startTimetableUpdate();
}

void MainWindow::pollLiveData(QUrl const& base, QString const& key)
{
    if (!directionsService_ || livePoller_)
        return;
    using trelvanto::directions::LivePoller;
    livePoller_ = new LivePoller(directionsService_, base, key, this);
    livePoller_->setObjectName(QStringLiteral("LivePoller1"));
    // Each timetable gets live data of its own at once: the last overlay was laid over the one before.
    connect(
        directionsService_, &trelvanto::directions::DirectionsService::timetableReady, livePoller_, &LivePoller::start);
    // The drawn route's vehicles move with each fetch.
    auto* vehicles = new trelvanto::routeoverlay::VehicleLayer(direction_, directionsService_, this);
    vehicles->setObjectName(QStringLiteral("VehicleLayer1"));
    connect(livePoller_, &LivePoller::polled, vehicles, &trelvanto::routeoverlay::VehicleLayer::refresh);
    if (!directionsService_->isLoading() && directionsService_->timetable())
        livePoller_->start();
}

void MainWindow::tellHowToGetLiveData()
{
    if (direction_)
        direction_->OnceNote = tr("Valós idejű adatokhoz BKK API-kulcs kell: trelvanto-timetable realtime-key");
}

// Once the timetable in use is there: a check now when one is due, and again whenever one falls
// due while the window is open.
void MainWindow::startTimetableUpdate()
{
    if (!timetableUpdater_ || timetableUpdateAsked_)
        return;
    timetableUpdateAsked_ = true;
    timetableUpdater_->keepCurrent(QUrl(timetableUrl_));
    for (auto const& s : std::as_const(sourceUpdaters_))
        s.updater->keepCurrent(s.address);
    showStandingNotice();
}

// One source's feed changed: the service compiles the set again on its worker, and meanwhile plans
// on the one it has.
void MainWindow::reloadNetwork()
{
    if (directionsService_->isLoading()) {
        reloadWanted_ = true;
        return;
    }
    reloadWanted_ = false;
    directionsService_->loadTimetables(services_.folders);
}

void MainWindow::showUpdateProgress(int percent)
{
    timetableNotice_->showText(
        percent < 0 ? tr("Menetrend letöltése...") : tr("Menetrend letöltése: %1%").arg(percent));
}

// What came of an update, in words. A newly installed timetable is in use already: the keeper
// handed it to the directions service, whose timetableReady() redrew the map's lines.
void MainWindow::tellUpdateResult(trelvanto::keeper::UpdateResult const& result)
{
    using trelvanto::keeper::Outcome;
    timetableNotice_->hide();
    if (result.outcome == Outcome::Installed && result.timetable) {
        if (!sourceUpdaters_.isEmpty())
            reloadNetwork();
        timetableNotice_->showText(tr("Új menetrend betöltve."), kUpdateNoticeMs);
        return;
    }
    // Without a network there is nothing to tell: the program plans on what it has, as before.
    if (result.outcome == Outcome::Failed && !result.unreachable)
        timetableNotice_->showText(
            tr("A menetrend frissítése nem sikerült (%1); a korábbi menetrend szerint tervezek.").arg(result.summary),
            kUpdateNoticeMs);
    showStandingNotice();
}

// A downloaded timetable that has run out, or ends within a few days, with no newer one found.
QString MainWindow::timetableWarning() const
{
    auto const timetable = directionsService_ ? directionsService_->timetable() : nullptr;
    if (!timetable || timetable->builtin || !timetable->validTo || !timetableUpdater_)
        return {};
    auto const today = timetableUpdater_->now().date();
    auto const todayDate = trelvanto::directions::toServiceDate(today);
    QLocale const hu(QLocale::Hungarian, QLocale::Hungary);
    auto const last = trelvanto::directions::longDate(*timetable->validTo, hu);
    if (*timetable->validTo < todayDate)
        return tr("A letöltött menetrend %1 napon lejárt, újabb még nem érhető el; a beépített hálózat becsült "
                  "menetrendje szerint tervezek.")
            .arg(last);
    if (timetable->validTo->days - todayDate.days > kEndingDays)
        return {};
    return tr("A menetrend utolsó érvényes napja: %1 Újabb menetrend nem érhető el.").arg(last);
}

} // namespace trelvanto::app
