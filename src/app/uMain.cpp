/*
 * Builds the main window from two tables, a tool bar, a map area and a status bar stacked in one
 * layout, and then runs the start-up checks. FormCreate gives the map its opening position, asks
 * about the connection and activates the map at the end. A refusal shows an error and posts a
 * request to quit, but construction still runs to its end. Hints travel from the buttons through
 * the hint tracker to the first status panel. Error box, termination and connection query come in
 * as services that can be replaced.
 */
#include "app/uMain.h"

#include "app/HiddenStrings.h"
#include "app/HintTracker.h"
#include "app/PanelStatusBar.h"
#include "app/SkinManager.h"
#include "support/Crypt.h"

#include <QApplication>
#include <QFrame>
#include <QIcon>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

#include <array>

// Registers resources that may sit in a static library, where the linker could otherwise drop
// them. It stays outside the namespaces because the macro does not work inside one.
static void InitAppResources() { Q_INIT_RESOURCE(trelvanto); }

namespace {

struct ButtonSpec {
  // A pointer to member lets one loop in createToolBar fill the separately named button fields.
  QPushButton* TfrmMain::*member;
  const char* name;
  int left, top, width;
  const char* caption;
  const char* icon;  // nullptr: hidden button without a picture
  const char* hint;
};

constexpr int kButtonHeight = 25;

// Created in focus order: the hidden buttons first, then the visible ones with "Tervez" last.
const std::array<ButtonSpec, 9> kButtons = {{
    {&TfrmMain::btnAllToMap, "btnAllToMap", 640, 10, 34,
     QT_TRANSLATE_NOOP("TfrmMain", "Térképre mind"), nullptr, nullptr},
    {&TfrmMain::btnDeleteAllMarker, "btnDeleteAllMarker", 680, 10, 29,
     QT_TRANSLATE_NOOP("TfrmMain", "Markerek törlése"), nullptr, nullptr},
    {&TfrmMain::btnDeleteAllInfoWindow, "btnDeleteAllInfoWindow", 715, 10, 38,
     QT_TRANSLATE_NOOP("TfrmMain", "Infoablakok bezárása"), nullptr, nullptr},
    {&TfrmMain::btnBudapest, "btnBudapest", 759, 10, 25, QT_TRANSLATE_NOOP("TfrmMain", "0 km"),
     nullptr, nullptr},
    {&TfrmMain::btnSave, "btnSave", 89, 8, 75, QT_TRANSLATE_NOOP("TfrmMain", "Ment"),
     ":/icons/save.png", QT_TRANSLATE_NOOP("TfrmMain", "| Térkép mentése.")},
    {&TfrmMain::btnHelp, "btnHelp", 170, 8, 75, QT_TRANSLATE_NOOP("TfrmMain", "Segítség"),
     ":/icons/help.png", QT_TRANSLATE_NOOP("TfrmMain", "| Segítség a program használatához.")},
    {&TfrmMain::btnEmail, "btnEmail", 251, 8, 75, QT_TRANSLATE_NOOP("TfrmMain", "Email"),
     ":/icons/email.png", QT_TRANSLATE_NOOP("TfrmMain", "| Hibajelentés/észrevétel küldése.")},
    {&TfrmMain::btnInternet, "btnInternet", 332, 8, 75, QT_TRANSLATE_NOOP("TfrmMain", "Internet"),
     ":/icons/internet.png", QT_TRANSLATE_NOOP("TfrmMain", "| A program honlapja.")},
    {&TfrmMain::btnDirection, "btnDirection", 8, 8, 75, QT_TRANSLATE_NOOP("TfrmMain", "Tervez"),
     ":/icons/directions.png",
     QT_TRANSLATE_NOOP("TfrmMain", "| Utazás tervezése közösségi közlekedéssel.")},
}};

struct StatusPanelSpec {
  int width;
  Qt::Alignment alignment;
  const char* role;
};

// The order is fixed by use: DisplayHint writes to index 0, the widest panel.
const std::array<StatusPanelSpec, 6> kStatusPanels = {{
    {380, Qt::AlignLeft, QT_TRANSLATE_NOOP("TfrmMain", "Súgó")},
    {10, Qt::AlignLeft, QT_TRANSLATE_NOOP("TfrmMain", "Elválasztó")},
    {60, Qt::AlignHCenter, QT_TRANSLATE_NOOP("TfrmMain", "Nagyítás")},
    {100, Qt::AlignHCenter, QT_TRANSLATE_NOOP("TfrmMain", "Szélesség")},
    {100, Qt::AlignHCenter, QT_TRANSLATE_NOOP("TfrmMain", "Hosszúság")},
    {50, Qt::AlignLeft, QT_TRANSLATE_NOOP("TfrmMain", "Üres")},
}};

// Budapest, where the map opens on every start.
constexpr double kBudapestLat = 47.498358;
constexpr double kBudapestLng = 19.042493;
constexpr int kStartZoom = 15;

void ShowErrorBox(const QString& text) {
  QMessageBox box(QMessageBox::Critical, QApplication::applicationName(), text, QMessageBox::Ok);
  box.exec();
}

}  // namespace

