#include "app/mainwindow.h"

#include "app/desktop.h"
#include "app/hinttracker.h"
#include "app/panelstatusbar.h"
#include "app/skinmanager.h"
#include "app/tripdialog.h"
#include "mapview/mapcanvas.h"
#include "mapview/mapcomponent.h"
#include "mapview/markers.h"
#include "routeoverlay/direction.h"
#include "support/hiddenstrings.h"

#include <QApplication>
#include <QFileDialog>
#include <QFrame>
#include <QIcon>
#include <QPushButton>
#include <QScreen>
#include <QUrl>
#include <QVBoxLayout>

#include <array>

static void InitAppResources()
{
    Q_INIT_RESOURCE(trelvanto);
}

namespace {

struct ButtonSpec {
    QPushButton* MainWindow::*member;
    char const* name;
    int left, top, width;
    char const* caption;
    char const* icon; // nullptr: hidden button without a picture
    char const* hint;
};

constexpr int kButtonHeight = 25;

// Created in focus order: the hidden buttons first, then the visible ones with "Tervez" last.
const std::array<ButtonSpec, 9> kButtons = {{
    {&MainWindow::btnAllToMap, "btnAllToMap", 640, 10, 34, QT_TRANSLATE_NOOP("MainWindow", "Térképre mind"), nullptr,
        nullptr},
    {&MainWindow::btnDeleteAllMarker, "btnDeleteAllMarker", 680, 10, 29,
        QT_TRANSLATE_NOOP("MainWindow", "Markerek törlése"), nullptr, nullptr},
    {&MainWindow::btnDeleteAllInfoWindow, "btnDeleteAllInfoWindow", 715, 10, 38,
        QT_TRANSLATE_NOOP("MainWindow", "Infoablakok bezárása"), nullptr, nullptr},
    {&MainWindow::btnBudapest, "btnBudapest", 759, 10, 25, QT_TRANSLATE_NOOP("MainWindow", "0 km"), nullptr, nullptr},
    {&MainWindow::btnSave, "btnSave", 89, 8, 75, QT_TRANSLATE_NOOP("MainWindow", "Ment"), ":/icons/save.png",
        QT_TRANSLATE_NOOP("MainWindow", "| Térkép mentése.")},
    {&MainWindow::btnHelp, "btnHelp", 170, 8, 75, QT_TRANSLATE_NOOP("MainWindow", "Segítség"), ":/icons/help.png",
        QT_TRANSLATE_NOOP("MainWindow", "| Segítség a program használatához.")},
    {&MainWindow::btnEmail, "btnEmail", 251, 8, 75, QT_TRANSLATE_NOOP("MainWindow", "Email"), ":/icons/email.png",
        QT_TRANSLATE_NOOP("MainWindow", "| Hibajelentés/észrevétel küldése.")},
    {&MainWindow::btnInternet, "btnInternet", 332, 8, 75, QT_TRANSLATE_NOOP("MainWindow", "Internet"),
        ":/icons/internet.png", QT_TRANSLATE_NOOP("MainWindow", "| A program honlapja.")},
    {&MainWindow::btnDirection, "btnDirection", 8, 8, 75, QT_TRANSLATE_NOOP("MainWindow", "Tervez"),
        ":/icons/directions.png", QT_TRANSLATE_NOOP("MainWindow", "| Utazás tervezése közösségi közlekedéssel.")},
}};

struct StatusPanelSpec {
    int width;
    Qt::Alignment alignment;
    char const* role;
};

const std::array<StatusPanelSpec, 6> kStatusPanels = {{
    {380, Qt::AlignLeft, QT_TRANSLATE_NOOP("MainWindow", "Súgó")},
    {10, Qt::AlignLeft, QT_TRANSLATE_NOOP("MainWindow", "Elválasztó")},
    {60, Qt::AlignHCenter, QT_TRANSLATE_NOOP("MainWindow", "Nagyítás")},
    {100, Qt::AlignHCenter, QT_TRANSLATE_NOOP("MainWindow", "Szélesség")},
    {100, Qt::AlignHCenter, QT_TRANSLATE_NOOP("MainWindow", "Hosszúság")},
    {50, Qt::AlignLeft, QT_TRANSLATE_NOOP("MainWindow", "Üres")},
}};

// Budapest, where the map opens on every start.
constexpr double kBudapestLat = 47.498358;
constexpr double kBudapestLng = 19.042493;
constexpr int kStartZoom = 15;

QString Deciphered(std::string_view hidden)
{
    return QString::fromStdString(trelvanto::DecipherHex(hidden, trelvanto::kHiddenKey));
}

} // namespace

