// Mouse moves go through the window system layer, as a real pointer's do, so that disabled
// controls and the window's own hit-testing are exercised.
#define QTEST_QPA_MOUSE_HANDLING

#include "app/hinttracker.h"
#include "app/mainwindow.h"
#include "app/panelstatusbar.h"
#include "app/qttranslation.h"
#include "app/skinmanager.h"
#include "app/tripdialog.h"
#include "mapview/mapcanvas.h"
#include "mapview/mapcomponent.h"
#include "mapview/markers.h"
#include "support/hiddenstrings.h"
#include "tests.h"
#include "window.h"

#include <QApplication>
#include <QFileDialog>
#include <QFontInfo>
#include <QFrame>
#include <QHelpEvent>
#include <QImage>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolTip>
#include <QTranslator>
#include <QtTest>

#include <memory>

using namespace trelvanto::app;

namespace {

// Compared as a whole string with the logged message in refusals() and with the text of the real
// box in refusalBoxIsTheRealErrorBox(), so a new wording in the program must be copied here letter
// by letter.
const QString kNoInternet
    = QStringLiteral("Az Internet nem elérhető. Ellenőrizze a kapcsolatot, aztán indítsa újra a programot.");
const QString kProxy = QStringLiteral("A program Proxy szerveren keresztül nem kapcsolódhat az internetre.");

} // namespace

