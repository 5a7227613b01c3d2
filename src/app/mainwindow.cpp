/*
 * Builds the main window, a tool bar, a map area and a status bar stacked in one layout, and
 * carries out its commands. The constructor fills in the services the caller left empty, creates
 * the parts, connects the buttons and ends with the start-up checks, which activate the map. The
 * map component then reports back through signals: its first page load builds the map and enables
 * the tool bar, and later ones feed the status bar panels. Boxes, dialogs and links go through
 * services_, so a caller can replace them.
 */
#include "app/mainwindow.h"

#include "app/desktop.h"
#include "app/hinttracker.h"
#include "app/panelstatusbar.h"
#include "app/skinmanager.h"
#include "app/tripdialog.h"
#include "mapview/mapcanvas.h"
#include "mapview/mapcomponent.h"
#include "mapview/markers.h"
#include "mapview/tileloader.h"
#include "routeoverlay/direction.h"
#include "routeoverlay/timetablebackground.h"
#include "support/hiddenstrings.h"
#include "transit/timetable/river.h"

#include <QApplication>
#include <QFileDialog>
#include <QFrame>
#include <QIcon>
#include <QPushButton>
#include <QScreen>
#include <QUrl>
#include <QVBoxLayout>

#include <array>

// Stands outside the namespace because Q_INIT_RESOURCE declares its initialiser in the enclosing
// scope and so cannot be used inside one. The explicit call matters when the resources are linked
// from a static library, where the linker may drop their automatic registration.
static void InitAppResources()
{
    Q_INIT_RESOURCE(trelvanto);
}

