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

namespace {

// The main window is built with replaced services and then inspected: its layout, captions, focus
// order, map settings and hints. Functions ending in _data supply the rows for the test of the
// same name. Start-up runs inside the window's constructor, so the log of queries, message boxes
// and quit requests can be compared as soon as the window exists. Tests that need real sizes or
// mouse moves take the window out of its maximized state, show it and wait until it is exposed.
// The rest cover Qt's own translated texts, the hint tracker, the stored strings and the trip
// dialog.
const QString kNoInternet
    = QStringLiteral("Az Internet nem elérhető. Ellenőrizze a kapcsolatot, aztán indítsa újra a programot.");
// Compared letter for letter with the text of the refusal box, so a change of wording in the
// program has to be made here as well.
const QString kProxy = QStringLiteral("A program Proxy szerveren keresztül nem kapcsolódhat az internetre.");

} // namespace

// The settings that hold before the window is shown come first; geometry is checked only after it
// is exposed, when the layout has run.
void MainWindowTest::windowSettings()
{
    StartupLog log;
    auto frm = MakeConnectedWindow(log);
    HoldPageLoad(*frm);
    QCOMPARE(frm->windowTitle(), QStringLiteral("Utazás tervező"));
    QCOMPARE(frm->minimumSize(), QSize(632, 446));
    QVERIFY(frm->windowState() & Qt::WindowMaximized);
    QCOMPARE(frm->font().family(), QStringLiteral("Tahoma"));
    QCOMPARE(frm->font().pixelSize(), 11);
    QCOMPARE(frm->backgroundRole(), QPalette::Button);
    // Two pixels are allowed in all, across and down together, because halving odd sizes rounds
    // the centres.
    const QPoint off = frm->geometry().center() - frm->screen()->availableGeometry().center();
    QVERIFY2(off.manhattanLength() <= 2, "restored window is centred on the screen");
    QCOMPARE(SkinManager::skinSection(frm.get()), QStringLiteral("FORM"));
    QCOMPARE(frm->sSkinManager1->skinName(), QStringLiteral("Vienna (internal)"));
    QCOMPARE(SkinManager::internalSkins(), QStringList{QStringLiteral("Vienna (internal)")});
    QVERIFY(qApp->styleSheet().contains(QStringLiteral("skinSection=\"BUTTON\"")));

    // The window starts maximized; the normal state gives it the restored size.
    frm->setWindowState(Qt::WindowNoState);
    frm->show();
    QVERIFY(QTest::qWaitForWindowExposed(frm.get()));
    const QRect client = frm->rect();

    QVERIFY(!frm->Panel1->isEnabled());
    QCOMPARE(frm->Panel1->geometry(), QRect(0, 0, client.width(), 41));
    QCOMPARE(frm->Panel1->frameShape(), QFrame::NoFrame);
    QCOMPARE(SkinManager::skinSection(frm->Panel1), QStringLiteral("CHECKBOX"));

    QCOMPARE(frm->SB1->geometry(), QRect(0, client.height() - 19, client.width(), 19));
    // The map's panel takes what the 41-pixel tool bar and the 19-pixel status bar leave: at the
    // minimum height of 446 that is 386.
    QCOMPARE(frm->Panel2->geometry(), QRect(0, 41, client.width(), client.height() - 41 - 19));
    QCOMPARE(frm->Panel2->frameShape(), QFrame::NoFrame);
    QCOMPARE(frm->WB1->parentWidget(), frm->Panel2);
    QCOMPARE(frm->WB1->geometry(), frm->Panel2->rect());
    frm->WB1->hide(); // the panel itself, under the map
    const QImage mapArea = frm->Panel2->grab().toImage();
    // Shown again at once, since the window goes on being used.
    frm->WB1->show();
    QCOMPARE(mapArea.pixelColor(mapArea.rect().center()), QColor(Qt::white));

    QVERIFY2(!frm->SaveDialog1, "made by the first save");
    frm->btnSaveClick(); // cancelled: nothing else happens
    QVERIFY(frm->SaveDialog1);
    QCOMPARE(frm->SaveDialog1->parent(), frm.get());
    QCOMPARE(frm->SaveDialog1->defaultSuffix(), QStringLiteral("jpg"));
    QCOMPARE(frm->SaveDialog1->nameFilters(), QStringList{QStringLiteral("Jpg fájlok (*.jpg)")});
    QCOMPARE(frm->SaveDialog1->windowTitle(), QStringLiteral("Térkép mentése"));
    QCOMPARE(frm->SaveDialog1->acceptMode(), QFileDialog::AcceptSave);
    QVERIFY2(!frm->SaveDialog1->testOption(QFileDialog::DontConfirmOverwrite),
        "an existing picture is replaced only after a question");
    QVERIFY(!frm->SaveDialog1->testOption(QFileDialog::ReadOnly));

    // The casts give the braced list one element type; pointers to different widget classes would
    // not compile in it.
    for (QWidget* w : {static_cast<QWidget*>(frm.get()), static_cast<QWidget*>(frm->Panel1),
             static_cast<QWidget*>(frm->Panel2), static_cast<QWidget*>(frm->WB1), static_cast<QWidget*>(frm->SB1)})
        QVERIFY2(!w->accessibleName().isEmpty(), qPrintable(w->objectName()));
    QCOMPARE(frm->WB1->accessibleName(), QStringLiteral("Térkép"));
}