void MainWindowTest::windowSettings()
{
    // The log is declared before the window and so destroyed after it. The window's services write
    // into it, and they can do so for as long as the window lives.
    StartupLog log;
    auto frm = MakeConnectedWindow(log);
    // The check further down that Panel1 is disabled holds only while the first page-loaded report
    // has not come, because that report enables the tool bar.
    HoldPageLoad(*frm);
    QCOMPARE(frm->windowTitle(), QStringLiteral("Utazás tervező"));
    QCOMPARE(frm->minimumSize(), QSize(632, 446));
    QVERIFY(frm->windowState() & Qt::WindowMaximized);
    QCOMPARE(frm->font().family(), QStringLiteral("Tahoma"));
    QCOMPARE(frm->font().pixelSize(), 11);
    QCOMPARE(frm->backgroundRole(), QPalette::Button);
    // QRect::center() works in whole pixels, so a window of even size on a screen of odd size can
    // be off by one on either axis. manhattanLength() adds the two axes, which gives the limit of
    // 2.
    const QPoint off = frm->geometry().center() - frm->screen()->availableGeometry().center();
    QVERIFY2(off.manhattanLength() <= 2, "restored window is centred on the screen");
    QCOMPARE(SkinManager::skinSection(frm.get()), QStringLiteral("FORM"));
    QCOMPARE(sSkinManager1(*frm)->skinName(), QStringLiteral("Vienna (internal)"));
    QCOMPARE(SkinManager::internalSkins(), QStringList{QStringLiteral("Vienna (internal)")});
    QVERIFY(qApp->styleSheet().contains(QStringLiteral("skinSection=\"BUTTON\"")));

    // The state set by the constructor is checked above, before this line changes it. The client
    // rectangle is read after the window is exposed, so that the layout numbers below refer to its
    // settled normal size.
    frm->setWindowState(Qt::WindowNoState);
    frm->show();
    QVERIFY(QTest::qWaitForWindowExposed(frm.get()));
    const QRect client = frm->rect();

    QVERIFY(!Panel1(*frm)->isEnabled());
    QCOMPARE(Panel1(*frm)->geometry(), QRect(0, 0, client.width(), 41));
    QCOMPARE(Panel1(*frm)->frameShape(), QFrame::NoFrame);
    QCOMPARE(SkinManager::skinSection(Panel1(*frm)), QStringLiteral("CHECKBOX"));

    QCOMPARE(SB1(*frm)->geometry(), QRect(0, client.height() - 19, client.width(), 19));
    // Tool bar and status bar have fixed heights and the map panel takes what lies between them.
    // At a client height of 446 that would be 446 - 41 - 19 = 386 pixels, starting at y = 41.
    QCOMPARE(Panel2(*frm)->geometry(), QRect(0, 41, client.width(), client.height() - 41 - 19));
    QCOMPARE(Panel2(*frm)->frameShape(), QFrame::NoFrame);
    QCOMPARE(WB1(*frm)->parentWidget(), Panel2(*frm));
    QCOMPARE(WB1(*frm)->geometry(), Panel2(*frm)->rect());
    // grab() paints visible children as well, so with WB1 showing, the pixel in the middle would
    // come from the map.
    WB1(*frm)->hide(); // the panel itself, under the map
    const QImage mapArea = Panel2(*frm)->grab().toImage();
    WB1(*frm)->show();
    QCOMPARE(mapArea.pixelColor(mapArea.rect().center()), QColor(Qt::white));

    QVERIFY2(!SaveDialog1(*frm), "made by the first save");
    // The signal is emitted directly because btnSave sits on the disabled Panel1, where click()
    // does nothing. The checks before and after it show that the dialog is created on demand and
    // then kept, so its settings can be read once it has closed.
    emit btnSave(*frm)->clicked(); // cancelled: nothing else happens
    QVERIFY(SaveDialog1(*frm));
    QCOMPARE(SaveDialog1(*frm)->parent(), frm.get());
    QCOMPARE(SaveDialog1(*frm)->defaultSuffix(), QStringLiteral("jpg"));
    QCOMPARE(SaveDialog1(*frm)->nameFilters(), QStringList{QStringLiteral("Jpg fájlok (*.jpg)")});
    QCOMPARE(SaveDialog1(*frm)->windowTitle(), QStringLiteral("Térkép mentése"));
    QCOMPARE(SaveDialog1(*frm)->acceptMode(), QFileDialog::AcceptSave);
    QVERIFY2(!SaveDialog1(*frm)->testOption(QFileDialog::DontConfirmOverwrite),
        "an existing picture is replaced only after a question");
    QVERIFY(!SaveDialog1(*frm)->testOption(QFileDialog::ReadOnly));

    // The casts give the initialiser list one common element type. The object name is the failure
    // message, so a widget without an accessible name can be told from the others.
    for (QWidget* w : {static_cast<QWidget*>(frm.get()), static_cast<QWidget*>(Panel1(*frm)),
             static_cast<QWidget*>(Panel2(*frm)), static_cast<QWidget*>(WB1(*frm)), static_cast<QWidget*>(SB1(*frm))})
        QVERIFY2(!w->accessibleName().isEmpty(), qPrintable(w->objectName()));
    QCOMPARE(WB1(*frm)->accessibleName(), QStringLiteral("Térkép"));
}

// Geometry is relative to Panel1. The visible buttons are 75 wide with gaps of 6, so their left
// edges are 81 apart: 8, 89, 170, 251, 332. The hidden ones start at 640, also with gaps of 6.
// Visible rows have a hint with nothing before the bar, and hidden rows have none.
void MainWindowTest::buttons_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QRect>("geometry");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<bool>("visible");
    QTest::addColumn<QString>("hint");

    QTest::newRow("Tervez") << "btnDirection" << QRect(8, 8, 75, 25) << "Tervez" << true
                            << "| Utazás tervezése közösségi közlekedéssel.";
    QTest::newRow("Ment") << "btnSave" << QRect(89, 8, 75, 25) << "Ment" << true << "| Térkép mentése.";
    QTest::newRow("Segítség") << "btnHelp" << QRect(170, 8, 75, 25) << "Segítség" << true
                              << "| Segítség a program használatához.";
    QTest::newRow("Email") << "btnEmail" << QRect(251, 8, 75, 25) << "Email" << true
                           << "| Hibajelentés/észrevétel küldése.";
    QTest::newRow("Internet") << "btnInternet" << QRect(332, 8, 75, 25) << "Internet" << true
                              << "| A program honlapja.";
    QTest::newRow("Térképre mind") << "btnAllToMap" << QRect(640, 10, 34, 25) << "Térképre mind" << false << "";
    QTest::newRow("Markerek törlése") << "btnDeleteAllMarker" << QRect(680, 10, 29, 25) << "Markerek törlése" << false
                                      << "";
    QTest::newRow("Infoablakok bezárása")
        << "btnDeleteAllInfoWindow" << QRect(715, 10, 38, 25) << "Infoablakok bezárása" << false << "";
    QTest::newRow("0 km") << "btnBudapest" << QRect(759, 10, 25, 25) << "0 km" << false << "";
}

