// The trip dialog, offscreen: its controls, the address list, the equality rule and the request
// that "OK" sends over the built-in network.
#include "addresslist_test.h"

#include "app/mainwindow.h"
#include "app/panelstatusbar.h"
#include "app/skinmanager.h"
#include "app/tripdialog.h"
#include "common/shared_data.h"
#include "common/testmain.h"
#include "directions/directionsservice.h"
#include "directions/timetableloading.h"
#include "mapview/mapcanvas.h"
#include "mapview/mapcomponent.h"
#include "routeoverlay/direction.h"
#include "window.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCompleter>
#include <QDateTimeEdit>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimeZone>
#include <QTimer>
#include <QtTest>

using namespace trelvanto::app;
using namespace trelvanto::mapview;
using namespace trelvanto::routeoverlay;
using trelvanto::directions::DirectionsService;
using trelvanto::directions::LoadedTimetable;

namespace {

const QString kEqual = QStringLiteral("A két cím (honnan-hová) nem lehet azonos.");

// The function-local static loads the network on the first call and hands the same shared, const
// object to later callers, so the many Trip objects built in one run do not load it again.
std::shared_ptr<LoadedTimetable const> builtinNetwork()
{
    static auto const network = trelvanto::directions::loadChoice({}).timetable;
    return network;
}

// The dialog with a map, a direction component and the built-in network, and every modal window
// replaced by a record of what it would have shown.
struct Trip {
    // The members below are already constructed when this body runs. It brings the map up first,
    // then gives the service its timetable and clock, and last connects the dialog to the
    // direction component.
    Trip()
    {
        canvas.resize(640, 480);
        canvas.setTileBaseUrl(QStringLiteral("http://127.0.0.1:9")); // nothing leaves the machine
        map.RequiredProp.Center = {47.498358, 19.042493};
        map.RequiredProp.Zoom = 15;
        // The spy is attached before SetActive so that the page-loaded report cannot come before
        // anyone listens. The wait runs the event loop for at most two seconds.
        QSignalSpy loaded(&map, &MapComponent::AfterPageLoaded);
        map.SetActive(true);
        loaded.wait(2000);
        map.DoMap();
        service.setTimetable(builtinNetwork());
        // A fixed moment, a Wednesday at 10:00 Budapest time, keeps the service's answers from
        // depending on the day and hour of the run.
        service.setClock([] { return QDateTime(QDate(2026, 12, 16), QTime(10, 0), QTimeZone("Europe/Budapest")); });
        dialog.setDirection(&direction);
    }
    // The three callbacks are given by position: the open dialog's run, the message box, the error
    // box. They capture this, so a Trip must stay where it was built for as long as its dialog
    // lives.
    TripDialog::Services services()
    {
        return {[this](QFileDialog&) {
                    ++openDialogRuns;
                    return chosenFile;
                },
            [this](QString const& text) { messages << text; }, [this](QString const& text) { errors << text; }};
    }
    // Writes the bytes unchanged, replaces what an earlier call wrote, and makes the file the next
    // one that open() chooses. The file is closed when this returns, so the reading thread finds
    // the whole content.
    void writeList(QByteArray const& bytes)
    {
        QFile file(chosenFile = dir.filePath(QStringLiteral("cimek.txt")));
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
    }
    // "Címlista megnyitása...": the list is read on another thread, and the button comes back once
    // the dialog has taken it in.
    void open()
    {
        btnOpen(dialog)->click();
        // QTRY_VERIFY keeps the event loop running while it polls, which lets the other thread's
        // result reach the dialog. A cancelled or failed open passes here too, as long as the
        // button ends up enabled.
        QTRY_VERIFY(btnOpen(dialog)->isEnabled());
    }
    // setEditText changes just the text in the edit field. The lists stay as they are, and the
    // text need not be one of their entries.
    void type(QString const& from, QString const& to)
    {
        cbHonnan(dialog)->setEditText(from);
        cbHova(dialog)->setEditText(to);
    }
    QStringList items(QComboBox* box) const
    {
        QStringList list;
        for (int i = 0; i < box->count(); ++i)
            list << box->itemText(i);
        return list;
    }