void MainWindowTest::buttons_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QRect>("geometry");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<bool>("visible");
    QTest::addColumn<QString>("hint");

    // The visible buttons stand 81 pixels apart, 75 of width and 6 of gap: 8, 89, 170, 251, 332.
    // Their hints start with the bar, so the short part is empty and the long part keeps its
    // leading blank.
    QTest::newRow("Tervez") << "btnDirection" << QRect(8, 8, 75, 25) << "Tervez" << true
                            << "| Utazás tervezése közösségi közlekedéssel.";
    QTest::newRow("Ment") << "btnSave" << QRect(89, 8, 75, 25) << "Ment" << true << "| Térkép mentése.";
    QTest::newRow("Segítség") << "btnHelp" << QRect(170, 8, 75, 25) << "Segítség" << true
                              << "| Segítség a program használatához.";
    QTest::newRow("Email") << "btnEmail" << QRect(251, 8, 75, 25) << "Email" << true
                           << "| Hibajelentés/észrevétel küldése.";
    QTest::newRow("Internet") << "btnInternet" << QRect(332, 8, 75, 25) << "Internet" << true
                              << "| A program honlapja.";
    // The hidden buttons still have a fixed place, caption and name, but neither hint nor icon.
    // They too keep gaps of 6 pixels: 640 + 34 + 6 = 680.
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
    // Only direct children are searched, so a button moved into some inner container would not be
    // found.
    auto* button = frm->Panel1->findChild<QPushButton*>(name, Qt::FindDirectChildrenOnly);
    QVERIFY(button);
    QCOMPARE(button->geometry(), geometry);
    QCOMPARE(button->text(), caption);
    QCOMPARE(button->accessibleName(), caption);
    // The window is never shown here, so isVisible() would be false for every button; isHidden()
    // tells which were hidden on purpose.
    QCOMPARE(button->isHidden(), !visible);
    QCOMPARE(Hint(button), hint);
    // The hint text belongs in the status bar, so it must not be set as a tooltip as well.
    QVERIFY(button->toolTip().isEmpty());
    QCOMPARE(SkinManager::skinSection(button), QStringLiteral("BUTTON"));
    if (visible) {
        QCOMPARE(button->iconSize(), QSize(16, 16));
        // An icon can be set and still have no picture, for example when its resource is missing,
        // so the pixmap itself is asked for.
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
    // With no gaps between them the panels start at 0, 380, 390, 450, 550 and 650, and the last
    // ends at 700.
    const Panel expected[] = {{380, Qt::AlignLeft}, {10, Qt::AlignLeft}, {60, Qt::AlignHCenter},
        {100, Qt::AlignHCenter}, {100, Qt::AlignHCenter}, {50, Qt::AlignLeft}};
    QCOMPARE(frm->SB1->panelCount(), 6);
    int left = 0;
    for (int i = 0; i < 6; ++i) {
        QLabel const* panel = frm->SB1->panel(i);
        QCOMPARE(panel->width(), expected[i].width);
        QCOMPARE(panel->x(), left);
        // The mask drops the vertical part of the alignment, which is not under test.
        QCOMPARE(panel->alignment() & Qt::AlignHorizontal_Mask, expected[i].alignment);
        QVERIFY(frm->SB1->panelText(i).isEmpty());
        QVERIFY(!panel->accessibleName().isEmpty());
        left += expected[i].width;
    }
    frm->SB1->setPanelText(2, QStringLiteral("Zoom: 15"));
    QCOMPARE(frm->SB1->panelText(2), QStringLiteral("Zoom: 15"));
    // Any zoom level fits its panel in the window's font and stays centred.
    QLabel const* zoomPanel = frm->SB1->panel(2);
    QCOMPARE(QFontInfo(zoomPanel->font()).family(), QFontInfo(frm->font()).family());
    QVERIFY(
        zoomPanel->fontMetrics().horizontalAdvance(QStringLiteral("Zoom: 21")) <= zoomPanel->contentsRect().width());
    QCOMPARE(zoomPanel->alignment() & Qt::AlignHorizontal_Mask, Qt::AlignHCenter);
    // A text wider than its panel shows its beginning.
    const QString position = QStringLiteral("Lat: 47.4983580000001");
    frm->SB1->setPanelText(3, position);
    // The text does not fit into 100 pixels; centred it would lose both ends, so the panel changes
    // to left alignment.
    QCOMPARE(frm->SB1->panel(3)->alignment() & Qt::AlignHorizontal_Mask, Qt::AlignLeft);
    frm->SB1->setPanelText(3, QStringLiteral("Lat: 47"));
    // The change is not lasting: a text that fits brings the panel's own centring back.
    QCOMPARE(frm->SB1->panel(3)->alignment() & Qt::AlignHorizontal_Mask, Qt::AlignHCenter);
    frm->SB1->setPanelText(6, QStringLiteral("nowhere")); // no such panel: ignored
    frm->SB1->setPanelText(-1, QStringLiteral("nowhere"));
    // Reading past the last panel gives an empty text, just as writing there does nothing.
    QCOMPARE(frm->SB1->panelText(6), QString());
}