void PostTerminationRequest()
{
    QMetaObject::invokeMethod(qApp, &QCoreApplication::quit, Qt::QueuedConnection);
}

MainWindow::MainWindow(Services services, QWidget* parent) : QWidget(parent), services_(std::move(services))
{
    InitAppResources();
    if (!services_.showError)
        services_.showError = ShowErrorBox;
    if (!services_.requestTermination)
        services_.requestTermination = PostTerminationRequest;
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
    sSkinManager1 = new SkinManager(this);
    sSkinManager1->setObjectName(QStringLiteral("sSkinManager1"));
    sSkinManager1->setSkinName(QStringLiteral("Vienna (internal)"));

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    createToolBar();
    createMapArea();
    createMap();
    createDirection();
    createStatusBar();
    layout->addWidget(Panel1);
    layout->addWidget(Panel2, 1);
    layout->addWidget(SB1);
    connectCommands();

    FormCreate();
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
    QFont font(QStringLiteral("Tahoma"));
    font.setPixelSize(11);
    setFont(font);
    setBackgroundRole(QPalette::Button);
    setAutoFillBackground(true);

    // The minimum outer size is 640 x 480; with the classic frame that is this client size.
    setMinimumSize(632, 446);
    resize(632, 446);
    if (QScreen const* screen = this->screen())
        move(screen->availableGeometry().center() - rect().center());
    setWindowState(windowState() | Qt::WindowMaximized);
}

void MainWindow::createToolBar()
{
    Panel1 = new QFrame(this);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    Panel1->setAccessibleName(tr("Eszköztár"));
    Panel1->setFrameShape(QFrame::NoFrame);
    Panel1->setFixedHeight(41);
    SkinManager::setSkinSection(Panel1, QStringLiteral("CHECKBOX"));

    for (ButtonSpec const& spec : kButtons) {
        auto* button = new QPushButton(tr(spec.caption), Panel1);
        button->setObjectName(QLatin1String(spec.name));
        button->setAccessibleName(button->text());
        button->setGeometry(spec.left, spec.top, spec.width, kButtonHeight);
        SkinManager::setSkinSection(button, QStringLiteral("BUTTON"));
        if (spec.icon) {
            button->setIcon(QIcon(QLatin1String(spec.icon)));
            button->setIconSize(QSize(16, 16));
        } else {
            button->setHidden(true);
        }
        if (spec.hint) {
            SetHint(button, tr(spec.hint));
            button->setAccessibleDescription(GetLongHint(tr(spec.hint)).trimmed());
        }
        this->*spec.member = button;
    }

    // Enabled once the map page has loaded.
    Panel1->setEnabled(false);
}

void MainWindow::createMapArea()
{
    Panel2 = new QFrame(this);
    Panel2->setObjectName(QStringLiteral("Panel2"));
    Panel2->setAccessibleName(tr("Térképterület"));
    Panel2->setFrameShape(QFrame::NoFrame);
    // A palette would be overridden by the application's style sheet; a sheet of its own is not.
    Panel2->setStyleSheet(QStringLiteral("QFrame#Panel2 { background-color: white; }"));

    WB1 = new trelvanto::mapview::MapCanvas(Panel2);
    WB1->setObjectName(QStringLiteral("WB1"));
    WB1->setAccessibleName(tr("Térkép"));
    if (!services_.tileBaseUrl.isEmpty())
        WB1->setTileBaseUrl(services_.tileBaseUrl);
    auto* fill = new QVBoxLayout(Panel2);
    fill->setContentsMargins(0, 0, 0, 0);
    fill->addWidget(WB1);
}