void MainWindowTest::buttons()
{
    QFETCH(QString, name);
    QFETCH(QRect, geometry);
    QFETCH(QString, caption);
    QFETCH(bool, visible);
    QFETCH(QString, hint);

    StartupLog log;
    auto frm = MakeConnectedWindow(log);
    // Searching direct children alone also proves that the button is parented to Panel1, which the
    // geometry check relies on.
    auto* button = Panel1(*frm)->findChild<QPushButton*>(name, Qt::FindDirectChildrenOnly);
    QVERIFY(button);
    QCOMPARE(button->geometry(), geometry);
    QCOMPARE(button->text(), caption);
    QCOMPARE(button->accessibleName(), caption);
    // The window has not been shown, so isVisible() would be false for the visible buttons too.
    // isHidden() tells whether the button itself was hidden.
    QCOMPARE(button->isHidden(), !visible);
    QCOMPARE(Hint(button), hint);
    QVERIFY(button->toolTip().isEmpty());
    QCOMPARE(SkinManager::skinSection(button), QStringLiteral("BUTTON"));
    if (visible) {
        QCOMPARE(button->iconSize(), QSize(16, 16));
        // An icon without a usable image gives a null pixmap, so this catches a picture that is
        // missing from the resources.
        QVERIFY(!button->icon().pixmap(16, 16).isNull());
    } else {
        QVERIFY(button->icon().isNull());
    }
}

void MainWindowTest::statusPanels()
{
    StartupLog log;
    auto frm = MakeConnectedWindow(log);
    HoldPageLoad(*frm);
    frm->setWindowState(Qt::WindowNoState);
    frm->show();
    QVERIFY(QTest::qWaitForWindowExposed(frm.get()));

    struct Panel {
        int width;
        Qt::Alignment alignment;
    };
    // The order is that of the panel indexes used throughout the tests: 0 takes the hints, 2 the
    // zoom, 3 the latitude and 4 the longitude.
    const Panel expected[] = {{380, Qt::AlignLeft}, {10, Qt::AlignLeft}, {60, Qt::AlignHCenter},
        {100, Qt::AlignHCenter}, {100, Qt::AlignHCenter}, {50, Qt::AlignLeft}};
    QCOMPARE(SB1(*frm)->panelCount(), 6);
    // Running sum of the widths, which is where the next panel must begin: 0, 380, 390, 450, 550,
    // 650. A gap or an overlap between two panels therefore fails the check of x().
    int left = 0;
    for (int i = 0; i < 6; ++i) {
        QLabel const* panel = SB1(*frm)->panel(i);
        QCOMPARE(panel->width(), expected[i].width);
        QCOMPARE(panel->x(), left);
        // The mask drops the vertical alignment bits, which the expected values do not contain.
        QCOMPARE(panel->alignment() & Qt::AlignHorizontal_Mask, expected[i].alignment);
        QVERIFY(SB1(*frm)->panelText(i).isEmpty());
        QVERIFY(!panel->accessibleName().isEmpty());
        left += expected[i].width;
    }
    SB1(*frm)->setPanelText(2, QStringLiteral("Zoom: 15"));
    QCOMPARE(SB1(*frm)->panelText(2), QStringLiteral("Zoom: 15"));
    // Any zoom level fits its panel in the window's font and stays centred.
    QLabel const* zoomPanel = SB1(*frm)->panel(2);
    // QFontInfo names the font really in use after matching, so the comparison also holds on a
    // machine without the requested family.
    QCOMPARE(QFontInfo(zoomPanel->font()).family(), QFontInfo(frm->font()).family());
    QVERIFY(
        zoomPanel->fontMetrics().horizontalAdvance(QStringLiteral("Zoom: 21")) <= zoomPanel->contentsRect().width());
    QCOMPARE(zoomPanel->alignment() & Qt::AlignHorizontal_Mask, Qt::AlignHCenter);
    // A text wider than its panel shows its beginning.
    const QString position = QStringLiteral("Lat: 47.4983580000001");
    // Panel 3 is normally centred and 100 pixels wide. The alignment has to follow the text: left
    // for these 21 characters, then centred again as soon as a text that fits replaces them.
    SB1(*frm)->setPanelText(3, position);
    QCOMPARE(SB1(*frm)->panel(3)->alignment() & Qt::AlignHorizontal_Mask, Qt::AlignLeft);
    SB1(*frm)->setPanelText(3, QStringLiteral("Lat: 47"));
    QCOMPARE(SB1(*frm)->panel(3)->alignment() & Qt::AlignHorizontal_Mask, Qt::AlignHCenter);
    SB1(*frm)->setPanelText(6, QStringLiteral("nowhere")); // no such panel: ignored
    SB1(*frm)->setPanelText(-1, QStringLiteral("nowhere"));
    // Reading outside 0 to 5 gives an empty string, just as writing there has no effect, so
    // callers need not check the index themselves.
    QCOMPARE(SB1(*frm)->panelText(6), QString());
}