void MainWindowTest::focusOrder()
{
    StartupLog log;
    auto frm = MakeConnectedWindow(log);
    // The order of this list is the expected tab order: the four hidden buttons come first and
    // btnDirection, the leftmost on screen, comes last.
    QList<QWidget*> const buttons = {frm->btnAllToMap, frm->btnDeleteAllMarker, frm->btnDeleteAllInfoWindow,
        frm->btnBudapest, frm->btnSave, frm->btnHelp, frm->btnEmail, frm->btnInternet, frm->btnDirection};
    QList<QWidget*> chain;
    int wb1At = -1;
    // The focus chain is a ring, so the walk ends when it is back at the window; other widgets in
    // it are passed over.
    for (QWidget* w = frm->nextInFocusChain(); w != frm.get(); w = w->nextInFocusChain()) {
        if (buttons.contains(w))
            chain << w;
        if (w == frm->WB1)
            wb1At = chain.size();
    }
    QCOMPARE(chain, buttons);
    // All nine buttons must have been met before the map; -1 would mean that the map is not in the
    // chain at all.
    QVERIFY2(wb1At == buttons.size(), "Panel1 comes before Panel2");
}

void MainWindowTest::mapAndMarkerStart()
{
    StartupLog log;
    auto frm = MakeConnectedWindow(log);
    // QCOMPARE allows doubles a tiny relative difference, so rounding in the last digits does no
    // harm.
    QCOMPARE(frm->Map1->RequiredProp.Center.Lat, 47.498358);
    QCOMPARE(frm->Map1->RequiredProp.Center.Lng, 19.042493);
    QCOMPARE(int(frm->Map1->RequiredProp.Zoom), 15);
    QVERIFY(frm->Map1->Active());
    QVERIFY2(!frm->Map1->IsMapBuilt(), "built once the page-loaded report comes");
    QCOMPARE(frm->Map1->WebBrowser(), frm->WB1);
    QCOMPARE(frm->Marker1->Count(), 0);
    QVERIFY(frm->Marker1->AutoUpdate);
    // The map names the picture by a qrc: address while QImage takes the ":/" form; both lead to
    // the same resource.
    QCOMPARE(frm->Direction1->DirectionsRender.MarkerOptions.Icon, QStringLiteral("qrc:/markers/wedge_blue.png"));
    const QImage marker(QStringLiteral(":/markers/wedge_blue.png"));
    QVERIFY(!marker.isNull());
    QVERIFY(marker.width() <= 32 && marker.height() <= 48);
    // An accepted start asks twice, once whether there is a connection and once for its kind, and
    // shows no box.
    QCOMPARE(log.events, QStringList({"query", "query"}));
}

