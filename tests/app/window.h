#pragma once
// The main window as the tests set it up: every request to the system and the desktop is recorded
// and answered here, and the map's tiles are asked of a closed local port. The windows' parts are
// found by name, as accessibility tools find them.

#include "app/mainwindow.h"
#include "app/panelstatusbar.h"
#include "app/skinmanager.h"
#include "app/tripdialog.h"
#include "common/maptick.h"
#include "directions/directionsservice.h"
#include "keeper/updater.h"
#include "mapview/mapcanvas.h"
#include "mapview/mapcomponent.h"
#include "mapview/markers.h"
#include "routeoverlay/direction.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QDialog>
#include <QFileDialog>
#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QStringList>
#include <QTest>
#include <QUrl>

#include <memory>

using trelvanto::app::MainWindow;
using trelvanto::app::PanelStatusBar;
using trelvanto::app::SkinManager;
using trelvanto::app::TripDialog;

// The windows' parts, found as accessibility tools find them: by their object names. Null when
// there is no such part (yet).
template <class T>
T* Part(QObject const& owner, char const* name)
{
    return owner.findChild<T*>(QLatin1String(name));
}

inline QFrame* Panel1(MainWindow const& w)
{
    return Part<QFrame>(w, "Panel1");
}
inline QFrame* Panel2(MainWindow const& w)
{
    return Part<QFrame>(w, "Panel2");
}
inline QPushButton* btnDirection(MainWindow const& w)
{
    return Part<QPushButton>(w, "btnDirection");
}
inline QPushButton* btnSave(MainWindow const& w)
{
    return Part<QPushButton>(w, "btnSave");
}
inline QPushButton* btnHelp(MainWindow const& w)
{
    return Part<QPushButton>(w, "btnHelp");
}
inline QPushButton* btnEmail(MainWindow const& w)
{
    return Part<QPushButton>(w, "btnEmail");
}
inline QPushButton* btnInternet(MainWindow const& w)
{
    return Part<QPushButton>(w, "btnInternet");
}
inline QPushButton* btnAllToMap(MainWindow const& w)
{
    return Part<QPushButton>(w, "btnAllToMap");
}
inline QPushButton* btnDeleteAllMarker(MainWindow const& w)
{
    return Part<QPushButton>(w, "btnDeleteAllMarker");
}
inline QPushButton* btnDeleteAllInfoWindow(MainWindow const& w)
{
    return Part<QPushButton>(w, "btnDeleteAllInfoWindow");
}
inline QPushButton* btnBudapest(MainWindow const& w)
{
    return Part<QPushButton>(w, "btnBudapest");
}
inline trelvanto::mapview::MapCanvas* WB1(MainWindow const& w)
{
    return Part<trelvanto::mapview::MapCanvas>(w, "WB1");
}
inline PanelStatusBar* SB1(MainWindow const& w)
{
    return Part<PanelStatusBar>(w, "SB1");
}
inline SkinManager* sSkinManager1(MainWindow const& w)
{
    return Part<SkinManager>(w, "sSkinManager1");
}
inline trelvanto::mapview::MapComponent* Map1(MainWindow const& w)
{
    return Part<trelvanto::mapview::MapComponent>(w, "Map1");
}
inline trelvanto::mapview::MarkerComponent* Marker1(MainWindow const& w)
{
    return Part<trelvanto::mapview::MarkerComponent>(w, "Marker1");
}
inline trelvanto::keeper::TimetableUpdater* TimetableUpdater1(MainWindow const& w)
{
    return Part<trelvanto::keeper::TimetableUpdater>(w, "TimetableUpdater1");
}
inline QFileDialog* SaveDialog1(MainWindow const& w)
{
    return Part<QFileDialog>(w, "SaveDialog1");
}

