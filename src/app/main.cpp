// The program entry: the main window first (so it is the main window), then the trip dialog,
// then the event loop until the main window closes.

#include "app/mainwindow.h"
#include "app/qttranslation.h"
#include "app/tripdialog.h"
#include "directions/addressfinder.h"
#include "directions/directionsservice.h"
#include "directions/programfolders.h"
#include "keeper/checkrecord.h"
#include "live/livefetch.h"
#include "live/realtimekey.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QUrl>

int main(int argc, char* argv[])
{
    using namespace trelvanto::app;

    QApplication app(argc, argv);
    // The application title; also the caption of the start-up message boxes.
    QApplication::setApplicationName(QStringLiteral("Trelvanto"));
    QApplication::setApplicationVersion(QStringLiteral(TRELVANTO_VERSION));
    // Lets desktops match the window with the installed desktop entry and its icon.
    QGuiApplication::setDesktopFileName(QStringLiteral(TRELVANTO_APP_ID));
    InstallQtTranslation();

    // Before any window: a wrong option ends the program with its message, --help and --version
    // with theirs.
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QApplication::translate("main", "Útvonaltervező Budapest közösségi közlekedéséhez."));
    // Qt's own help option has no Hungarian text; this one has.
    QCommandLineOption const help(
        {QStringLiteral("h"), QStringLiteral("help")}, QApplication::translate("main", "Kiírja a kapcsolók leírását."));
    parser.addOption(help);
    parser.addVersionOption();
    QCommandLineOption const timetableUrl(QStringLiteral("timetable-url"),
        QApplication::translate("main", "A menetrend letöltési címe (alapesetben a BKK hivatalos menetrendje)."),
        QStringLiteral("URL"), QString::fromLatin1(trelvanto::keeper::officialTimetableUrl));
    parser.addOption(timetableUrl);
    QCommandLineOption const realtime(QStringLiteral("realtime"),
        QApplication::translate(
            "main", "A valós idejű adatok GTFS Realtime szolgáltatása (alapesetben a BKK-é, ha van API-kulcs)."),
        QStringLiteral("URL"));
    parser.addOption(realtime);
    parser.process(app);
    if (parser.isSet(help))
        parser.showHelp(0);
    auto const timetableSource = parser.value(timetableUrl);

    // The installed timetable and the caches live in the program's own folders; windows that tests
    // build are given folders of their own, or none.
    MainWindow::Services services;
    services.folders = trelvanto::directions::ProgramFolders::standard();
    MainWindow frmMain(std::move(services));
    // Street addresses that no stop or station matches are looked up online. Only the program
    // itself does so: windows that tests build have no address finder, so nothing leaves the machine.
    trelvanto::directions::AddressFinder addressFinder;
    if (frmMain.directionsService())
        frmMain.directionsService()->setAddressFinder(&addressFinder);
    // The program keeps its timetable current from BKK, or from --timetable-url URL; again only the
    // program itself, so windows that tests build never fetch anything.
    frmMain.keepTimetableCurrent(QUrl(timetableSource));
    // Live data while the window is open: from BKK when a key is set, or from --realtime URL.
    auto const realtimeKey = trelvanto::live::realtimeKey();
    if (parser.isSet(realtime) || !realtimeKey.isEmpty())
        frmMain.pollLiveData(QUrl(parser.isSet(realtime) ? parser.value(realtime)
                                                         : QString::fromLatin1(trelvanto::live::bkkRealtimeBase)),
            realtimeKey);
    else
        frmMain.tellHowToGetLiveData();
    TripDialog frmDir(&frmMain);
    frmMain.setTripDialog(&frmDir);
    frmMain.show();
    // A refusal's message box runs its own event loop, which may already have taken up the
    // posted request before this loop runs; ask again so the refused program still ends.
    if (frmMain.terminationRequested())
        PostTerminationRequest();
    return app.exec();
}