// One key serves all the stored texts, and each is compared whole, so a change to the key or to
// any one of them shows up here.
void MainWindowTest::hiddenStrings()
{
    using trelvanto::DecipherHex;
    using trelvanto::kHiddenKey;
    QCOMPARE(DecipherHex(trelvanto::hidden::kIconBase, kHiddenKey), std::string("qrc:/markers/"));
    QCOMPARE(DecipherHex(trelvanto::hidden::kContactEmail, kHiddenKey), std::string("hiba@trelvanto.hu"));
    QCOMPARE(DecipherHex(trelvanto::hidden::kWebAddress, kHiddenKey), std::string("www.trelvanto.hu"));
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
    // This row needs Qt's Hungarian texts on the machine and fails without them; the message in
    // qtTexts names the package.
    QTest::newRow("system translation") << true << QByteArray() << true << "Fájl &neve:"
                                        << "Keresés itt:"
                                        << "Mégse";
    QTest::newRow("missing") << false << QByteArray() << false << "File &name:"
                             << "Look in:"
                             << "Cancel";
    // The file is there but is no translation, so it must be refused when loaded and leave the
    // English texts in place.
    QTest::newRow("broken file") << false << QByteArray("not a translation") << false << "File &name:"
                                 << "Look in:"
                                 << "Cancel";
}