// Queued because it can be called from the window's constructor: quit() has no effect before the
// event loop runs, whereas a posted call waits for it.
void PostTerminationRequest() {
  QMetaObject::invokeMethod(qApp, &QCoreApplication::quit, Qt::QueuedConnection);
}

// Resources are registered before the skin and icons that load from them, the three panels exist
// before the layout takes them in, and FormCreate comes last because hints need the finished
// status bar.
TfrmMain::TfrmMain(Services services, QWidget* parent)
    : QWidget(parent), m_services(std::move(services)) {
  InitAppResources();
  // The same rule for both services: an empty one gets the program's own, since calling an empty
  // std::function throws.
  if (!m_services.showError) m_services.showError = ShowErrorBox;
  if (!m_services.requestTermination) m_services.requestTermination = PostTerminationRequest;

  setObjectName(QStringLiteral("frmMain"));
  applyFormSettings();
  sSkinManager1 = new SkinManager(this);
  sSkinManager1->setObjectName(QStringLiteral("sSkinManager1"));
  sSkinManager1->setSkinName(QStringLiteral("Vienna (internal)"));
  SaveDialog1 = {QStringLiteral("jpg"), tr("Jpg fájlok (*.jpg)"), tr("Térkép mentése")};

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  createToolBar();
  createMapArea();
  createStatusBar();
  layout->addWidget(Panel1);
  // Only the map area stretches. At the minimum height of 446 it gets 446 - 41 - 19 = 386 pixels,
  // and all further height goes to it.
  layout->addWidget(Panel2, 1);
  layout->addWidget(SB1);

  FormCreate();
}

TfrmMain::~TfrmMain() = default;

void TfrmMain::applyFormSettings() {
  setWindowTitle(tr("Utazás tervező"));
  setAccessibleName(windowTitle());
  setWindowIcon(QIcon(QStringLiteral(":/trelvanto.png")));
  SkinManager::setSkinSection(this, QStringLiteral("FORM"));

  // Tahoma is rare off Windows. Liberation Sans comes closest in width (the captions are sized
  // for Tahoma); both fallbacks carry every Hungarian letter.
  QFont::insertSubstitutions(QStringLiteral("Tahoma"),
                             {QStringLiteral("Liberation Sans"), QStringLiteral("DejaVu Sans")});
  QFont font(QStringLiteral("Tahoma"));
  font.setPixelSize(11);
  setFont(font);
  setBackgroundRole(QPalette::Button);
  setAutoFillBackground(true);

  // The minimum outer size is 640 x 480; with the classic frame that is this client size.
  setMinimumSize(632, 446);
  // This size and the centred position are the normal geometry, which the window returns to when
  // it leaves the maximised state set below.
  resize(632, 446);
  if (const QScreen* screen = this->screen())
    move(screen->availableGeometry().center() - rect().center());
  // The flag is or-ed in so that other state bits are kept.
  setWindowState(windowState() | Qt::WindowMaximized);
}