inline QLabel* lblHonnan(TripDialog const& d)
{
    return Part<QLabel>(d, "lblHonnan");
}
inline QComboBox* cbHonnan(TripDialog const& d)
{
    return Part<QComboBox>(d, "cbHonnan");
}
inline QLabel* lblHova(TripDialog const& d)
{
    return Part<QLabel>(d, "lblHova");
}
inline QComboBox* cbHova(TripDialog const& d)
{
    return Part<QComboBox>(d, "cbHova");
}
inline QLabel* lblDate(TripDialog const& d)
{
    return Part<QLabel>(d, "lblDate");
}
inline QDateTimeEdit* DateTimePickerDate(TripDialog const& d)
{
    return Part<QDateTimeEdit>(d, "DateTimePickerDate");
}
inline QLabel* lblTime(TripDialog const& d)
{
    return Part<QLabel>(d, "lblTime");
}
inline QDateTimeEdit* DateTimePickerTime(TripDialog const& d)
{
    return Part<QDateTimeEdit>(d, "DateTimePickerTime");
}
inline QCheckBox* CheckBoxIndulas(TripDialog const& d)
{
    return Part<QCheckBox>(d, "CheckBoxIndulas");
}
inline QCheckBox* CheckBoxErkezes(TripDialog const& d)
{
    return Part<QCheckBox>(d, "CheckBoxErkezes");
}
inline QPushButton* btnOpen(TripDialog const& d)
{
    return Part<QPushButton>(d, "btnOpen");
}
inline QPushButton* btnOK(TripDialog const& d)
{
    return Part<QPushButton>(d, "btnOK");
}
inline QPushButton* btnCancel(TripDialog const& d)
{
    return Part<QPushButton>(d, "btnCancel");
}
inline QFileDialog* OpenDialog1(TripDialog const& d)
{
    return Part<QFileDialog>(d, "OpenDialog1");
}

// Nothing listens there: no test reaches the network for tiles.
inline const QString kNoTileServer = QStringLiteral("http://127.0.0.1:9");

// Records what the window asks of the system and of the desktop, in order, and answers for the
// user.
struct StartupLog {
    QStringList events;
    QStringList saveAnswers; // what the save dialog gives, one per run; none left: cancelled
    QString infoText;        // the text of the last information box, exactly
    QList<QUrl> links;

    MainWindow::Services services(trelvanto::support::ConnectionState state)
    {
        MainWindow::Services s;
        s.connectionQuery = [this, state] {
            events << QStringLiteral("query");
            return state;
        };
        s.showError = [this](QString const& text) { events << QStringLiteral("box: ") + text; };
        s.requestTermination = [this] { events << QStringLiteral("quit"); };
        s.showInformation = [this](QString const& text, QString const& caption) {
            events << QStringLiteral("info: ") + caption;
            infoText = text;
        };
        s.execDialog = [this](QDialog& dialog) { events << QStringLiteral("modal: ") + dialog.objectName(); };
        s.runSaveDialog = [this](QFileDialog& dialog) {
            events << QStringLiteral("save dialog: ") + dialog.windowTitle();
            return saveAnswers.isEmpty() ? QString() : saveAnswers.takeFirst();
        };
        s.openLink = [this](QUrl const& link) {
            events << QStringLiteral("link");
            links << link;
        };
        s.tileBaseUrl = kNoTileServer;
        return s;
    }
};

inline std::unique_ptr<MainWindow> MakeConnectedWindow(StartupLog& log)
{
    return std::make_unique<MainWindow>(log.services({true, trelvanto::support::kConnectionLan}));
}

// Shows the window restored at a size and waits until the first page-loaded report has enabled
// the tool bar. The map delivers its events at the tests' tick, set before the page loads.
inline bool ShowLoaded(MainWindow& frm, QSize size = QSize(800, 600))
{
    Map1(frm)->IntervalEvents = kTestTickMs;
    frm.setWindowState(Qt::WindowNoState);
    frm.resize(size);
    frm.show();
    if (!QTest::qWaitForWindowExposed(&frm))
        return false;
    return QTest::qWaitFor([&] { return Panel1(frm)->isEnabled(); }, 5000);
}

// Waits until the timetable that the window loads at start-up has arrived and drawn its lines into
// the map's background: until then the map may change under a test at any moment.
inline bool WaitForTimetable(MainWindow& frm)
{
    return QTest::qWaitFor([&] { return !frm.directionsService()->isLoading(); }, 20000);
}

// Keeps the window as start-up leaves it, before its map page has loaded: the tool bar stays
// disabled and the status panels empty however long the test runs.
inline void HoldPageLoad(MainWindow& frm)
{
    Map1(frm)->SetActive(false);
}