    // The order of the members matters. Each one is built after those it points to or captures:
    // the map after the canvas, the direction component after the map and the service, the dialog
    // last. Destruction runs the other way, so the dialog goes first, while the strings its
    // callbacks write to still exist.
    QTemporaryDir dir;
    // What the replaced open dialog returns as the user's choice; an empty string stands for a
    // cancelled dialog.
    QString chosenFile;
    int openDialogRuns = 0;
    QStringList messages, errors;
    MapCanvas canvas;
    MapComponent map{&canvas};
    DirectionsService service;
    DirectionComponent direction{&map, &service};
    TripDialog dialog{nullptr, services()};
};

} // namespace

void TripDialogTest::initTestCase()
{
    // A failure in initTestCase makes Qt Test skip the class's test functions, so a missing
    // network shows up once here and not as a string of failures in the tests that use it.
    QVERIFY(builtinNetwork());
}

void TripDialogTest::layout_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QRect>("geometry");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<bool>("visible");
    struct Row {
        // The name serves both as the row's tag and as the object name to look up. Captions hold
        // accented letters and are decoded as UTF-8, while the names are plain ASCII.
        char const* name;
        QRect geometry;
        char const* caption;
        bool visible;
    };
    // Geometries are x, y, width and height, in the coordinates of the control's parent. The date
    // and time controls and the two check boxes must exist at their places but stay hidden. An
    // empty caption on a combo box or picker is not compared with anything.
    const Row rows[] = {
        {"lblHonnan", {24, 28, 41, 13}, "Honnan:", true},
        {"cbHonnan", {24, 44, 427, 21}, "", true},
        {"lblHova", {24, 84, 29, 13}, "Hová:", true},
        {"cbHova", {24, 100, 427, 21}, "", true},
        {"lblDate", {24, 140, 35, 13}, "Dátum:", false},
        {"DateTimePickerDate", {24, 156, 126, 21}, "", false},
        {"lblTime", {156, 140, 42, 13}, "Időpont:", false},
        {"DateTimePickerTime", {156, 156, 126, 21}, "", false},
        {"CheckBoxIndulas", {315, 159, 67, 17}, "Indulás", false},
        {"CheckBoxErkezes", {385, 159, 67, 17}, "Érkezés", false},
        {"btnOpen", {24, 192, 151, 25}, "Címlista megnyitása...", true},
        {"btnOK", {295, 192, 75, 25}, "OK", true},
        {"btnCancel", {376, 192, 75, 25}, "Mégse", true},
    };
    for (Row const& r : rows)
        QTest::newRow(r.name) << QString::fromLatin1(r.name) << r.geometry << QString::fromUtf8(r.caption) << r.visible;
}

void TripDialogTest::layout()
{
    QFETCH(QString, name);
    QFETCH(QRect, geometry);
    QFETCH(QString, caption);
    QFETCH(bool, visible);
    Trip t;
    t.dialog.show();
    // isVisible() is true only once the parents are shown too, so the dialog has to be on screen
    // before the visible column can be checked.
    QVERIFY(QTest::qWaitForWindowExposed(&t.dialog));
    auto* w = t.dialog.findChild<QWidget*>(name);
    QVERIFY(w);
    QCOMPARE(w->geometry(), geometry);
    QCOMPARE(w->isVisible(), visible);
    QVERIFY(!w->accessibleName().isEmpty());
    // Labels and buttons have no common base class with a text() method, so each gets its own
    // cast. Check boxes pass as QAbstractButton; combo boxes and pickers match neither cast.
    if (auto* label = qobject_cast<QLabel*>(w))
        QCOMPARE(label->text(), caption);
    if (auto* button = qobject_cast<QAbstractButton*>(w))
        QCOMPARE(button->text(), caption);
}