// The form's settings of the map and marker components; start-up gives the centre and zoom.
void MainWindow::createMap()
{
    using namespace trelvanto::mapview;
    Map1 = new MapComponent(WB1, this);
    Map1->setObjectName(QStringLiteral("Map1"));
    Map1->IntervalEvents = 200;
    Map1->Precision = 0;
    Map1->RequiredProp.MapType = MapType::mtROADMAP;
    Map1->NonVisualProp.Options = MapOption::Draggable | MapOption::KeyboardShortcuts | MapOption::ScrollWheel;
    Map1->NonVisualProp.MaxZoom = 0;
    Map1->NonVisualProp.MinZoom = 0;
    Map1->NonVisualProp.MapMaker = false;
    Map1->Layers = LayerProps{}; // every extra layer hidden
    Map1->StreetView.Visible = false;

    VisualProps& visual = Map1->VisualProp;
    visual.MapTypeCtrl = {true, ControlPosition::cpTOP_RIGHT, MapTypeControlStyle::mtcDEFAULT,
        {MapType::mtROADMAP, MapType::mtTERRAIN, MapType::mtSATELLITE, MapType::mtHYBRID}};
    visual.OverviewMapCtrl = {true, true};
    visual.PanCtrl = {true, ControlPosition::cpTOP_LEFT};
    visual.RotateCtrl = {true, ControlPosition::cpTOP_LEFT};
    visual.ScaleCtrl = {true, ControlPosition::cpBOTTOM_LEFT, ScaleControlStyle::scDEFAULT};
    visual.StreetViewCtrl = {true, ControlPosition::cpTOP_LEFT};
    visual.ZoomCtrl = {true, ControlPosition::cpTOP_LEFT, ZoomControlStyle::zcDEFAULT};
    visual.BGColor = QColor(0xef, 0xf0, 0xee);

    connect(Map1, &MapComponent::AfterPageLoaded, this, &MainWindow::Map1AfterPageLoaded);
    connect(Map1, &MapComponent::ZoomChanged, this, &MainWindow::Map1ZoomChanged);
    connect(Map1, &MapComponent::MouseMove, this, &MainWindow::Map1MouseMove);

    Marker1 = new MarkerComponent(Map1, this);
    Marker1->setObjectName(QStringLiteral("Marker1"));
    Marker1->AutoUpdate = true;
    connect(Marker1, &MarkerComponent::Click, this, &MainWindow::Marker1Click);
    connect(Marker1, &MarkerComponent::CloseClick, this, &MainWindow::Marker1CloseClick);
}

// One dialog for every save, so that each use proposes the name chosen the time before. It is
// made on the first save, not at start-up: a file dialog starts reading the folder that it opens
// as soon as it exists.
void MainWindow::createSaveDialog()
{
    if (SaveDialog1)
        return;
    SaveDialog1 = new QFileDialog(this);
    SaveDialog1->setObjectName(QStringLiteral("SaveDialog1"));
    SaveDialog1->setWindowTitle(tr("Térkép mentése"));
    SaveDialog1->setNameFilter(tr("Jpg fájlok (*.jpg)"));
    SaveDialog1->setDefaultSuffix(QStringLiteral("jpg"));
    SaveDialog1->setAcceptMode(QFileDialog::AcceptSave);
    SaveDialog1->setFileMode(QFileDialog::AnyFile);
    // Asks before an existing picture is replaced, so that a slip does not destroy it.
    SaveDialog1->setOption(QFileDialog::DontConfirmOverwrite, false);
}

void MainWindow::connectCommands()
{
    connect(btnDirection, &QPushButton::clicked, this, &MainWindow::btnDirectionClick);
    connect(btnSave, &QPushButton::clicked, this, &MainWindow::btnSaveClick);
    connect(btnHelp, &QPushButton::clicked, this, &MainWindow::btnHelpClick);
    connect(btnEmail, &QPushButton::clicked, this, &MainWindow::btnEmailClick);
    connect(btnInternet, &QPushButton::clicked, this, &MainWindow::btnInternetClick);
    connect(btnBudapest, &QPushButton::clicked, this, &MainWindow::btnBudapestClick);
    connect(btnDeleteAllMarker, &QPushButton::clicked, this, &MainWindow::btnDeleteAllMarkerClick);
}

void MainWindow::createStatusBar()
{
    SB1 = new PanelStatusBar(this);
    SB1->setObjectName(QStringLiteral("SB1"));
    SB1->setAccessibleName(tr("Állapotsor"));
    SB1->setFixedHeight(19);
    for (StatusPanelSpec const& spec : kStatusPanels)
        SB1->addPanel(spec.width, spec.alignment, tr(spec.role));
}

