// The main window's direction component and the timetable behind it: loaded on a worker thread at
// start-up, its progress in a notice over the map, its lines and stops in the map's background.
#include "app/mainwindow.h"

#include "directions/directionsservice.h"
#include "directions/timetables.h"
#include "directions/validity.h"
#include "keeper/updater.h"
#include "mapview/mapcanvas.h"
#include "mapview/mapcomponent.h"
#include "routeoverlay/direction.h"
#include "routeoverlay/timetablebackground.h"

#include <QApplication>
#include <QDateTime>
#include <QLabel>
#include <QStandardPaths>
#include <QTimer>

namespace {

// Loads that take longer than this show their progress.
constexpr int kProgressDelayMs = 300;
// A word about the update stays this long over the map.
constexpr int kUpdateNoticeMs = 8000;
// A timetable that ends within this many days is worth a word at start.
constexpr int kEndingDays = 3;

} // namespace

void MainWindow::createDirection()
{
    using namespace trelvanto::mapview;
    using trelvanto::directions::DirectionsService;
    DirectionsService1 = new DirectionsService(this);
    DirectionsService1->setObjectName(QStringLiteral("DirectionsService1"));
    connect(DirectionsService1, &DirectionsService::loadProgress, this, &MainWindow::DirectionsService1LoadProgress);
    connect(
        DirectionsService1, &DirectionsService::timetableReady, this, &MainWindow::DirectionsService1TimetableReady);
    connect(DirectionsService1, &DirectionsService::loadFailed, this, &MainWindow::DirectionsService1LoadFailed);

    Direction1 = new DirectionComponent(Map1, DirectionsService1, this);
    Direction1->setObjectName(QStringLiteral("Direction1"));
    Direction1->Language = TLanguage::English;
    Direction1->AutoShow = true;
    Direction1->HiddeOthers = true;
    TDirectionsRequest& request = Direction1->DirectionsRequest;
    request.TravelMode = TTravelMode::tmTRANSIT;
    request.UnitSystem = TUnitSystem::usMETRIC;
    request.ProvideRouteAlt = true;
    request.Region = TRegion::r_NO_REGION;
    request.TransitOpt = TTransitOptions{}; // no arrival or departure time: plan for now
    TDirectionsRenderer& render = Direction1->DirectionsRender;
    render.PolylineOptions.StrokeColor = QColor(255, 0, 0);
    render.PolylineOptions.StrokeOpacity = 0.5;
    render.PolylineOptions.StrokeWeight = 2;

    // The status bar's panels all have their own meaning, so the load reports in a small notice at
    // the top of the map instead; it is a child of the canvas, never part of a saved picture.
    timetableNotice_ = new QLabel(WB1);
    timetableNotice_->setObjectName(QStringLiteral("TimetableNotice"));
    timetableNotice_->setTextFormat(Qt::PlainText);
    timetableNotice_->setStyleSheet(
        QStringLiteral("background: rgba(255, 255, 255, 220); border: 1px solid #b5c0cc; padding: 3px 8px;"));
    timetableNotice_->hide();

    timetableNoticeHide_ = new QTimer(this);
    timetableNoticeHide_->setSingleShot(true);
    connect(timetableNoticeHide_, &QTimer::timeout, this, [this] {
        timetableNotice_->hide();
        showEstimateNotice();
    });
    connect(Direction1, &DirectionComponent::PendingChanged, this, [this](bool pending) {
        if (!pending)
            showEstimateNotice();
    });

    timetableProgressDelay_ = new QTimer(this);
    timetableProgressDelay_->setSingleShot(true);
    connect(timetableProgressDelay_, &QTimer::timeout, this, &MainWindow::showTimetableProgress);

    // A request made before the timetable is there waits for it.
    const QString folder = services_.timetableFolder.isEmpty()
        ? QStandardPaths::writableLocation(QStandardPaths::AppDataLocation)
        : services_.timetableFolder;
    timetablePercent_ = 0;
    timetableProgressDelay_->start(kProgressDelayMs);
    DirectionsService1->loadTimetables(folder);
}

void MainWindow::showTimetableNotice(QString const& text, int hideAfterMs)
{
    if (hideAfterMs > 0)
        timetableNoticeHide_->start(hideAfterMs);
    else
        timetableNoticeHide_->stop();
    timetableNotice_->setText(text);
    timetableNotice_->setAccessibleName(text);
    timetableNotice_->adjustSize();
    timetableNotice_->move((WB1->width() - timetableNotice_->width()) / 2, 8);
    timetableNotice_->show();
    timetableNotice_->raise();
}

// A route of the built-in network is estimated: the notice says so while the route is on the map
// and the built-in network is still the timetable in use. Other notices go first.
void MainWindow::showEstimateNotice()
{
    QString const text = tr("Becsült menetrend: a hivatalos menetrend még nincs letöltve");
    auto const& answer = Direction1->LastAnswer();
    auto const inUse = DirectionsService1->timetable();
    bool const estimated = answer && answer->ok() && answer->timetable && answer->timetable->builtin
        && Direction1->RoutePolyline() && inUse && inUse->builtin;
    if (estimated && timetableNotice_->isHidden())
        showTimetableNotice(text);
    else if (!estimated && timetableNotice_->text() == text)
        timetableNotice_->hide();
}