void TripDialogTest::formSettings()
{
    Trip t;
    TripDialog& d = t.dialog;
    QCOMPARE(d.windowTitle(), QStringLiteral("Tervezés"));
    QCOMPARE(d.size(), QSize(474, 238));
    // Equal minimum and maximum sizes are what keep the user from resizing the dialog.
    QCOMPARE(d.minimumSize(), d.maximumSize());
    QVERIFY(!(d.windowFlags() & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint)));
    QVERIFY(d.windowFlags() & Qt::WindowCloseButtonHint);
    QCOMPARE(d.font().pixelSize(), 11);
    QCOMPARE(SkinManager::skinSection(btnOK(d)), QStringLiteral("BUTTON"));
    QCOMPARE(SkinManager::skinSection(cbHova(d)), QStringLiteral("COMBOBOX"));
    QVERIFY(!btnOpen(d)->icon().isNull());

    // Tab order: open, OK, cancel, the two addresses, then the hidden controls.
    QList<QWidget*> const order = {btnOpen(d), btnOK(d), btnCancel(d), cbHonnan(d), cbHova(d), DateTimePickerDate(d),
        DateTimePickerTime(d), CheckBoxIndulas(d), CheckBoxErkezes(d)};
    QList<QWidget*> chain;
    QWidget* w = btnOpen(d);
    // The focus chain is a ring through every widget of the window, including labels and the combo
    // boxes' inner line edits, so only the nine listed controls are collected. The loop tests at
    // its end because it starts on the widget that also stops it.
    do {
        if (order.contains(w))
            chain << w;
        w = w->nextInFocusChain();
    } while (w != btnOpen(d));
    QCOMPARE(chain, order);

    for (QComboBox* box : {cbHonnan(d), cbHova(d)}) {
        QVERIFY(box->isEditable());
        QCOMPARE(box->insertPolicy(), QComboBox::NoInsert);
        QCOMPARE(box->maxVisibleItems(), 16);
        QCOMPARE(box->currentIndex(), -1);
        QVERIFY(box->currentText().isEmpty());
        QCOMPARE(box->completer()->completionMode(), QCompleter::InlineCompletion);
    }
    // QDialog presses a default or auto-default button on Enter. With both off, Enter in an
    // address field leaves OK alone, which enterDoesNotPressOkEscCloses relies on.
    for (QPushButton* b : {btnOpen(d), btnOK(d), btnCancel(d)})
        QVERIFY(!b->isDefault() && !b->autoDefault());

    QCOMPARE(OpenDialog1(d)->nameFilters(), QStringList{QStringLiteral("Text fájlok (*.txt)")});
    // AnyFile accepts the name of a file that does not exist, so a failing open can really occur;
    // openFailureLeavesBothListsEmpty covers it.
    QCOMPARE(OpenDialog1(d)->fileMode(), QFileDialog::AnyFile);
    QCOMPARE(OpenDialog1(d)->acceptMode(), QFileDialog::AcceptOpen);
}

void TripDialogTest::showSetsThePickersAndKeepsTheRest()
{
    Trip t;
    // An old date is set first, so the check below passes only if show() itself moves the picker
    // to the present.
    DateTimePickerDate(t.dialog)->setDateTime(QDateTime(QDate(2001, 1, 1), QTime(1, 1)));
    t.type(QStringLiteral("a"), QStringLiteral("b"));
    // The second taken off leaves room for a picker value without milliseconds: shown at
    // 10:00:05.700, a picker holding 10:00:05.000 is still later than 10:00:04.700.
    const QDateTime before = QDateTime::currentDateTime().addSecs(-1);
    t.dialog.show();
    QVERIFY(DateTimePickerDate(t.dialog)->dateTime() >= before);
    QCOMPARE(DateTimePickerTime(t.dialog)->dateTime(), DateTimePickerDate(t.dialog)->dateTime());
    btnCancel(t.dialog)->click();
    QVERIFY(!t.dialog.isVisible());
    t.dialog.show();
    QCOMPARE(cbHonnan(t.dialog)->currentText(), QStringLiteral("a"));
    QCOMPARE(cbHova(t.dialog)->currentText(), QStringLiteral("b"));
}

void TripDialogTest::checkBoxesHoldOppositeStates()
{
    Trip t;
    QCheckBox* in = CheckBoxIndulas(t.dialog);
    QCheckBox* out = CheckBoxErkezes(t.dialog);
    QVERIFY(in->isChecked() && !out->isChecked());
    // Clicking the checked box unchecks it and passes the check to the other one, so exactly one
    // box stays checked. The setChecked call further down shows that the link follows the state
    // and not just mouse clicks.
    in->click();
    QVERIFY(!in->isChecked() && out->isChecked());
    out->click();
    QVERIFY(in->isChecked() && !out->isChecked());
    out->setChecked(true);
    QVERIFY(!in->isChecked() && out->isChecked());
}

