#pragma once
// The main window as the tests set it up: every request to the system and the desktop is recorded
// and answered here, and the map's tiles are asked of a closed local port.

#include "app/mainwindow.h"
#include "directions/directionsservice.h"
#include "mapview/mapcomponent.h"

#include <QDialog>
#include <QFileDialog>
#include <QStringList>
#include <QTest>
#include <QUrl>

#include <memory>

// Nothing listens there: no test reaches the network for tiles.
inline const QString kNoTileServer = QStringLiteral("http://127.0.0.1:9");

// Records what the window asks of the system and of the desktop, in order, and answers for the
// user.
struct StartupLog {
    QStringList events;
    QStringList saveAnswers; // what the save dialog gives, one per run; none left: cancelled
    QString infoText;        // the text of the last information box, exactly
    QList<QUrl> links;

    MainWindow::Services services(trelvanto::ConnectionState state)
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
    return std::make_unique<MainWindow>(log.services({true, trelvanto::kConnectionLan}));
}

// Shows the window restored at a size and waits until the first page-loaded report has enabled
// the tool bar.
inline bool ShowLoaded(MainWindow& frm, QSize size = QSize(800, 600))
{
    frm.setWindowState(Qt::WindowNoState);
    frm.resize(size);
    frm.show();
    if (!QTest::qWaitForWindowExposed(&frm))
        return false;
    return QTest::qWaitFor([&] { return frm.Panel1->isEnabled(); }, 5000);
}

// Waits until the timetable that the window loads at start-up has arrived and drawn its lines into
// the map's background: until then the map may change under a test at any moment.
inline bool WaitForTimetable(MainWindow& frm)
{
    return QTest::qWaitFor([&] { return !frm.DirectionsService1->isLoading(); }, 20000);
}

// Keeps the window as start-up leaves it, before its map page has loaded: the tool bar stays
// disabled and the status panels empty however long the test runs.
inline void HoldPageLoad(MainWindow& frm)
{
    frm.Map1->SetActive(false);
}
