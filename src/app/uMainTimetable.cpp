// The main window's direction component and the timetable behind it: loaded on a worker thread at
// start-up, its progress in a notice over the map, its lines and stops in the map's background.
#include "app/uMain.h"

#include "directions/directionsservice.h"
#include "directions/timetables.h"
#include "mapview/mapcanvas.h"
#include "mapview/mapcomponent.h"
#include "routeoverlay/direction.h"
#include "routeoverlay/timetablebackground.h"

#include <QApplication>
#include <QLabel>
#include <QStandardPaths>
#include <QTimer>

namespace {

// Loads that take longer than this show their progress.
constexpr int kProgressDelayMs = 300;

} // namespace

void TfrmMain::createDirection()
{
    using namespace trelvanto::mapview;
    using trelvanto::directions::DirectionsService;
    DirectionsService1 = new DirectionsService(this);
    DirectionsService1->setObjectName(QStringLiteral("DirectionsService1"));
    connect(DirectionsService1, &DirectionsService::loadProgress, this, &TfrmMain::DirectionsService1LoadProgress);
    connect(DirectionsService1, &DirectionsService::timetableReady, this, &TfrmMain::DirectionsService1TimetableReady);
    connect(DirectionsService1, &DirectionsService::loadFailed, this, &TfrmMain::DirectionsService1LoadFailed);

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

    timetableProgressDelay_ = new QTimer(this);
    timetableProgressDelay_->setSingleShot(true);
    connect(timetableProgressDelay_, &QTimer::timeout, this, &TfrmMain::showTimetableProgress);

    // A request made before the timetable is there waits for it.
    const QString folder = services_.timetableFolder.isEmpty()
        ? QStandardPaths::writableLocation(QStandardPaths::AppDataLocation)
        : services_.timetableFolder;
    timetablePercent_ = 0;
    timetableProgressDelay_->start(kProgressDelayMs);
    DirectionsService1->loadTimetables(folder);
}

void TfrmMain::showTimetableNotice(QString const& text)
{
    timetableNotice_->setText(text);
    timetableNotice_->setAccessibleName(text);
    timetableNotice_->adjustSize();
    timetableNotice_->move((WB1->width() - timetableNotice_->width()) / 2, 8);
    timetableNotice_->show();
    timetableNotice_->raise();
}

void TfrmMain::showTimetableProgress()
{
    if (timetablePercent_ < 0)
        return;
    showTimetableNotice(tr("Menetrend betöltése: %1%").arg(timetablePercent_));
}

void TfrmMain::DirectionsService1LoadProgress(trelvanto::directions::LoadStage, int percent)
{
    timetablePercent_ = percent;
    if (!timetableProgressDelay_->isActive())
        showTimetableProgress();
}

void TfrmMain::DirectionsService1TimetableReady(std::shared_ptr<const trelvanto::directions::LoadedTimetable> timetable)
{
    timetablePercent_ = -1;
    timetableProgressDelay_->stop();
    timetableNotice_->hide();
    if (!timetable || !timetable->timetable)
        return;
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

void TfrmMain::DirectionsService1LoadFailed(QString const& message)
{
    timetablePercent_ = -1;
    timetableProgressDelay_->stop();
    showTimetableNotice(tr("A menetrend nem tölthető be."));
    services_.showError(tr("A menetrend nem tölthető be.\n\n%1").arg(message));
}