void TripDialogTest::openFillsBothLists()
{
    Trip t;
    // The bytes are UTF-8, with C3 A1 for á. A hex escape swallows any hex digits after it, so the
    // letter that follows must not be one of a to f. Four line ends give four items: the blank
    // third line is kept as an empty entry, and the final line end adds no fifth.
    t.writeList("Oktogon\r\nDe\xC3\xA1k t\xC3\xA9r\r\n\r\nK\xC3\xA1lvin t\xC3\xA9r\r\n");
    t.open();
    const QStringList items
        = {QStringLiteral("Oktogon"), QStringLiteral("Deák tér"), QString(), QStringLiteral("Kálvin tér")};
    QCOMPARE(t.items(cbHonnan(t.dialog)), items);
    QCOMPARE(t.items(cbHova(t.dialog)), items);
    QCOMPARE(cbHonnan(t.dialog)->currentText(), QStringLiteral("Oktogon"));
    QCOMPARE(cbHova(t.dialog)->currentText(), QStringLiteral("Oktogon"));
    QVERIFY(t.errors.isEmpty());

    // OK straight away: both texts are the first line.
    QSignalSpy answered(&t.service, &DirectionsService::answered);
    btnOK(t.dialog)->click();
    QCOMPARE(t.messages, QStringList{kEqual});
    QCOMPARE(answered.size(), 0);

    // A second file replaces both lists and texts; the dialog starts from the last name.
    QCOMPARE(OpenDialog1(t.dialog)->selectedFiles().value(0), t.chosenFile);
    // An empty file has no first line to show, so the texts must be emptied along with the lists
    // instead of keeping "Oktogon".
    t.writeList("");
    t.open();
    QCOMPARE(cbHonnan(t.dialog)->count(), 0);
    QCOMPARE(cbHova(t.dialog)->count(), 0);
    QVERIFY(cbHonnan(t.dialog)->currentText().isEmpty());
    QVERIFY(cbHova(t.dialog)->currentText().isEmpty());
}

void TripDialogTest::openFailureLeavesBothListsEmpty()
{
    Trip t;
    // The lists are filled by a good file first; otherwise their being empty after the failure
    // would prove nothing.
    t.writeList("Oktogon\n");
    t.open();
    t.dialog.show();
    t.chosenFile = t.dir.filePath(QStringLiteral("nincs.txt"));
    t.open();
    QCOMPARE(
        t.errors, QStringList{QStringLiteral("Cannot open file \"%1\". No such file or directory").arg(t.chosenFile)});
    QCOMPARE(cbHonnan(t.dialog)->count() + cbHova(t.dialog)->count(), 0);
    QVERIFY(cbHonnan(t.dialog)->currentText().isEmpty() && cbHova(t.dialog)->currentText().isEmpty());
    QVERIFY(t.dialog.isVisible());
}

void TripDialogTest::cancelledOpenChangesNothing()
{
    Trip t;
    t.writeList("Oktogon\nAstoria\n");
    t.open();
    // The second entry is chosen in one box because a reload would set it back to the first line,
    // "Oktogon", and so give itself away.
    cbHova(t.dialog)->setCurrentIndex(1);
    t.chosenFile.clear();
    t.open();
    // Two runs show that the second click did reach the open dialog and that the cancelled choice,
    // not a dead button, left the lists alone.
    QCOMPARE(t.openDialogRuns, 2);
    QCOMPARE(t.items(cbHonnan(t.dialog)), (QStringList{QStringLiteral("Oktogon"), QStringLiteral("Astoria")}));
    QCOMPARE(cbHova(t.dialog)->currentText(), QStringLiteral("Astoria"));
}