void TfrmMain::createToolBar() {
  Panel1 = new QFrame(this);
  Panel1->setObjectName(QStringLiteral("Panel1"));
  Panel1->setAccessibleName(tr("Eszköztár"));
  Panel1->setFrameShape(QFrame::NoFrame);
  Panel1->setFixedHeight(41);
  SkinManager::setSkinSection(Panel1, QStringLiteral("CHECKBOX"));

  for (const ButtonSpec& spec : kButtons) {
    // The table holds only marked source texts. They are translated here, so a translator has to
    // be installed before the window is constructed.
    auto* button = new QPushButton(tr(spec.caption), Panel1);
    button->setObjectName(QLatin1String(spec.name));
    button->setAccessibleName(button->text());
    button->setGeometry(spec.left, spec.top, spec.width, kButtonHeight);
    SkinManager::setSkinSection(button, QStringLiteral("BUTTON"));
    // The icon also decides visibility: a row without one gives a button that exists and has its
    // field set, but stays hidden when the panel is shown.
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
    // Stores the button in the field its row names; the "btnSave" row, for instance, sets btnSave.
    this->*spec.member = button;
  }

  // Enabled once the map page has loaded.
  Panel1->setEnabled(false);
}

// The white background is selected by the name Panel2, so it does not spread to the map widget
// inside. The inner layout has no margins and keeps that widget as large as the panel.
void TfrmMain::createMapArea() {
  Panel2 = new QFrame(this);
  Panel2->setObjectName(QStringLiteral("Panel2"));
  Panel2->setAccessibleName(tr("Térképterület"));
  Panel2->setFrameShape(QFrame::NoFrame);
  // A palette would be overridden by the application's style sheet; a sheet of its own is not.
  Panel2->setStyleSheet(QStringLiteral("QFrame#Panel2 { background-color: white; }"));

  WB1 = new QWidget(Panel2);
  WB1->setObjectName(QStringLiteral("WB1"));
  WB1->setAccessibleName(tr("Térkép"));
  auto* fill = new QVBoxLayout(Panel2);
  fill->setContentsMargins(0, 0, 0, 0);
  fill->addWidget(WB1);
}

void TfrmMain::createStatusBar() {
  SB1 = new PanelStatusBar(this);
  SB1->setObjectName(QStringLiteral("SB1"));
  SB1->setAccessibleName(tr("Állapotsor"));
  SB1->setFixedHeight(19);
  // Panels are added in table order, so a panel's index is its position in kStatusPanels.
  for (const StatusPanelSpec& spec : kStatusPanels)
    SB1->addPanel(spec.width, spec.alignment, tr(spec.role));
}

// Needs SB1 to exist, as the hint signal connected first ends in DisplayHint, which writes to it.
// The map gets its centre and zoom before it is made active.
void TfrmMain::FormCreate() {
  m_hints = new HintTracker(this);
  connect(m_hints, &HintTracker::hintChanged, this, &TfrmMain::DisplayHint);

  Map1.centerLat = kBudapestLat;
  Map1.centerLng = kBudapestLng;
  Map1.zoom = kStartZoom;

  // The base is deciphered at run time and the file name is appended directly, with no separator
  // put in between.
  const std::string iconBase = trelvanto::DecipherHex(trelvanto::hidden::kIconBase, trelvanto::kHiddenKey);
  Direction1.markerIcon = QString::fromStdString(iconBase) + QStringLiteral("wedge_blue.png");

  // A refusal here does not skip the proxy check below, so both messages can appear in one start
  // and termination can be requested twice.
  if (!trelvanto::IsInternetConnected(m_services.connectionQuery))
    refuseToRun(tr("Az Internet nem elérhető. Ellenőrizze a kapcsolatot, aztán indítsa újra a programot."));

  QString kind;
  // Fills kind through the reference; only the exact text "Proxy" leads to a refusal.
  trelvanto::GetConnectionKind(kind, m_services.connectionQuery);
  if (kind == QLatin1String("Proxy"))
    refuseToRun(tr("A program Proxy szerveren keresztül nem kapcsolódhat az internetre."));

  // Reached after a refusal too, because refuseToRun returns normally.
  Map1.active = true;
}

// Start-up goes on after a refusal: the request is only posted, and the event loop ends the
// program once it takes the request up.
void TfrmMain::refuseToRun(const QString& text) {
  // The default error box is modal, so termination is requested only after the user has closed it.
  // The flag is set before the request, so a service that acts at once already finds it set.
  m_services.showError(text);
  m_terminationRequested = true;
  m_services.requestTermination();
}

// Takes the current hint from the tracker and shows its long form in the first panel.
void TfrmMain::DisplayHint() { SB1->setPanelText(0, GetLongHint(m_hints->hint())); }
