#pragma once

#include "mapview/latlng.h"
#include "support/connectionprobe.h"

#include <QWidget>

#include <functional>
#include <memory>

namespace trelvanto::directions {
class DirectionsService;
struct LoadedTimetable;
enum class LoadStage;
} // namespace trelvanto::directions

namespace trelvanto::keeper {
class TimetableUpdater;
struct UpdateResult;
} // namespace trelvanto::keeper

namespace trelvanto::mapview {
class DirectionComponent;
class MapCanvas;
class MapComponent;
class MarkerComponent;
} // namespace trelvanto::mapview

class HintTracker;
class PanelStatusBar;
class QDialog;
class QFileDialog;
class QFrame;
class QLabel;
class QPushButton;
class QDateTime;
class QTimer;
class QUrl;
class SkinManager;
class TripDialog;

// The main window: tool bar (Panel1), map area (Panel2 holding WB1) and status bar (SB1).
class MainWindow : public QWidget {
    Q_OBJECT

public:
    // What the window asks of the system and of the user. Tests replace these so that nothing
    // blocks, no real state is read and nothing leaves the machine; an empty member means the
    // program's own.
    struct Services {
        trelvanto::ConnectionQuery connectionQuery;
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
        // Where a timetable that the user installed is looked for; empty: the program's data folder.
        QString timetableFolder;
    };

    explicit MainWindow(Services services = {}, QWidget* parent = nullptr);
    ~MainWindow() override;

    // Keeps the timetable current from url: once the timetable in use is loaded, asks for a newer
    // one in the background (at most once a day by clock) and swaps it in without a restart. Only
    // the program entry calls this with the real source; windows that tests build ask nothing.
    void keepTimetableCurrent(QUrl const& url, std::function<QDateTime()> clock = {});

    // True once start-up was refused; the entry makes sure the event loop still ends then.
    bool terminationRequested() const { return terminationRequested_; }

    QFrame* Panel1 = nullptr;
    QPushButton* btnDirection = nullptr;
    QPushButton* btnSave = nullptr;
    QPushButton* btnHelp = nullptr;
    QPushButton* btnEmail = nullptr;
    QPushButton* btnInternet = nullptr;
    QPushButton* btnAllToMap = nullptr;
    QPushButton* btnDeleteAllMarker = nullptr;
    QPushButton* btnDeleteAllInfoWindow = nullptr;
    QPushButton* btnBudapest = nullptr;
    QFrame* Panel2 = nullptr;
    trelvanto::mapview::MapCanvas* WB1 = nullptr;
    PanelStatusBar* SB1 = nullptr;
    SkinManager* sSkinManager1 = nullptr;
    trelvanto::mapview::MapComponent* Map1 = nullptr;
    trelvanto::mapview::MarkerComponent* Marker1 = nullptr;
    trelvanto::mapview::DirectionComponent* Direction1 = nullptr;
    // Plans the routes that Direction1 draws, over the timetable loaded at start-up.
    trelvanto::directions::DirectionsService* DirectionsService1 = nullptr;
    // Fetches a newer timetable when keepTimetableCurrent() asked for it; null otherwise.
    trelvanto::keeper::TimetableUpdater* TimetableUpdater1 = nullptr;
    // Made by the first save and kept, so that each save proposes the name chosen the time before.
    QFileDialog* SaveDialog1 = nullptr;
    // The trip dialog that the program entry creates after this window; "Tervez" shows it.
    TripDialog* frmDir = nullptr;

    void FormCreate();
    void DisplayHint();

    void Map1AfterPageLoaded(bool First);
    void Map1ZoomChanged(int NewZoom);
    void Map1MouseMove(trelvanto::mapview::TLatLng LatLng, double X, double Y);
    void Marker1Click(int index);
    void Marker1CloseClick(int index);

    void btnDirectionClick();
    void btnSaveClick();
    void btnHelpClick();
    void btnEmailClick();
    void btnInternetClick();
    void btnBudapestClick();
    void btnDeleteAllMarkerClick();

    void DirectionsService1LoadProgress(trelvanto::directions::LoadStage stage, int percent);
    void DirectionsService1TimetableReady(std::shared_ptr<const trelvanto::directions::LoadedTimetable> timetable);
    void DirectionsService1LoadFailed(QString const& message);
    void TimetableUpdater1Progress(int percent);
    void TimetableUpdater1Finished(trelvanto::keeper::UpdateResult const& result);

protected:
    void showEvent(QShowEvent* event) override;

private:
    void createToolBar();
    void createMapArea();
    void createMap();
    void createDirection();
    void showTimetableProgress();
    void showTimetableNotice(QString const& text, int hideAfterMs = 0);
    void showEstimateNotice();
    void startTimetableUpdate();
    void warnIfTimetableEnds();
    void createSaveDialog();
    void createStatusBar();
    void connectCommands();
    void applyFormSettings();
    void refuseToRun(QString const& text);

    Services services_;
    HintTracker* hints_ = nullptr;
    // A load that ends quickly shows no progress at all, rather than a flash of figures.
    QTimer* timetableProgressDelay_ = nullptr;
    QLabel* timetableNotice_ = nullptr; // load progress or failure, over the map
    int timetablePercent_ = -1;         // -1: no load going on
    QTimer* timetableNoticeHide_ = nullptr;
    QString timetableUrl_;              // the source keepTimetableCurrent() named
    bool timetableUpdateAsked_ = false; // once a start
    bool terminationRequested_ = false;
};

// Posts a request to end the program to the event loop; the caller goes on.
void PostTerminationRequest();