// Two addresses count as equal only if their texts match character for character: case, accents
// and a trailing blank all make a difference. Two empty fields are equal and are refused, while a
// single empty field goes through as a request.
void TripDialogTest::equalityRule_data()
{
    QTest::addColumn<QString>("from");
    QTest::addColumn<QString>("to");
    QTest::addColumn<bool>("equal");
    QTest::newRow("same") << "Oktogon"
                          << "Oktogon" << true;
    QTest::newRow("both empty") << ""
                                << "" << true;
    QTest::newRow("same accents") << "Hősök tere"
                                  << "Hősök tere" << true;
    QTest::newRow("case differs") << "Oktogon"
                                  << "oktogon" << false;
    QTest::newRow("trailing blank") << "Oktogon"
                                    << "Oktogon " << false;
    QTest::newRow("accent differs") << "Hősök tere"
                                    << "Hosok tere" << false;
    QTest::newRow("origin empty") << ""
                                  << "Oktogon" << false;
    QTest::newRow("destination empty") << "Oktogon"
                                       << "" << false;
}

void TripDialogTest::equalityRule()
{
    QFETCH(QString, from);
    QFETCH(QString, to);
    QFETCH(bool, equal);
    Trip t;
    t.dialog.show();
    QSignalSpy answered(&t.service, &DirectionsService::answered);
    t.type(from, to);
    btnOK(t.dialog)->click();
    // The click returns only after the answer has arrived, so the count can be read at once. Equal
    // texts give no answer and leave the dialog open; different texts give exactly one answer and
    // close it, whether or not a route was found.
    QCOMPARE(answered.size(), equal ? 0 : 1);
    QCOMPARE(t.dialog.isVisible(), equal);
    // The list is searched rather than compared whole, because a row with different texts may
    // bring some other message, such as an unknown stop.
    QCOMPARE(t.messages.contains(kEqual), equal);
    QCOMPARE(cbHonnan(t.dialog)->currentText(), from);
    QCOMPARE(cbHova(t.dialog)->currentText(), to);
    if (!equal) {
        // The request must carry the typed texts untouched: "Oktogon " arrives with its trailing
        // blank.
        QCOMPARE(t.direction.DirectionsRequest.Origin.Address, from);
        QCOMPARE(t.direction.DirectionsRequest.Destination.Address, to);
    }
}

void TripDialogTest::okDrawsTheRouteAndCloses()
{
    Trip t;
    t.dialog.show();
    t.type(QStringLiteral("Széll Kálmán tér M"), QStringLiteral("Örs vezér tere"));
    btnOK(t.dialog)->click();
    QVERIFY(t.messages.isEmpty());
    QVERIFY(!t.dialog.isVisible());
    QCOMPARE(t.dialog.result(), int(QDialog::Accepted));
    QCOMPARE(t.canvas.polylineCount(), 1);
    QCOMPARE(t.canvas.markerCount(), 2);
}

void TripDialogTest::noRouteShowsWhyAndCloses()
{
    Trip t;
    t.dialog.show();
    t.type(QStringLiteral("Széll Kálmán tér M"), QStringLiteral("Örs vezér tere"));
    // This first trip succeeds and draws a route, so the zero counts at the end show that the
    // failed search removed it. It adds no message either, which is why exactly one is expected.
    btnOK(t.dialog)->click();
    t.dialog.show();
    t.type(QStringLiteral("Oktogon"), QStringLiteral("Nincsilyen tér"));
    btnOK(t.dialog)->click();
    QCOMPARE(t.messages, QStringList{QStringLiteral("Nincs ilyen nevű megálló vagy hely: „Nincsilyen tér”.")});
    QVERIFY(!t.dialog.isVisible());
    QCOMPARE(t.canvas.polylineCount(), 0);
    QCOMPARE(t.canvas.markerCount(), 0);
}