// The focus chain is a ring, so the walk starts after the window and stops on coming back to it.
// Other widgets on the way are passed over, so adding one does not disturb the test. The hidden
// buttons belong to the chain too and come first.
void MainWindowTest::focusOrder()
{
    StartupLog log;
    auto frm = MakeConnectedWindow(log);
    QList<QWidget*> const buttons = {btnAllToMap(*frm), btnDeleteAllMarker(*frm), btnDeleteAllInfoWindow(*frm),
        btnBudapest(*frm), btnSave(*frm), btnHelp(*frm), btnEmail(*frm), btnInternet(*frm), btnDirection(*frm)};
    QList<QWidget*> chain;
    int wb1At = -1;
    for (QWidget* w = frm->nextInFocusChain(); w != frm.get(); w = w->nextInFocusChain()) {
        if (buttons.contains(w))
            chain << w;
        // Holds how many buttons came before WB1. Had the map come after the third button it would
        // be 3, and it stays -1 if the map is not in the chain. Both differ from the 9 expected
        // below.
        if (w == WB1(*frm))
            wb1At = chain.size();
    }
    QCOMPARE(chain, buttons);
    QVERIFY2(wb1At == buttons.size(), "Panel1 comes before Panel2");
}

void MainWindowTest::mapAndMarkerStart()
{
    StartupLog log;
    auto frm = MakeConnectedWindow(log);
    QCOMPARE(Map1(*frm)->RequiredProp.Center.Lat, 47.498358);
    QCOMPARE(Map1(*frm)->RequiredProp.Center.Lng, 19.042493);
    QCOMPARE(int(Map1(*frm)->RequiredProp.Zoom), 15);
    QVERIFY(Map1(*frm)->Active());
    // Active and built are separate states: the constructor activates the map, while building
    // waits for the page. Code that needs a built map must therefore ask IsMapBuilt() and not
    // Active().
    QVERIFY2(!Map1(*frm)->IsMapBuilt(), "built once the page-loaded report comes");
    QCOMPARE(Map1(*frm)->canvas(), WB1(*frm));
    QCOMPARE(Marker1(*frm)->Count(), 0);
    QVERIFY(Marker1(*frm)->AutoUpdate);
    QCOMPARE(frm->direction()->DirectionsRender.MarkerOptions.Icon, QStringLiteral("qrc:/markers/wedge_blue.png"));
    // The marker option holds a qrc:/ URL, while QImage opens the same resource by its ":/" path.
    // Both must be changed together if the picture is renamed.
    const QImage marker(QStringLiteral(":/markers/wedge_blue.png"));
    QVERIFY(!marker.isNull());
    QVERIFY(marker.width() <= 32 && marker.height() <= 48);
    // Start-up asks about the connection twice, and with a usable one it neither shows a message
    // nor requests to quit. Either would add an entry to this list.
    QCOMPARE(log.events, QStringList({QStringLiteral("query"), QStringLiteral("query")}));
}