void MainWindowTest::qtTexts()
{
    QFETCH(bool, systemFolder);
    QFETCH(QByteArray, fileContents);
    QFETCH(bool, installed);
    QTemporaryDir folder;
    // With no contents the folder stays empty, which is the "missing" case.
    if (!fileContents.isEmpty()) {
        QFile file(folder.filePath(QStringLiteral("qtbase_hu.qm")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        // The file closes at the end of this block, so its contents are on disk before the
        // translation is looked for.
        file.write(fileContents);
    }
    // Null means that nothing was installed. The pointer owns the translator, and destroying a
    // translator takes it out of the application, so one row's language does not leak into the
    // next.
    std::unique_ptr<QTranslator> translator(InstallQtTranslation(systemFolder ? QString() : folder.path()));
    QVERIFY2(bool(translator) == installed, "qtbase_hu.qm comes with the package qt6-translations-l10n");

    // Made only after the translator is in place, so that its labels are set in the right language
    // from the start.
    QFileDialog dialog;
    // A native dialog has no Qt labels to look up; Qt's own one has them under these object names.
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    auto* fileName = dialog.findChild<QLabel*>(QStringLiteral("fileNameLabel"));
    auto* lookIn = dialog.findChild<QLabel*>(QStringLiteral("lookInLabel"));
    QVERIFY(fileName && lookIn);
    QTEST(fileName->text(), "fileNameLabel");
    QTEST(lookIn->text(), "lookInLabel");
    QMessageBox box(QMessageBox::Question, QStringLiteral("Trelvanto"), QStringLiteral("?"), QMessageBox::Cancel);
    // The mnemonic sign is removed, as only the word matters here and the button may carry one or
    // not.
    QTEST(box.button(QMessageBox::Cancel)->text().remove(QLatin1Char('&')), "cancelButton");
}

// What follows the first bar is the long hint, taken as it stands; without a bar the whole text
// serves as both.
void MainWindowTest::longHint_data()
{
    QTest::addColumn<QString>("hint");
    QTest::addColumn<QString>("longHint");
    QTest::newRow("empty") << ""
                           << "";
    QTest::newRow("no bar: whole hint") << "Térkép"
                                        << "Térkép";
    QTest::newRow("leading blank kept") << "| Térkép mentése."
                                        << " Térkép mentése.";
    QTest::newRow("short part dropped") << "Ment|Mentés"
                                        << "Mentés";
    QTest::newRow("only the first bar splits") << "a|b|c"
                                               << "b|c";
    // An empty long part stays empty: the short part does not step in for it.
    QTest::newRow("bar at the end") << "tip|"
                                    << "";
}

void MainWindowTest::longHint()
{
    QFETCH(QString, hint);
    QFETCH(QString, longHint);
    QCOMPARE(GetLongHint(hint), longHint);
}

// The targets are object names, looked up in the window. The expected texts keep the blank after
// the bar, since the long part is not trimmed.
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
    // At this width the visible buttons end at 332 + 75 = 407 and the first hidden one starts at
    // 640, so x = 500 is bare tool bar.
    frm->resize(800, 500);
    frm->show();
    QVERIFY(QTest::qWaitForWindowExposed(frm.get()));
    QVERIFY(!frm->Panel1->isEnabled());

    // The window system reports only real moves: start from a corner of the map each time.
    QTest::mouseMove(frm->WB1, QPoint(1, 1));
    QTest::mouseMove(frm->btnSave);
    // Makes sure that the panel holds a text first; otherwise the rows that expect an empty panel
    // would prove nothing.
    QCOMPARE(frm->SB1->panelText(0), QStringLiteral(" Térkép mentése."));

    auto* widget = frm->findChild<QWidget*>(target);
    QVERIFY(widget);
    // A spot of the tool bar right of the visible buttons, where no button lies.
    const QPoint spot = target == "Panel1" ? QPoint(500, 20) : widget->rect().center();
    QTest::mouseMove(widget, spot);
    QCOMPARE(frm->SB1->panelText(0), panel0);
}

// The signal follows the long text, not the widget: moving between two controls with the same long
// hint is no change.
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

    // The tracker is handed no widget; it has to notice the pointer over this plain window by
    // itself.
    HintTracker tracker;
    QSignalSpy changes(&tracker, &HintTracker::hintChanged);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    QTest::mouseMove(a, QPoint(10, 10));
    QTest::mouseMove(a, QPoint(20, 20));
    QTest::mouseMove(b, QPoint(10, 10));
    QCOMPARE(tracker.hint(), QStringLiteral("first"));
    // Three moves, two inside a and one onto b, raise one signal, since the long part remains
    // "first" throughout.
    QCOMPARE(changes.count(), 1);
    QTest::mouseMove(c, QPoint(5, 5));
    QCOMPARE(tracker.hint(), QStringLiteral("window"));
    // The step onto c adds the second signal, with the text taken from its parent.
    QCOMPARE(changes.count(), 2);
}

void MainWindowTest::noTooltips()
{
    StartupLog log;
    auto frm = MakeConnectedWindow(log);
    frm->setWindowState(Qt::WindowNoState);
    frm->show();
    QVERIFY(QTest::qWaitForWindowExposed(frm.get()));
    frm->Panel1->setEnabled(true); // tooltips would show on an enabled tool bar too
    for (QPushButton* button : frm->Panel1->findChildren<QPushButton*>()) {
        QVERIFY2(button->toolTip().isEmpty(), qPrintable(button->objectName()));
        // A hidden button has no place on screen for the pointer, but it still gets the tooltip
        // event below.
        if (!button->isHidden())
            QTest::mouseMove(button);
        const QPoint at = button->rect().center();
        // Sending the event directly spares the wait for the tooltip delay and asks each button in
        // turn.
        QHelpEvent help(QEvent::ToolTip, at, button->mapToGlobal(at));
        QApplication::sendEvent(button, &help);
        QVERIFY2(!QToolTip::isVisible(), qPrintable(button->objectName()));
    }
}