namespace trelvanto::app {

namespace {

// One row of the tool bar table. The pointer to member tells createToolBar which field of the
// window receives the finished button. Caption and hint hold the source text only; tr() translates
// them when the button is made, so a language installed before the window is honoured.
struct ButtonSpec {
    QPushButton* MainWindow::*member;
    char const* name;
    int left, top, width;
    char const* caption;
    char const* icon; // nullptr: hidden button without a picture
    char const* hint;
};

// Fits the 41 pixel tool bar: a visible button starts at 8 and ends at 8 + 25 = 33, which leaves 8
// pixels below it.
constexpr int kButtonHeight = 25;

// One panel of the status bar, with its width in pixels. The role is untranslated source text,
// passed through tr() in createStatusBar.
struct StatusPanelSpec {
    int width;
    Qt::Alignment alignment;
    char const* role;
};

// The position in this table is the panel number that the slots write to: 0 for the hint, 2 for
// the zoom, 3 for the latitude and 4 for the longitude. Inserting or moving a row means changing
// those numbers too.
const std::array<StatusPanelSpec, 6> kStatusPanels = {{
    {380, Qt::AlignLeft, QT_TRANSLATE_NOOP("trelvanto::app::MainWindow", "Súgó")},
    {10, Qt::AlignLeft, QT_TRANSLATE_NOOP("trelvanto::app::MainWindow", "Elválasztó")},
    {60, Qt::AlignHCenter, QT_TRANSLATE_NOOP("trelvanto::app::MainWindow", "Nagyítás")},
    {100, Qt::AlignHCenter, QT_TRANSLATE_NOOP("trelvanto::app::MainWindow", "Szélesség")},
    {100, Qt::AlignHCenter, QT_TRANSLATE_NOOP("trelvanto::app::MainWindow", "Hosszúság")},
    {50, Qt::AlignLeft, QT_TRANSLATE_NOOP("trelvanto::app::MainWindow", "Üres")},
}};

// Budapest, where the map opens on every start.
constexpr double kBudapestLat = 47.498358;
constexpr double kBudapestLng = 19.042493;
// Applies at start-up only; centreOnBudapest goes back to the coordinates without passing a zoom.
constexpr int kStartZoom = 15;

// Turns a hidden hex text into a QString when it is needed. The deciphered bytes are read as
// UTF-8, as QString::fromStdString does.
QString Deciphered(std::string_view hidden)
{
    return QString::fromStdString(trelvanto::support::DecipherHex(hidden, trelvanto::support::kHiddenKey));
}

} // namespace

// Queued rather than called directly, because quit() has no effect before the event loop runs, and
// the window's constructor can ask for the end before main() reaches exec(). The posted call waits
// until a loop takes it up.
void PostTerminationRequest()
{
    QMetaObject::invokeMethod(qApp, &QCoreApplication::quit, Qt::QueuedConnection);
}

// The order of the steps matters: the services come first because start-up may already show an
// error, and start-up comes last because it touches the parts made before it.
MainWindow::MainWindow(Services services, QWidget* parent) : QWidget(parent), services_(std::move(services))
{
    InitAppResources();
    // A service that the caller set is kept, and an empty one gets the desktop's own function.
    // After these checks the rest of the class can call them without testing for empty ones.
    if (!services_.showError)
        services_.showError = ShowErrorBox;
    if (!services_.requestTermination)
        services_.requestTermination = PostTerminationRequest;
    // Needs a lambda, unlike its neighbours, because the box wants this window as its owner while
    // the service takes only the text and the caption.
    if (!services_.showInformation)
        services_.showInformation
            = [this](QString const& text, QString const& caption) { ShowInformationBox(this, text, caption); };
    if (!services_.execDialog)
        services_.execDialog = ExecDialog;
    if (!services_.runSaveDialog)
        services_.runSaveDialog = RunSaveDialog;
    if (!services_.openLink)
        services_.openLink = OpenLink;

    setObjectName(QStringLiteral("frmMain"));
    applyFormSettings();
    skinManager_ = new SkinManager(this);
    skinManager_->setObjectName(QStringLiteral("sSkinManager1"));
    skinManager_->setSkinName(QStringLiteral("Vienna (internal)"));

    // The parts are created first and laid out from top to bottom afterwards. createMap needs the
    // canvas from createMapArea, so those two may not change places. The stretch of 1 gives the
    // map all the spare height, while the two bars keep their fixed heights.
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    createToolBar();
    createMapArea();
    createMap();
    createDirection();
    createStatusBar();
    layout->addWidget(toolBar_);
    layout->addWidget(mapArea_, 1);
    layout->addWidget(statusBar_);
    connectCommands();

    // By now the signals of the map are connected and the status bar exists, so reports set off by
    // activating the map find their receivers ready.
    startUp();
}

MainWindow::~MainWindow() = default;

void MainWindow::applyFormSettings()
{
    setWindowTitle(tr("Utazás tervező"));
    setAccessibleName(windowTitle());
    setWindowIcon(QIcon(QStringLiteral(":/trelvanto.png")));
    SkinManager::setSkinSection(this, QStringLiteral("FORM"));

    // Tahoma is rare off Windows. Liberation Sans comes closest in width (the captions are sized
    // for Tahoma); both fallbacks carry every Hungarian letter.
    QFont::insertSubstitutions(
        QStringLiteral("Tahoma"), {QStringLiteral("Liberation Sans"), QStringLiteral("DejaVu Sans")});
    // The size is in pixels, not points, so the text does not grow with the screen's DPI setting;
    // the buttons have fixed pixel widths and would cut off larger text. Child widgets inherit
    // this font unless they are given another.
    QFont font(QStringLiteral("Tahoma"));
    font.setPixelSize(11);
    setFont(font);
    setBackgroundRole(QPalette::Button);
    setAutoFillBackground(true);

    // The minimum outer size is 640 x 480; with the classic frame that is this client size.
    setMinimumSize(632, 446);
    resize(632, 446);
    // Centres the window on the free area of the screen, so it must follow the resize. On a free
    // area of 1920 x 1080 at the origin the centres are (959, 539) and (315, 222), which puts the
    // window at (644, 317).
    if (QScreen const* screen = this->screen())
        move(screen->availableGeometry().center() - rect().center());
    // Adds the maximised flag without clearing other state flags. The size and position set above
    // are what the window can return to when the user restores it.
    setWindowState(windowState() | Qt::WindowMaximized);
}

// Places the buttons by fixed coordinates, with no layout, and leaves the whole bar disabled.
// Disabling the panel disables its buttons too, so no command can be clicked before mapPageLoaded
// enables it.
void MainWindow::createToolBar()
{
    toolBar_ = new QFrame(this);
    toolBar_->setObjectName(QStringLiteral("Panel1"));
    toolBar_->setAccessibleName(tr("Eszköztár"));
    toolBar_->setFrameShape(QFrame::NoFrame);
    toolBar_->setFixedHeight(41);
    SkinManager::setSkinSection(toolBar_, QStringLiteral("CHECKBOX"));

    // Created in focus order: the hidden buttons first, then the visible ones with "Tervez" last.
    // A table local to a member, since it names the private members.
    static const std::array<ButtonSpec, 9> buttons = {{
        {&MainWindow::allToMapButton_, "btnAllToMap", 640, 10, 34,
            QT_TRANSLATE_NOOP("trelvanto::app::MainWindow", "Térképre mind"), nullptr, nullptr},
        {&MainWindow::deleteMarkersButton_, "btnDeleteAllMarker", 680, 10, 29,
            QT_TRANSLATE_NOOP("trelvanto::app::MainWindow", "Markerek törlése"), nullptr, nullptr},
        {&MainWindow::closeInfoWindowsButton_, "btnDeleteAllInfoWindow", 715, 10, 38,
            QT_TRANSLATE_NOOP("trelvanto::app::MainWindow", "Infoablakok bezárása"), nullptr, nullptr},
        {&MainWindow::budapestButton_, "btnBudapest", 759, 10, 25,
            QT_TRANSLATE_NOOP("trelvanto::app::MainWindow", "0 km"), nullptr, nullptr},
        {&MainWindow::saveButton_, "btnSave", 89, 8, 75, QT_TRANSLATE_NOOP("trelvanto::app::MainWindow", "Ment"),
            ":/icons/save.png", QT_TRANSLATE_NOOP("trelvanto::app::MainWindow", "| Térkép mentése.")},
        {&MainWindow::helpButton_, "btnHelp", 170, 8, 75, QT_TRANSLATE_NOOP("trelvanto::app::MainWindow", "Segítség"),
            ":/icons/help.png", QT_TRANSLATE_NOOP("trelvanto::app::MainWindow", "| Segítség a program használatához.")},
        {&MainWindow::emailButton_, "btnEmail", 251, 8, 75, QT_TRANSLATE_NOOP("trelvanto::app::MainWindow", "Email"),
            ":/icons/email.png", QT_TRANSLATE_NOOP("trelvanto::app::MainWindow", "| Hibajelentés/észrevétel küldése.")},
        {&MainWindow::homePageButton_, "btnInternet", 332, 8, 75,
            QT_TRANSLATE_NOOP("trelvanto::app::MainWindow", "Internet"), ":/icons/internet.png",
            QT_TRANSLATE_NOOP("trelvanto::app::MainWindow", "| A program honlapja.")},
        {&MainWindow::planButton_, "btnDirection", 8, 8, 75, QT_TRANSLATE_NOOP("trelvanto::app::MainWindow", "Tervez"),
            ":/icons/directions.png",
            QT_TRANSLATE_NOOP("trelvanto::app::MainWindow", "| Utazás tervezése közösségi közlekedéssel.")},
    }};
    for (ButtonSpec const& spec : buttons) {
        auto* button = new QPushButton(tr(spec.caption), toolBar_);
        button->setObjectName(QLatin1String(spec.name));
        button->setAccessibleName(button->text());
        button->setGeometry(spec.left, spec.top, spec.width, kButtonHeight);
        SkinManager::setSkinSection(button, QStringLiteral("BUTTON"));
        if (spec.icon) {
            button->setIcon(QIcon(QLatin1String(spec.icon)));
            button->setIconSize(QSize(16, 16));
        } else {
            // A child hidden explicitly stays hidden when its parent is shown, so these buttons do
            // not appear along with the window.
            button->setHidden(true);
        }
        // The hints start with "|", so their short part is empty. GetLongHint leaves " Térkép
        // mentése." for the save button, and trimming drops the leading space for screen readers.
        if (spec.hint) {
            SetHint(button, tr(spec.hint));
            button->setAccessibleDescription(GetLongHint(tr(spec.hint)).trimmed());
        }
        // Stores the button in the field the row names; connectCommands relies on these fields
        // being filled.
        this->*spec.member = button;
    }

    // Enabled once the map page has loaded.
    toolBar_->setEnabled(false);
}

// Wraps the canvas in a white panel that it fills without margins. The canvas must exist before
// createMap, which builds the map component on it.
void MainWindow::createMapArea()
{
    mapArea_ = new QFrame(this);
    mapArea_->setObjectName(QStringLiteral("Panel2"));
    mapArea_->setAccessibleName(tr("Térképterület"));
    mapArea_->setFrameShape(QFrame::NoFrame);
    // A palette would be overridden by the application's style sheet; a sheet of its own is not.
    mapArea_->setStyleSheet(QStringLiteral("QFrame#Panel2 { background-color: white; }"));

    mapCanvas_ = new trelvanto::mapview::MapCanvas(mapArea_);
    mapCanvas_->setObjectName(QStringLiteral("WB1"));
    mapCanvas_->setAccessibleName(tr("Térkép"));
    // An empty address leaves the canvas with the tile source it already has.
    if (!services_.tileBaseUrl.isEmpty())
        mapCanvas_->setTileBaseUrl(services_.tileBaseUrl);
    // Without folders of the program's own, the tiles stay in memory.
    mapCanvas_->tileLoader().setDiskCacheFolder(services_.folders.tileCache());
    mapCanvas_->setWaterLines(trelvanto::routeoverlay::waterBackground(trelvanto::transit::River::danube()));
    auto* fill = new QVBoxLayout(mapArea_);
    fill->setContentsMargins(0, 0, 0, 0);
    fill->addWidget(mapCanvas_);
}

// The form's settings of the map and marker components; start-up gives the centre and zoom.
void MainWindow::createMap()
{
    using namespace trelvanto::mapview;
    map_ = new MapComponent(mapCanvas_, this);
    map_->setObjectName(QStringLiteral("Map1"));
    map_->IntervalEvents = 200;
    map_->Precision = 0;
    map_->RequiredProp.MapType = MapType::Roadmap;
    map_->NonVisualProp.Options = MapOption::Draggable | MapOption::KeyboardShortcuts | MapOption::ScrollWheel;
    map_->NonVisualProp.MaxZoom = 0;
    map_->NonVisualProp.MinZoom = 0;
    map_->NonVisualProp.MapMaker = false;
    map_->Layers = LayerProps{}; // every extra layer hidden
    map_->StreetView.Visible = false;

    VisualProps& visual = map_->VisualProp;
    visual.MapTypeCtrl = {true, ControlPosition::TopRight, MapTypeControlStyle::Default,
        {MapType::Roadmap, MapType::Terrain, MapType::Satellite, MapType::Hybrid}};
    visual.OverviewMapCtrl = {true, true};
    visual.PanCtrl = {true, ControlPosition::TopLeft};
    visual.RotateCtrl = {true, ControlPosition::TopLeft};
    visual.ScaleCtrl = {true, ControlPosition::BottomLeft, ScaleControlStyle::Default};
    visual.StreetViewCtrl = {true, ControlPosition::TopLeft};
    visual.ZoomCtrl = {true, ControlPosition::TopLeft, ZoomControlStyle::Default};
    visual.BGColor = QColor(0xef, 0xf0, 0xee);

    // Connected before start-up activates the map, so that the first page report, which builds the
    // map and enables the tool bar, cannot be missed.
    connect(map_, &MapComponent::AfterPageLoaded, this, &MainWindow::mapPageLoaded);
    connect(map_, &MapComponent::ZoomChanged, this, &MainWindow::showZoom);
    connect(map_, &MapComponent::MouseMove, this, &MainWindow::showPointerPosition);

    markers_ = new MarkerComponent(map_, this);
    markers_->setObjectName(QStringLiteral("Marker1"));
    markers_->AutoUpdate = true;
    connect(markers_, &MarkerComponent::Click, this, &MainWindow::markerClicked);
    connect(markers_, &MarkerComponent::CloseClick, this, &MainWindow::markerCloseClicked);
}

// One dialog for every save, so that each use proposes the name chosen the time before. It is
// made on the first save, not at start-up: a file dialog starts reading the folder that it opens
// as soon as it exists.
void MainWindow::createSaveDialog()
{
    // Makes repeated calls harmless: a dialog that exists is kept, along with the name last
    // selected in it.
    if (saveDialog_)
        return;
    saveDialog_ = new QFileDialog(this);
    saveDialog_->setObjectName(QStringLiteral("SaveDialog1"));
    saveDialog_->setWindowTitle(tr("Térkép mentése"));
    saveDialog_->setNameFilter(tr("Jpg fájlok (*.jpg)"));
    // Completes a name typed without an extension: "terkep" becomes "terkep.jpg".
    saveDialog_->setDefaultSuffix(QStringLiteral("jpg"));
    saveDialog_->setAcceptMode(QFileDialog::AcceptSave);
    saveDialog_->setFileMode(QFileDialog::AnyFile);
    // Asks before an existing picture is replaced, so that a slip does not destroy it.
    saveDialog_->setOption(QFileDialog::DontConfirmOverwrite, false);
}

// Runs after createToolBar, since it reads the button fields that were filled there.
void MainWindow::connectCommands()
{
    connect(planButton_, &QPushButton::clicked, this, &MainWindow::planTrip);
    connect(saveButton_, &QPushButton::clicked, this, &MainWindow::saveMap);
    connect(helpButton_, &QPushButton::clicked, this, &MainWindow::showHelp);
    connect(emailButton_, &QPushButton::clicked, this, &MainWindow::writeEmail);
    connect(homePageButton_, &QPushButton::clicked, this, &MainWindow::openHomePage);
    connect(budapestButton_, &QPushButton::clicked, this, &MainWindow::centreOnBudapest);
    connect(deleteMarkersButton_, &QPushButton::clicked, this, &MainWindow::deleteAllMarkers);
}

void MainWindow::createStatusBar()
{
    statusBar_ = new PanelStatusBar(this);
    statusBar_->setObjectName(QStringLiteral("SB1"));
    statusBar_->setAccessibleName(tr("Állapotsor"));
    statusBar_->setFixedHeight(19);
    // Panels are added in table order, which is what makes a table position usable as a panel
    // number.
    for (StatusPanelSpec const& spec : kStatusPanels)
        statusBar_->addPanel(spec.width, spec.alignment, tr(spec.role));
}

// Prepares the map, checks the connection and activates the map. Neither refusal returns early, so
// the later steps run even when the program is about to end.
void MainWindow::startUp()
{
    hints_ = new HintTracker(this);
    connect(hints_, &HintTracker::hintChanged, this, &MainWindow::showHint);

    // Centre and zoom are set before the map is activated, and mapPageLoaded later reads the same
    // zoom for the status bar.
    map_->RequiredProp.Center.Lat = kBudapestLat;
    map_->RequiredProp.Center.Lng = kBudapestLng;
    map_->RequiredProp.Zoom = kStartZoom;

    direction_->DirectionsRender.MarkerOptions.Icon
        = Deciphered(trelvanto::support::hidden::kIconBase) + QStringLiteral("wedge_blue.png");

    // The query comes from the services, so a caller can decide what the two connection checks
    // see.
    if (!trelvanto::support::IsInternetConnected(services_.connectionQuery))
        refuseToRun(tr("Az Internet nem elérhető. Ellenőrizze a kapcsolatot, aztán indítsa újra a programot."));

    // Starts as None, so the comparison below refuses only if the call really reports a proxy.
    auto kind = trelvanto::support::ConnectionKind::None;
    trelvanto::support::GetConnectionKind(kind, services_.connectionQuery);
    if (kind == trelvanto::support::ConnectionKind::Proxy)
        refuseToRun(tr("A program Proxy szerveren keresztül nem kapcsolódhat az internetre."));

    map_->SetActive(true);
}

// Start-up goes on after a refusal: the request is only posted, and the event loop ends the
// program once it takes the request up.
void MainWindow::refuseToRun(QString const& text)
{
    // The flag is set once the error service returns. main() reads it after showing the window and
    // posts the request again, in case the box's own event loop has already used up this one.
    services_.showError(text);
    terminationRequested_ = true;
    services_.requestTermination();
}

// The tracker already keeps the long part. A text without "|" comes back from GetLongHint whole,
// so the second call does not shorten it, and an empty hint clears the panel.
void MainWindow::showHint()
{
    statusBar_->setPanelText(0, GetLongHint(hints_->hint()));
}

// Without a window manager nobody carries out the maximised state, so the window takes the
// screen's free area itself, before it first appears.
void MainWindow::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if ((windowState() & Qt::WindowMaximized) && !WindowManagerRunning())
        if (QScreen const* screen = this->screen())
            setGeometry(screen->availableGeometry());
}

