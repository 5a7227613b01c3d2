#pragma once

#include "directions/programfolders.h"
#include "mapview/latlng.h"
#include "support/connectionprobe.h"

#include <QList>
#include <QUrl>
#include <QWidget>

#include <functional>
#include <memory>

namespace trelvanto::directions {
class DirectionsService;
class LivePoller;
struct LoadedTimetable;
enum class LoadStage;
} // namespace trelvanto::directions

namespace trelvanto::keeper {
class TimetableUpdater;
struct UpdateResult;
} // namespace trelvanto::keeper

namespace trelvanto::mapview {
class MapCanvas;
class MapComponent;
class MarkerComponent;
} // namespace trelvanto::mapview

namespace trelvanto::routeoverlay {
class DirectionComponent;
} // namespace trelvanto::routeoverlay

class QDialog;
class QFileDialog;
class QFrame;
class QPushButton;
class QDateTime;
class QUrl;

namespace trelvanto::app {

class HintTracker;
class PanelStatusBar;
class SkinManager;
class TimetableNotice;
class TripDialog;

// The main window: tool bar (Panel1), map area (Panel2 holding WB1) and status bar (SB1).
class MainWindow : public QWidget {
    Q_OBJECT

public:
    // What the window asks of the system and of the user. Tests replace these so that nothing
    // blocks, no real state is read and nothing leaves the machine; an empty member means the
    // program's own.
    struct Services {
        trelvanto::support::ConnectionQuery connectionQuery;
        // A modal error box with the application title as caption, no owner window, OK only.
        std::function<void(QString const& text)> showError;
        // Asks the event loop to end the program once it gets to it; must return at once.
        std::function<void()> requestTermination;
        // A modal message box over the main window with the information icon and OK only.
        std::function<void(QString const& text, QString const& caption)> showInformation;
        // Shows a dialog modally and returns when it closes.
        std::function<void(QDialog& dialog)> execDialog;
        // Runs the save dialog modally: the chosen file's full path, empty when cancelled.
        std::function<QString(QFileDialog& dialog)> runSaveDialog;
        // Hands a link to the desktop's handler (mail program, browser) without waiting for it.
        std::function<void(QUrl const& link)> openLink;
        // Where every map type's tiles come from, e.g. "http://127.0.0.1:8080"; empty: the real
        // tile servers.
        QString tileBaseUrl;
        // Where the installed timetable and its snapshots are kept: the program entry gives the
        // program's own folders; none (the default): the built-in network only, nothing kept.
        trelvanto::directions::ProgramFolders folders;
    };

    explicit MainWindow(Services services = {}, QWidget* parent = nullptr);
    ~MainWindow() override;

    // Keeps the timetable current from url: once the timetable in use is loaded, asks for a newer
    // one in the background (at most once a day by clock) and swaps it in without a restart; every
    // other source in use (a city's or an operator's feed installed from an address) is kept
    // current beside it, each on its own. Only the program entry calls this with the real source;
    // windows that tests build ask nothing.
    void keepTimetableCurrent(QUrl const& url, std::function<QDateTime()> clock = {});

    // Plans with the live data of the GTFS Realtime service at base, fetched every 30 s while the
    // window is open (key: its ?key=, empty for none). Only the program entry calls this.
    void pollLiveData(QUrl const& base, QString const& key);

    // Without live data: the first route's info window says how to get it.
    void tellHowToGetLiveData();

    // True once start-up was refused; the entry makes sure the event loop still ends then.
    bool terminationRequested() const { return terminationRequested_; }

    // The trip dialog that the program entry creates after this window; "Tervez" shows it.
    void setTripDialog(TripDialog* dialog) { tripDialog_ = dialog; }
    // Plans the routes that the direction component draws, over the timetable loaded at start-up.
    trelvanto::directions::DirectionsService* directionsService() const { return directionsService_; }
    trelvanto::routeoverlay::DirectionComponent* direction() const { return direction_; }

protected:
    void showEvent(QShowEvent* event) override;

private slots:
    void showHint();