void MainWindowTest::refusals_data()
{
    QTest::addColumn<bool>("connected");
    QTest::addColumn<uint>("flags");
    QTest::addColumn<QStringList>("events");

    using namespace trelvanto;
    // The two queries of a start without objections; a refusal adds its box and quit request to
    // them.
    const QStringList passes = {"query", "query"};
    QTest::newRow("LAN passes") << true << uint(kConnectionLan) << passes;
    QTest::newRow("modem passes") << true << uint(kConnectionModem) << passes;
    // A connection of unknown kind is not refused, only one that is known to go through a proxy.
    QTest::newRow("no flags passes") << true << 0u << passes;
    // The proxy flag alone does not decide: together with the busy modem flag the start goes
    // through.
    QTest::newRow("modem busy over proxy passes") << true << uint(kConnectionProxy | kConnectionModemBusy) << passes;
    // The kind is empty without a connection, so only the first message shows; start-up goes on
    // after the quit request and still asks for the kind.
    QTest::newRow("no connection") << false << uint(kConnectionLan | kConnectionProxy)
                                   << QStringList{"query", "box: " + kNoInternet, "quit", "query"};
    // Unlike the row above, both queries come before the box, because the proxy is known only from
    // the second answer.
    QTest::newRow("proxy") << true << uint(kConnectionLan | kConnectionProxy)
                           << QStringList{"query", "query", "box: " + kProxy, "quit"};
}

void MainWindowTest::refusals()
{
    QFETCH(bool, connected);
    QFETCH(uint, flags);
    QFETCH(QStringList, events);

    StartupLog log;
    MainWindow frm(log.services({connected, flags}));
    // The whole list is compared, so the order counts and an extra box or query fails as well.
    QCOMPARE(log.events, events);
    // The expected value comes from the row's own events, so the window's flag and the quit
    // request cannot drift apart.
    QCOMPARE(frm.terminationRequested(), events.contains("quit"));
    QVERIFY2(frm.Map1->Active(), "the map is activated after a refusal too");
    QVERIFY(!frm.isVisible());
}

// The real box: error icon, OK only, no owner, the application title as caption. The timer
// answers it so that the test never waits on a person.
void MainWindowTest::refusalBoxIsTheRealErrorBox()
{
    QStringList seen;
    QTimer answer;
    answer.setInterval(20);
    // The box holds up the window's constructor but runs an event loop of its own, in which this
    // timer keeps firing and can press OK.
    connect(&answer, &QTimer::timeout, [&] {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            auto* box = qobject_cast<QMessageBox*>(w);
            // Other top-level windows may exist, and a box may be caught before it is shown; the
            // next tick looks again.
            if (!box || !box->isVisible())
                continue;
            seen << box->windowTitle() << box->text();
            QCOMPARE(box->icon(), QMessageBox::Critical);
            QCOMPARE(box->standardButtons(), QMessageBox::StandardButtons(QMessageBox::Ok));
            QCOMPARE(box->parentWidget(), nullptr);
            box->button(QMessageBox::Ok)->click();
        }
    });
    // Must run before the window is built: once the box is open, nothing after the constructor
    // call is reached until it is answered.
    answer.start();

    // The message service is left as it is, which is what brings up the real box; only the query,
    // the quit request and the tile address are replaced.
    MainWindow::Services services;
    services.connectionQuery = [] { return trelvanto::ConnectionState{false, 0}; };
    bool quitRequested = false;
    // Only notes the request, so the test program itself goes on running.
    services.requestTermination = [&] { quitRequested = true; };
    services.tileBaseUrl = kNoTileServer;
    MainWindow frm(services);
    answer.stop();
    // Exactly one title and one text: a second box would add another pair and fail the comparison.
    QCOMPARE(seen, QStringList({"Trelvanto", kNoInternet}));
    QVERIFY(quitRequested);
}

void MainWindowTest::tripDialog()
{
    StartupLog log;
    auto frm = MakeConnectedWindow(log);
    // The dialog is declared after its parent and so destroyed before it; the other way round the
    // window would delete an object on the stack.
    TripDialog dir(frm.get());
    QCOMPARE(dir.windowTitle(), QStringLiteral("Tervezés"));
    QVERIFY(dir.isModal());
    // Building the dialog must not open it; being modal takes effect only once it is shown.
    QVERIFY(!dir.isVisible());
}