// Builds the map on the first report only. If building fails, the error is shown and the tool bar
// stays disabled, so the commands that need a map remain out of reach.
void MainWindow::mapPageLoaded(bool first)
{
    // The later reports only say that the tiles have arrived.
    if (!first)
        return;
    // The canvas needs no separate step to become visible: building the map shows it.
    if (!map_->DoMap()) {
        services_.showError(tr("The map cannot be built: the map component is not active."));
        return;
    }
    // Shows the starting zoom, "Zoom: 15" with the start-up setting, without waiting for the zoom
    // to change; showZoom handles the later values.
    statusBar_->setPanelText(2, tr("Zoom: ") + QString::number(int(map_->RequiredProp.Zoom)));
    toolBar_->setEnabled(true);
}

void MainWindow::showZoom(int zoom)
{
    statusBar_->setPanelText(2, tr("Zoom: ") + QString::number(zoom));
}

// Only the position is used; the two numbers that come with the signal are ignored. The map
// component turns the coordinates into text, so their format is decided there.
void MainWindow::showPointerPosition(trelvanto::mapview::TLatLng position, double, double)
{
    statusBar_->setPanelText(3, tr("Lat: ") + map_->LatToStr(position));
    statusBar_->setPanelText(4, tr("Lng: ") + map_->LngToStr(position));
}