// The three constants are read with the same key, so a new key means that they have to be
// enciphered again together.
void MainWindowTest::hiddenStrings()
{
    using trelvanto::support::DecipherHex;
    using trelvanto::support::kHiddenKey;
    QCOMPARE(DecipherHex(trelvanto::support::hidden::kIconBase, kHiddenKey), std::string("qrc:/markers/"));
    QCOMPARE(DecipherHex(trelvanto::support::hidden::kContactEmail, kHiddenKey), std::string("hiba@trelvanto.hu"));
    QCOMPARE(DecipherHex(trelvanto::support::hidden::kWebAddress, kHiddenKey), std::string("www.trelvanto.hu"));
}

// Qt's own texts follow the rest of the program into Hungarian where the system has Qt's
// translation; where it is missing or broken they stay English and nothing fails.
void MainWindowTest::qtTexts_data()
{
    QTest::addColumn<bool>("systemFolder");       // else a folder of the test's own
    QTest::addColumn<QByteArray>("fileContents"); // of qtbase_hu.qm in that folder; empty: no file
    QTest::addColumn<bool>("installed");
    QTest::addColumn<QString>("fileNameLabel");
    QTest::addColumn<QString>("lookInLabel");
    QTest::addColumn<QString>("cancelButton");
    // This row depends on the machine: it passes only where Qt's Hungarian translation is
    // installed in the system folder.
    QTest::newRow("system translation") << true << QByteArray() << true << "Fájl &neve:"
                                        << "Keresés itt:"
                                        << "Mégse";
    QTest::newRow("missing") << false << QByteArray() << false << "File &name:"
                             << "Look in:"
                             << "Cancel";
    // Here the file exists but cannot be loaded as a translation, so the function must return null
    // just as it does for the missing file.
    QTest::newRow("broken file") << false << QByteArray("not a translation") << false << "File &name:"
                                 << "Look in:"
                                 << "Cancel";
}