void MainWindow::FormCreate()
{
    hints_ = new HintTracker(this);
    connect(hints_, &HintTracker::hintChanged, this, &MainWindow::DisplayHint);

    Map1->RequiredProp.Center.Lat = kBudapestLat;
    Map1->RequiredProp.Center.Lng = kBudapestLng;
    Map1->RequiredProp.Zoom = kStartZoom;

    Direction1->DirectionsRender.MarkerOptions.Icon
        = Deciphered(trelvanto::hidden::kIconBase) + QStringLiteral("wedge_blue.png");

    if (!trelvanto::IsInternetConnected(services_.connectionQuery))
        refuseToRun(tr("Az Internet nem elérhető. Ellenőrizze a kapcsolatot, aztán indítsa újra a programot."));

    QString kind;
    trelvanto::GetConnectionKind(kind, services_.connectionQuery);
    if (kind == QLatin1String("Proxy"))
        refuseToRun(tr("A program Proxy szerveren keresztül nem kapcsolódhat az internetre."));

    Map1->SetActive(true);
}

// Start-up goes on after a refusal: the request is only posted, and the event loop ends the
// program once it takes the request up.
void MainWindow::refuseToRun(QString const& text)
{
    services_.showError(text);
    terminationRequested_ = true;
    services_.requestTermination();
}

void MainWindow::DisplayHint()
{
    SB1->setPanelText(0, GetLongHint(hints_->hint()));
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

void MainWindow::Map1AfterPageLoaded(bool First)
{
    // The later reports only say that the tiles have arrived.
    if (!First)
        return;
    // The canvas needs no separate step to become visible: building the map shows it.
    if (!Map1->DoMap()) {
        services_.showError(tr("The map cannot be built: the map component is not active."));
        return;
    }
    SB1->setPanelText(2, tr("Zoom: ") + QString::number(int(Map1->RequiredProp.Zoom)));
    Panel1->setEnabled(true);
}

void MainWindow::Map1ZoomChanged(int NewZoom)
{
    SB1->setPanelText(2, tr("Zoom: ") + QString::number(NewZoom));
}

void MainWindow::Map1MouseMove(trelvanto::mapview::TLatLng LatLng, double, double)
{
    SB1->setPanelText(3, tr("Lat: ") + Map1->LatToStr(LatLng));
    SB1->setPanelText(4, tr("Lng: ") + Map1->LngToStr(LatLng));
}

void MainWindow::Marker1Click(int) {}

void MainWindow::Marker1CloseClick(int) {}

void MainWindow::btnDirectionClick()
{
    // The dialog plans the trip itself; its result means nothing here.
    if (frmDir)
        services_.execDialog(*frmDir);
}

void MainWindow::btnSaveClick()
{
    createSaveDialog();
    const QString fileName = services_.runSaveDialog(*SaveDialog1);
    if (fileName.isEmpty())
        return;
    SaveDialog1->selectFile(fileName);
    const trelvanto::mapview::SaveResult result = Map1->SaveToJPGFile(fileName);
    if (!result)
        services_.showError(result.error);
}

void MainWindow::btnHelpClick()
{
    const QString text = tr("Közösségi közlekedéssel (busz, villamos, metró stb) történő utazást tervező program.")
        + QStringLiteral("\r\n") + tr("Használatához internet elérés szükséges.") + QStringLiteral("\r\n")
        + tr("A honnan-hová címek text fájlból olvastathatók be, de egyenként is beírhatók. "
             "Az eredmény jpg fájlba menthető. ");
    services_.showInformation(text, tr("Segítség"));
}

void MainWindow::btnEmailClick()
{
    services_.openLink(QUrl(QStringLiteral("mailto:") + Deciphered(trelvanto::hidden::kContactEmail)));
}

void MainWindow::btnInternetClick()
{
    services_.openLink(QUrl(QStringLiteral("http://") + Deciphered(trelvanto::hidden::kWebAddress)));
}

void MainWindow::btnBudapestClick()
{
    Map1->SetCenter(kBudapestLat, kBudapestLng);
}

void MainWindow::btnDeleteAllMarkerClick()
{
    if (Marker1->Count() == 0)
        return;
    Marker1->VisualObjects().BeginUpdate();
    for (int i = Marker1->Count() - 1; i >= 0; --i)
        Marker1->Delete(i);
    Marker1->VisualObjects().EndUpdate();
}