void DataTripDialogTest::okIsDisabledWhileWaiting()
{
    TRELVANTO_QT_SHARED_DATA(feed, "nyc-subway/nyc-subway.zip");
    Trip t;
    // A timetable still loading holds the answer back: compiled from its text (no cache folder, so
    // never from a snapshot that an earlier run left).
    DirectionsService loading;
    trelvanto::directions::ProgramFolders const folders(t.dir.path(), {});
    QVERIFY(QFile::link(feed, folders.installedZip()));
    loading.loadTimetables(folders);
    t.direction.SetService(&loading);
    t.direction.TimeoutMs = 400;
    t.dialog.show();
    t.type(QStringLiteral("A"), QStringLiteral("B"));
    // Both start with the value that fails the test, so a timer that never fired could not pass
    // unnoticed.
    bool okEnabled = true, stillShown = false;
    // The timer has to be set before the click, which does not return until the answer or the
    // timeout. At 100 ms it falls inside the 400 ms wait, and the dialog's own event loop runs it.
    QTimer::singleShot(100, &t.dialog, [&] {
        okEnabled = btnOK(t.dialog)->isEnabled();
        QTest::keyClick(&t.dialog, Qt::Key_Escape); // the dialog waits for the answer
        stillShown = t.dialog.isVisible();
    });
    btnOK(t.dialog)->click();
    QVERIFY(!okEnabled);
    QVERIFY(stillShown);
    QCOMPARE(t.messages.size(), 1);
    QVERIFY(t.messages.front().contains(QStringLiteral("másodperc")));
    QVERIFY(btnOK(t.dialog)->isEnabled());
    QVERIFY(!t.dialog.isVisible());
}

void TripDialogTest::enterDoesNotPressOkEscCloses()
{
    Trip t;
    t.dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&t.dialog));
    // Equal addresses make a wrongly pressed OK visible: it would add the equality message and
    // leave the dialog open. No message therefore means that Enter did not press it.
    t.type(QStringLiteral("Oktogon"), QStringLiteral("Oktogon"));
    QSignalSpy answered(&t.service, &DirectionsService::answered);
    cbHova(t.dialog)->setFocus();
    QTest::keyClick(cbHova(t.dialog), Qt::Key_Return);
    QTest::keyClick(cbHova(t.dialog), Qt::Key_Enter);
    btnOpen(t.dialog)->setFocus();
    // Return sent straight to the OK button must not press it either.
    QTest::keyClick(btnOK(t.dialog), Qt::Key_Return);
    QVERIFY(t.messages.isEmpty());
    QCOMPARE(answered.size(), 0);
    QCOMPARE(cbHova(t.dialog)->count(), 0); // Enter adds nothing to the list
    QVERIFY(t.dialog.isVisible());
    QTest::keyClick(&t.dialog, Qt::Key_Escape);
    QVERIFY(!t.dialog.isVisible());
    QCOMPARE(answered.size(), 0);
    t.dialog.show();
    t.dialog.close(); // the close box
    QVERIFY(!t.dialog.isVisible());
    QCOMPARE(cbHova(t.dialog)->currentText(), QStringLiteral("Oktogon"));
}

void TripDialogTest::typingCompletesFromTheList()
{
    Trip t;
    t.writeList("Sz\xC3\xA9ll K\xC3\xA1lm\xC3\xA1n t\xC3\xA9r M\nOktogon\n\xC3\x96rs vez\xC3\xA9r tere\n");
    t.open();
    t.dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&t.dialog));
    QLineEdit* edit = cbHova(t.dialog)->lineEdit();
    // Opening the list has put its first line into the field, so the field is emptied before
    // anything is typed.
    edit->clear();
    edit->setFocus();
    QTest::keyClicks(edit, QStringLiteral("okt"));
    // Completion ignores case and may keep the letters as typed, "okt" followed by "ogon", so the
    // comparison is made in lower case.
    QCOMPARE(cbHova(t.dialog)->currentText().toLower(), QStringLiteral("oktogon"));
    edit->clear();
    QTest::keyClicks(edit, QStringLiteral("Sz"));
    QCOMPARE(cbHova(t.dialog)->currentText(), QStringLiteral("Széll Kálmán tér M"));
}

// A window's services with every message recorded in `shown` and no tile server.
MainWindow::Services quietServices(QString const& timetableFolder, QStringList& shown)
{
    MainWindow::Services services;
    services.connectionQuery = [] {
        return trelvanto::support::ConnectionState{true, trelvanto::support::kConnectionLan};
    };
    // The list is captured by reference and must outlive the window that gets these services.
    services.showError = [&shown](QString const& text) { shown << text; };
    services.requestTermination = [] {};
    services.showInformation = [&shown](QString const& text, QString const&) { shown << text; };
    services.tileBaseUrl = QStringLiteral("http://127.0.0.1:9");
    services.folders = trelvanto::directions::ProgramFolders(timetableFolder, {});
    return services;
}