void MainWindow::markerClicked(int) {}

void MainWindow::markerCloseClicked(int) {}

// The dialog is checked because the window is built before main() hands it over; until then the
// command does nothing.
void MainWindow::planTrip()
{
    // The dialog plans the trip itself; its result means nothing here.
    if (tripDialog_)
        services_.execDialog(*tripDialog_);
}

// Asks for a name, then writes the picture. Cancelling gives an empty name and ends the command
// before anything is written.
void MainWindow::saveMap()
{
    createSaveDialog();
    const QString fileName = services_.runSaveDialog(*saveDialog_);
    if (fileName.isEmpty())
        return;
    // Selects the chosen name in the kept dialog, so the next save proposes it even when a
    // replaced service never showed the dialog itself. This happens before writing, so a failed
    // save also leaves the name ready for another try.
    saveDialog_->selectFile(fileName);
    // The result tests false on failure and then carries the text for the error box; a successful
    // save shows no message.
    const trelvanto::mapview::SaveResult result = map_->SaveToJPGFile(fileName);
    if (!result)
        services_.showError(result.error);
}

void MainWindow::showHelp()
{
    const QString text = tr("Közösségi közlekedéssel (busz, villamos, metró stb) történő utazást tervező program.")
        + QStringLiteral("\r\n") + tr("Használatához internet elérés szükséges.") + QStringLiteral("\r\n")
        + tr("A honnan-hová címek text fájlból olvastathatók be, de egyenként is beírhatók. "
             "Az eredmény jpg fájlba menthető. ");
    services_.showInformation(text, tr("Segítség"));
}

void MainWindow::writeEmail()
{
    // The address is deciphered at each click and is not kept in a field.
    services_.openLink(QUrl(QStringLiteral("mailto:") + Deciphered(trelvanto::support::hidden::kContactEmail)));
}

void MainWindow::openHomePage()
{
    services_.openLink(QUrl(QStringLiteral("http://") + Deciphered(trelvanto::support::hidden::kWebAddress)));
}

// Passes only the centre, with the same coordinates as at start-up.
void MainWindow::centreOnBudapest()
{
    map_->SetCenter(kBudapestLat, kBudapestLng);
}

void MainWindow::deleteAllMarkers()
{
    if (markers_->Count() == 0)
        return;
    // Brackets the deletions as one update of the marker collection. The two calls must stay
    // paired, so nothing between them may return early; the check for an empty collection comes
    // before.
    markers_->VisualObjects().BeginUpdate();
    // Goes from the last marker to the first, so a deletion never shifts one still to be visited.
    // With three markers it removes 2, 1 and 0; counting upwards against a shrinking count would
    // remove two and leave one behind.
    for (int i = markers_->Count() - 1; i >= 0; --i)
        markers_->Delete(i);
    markers_->VisualObjects().EndUpdate();
}

} // namespace trelvanto::app