void MainWindowTest::qtTexts()
{
    QFETCH(bool, systemFolder);
    QFETCH(QByteArray, fileContents);
    QFETCH(bool, installed);
    // The folder is created empty for each row and removed at the end, so a file written for one
    // row cannot be found by the next.
    QTemporaryDir folder;
    if (!fileContents.isEmpty()) {
        QFile file(folder.filePath(QStringLiteral("qtbase_hu.qm")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(fileContents);
    }
    // The caller owns the returned translator. Deleting it also removes it from the application,
    // so Hungarian texts do not leak into the next row, which expects English. An empty path
    // selects the system folder.
    std::unique_ptr<QTranslator> translator(InstallQtTranslation(systemFolder ? QString() : folder.path()));
    QVERIFY2(bool(translator) == installed, "qtbase_hu.qm comes with the package qt6-translations-l10n");

    QFileDialog dialog;
    // The labels looked up below are child widgets of Qt's own dialog. A native dialog has no such
    // children to find.
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    auto* fileName = dialog.findChild<QLabel*>(QStringLiteral("fileNameLabel"));
    auto* lookIn = dialog.findChild<QLabel*>(QStringLiteral("lookInLabel"));
    QVERIFY(fileName && lookIn);
    // QTEST compares with the column of that name in the current row, which is why the expected
    // labels are not fetched above.
    QTEST(fileName->text(), "fileNameLabel");
    QTEST(lookIn->text(), "lookInLabel");
    QMessageBox box(QMessageBox::Question, QStringLiteral("Trelvanto"), QStringLiteral("?"), QMessageBox::Cancel);
    // The button text may carry an ampersand that marks the shortcut key, so it is taken out
    // before the comparison.
    QTEST(box.button(QMessageBox::Cancel)->text().remove(QLatin1Char('&')), "cancelButton");
}

void MainWindowTest::longHint_data()
{
    QTest::addColumn<QString>("hint");
    QTest::addColumn<QString>("longHint");
    QTest::newRow("empty") << ""
                           << "";
    QTest::newRow("no bar: whole hint") << "Térkép"
                                        << "Térkép";
    // The blank after the bar is not trimmed. That is why the texts expected in panel 0 by
    // hintsIntoPanelZero() begin with a blank.
    QTest::newRow("leading blank kept") << "| Térkép mentése."
                                        << " Térkép mentése.";
    QTest::newRow("short part dropped") << "Ment|Mentés"
                                        << "Mentés";
    QTest::newRow("only the first bar splits") << "a|b|c"
                                               << "b|c";
    QTest::newRow("bar at the end") << "tip|"
                                    << "";
}

// The long hint is what follows the first bar, or the whole text where there is no bar. So "a|b|c"
// gives "b|c", and "tip|" gives an empty text and does not fall back to "tip".
void MainWindowTest::longHint()
{
    QFETCH(QString, hint);
    QFETCH(QString, longHint);
    QCOMPARE(GetLongHint(hint), longHint);
}

// The targets are object names, found again with findChild(), so renaming a widget breaks its row.
// Buttons expect the part of their hint after the bar, and the three rows with an empty text are
// places without a hint.
void MainWindowTest::hintsIntoPanelZero_data()
{
    QTest::addColumn<QString>("target");
    QTest::addColumn<QString>("panel0");
    QTest::newRow("Ment") << "btnSave"
                          << " Térkép mentése.";
    QTest::newRow("Tervez") << "btnDirection"
                            << " Utazás tervezése közösségi közlekedéssel.";
    QTest::newRow("Segítség") << "btnHelp"
                              << " Segítség a program használatához.";
    QTest::newRow("Email") << "btnEmail"
                           << " Hibajelentés/észrevétel küldése.";
    QTest::newRow("Internet") << "btnInternet"
                              << " A program honlapja.";
    QTest::newRow("map") << "WB1"
                         << "";
    QTest::newRow("bare tool bar") << "Panel1"
                                   << "";
    QTest::newRow("status bar") << "SB1"
                                << "";
}

// Each row first puts the pointer over "Ment", so that moving to a place without a hint must
// empty panel 0. The tool bar is still disabled: hints of disabled controls show too.
void MainWindowTest::hintsIntoPanelZero()
{
    QFETCH(QString, target);
    QFETCH(QString, panel0);

    StartupLog log;
    auto frm = MakeConnectedWindow(log);
    HoldPageLoad(*frm);
    frm->setWindowState(Qt::WindowNoState);
    // At this width the centre of the tool bar is (399, 20), which lies on btnInternet with its
    // range from x = 332 to 406. The Panel1 row therefore needs a spot of its own: x = 500 is past
    // that button and before the hidden ones at 640.
    frm->resize(800, 500);
    frm->show();
    QVERIFY(QTest::qWaitForWindowExposed(frm.get()));
    QVERIFY(!Panel1(*frm)->isEnabled());

    // The window system reports only real moves: start from a corner of the map each time.
    QTest::mouseMove(WB1(*frm), QPoint(1, 1));
    QTest::mouseMove(btnSave(*frm));
    // Confirms that panel 0 is filled before the move under test. Without it, the rows that expect
    // an empty panel would pass even if no hint were ever shown.
    QCOMPARE(SB1(*frm)->panelText(0), QStringLiteral(" Térkép mentése."));

    auto* widget = frm->findChild<QWidget*>(target);
    QVERIFY(widget);
    // A spot of the tool bar right of the visible buttons, where no button lies.
    const QPoint spot = target == QLatin1String("Panel1") ? QPoint(500, 20) : widget->rect().center();
    // In the "Ment" row the pointer is already at this spot, so there the text simply has to stay.
    QTest::mouseMove(widget, spot);
    QCOMPARE(SB1(*frm)->panelText(0), panel0);
}

// Uses a plain window, so the tracker is tested apart from MainWindow and its status bar. The
// hints are chosen so that a change of widget and a change of the long hint do not coincide.
void MainWindowTest::hintRaisedOnlyOnChange()
{
    QWidget window;
    window.resize(300, 100);
    auto* a = new QPushButton(QStringLiteral("a"), &window);
    a->setGeometry(0, 0, 100, 40);
    SetHint(a, QStringLiteral("tip|first"));
    auto* b = new QPushButton(QStringLiteral("b"), &window);
    b->setGeometry(150, 0, 100, 40);
    SetHint(b, QStringLiteral("|first")); // same long part as a
    auto* c = new QLabel(QStringLiteral("c"), &window);
    c->setGeometry(0, 50, 100, 40);
    SetHint(&window, QStringLiteral("|window")); // c has none of its own: the window's counts

    // The tracker is given no widget, so it has to notice the pointer moves by itself.
    HintTracker tracker;
    QSignalSpy changes(&tracker, &HintTracker::hintChanged);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    QTest::mouseMove(a, QPoint(10, 10));
    QTest::mouseMove(a, QPoint(20, 20));
    // From a to b the full hint changes from "tip|first" to "|first", but the long part stays
    // "first". Three moves over two buttons therefore raise one signal, and the move to c below
    // raises the second.
    QTest::mouseMove(b, QPoint(10, 10));
    QCOMPARE(tracker.hint(), QStringLiteral("first"));
    QCOMPARE(changes.count(), 1);
    QTest::mouseMove(c, QPoint(5, 5));
    QCOMPARE(tracker.hint(), QStringLiteral("window"));
    QCOMPARE(changes.count(), 2);
}

void MainWindowTest::noTooltips()
{
    StartupLog log;
    auto frm = MakeConnectedWindow(log);
    frm->setWindowState(Qt::WindowNoState);
    frm->show();
    QVERIFY(QTest::qWaitForWindowExposed(frm.get()));
    Panel1(*frm)->setEnabled(true); // tooltips would show on an enabled tool bar too
    // The search includes the hidden buttons. They cannot be pointed at, so for them the mouse
    // move is left out and the help event alone is sent.
    for (QPushButton* button : Panel1(*frm)->findChildren<QPushButton*>()) {
        QVERIFY2(button->toolTip().isEmpty(), qPrintable(button->objectName()));
        if (!button->isHidden())
            QTest::mouseMove(button);
        const QPoint at = button->rect().center();
        // Sending the help event directly spares the wait for Qt's tooltip delay. sendEvent()
        // returns after the event has been handled, so the result can be checked at once and the
        // event may live on the stack.
        QHelpEvent help(QEvent::ToolTip, at, button->mapToGlobal(at));
        QApplication::sendEvent(button, &help);
        QVERIFY2(!QToolTip::isVisible(), qPrintable(button->objectName()));
    }
}

// The events column is the whole start-up log in order, so a message too many, a missing query or
// a changed order fails the row.
void MainWindowTest::refusals_data()
{
    QTest::addColumn<bool>("connected");
    QTest::addColumn<uint>("flags");
    QTest::addColumn<QStringList>("events");

    using namespace trelvanto::support;
    const QStringList passes = {QStringLiteral("query"), QStringLiteral("query")};
    QTest::newRow("LAN passes") << true << uint(kConnectionLan) << passes;
    QTest::newRow("modem passes") << true << uint(kConnectionModem) << passes;
    QTest::newRow("no flags passes") << true << 0u << passes;
    // The proxy bit alone does not decide: together with the busy modem bit it passes, while
    // together with the LAN bit in the last row it is refused.
    QTest::newRow("modem busy over proxy passes") << true << uint(kConnectionProxy | kConnectionModemBusy) << passes;
    // The kind is empty without a connection, so only the first message shows; start-up goes on
    // after the quit request and still asks for the kind.
    QTest::newRow("no connection") << false << uint(kConnectionLan | kConnectionProxy)
                                   << QStringList{QStringLiteral("query"), QStringLiteral("box: ") + kNoInternet,
                                          QStringLiteral("quit"), QStringLiteral("query")};
    // The proxy message depends on the kind of connection, so it comes after the second query. The
    // message about the missing connection comes between the two.
    QTest::newRow("proxy") << true << uint(kConnectionLan | kConnectionProxy)
                           << QStringList{QStringLiteral("query"), QStringLiteral("query"),
                                  QStringLiteral("box: ") + kProxy, QStringLiteral("quit")};
}

void MainWindowTest::refusals()
{
    QFETCH(bool, connected);
    QFETCH(uint, flags);
    QFETCH(QStringList, events);

    StartupLog log;
    // The constructor runs the whole connection check, messages included, so the log is complete
    // on the next line without any waiting.
    MainWindow frm(log.services({connected, flags}));
    QCOMPARE(log.events, events);
    QCOMPARE(frm.terminationRequested(), events.contains(QLatin1String("quit")));
    QVERIFY2(Map1(frm)->Active(), "the map is activated after a refusal too");
    QVERIFY(!frm.isVisible());
}

// The real box: error icon, OK only, no owner, the application title as caption. The timer
// answers it so that the test never waits on a person.
void MainWindowTest::refusalBoxIsTheRealErrorBox()
{
    QStringList seen;
    QTimer answer;
    answer.setInterval(20);
    // The box is answered from inside the event loop it runs while it is open. Caption and text
    // are collected for a comparison after the constructor has returned.
    connect(&answer, &QTimer::timeout, [&] {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            auto* box = qobject_cast<QMessageBox*>(w);
            // The list of top-level widgets can hold other windows and boxes that are not showing,
            // which must be neither recorded nor clicked.
            if (!box || !box->isVisible())
                continue;
            seen << box->windowTitle() << box->text();
            QCOMPARE(box->icon(), QMessageBox::Critical);
            QCOMPARE(box->standardButtons(), QMessageBox::StandardButtons(QMessageBox::Ok));
            // Dialogs with an owner are listed as top-level widgets too, so having found the box
            // there does not yet prove that it has none.
            QCOMPARE(box->parentWidget(), nullptr);
            box->button(QMessageBox::Ok)->click();
        }
    });
    // Must run before the window is made, because the constructor does not return until the box
    // has been answered.
    answer.start();

    MainWindow::Services services;
    services.connectionQuery = [] { return trelvanto::support::ConnectionState{false, 0}; };
    bool quitRequested = false;
    // Replaced so that the refusal sets a flag and leaves the test application running. The query
    // above reports no connection, which leads to the first of the two messages.
    services.requestTermination = [&] { quitRequested = true; };
    services.tileBaseUrl = kNoTileServer;
    MainWindow frm(services);
    answer.stop();
    // Exactly two entries mean that one box was shown, once.
    QCOMPARE(seen, QStringList({QStringLiteral("Trelvanto"), kNoInternet}));
    QVERIFY(quitRequested);
}

void MainWindowTest::tripDialog()
{
    StartupLog log;
    auto frm = MakeConnectedWindow(log);
    TripDialog dir(frm.get());
    QCOMPARE(dir.windowTitle(), QStringLiteral("Tervezés"));
    // Nothing has opened the dialog yet, so its modality cannot come from exec() and must have
    // been set during construction.
    QVERIFY(dir.isModal());
    QVERIFY(!dir.isVisible());
}