namespace {

// The columns of both classes' start-up loads.
void startUpLoadColumns()
{
    QTest::addColumn<QString>("installed"); // in the shared data folder
    QTest::addColumn<bool>("builtin");
    QTest::addColumn<bool>("warned");
}

// At start-up the main window loads the user's timetable if there is one (a row's shared feed),
// else the built-in network, and gives Direction1 its service and the trip dialog its Direction1.
void startUpLoads()
{
    QFETCH(QString, installed);
    QFETCH(bool, builtin);
    QFETCH(bool, warned);
    QTemporaryDir data;
    // An empty name means that nothing is installed. Otherwise the file is copied under the
    // installed zip's name whatever it holds, which is how a CSV file can play a broken feed.
    if (!installed.isEmpty()) {
        TRELVANTO_QT_SHARED_DATA(feed, installed.toStdString());
        QVERIFY(QFile::copy(feed, trelvanto::directions::ProgramFolders(data.path(), {}).installedZip()));
    }
    QStringList shown;
    MainWindow frm(quietServices(data.path(), shown));
    // The dialog takes its direction component from its parent window. Declared after the window,
    // it is destroyed first and leaves the window's children before the window deletes them.
    TripDialog dialog(&frm);
    QCOMPARE(dialog.direction(), frm.direction());
    QCOMPARE(frm.direction()->Service(), frm.directionsService());
    QCOMPARE(frm.direction()->DirectionsRender.MarkerOptions.Icon, QStringLiteral("qrc:/markers/wedge_blue.png"));
    // Nothing has run the event loop since the window was built, so a report queued for it is
    // still to come when the spy is attached.
    QSignalSpy ready(frm.directionsService(), &DirectionsService::timetableReady);
    QVERIFY(ready.wait(30000));
    QCOMPARE(frm.directionsService()->timetable()->builtin, builtin);
    // The built-in network is used in two cases, and the warning tells them apart: with nothing
    // installed it loads silently, while a feed that cannot be read brings exactly one message
    // naming the fallback.
    QCOMPARE(shown.size(), warned ? 1 : 0);
    if (warned)
        QVERIFY(shown.front().contains(QStringLiteral("beépített budapesti hálózat")));
    // The load reports over the map, never in the status bar, whose panels 1 and 5 stay empty.
    QVERIFY(SB1(frm)->panelText(1).isEmpty());
    QVERIFY(SB1(frm)->panelText(5).isEmpty());
    auto* notice = WB1(frm)->findChild<QLabel*>(QStringLiteral("TimetableNotice"));
    QVERIFY(notice);
    // The window is never shown here, so isVisible() would be false whatever the load did.
    // isHidden() asks for the notice's own state.
    QVERIFY(notice->isHidden());
}

} // namespace

void TripDialogTest::mainWindowLoadsTheTimetable_data()
{
    startUpLoadColumns();
    QTest::newRow("nothing installed") << QString() << true << false;
}

// These rows need files from the shared data folder, so they belong to the other class; the check
// itself is the same startUpLoads(). Qt Test pairs a test with its rows by the _data suffix within
// one class, hence a pair of functions in each.
void DataTripDialogTest::mainWindowLoadsTheTimetable_data()
{
    startUpLoadColumns();
    QTest::newRow("Kecskemét installed") << QStringLiteral("kecskemet-2020/gtfs_kecskemet.zip") << false << false;
    QTest::newRow("broken feed installed") << QStringLiteral("budapest-facts/lines.csv") << true << true;
}

void TripDialogTest::mainWindowLoadsTheTimetable()
{
    startUpLoads();
}

void DataTripDialogTest::mainWindowLoadsTheTimetable()
{
    startUpLoads();
}

// TRELVANTO_TEST_CLASSES: the CLASSES of tripdialog_tests in CMakeLists.txt.
int main(int argc, char** argv)
{
    // The macro supplies the template arguments, so a test class that is not in its list is not
    // run from here.
    return runGuiTests<TRELVANTO_TEST_CLASSES>(argc, argv, QStringLiteral("Trelvanto"));
}