void MainWindow::showTimetableProgress()
{
    if (timetablePercent_ < 0)
        return;
    showTimetableNotice(tr("Menetrend betöltése: %1%").arg(timetablePercent_));
}

void MainWindow::DirectionsService1LoadProgress(trelvanto::directions::LoadStage, int percent)
{
    timetablePercent_ = percent;
    if (!timetableProgressDelay_->isActive())
        showTimetableProgress();
}

void MainWindow::DirectionsService1TimetableReady(
    std::shared_ptr<const trelvanto::directions::LoadedTimetable> timetable)
{
    timetablePercent_ = -1;
    timetableProgressDelay_->stop();
    timetableNotice_->hide();
    showEstimateNotice();
    if (!timetable || !timetable->timetable)
        return;
    // Only now: the window and its tool bar are up, and the timetable in use answers meanwhile.
    startTimetableUpdate();
    auto background = trelvanto::mapview::timetableBackground(*timetable->timetable);
    WB1->setBackgroundLines(std::move(background.lines));
    WB1->setBackgroundStops(std::move(background.stops));
    // The user's own timetable could not be used: say so, rather than plan on another one unasked.
    if (!timetable->warnings.isEmpty())
        services_.showInformation(tr("A telepített menetrend nem tölthető be, ezért a beépített budapesti hálózat "
                                     "becsült menetrendje szerint tervezek.\n\n%1")
                                      .arg(timetable->warnings.join(QLatin1Char('\n'))),
            QApplication::applicationName());
}

void MainWindow::DirectionsService1LoadFailed(QString const& message)
{
    timetablePercent_ = -1;
    timetableProgressDelay_->stop();
    showTimetableNotice(tr("A menetrend nem tölthető be."));
    services_.showError(tr("A menetrend nem tölthető be.\n\n%1").arg(message));
}

void MainWindow::keepTimetableCurrent(QUrl const& url, std::function<QDateTime()> clock)
{
    if (!DirectionsService1 || TimetableUpdater1)
        return;
    const QString folder = services_.timetableFolder.isEmpty()
        ? QStandardPaths::writableLocation(QStandardPaths::AppDataLocation)
        : services_.timetableFolder;
    TimetableUpdater1 = new trelvanto::keeper::TimetableUpdater(folder, this);
    TimetableUpdater1->setObjectName(QStringLiteral("TimetableUpdater1"));
    TimetableUpdater1->setClock(std::move(clock));
    timetableUrl_ = url.toString();
    connect(TimetableUpdater1, &trelvanto::keeper::TimetableUpdater::progress, this,
        &MainWindow::TimetableUpdater1Progress);
    connect(TimetableUpdater1, &trelvanto::keeper::TimetableUpdater::finished, this,
        &MainWindow::TimetableUpdater1Finished);
    if (!DirectionsService1->isLoading() && DirectionsService1->timetable())
        startTimetableUpdate();
}

void MainWindow::startTimetableUpdate()
{
    if (!TimetableUpdater1 || timetableUpdateAsked_)
        return;
    timetableUpdateAsked_ = true;
    if (!TimetableUpdater1->startIfDue(QUrl(timetableUrl_)))
        warnIfTimetableEnds();
}

void MainWindow::TimetableUpdater1Progress(int percent)
{
    showTimetableNotice(percent < 0 ? tr("Menetrend letöltése...") : tr("Menetrend letöltése: %1%").arg(percent));
}

void MainWindow::TimetableUpdater1Finished(trelvanto::keeper::UpdateResult const& result)
{
    using trelvanto::keeper::Outcome;
    timetableNotice_->hide();
    if (result.outcome == Outcome::Installed && result.timetable) {
        // Requests under way finish on the timetable they started with; the next ones take this.
        DirectionsService1->setTimetable(result.timetable);
        showTimetableNotice(tr("Új menetrend betöltve."), kUpdateNoticeMs);
        return;
    }
    // Without a network there is nothing to tell: the program plans on what it has, as before.
    if (result.outcome == Outcome::Failed && !result.unreachable)
        showTimetableNotice(
            tr("A menetrend frissítése nem sikerült; a korábbi menetrend szerint tervezek."), kUpdateNoticeMs);
    warnIfTimetableEnds();
    showEstimateNotice();
}

void MainWindow::warnIfTimetableEnds()
{
    auto const timetable = DirectionsService1 ? DirectionsService1->timetable() : nullptr;
    if (!timetable || timetable->builtin || !timetable->validTo || !TimetableUpdater1)
        return;
    auto const today = TimetableUpdater1->now().date();
    auto const todayDate = trelvanto::transit::ServiceDate::fromYmd(today.year(), today.month(), today.day());
    if (timetable->validTo->days - todayDate.days > kEndingDays)
        return;
    QLocale const hu(QLocale::Hungarian, QLocale::Hungary);
    showTimetableNotice(tr("A menetrend utolsó érvényes napja: %1 Újabb menetrend nem érhető el.")
                            .arg(trelvanto::directions::longDate(*timetable->validTo, hu)),
        2 * kUpdateNoticeMs);
}