    void mapPageLoaded(bool first);
    void showZoom(int zoom);
    void showPointerPosition(trelvanto::mapview::TLatLng position, double x, double y);
    void markerClicked(int index);
    void markerCloseClicked(int index);

    void planTrip();
    void saveMap();
    void showHelp();
    void writeEmail();
    void openHomePage();
    void centreOnBudapest();
    void deleteAllMarkers();

    void showLoadProgress(trelvanto::directions::LoadStage stage, int percent);
    void showTimetableInUse(std::shared_ptr<const trelvanto::directions::LoadedTimetable> timetable);
    void showLoadFailure(QString const& message);
    void showUpdateProgress(int percent);
    void tellUpdateResult(trelvanto::keeper::UpdateResult const& result);

private:
    void startUp();
    void createToolBar();
    void createMapArea();
    void createMap();
    void createDirection();
    void showStandingNotice();
    [[nodiscard]] QString routeNote() const;
    [[nodiscard]] QString timetableWarning() const;
    void startTimetableUpdate();
    void reloadNetwork();
    void createSaveDialog();
    void createStatusBar();
    void connectCommands();
    void applyFormSettings();
    void refuseToRun(QString const& text);

    QFrame* toolBar_ = nullptr;                                             // Panel1
    QPushButton* planButton_ = nullptr;                                     // btnDirection
    QPushButton* saveButton_ = nullptr;                                     // btnSave
    QPushButton* helpButton_ = nullptr;                                     // btnHelp
    QPushButton* emailButton_ = nullptr;                                    // btnEmail
    QPushButton* homePageButton_ = nullptr;                                 // btnInternet
    QPushButton* allToMapButton_ = nullptr;                                 // btnAllToMap
    QPushButton* deleteMarkersButton_ = nullptr;                            // btnDeleteAllMarker
    QPushButton* closeInfoWindowsButton_ = nullptr;                         // btnDeleteAllInfoWindow
    QPushButton* budapestButton_ = nullptr;                                 // btnBudapest
    QFrame* mapArea_ = nullptr;                                             // Panel2
    trelvanto::mapview::MapCanvas* mapCanvas_ = nullptr;                    // WB1
    PanelStatusBar* statusBar_ = nullptr;                                   // SB1
    SkinManager* skinManager_ = nullptr;                                    // sSkinManager1
    trelvanto::mapview::MapComponent* map_ = nullptr;                       // Map1
    trelvanto::mapview::MarkerComponent* markers_ = nullptr;                // Marker1
    trelvanto::routeoverlay::DirectionComponent* direction_ = nullptr;      // Direction1
    trelvanto::directions::DirectionsService* directionsService_ = nullptr; // DirectionsService1
    // Fetches a newer timetable when keepTimetableCurrent() asked for it; null otherwise.
    trelvanto::keeper::TimetableUpdater* timetableUpdater_ = nullptr; // TimetableUpdater1
    // The same for each other source in use, named TimetableUpdater_NAME.
    struct SourceUpdater {
        trelvanto::keeper::TimetableUpdater* updater;
        QUrl address;
    };
    QList<SourceUpdater> sourceUpdaters_;
    // Fetches the live data when pollLiveData() asked for it; null otherwise.
    trelvanto::directions::LivePoller* livePoller_ = nullptr; // LivePoller1
    // Made by the first save and kept, so that each save proposes the name chosen the time before.
    QFileDialog* saveDialog_ = nullptr; // SaveDialog1
    TripDialog* tripDialog_ = nullptr;

    Services services_;
    HintTracker* hints_ = nullptr;
    TimetableNotice* timetableNotice_ = nullptr; // load progress or failure, over the map
    QString timetableUrl_;                       // the source keepTimetableCurrent() named
    bool timetableUpdateAsked_ = false;          // once a start
    bool reloadWanted_ = false;                  // a source installed while the network was loading
    QString standingNotice_;                     // the notice that stays, as last shown
    bool warningDismissed_ = false;              // the user closed the timetable's warning
    bool terminationRequested_ = false;
};

// Posts a request to end the program to the event loop; the caller goes on.
void PostTerminationRequest();

} // namespace trelvanto::app
