// The tool bar commands, offscreen: every request to the desktop is recorded (window.h), and the
// tests that use the real boxes and dialogs answer them as a person would.
#include "app/panelstatusbar.h"
#include "app/tripdialog.h"
#include "common/jpeginfo.h"
#include "mapview/mapcanvas.h"
#include "mapview/mapcomponent.h"
#include "mapview/markers.h"
#include "tests.h"
#include "window.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QImageReader>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>

#include <functional>

using namespace trelvanto::app;
using namespace trelvanto::mapview;

namespace {

// Answers each dialog or message box as it appears, from the event loop that it runs, so that
// no test waits on a person.
class Answerer : public QObject {
public:
    // The filter sits on the application object, so it sees the events of every widget, including
    // boxes that the window creates itself. An Answerer must exist before the click that opens a
    // dialog, since a modal dialog keeps that click from returning until it is answered.
    explicit Answerer(std::function<void(QDialog*)> answer) : answer_(std::move(answer))
    {
        qApp->installEventFilter(this);
    }
    ~Answerer() override { qApp->removeEventFilter(this); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        auto* dialog = qobject_cast<QDialog*>(watched);
        // Child dialogs embedded in another widget are passed over. The zero timer puts the answer
        // off until the show event has been handled and the dialog's own loop is running. With the
        // dialog as context, the call is dropped if the dialog is destroyed first.
        if (event->type() == QEvent::Show && dialog && dialog->isWindow())
            QTimer::singleShot(0, dialog, [this, dialog] {
                answer_(dialog);
                // A check that failed while answering must not leave the test waiting on the dialog.
                if (QTest::currentTestFailed() && dialog->isVisible())
                    dialog->reject();
            });
        // False lets the event go on to its receiver; the filter only watches.
        return false;
    }

private:
    std::function<void(QDialog*)> answer_;
};

// A file that cannot be opened gives the same empty array as an empty file, so callers need a
// further check to tell the two apart.
QByteArray ReadAll(QString const& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The saved picture is a baseline JFIF JPEG of three 8-bit components at libjpeg's quality 90,
// as large as the map area.
void VerifyMapPicture(QString const& path, QSize size)
{
    // The checks here return only from this helper when they fail. The test is then marked as
    // failed, but its caller goes on with the next line.
    const JpegInfo info = InspectJpeg(ReadAll(path));
    QVERIFY(info.jfif);
    QVERIFY(info.baseline);
    QVERIFY(!info.progressive);
    QCOMPARE(info.precision, 8);
    QCOMPARE(info.components, 3);
    QCOMPARE(QSize(info.width, info.height), size);
    // A JPEG file does not record its quality setting, so the quality is checked through the
    // quantisation table that it leads to.
    QCOMPARE(info.tables[0], LibjpegQuantTable(false, 90));
}

// Hidden entries are listed too, so a leftover temporary file with a leading dot would be noticed.
// Folders count as entries, and a folder that does not exist gives an empty list.
QStringList Entries(QString const& folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
}

// Each channel is compared by itself, with the limit included and alpha left out: at tolerance 10,
// reds of 200 and 210 are near, 200 and 211 are not.
bool Near(QColor a, QColor b, int tolerance = 10)
{
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance
        && std::abs(a.blue() - b.blue()) <= tolerance;
}

// The mean colour of the 16 x 16 block, aligned as the JPEG coder's, that holds the point.
QColor BlockMean(QImage const& image, QPoint p)
{
    // Integer division finds the block's corner, and the intersection cuts off what lies beyond
    // the picture. In an 800 x 540 picture the point (790, 530) gives the block at (784, 528), cut
    // to 16 x 12, so the mean is taken over 192 pixels. The point must lie inside the image, or n
    // would be 0.
    const QRect block = QRect(p.x() / 16 * 16, p.y() / 16 * 16, 16, 16) & image.rect();
    int r = 0, g = 0, b = 0;
    for (int y = block.top(); y <= block.bottom(); ++y)
        for (int x = block.left(); x <= block.right(); ++x) {
            const QColor c = image.pixelColor(x, y);
            r += c.red();
            g += c.green();
            b += c.blue();
        }
    int const n = block.width() * block.height();
    return QColor(r / n, g / n, b / n);
}

} // namespace

// Until the map page has loaded no button reacts, and a page that never loads never enables them.
void CommandsTest::buttonsWaitForTheMap()
{
    // Declared before the window that reports to it, so it is destroyed after the window. The
    // other tests keep the same order.
    StartupLog log;
    auto frm = MakeConnectedWindow(log);
    // The dialog is on the stack and has the window as parent. Being declared later it is
    // destroyed first and leaves the window's list of children; in the reverse order the window
    // would delete it as a child.
    TripDialog dir(frm.get());
    frm->setTripDialog(&dir);
    // This must come before the window is shown, so that no page load enables the panel. For the
    // same reason the test shows the window itself instead of calling ShowLoaded.
    Map1(*frm)->SetActive(false);
    frm->setWindowState(Qt::WindowNoState);
    frm->show();
    QVERIFY(QTest::qWaitForWindowExposed(frm.get()));
    QTest::qWait(100);
    for (QPushButton* button : {btnDirection(*frm), btnSave(*frm), btnHelp(*frm), btnEmail(*frm), btnInternet(*frm)})
        QTest::mouseClick(button, Qt::LeftButton);
    QVERIFY(!Panel1(*frm)->isEnabled());
    // The two queries are in the log without any command having run. Other tests therefore skip
    // them with mid(2) or expect a size of 2 when nothing has happened.
    QCOMPARE(log.events, QStringList({QStringLiteral("query"), QStringLiteral("query")}));
}

void CommandsTest::tripDialogShownModally()
{
    StartupLog log;
    auto frm = MakeConnectedWindow(log);
    QVERIFY(ShowLoaded(*frm));
    btnDirection(*frm)->click(); // no trip dialog yet: nothing to show
    QCOMPARE(log.events.size(), 2);

    TripDialog dir(frm.get());
    frm->setTripDialog(&dir);
    QTest::mouseClick(btnDirection(*frm), Qt::LeftButton);
    QCOMPARE(log.events.mid(2), QStringList{QStringLiteral("modal: frmDir")});

    // The real thing: the dialog runs modally, and what it answers changes nothing here.
    StartupLog realLog;
    MainWindow::Services services = realLog.services({true, trelvanto::support::kConnectionLan});
    // Without this service the window runs the dialog itself. That is why the log at the end holds
    // no "modal" entry and the Answerer has to close the dialog.
    services.execDialog = nullptr;
    MainWindow real(services);
    QVERIFY(ShowLoaded(real));
    TripDialog realDir(&real);
    real.setTripDialog(&realDir);
    QStringList seen;
    Answerer answer([&](QDialog* shown) {
        seen << shown->objectName() << (shown->isModal() ? QStringLiteral("modal") : QStringLiteral("modeless"));
        shown->reject();
    });
    btnDirection(real)->click();
    QCOMPARE(seen, QStringList({QStringLiteral("frmDir"), QStringLiteral("modal")}));
    QVERIFY(!realDir.isVisible());
    QCOMPARE(realLog.events, QStringList({QStringLiteral("query"), QStringLiteral("query")}));
}

void CommandsTest::helpText()
{
    StartupLog log;
    auto frm = MakeConnectedWindow(log);
    QVERIFY(ShowLoaded(*frm));
    QTest::mouseClick(btnHelp(*frm), Qt::LeftButton);
    QCOMPARE(log.events.mid(2), QStringList{QStringLiteral("info: Segítség")});
    // The expected text is spelled as UTF-8 bytes. A hex escape swallows every hex digit after it,
    // so when editing, a digit or a letter from a to f directly behind an escape needs a split
    // literal.
    const QByteArray expected
        = "K\xc3\xb6z\xc3\xb6ss\xc3\xa9gi k\xc3\xb6zleked\xc3\xa9ssel (busz, villamos, metr\xc3\xb3 stb) "
          "t\xc3\xb6rt\xc3\xa9n\xc5\x91 utaz\xc3\xa1st tervez\xc5\x91 program.\r\n"
          "Haszn\xc3\xa1lat\xc3\xa1hoz internet el\xc3\xa9r\xc3\xa9s sz\xc3\xbcks\xc3\xa9ges.\r\n"
          "A honnan-hov\xc3\xa1 c\xc3\xadmek text f\xc3\xa1jlb\xc3\xb3l olvastathat\xc3\xb3k be, de "
          "egyenk\xc3\xa9nt is be\xc3\xadrhat\xc3\xb3k. Az eredm\xc3\xa9ny jpg f\xc3\xa1jlba "
          "menthet\xc5\x91. ";
    QCOMPARE(log.infoText.toUtf8(), expected);
    // Two line breaks make three parts: the text has none at its end, only the trailing space
    // checked below.
    QCOMPARE(log.infoText.split(QStringLiteral("\r\n")).size(), 3);
    QVERIFY(log.infoText.endsWith(QStringLiteral("menthető. ")));
}

// The real box: information icon, OK only, over the main window, captioned "Segítség".
void CommandsTest::helpBoxIsTheRealBox()
{
    StartupLog log;
    MainWindow::Services services = log.services({true, trelvanto::support::kConnectionLan});
    services.showInformation = nullptr;
    MainWindow frm(services);
    QVERIFY(ShowLoaded(frm));
    StartupLog reference;
    auto other = MakeConnectedWindow(reference);
    // This second window only supplies the expected text through its recorded box. It is never
    // shown or loaded, and click() does nothing on a disabled button, so the signal is emitted
    // directly.
    emit btnHelp(*other)->clicked();

    int answered = 0;
    Answerer answer([&](QDialog* shown) {
        auto* box = qobject_cast<QMessageBox*>(shown);
        // A failure here leaves only the callback, with the box still open; the Answerer then
        // rejects it so that the click below can return.
        QVERIFY(box);
        ++answered;
        QCOMPARE(box->windowTitle(), QStringLiteral("Segítség"));
        QCOMPARE(box->text(), reference.infoText);
        QCOMPARE(box->icon(), QMessageBox::Information);
        QCOMPARE(box->standardButtons(), QMessageBox::StandardButtons(QMessageBox::Ok));
        QCOMPARE(box->parentWidget(), &frm);
        QVERIFY(box->isModal());
        box->button(QMessageBox::Ok)->click();
    });
    btnHelp(frm)->click();
    QCOMPARE(answered, 1);
    QCOMPARE(log.events, QStringList({QStringLiteral("query"), QStringLiteral("query")}));
}

void CommandsTest::linkCommands_data()
{
    // The first column holds the object name, by which the test finds the button among the
    // window's children; the second holds the exact encoded form of the link.
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("link");
    QTest::newRow("Email") << "btnEmail"
                           << "mailto:hiba@trelvanto.hu";
    QTest::newRow("Internet") << "btnInternet"
                              << "http://www.trelvanto.hu";
}

void CommandsTest::linkCommands()
{
    QFETCH(QString, button);
    QFETCH(QString, link);
    StartupLog log;
    auto frm = MakeConnectedWindow(log);
    QVERIFY(ShowLoaded(*frm));
    QTest::mouseClick(frm->findChild<QPushButton*>(button), Qt::LeftButton);
    QCOMPARE(log.events.mid(2), QStringList{QStringLiteral("link")});
    QCOMPARE(log.links.size(), 1);
    QCOMPARE(log.links.front().toString(QUrl::FullyEncoded), link);
    QVERIFY(log.links.front().isValid());
}

void CommandsTest::saveWritesTheMapArea()
{
    QTemporaryDir dir;
    StartupLog log;
    auto frm = MakeConnectedWindow(log);
    QVERIFY(ShowLoaded(*frm, QSize(800, 600)));
    // The map has the window's full width and 60 pixels less of its height, here 540 of 600. The
    // sizes expected in the other save tests follow from the same sum.
    QCOMPARE(WB1(*frm)->size(), QSize(800, 600 - 41 - 19));
    // The saved picture is compared with a later drawing: nothing may arrive in between.
    QVERIFY(WaitForTimetable(*frm));
    const QString path = dir.filePath(QStringLiteral("térkép.jpg"));
    // Each save takes its path from this list, so one must be added before every click; an empty
    // list stands for a cancelled dialog.
    log.saveAnswers << path;
    QTest::mouseClick(btnSave(*frm), Qt::LeftButton);
    QCOMPARE(log.events.mid(2), QStringList{QStringLiteral("save dialog: Térkép mentése")});
    VerifyMapPicture(path, WB1(*frm)->size());
    QCOMPARE(Entries(dir.path()), QStringList{QStringLiteral("térkép.jpg")});

    // The map itself, its controls included, not an empty picture. A thin line or a stop's ring is
    // smeared by the JPEG coding, so the colours are compared over the coder's 16 x 16 blocks.
    const QImage saved(path);
    const QImage map = WB1(*frm)->renderImage();
    // One point is the centre of the 800 x 540 picture, the others lie near two opposite corners,
    // so a picture that is shifted or only partly drawn is likely to differ in one of them.
    for (QPoint p : {QPoint(400, 270), QPoint(5, 5), QPoint(790, 530)})
        QVERIFY2(Near(BlockMean(saved, p), BlockMean(map, p), 6), qPrintable(BlockMean(saved, p).name()));
}

void CommandsTest::saveFollowsTheWindowSize()
{
    QTemporaryDir dir;
    StartupLog log;
    auto frm = MakeConnectedWindow(log);
    QVERIFY(ShowLoaded(*frm, QSize(700, 500)));
    const QString first = dir.filePath(QStringLiteral("small.jpg"));
    const QString second = dir.filePath(QStringLiteral("large.jpg"));
    log.saveAnswers << first;
    btnSave(*frm)->click();
    frm->resize(1000, 720);
    // The new size reaches the map through the event loop, so the test waits for it; a save made
    // at once could still use the old size.
    QTRY_COMPARE(WB1(*frm)->size(), QSize(1000, 720 - 41 - 19));
    log.saveAnswers << second;
    btnSave(*frm)->click();
    QCOMPARE(QImageReader(first).size(), QSize(700, 440));
    QCOMPARE(QImageReader(second).size(), QSize(1000, 660));
}

// The picture is drawn from the map, not taken from the screen.
void CommandsTest::windowOverTheMapIsNotSaved()
{
    QTemporaryDir dir;
    StartupLog log;
    auto frm = MakeConnectedWindow(log);
    QVERIFY(ShowLoaded(*frm, QSize(640, 480)));
    QWidget cover(nullptr, Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    cover.setAutoFillBackground(true);
    QPalette palette = cover.palette();
    palette.setColor(QPalette::Window, Qt::magenta);
    cover.setPalette(palette);
    // The cover is a separate top-level window laid exactly over the map in screen coordinates. It
    // must be exposed before the save, or the test would pass without proving anything.
    cover.setGeometry(QRect(WB1(*frm)->mapToGlobal(QPoint(0, 0)), WB1(*frm)->size()));
    cover.show();
    QVERIFY(QTest::qWaitForWindowExposed(&cover));

    const QString path = dir.filePath(QStringLiteral("covered.jpg"));
    log.saveAnswers << path;
    btnSave(*frm)->click();
    const QImage saved(path);
    // This also guards the count below: a picture that failed to load has no pixels and would give
    // zero magenta as well.
    QCOMPARE(saved.size(), WB1(*frm)->size());
    int magenta = 0;
    // Every fourth pixel in both directions is enough to find a cover of this size: 160 x 105
    // samples for a 640 x 420 map. The wide tolerance of 60 allows for colours shifted by the JPEG
    // coding.
    for (int y = 0; y < saved.height(); y += 4)
        for (int x = 0; x < saved.width(); x += 4)
            magenta += Near(saved.pixelColor(x, y), Qt::magenta, 60);
    QCOMPARE(magenta, 0);
}

void CommandsTest::cancelledSaveWritesNothing()
{
    QTemporaryDir dir;
    StartupLog log;
    auto frm = MakeConnectedWindow(log);
    QVERIFY(ShowLoaded(*frm));
    btnSave(*frm)->click(); // no answer: the user cancels
    QCOMPARE(log.events.mid(2), QStringList{QStringLiteral("save dialog: Térkép mentése")});
    QVERIFY(Entries(dir.path()).isEmpty());
}

void CommandsTest::failedSave_data()
{
    QTest::addColumn<QString>("place");
    QTest::newRow("folder without write access") << "read-only";
    QTest::newRow("folder that does not exist") << "missing";
    QTest::newRow("name taken by a folder") << "taken";
    QTest::newRow("a file where the folder should be") << "file";
}

// The error box names the full path and the system's reason; nothing is left behind.
void CommandsTest::failedSave()
{
    QFETCH(QString, place);
    QTemporaryDir dir;
    QString folder = dir.path();
    QString path;
    if (place == QLatin1String("read-only")) {
        folder = dir.filePath(QStringLiteral("locked"));
        QVERIFY(QDir().mkdir(folder));
        QVERIFY(QFile::setPermissions(folder, QFile::ReadOwner | QFile::ExeOwner));
        // Some users, such as root, may write in spite of the permissions. The save would then
        // succeed, so the case is skipped instead of failing.
        QFile probe(folder + QStringLiteral("/probe"));
        if (probe.open(QIODevice::WriteOnly)) {
            probe.remove();
            QSKIP("this user may write into any folder");
        }
        path = folder + QStringLiteral("/térkép.jpg");
    } else if (place == QLatin1String("missing")) {
        path = dir.filePath(QStringLiteral("nincs/térkép.jpg"));
    } else if (place == QLatin1String("taken")) {
        QVERIFY(QDir(folder).mkdir(QStringLiteral("térkép.jpg")));
        path = dir.filePath(QStringLiteral("térkép.jpg"));
    } else {
        QFile file(dir.filePath(QStringLiteral("mappa")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        path = dir.filePath(QStringLiteral("mappa/térkép.jpg"));
    }
    // Taken after the obstacle is in place and before the save. In the "taken" case the list
    // already holds the folder named like the picture, which must still be there afterwards.
    const QStringList before = Entries(folder);

    StartupLog log;
    auto frm = MakeConnectedWindow(log);
    QVERIFY(ShowLoaded(*frm));
    log.saveAnswers << path;
    btnSave(*frm)->click();
    // The four are two queries, the save dialog and the error box, so the box is at index 3.
    QCOMPARE(log.events.size(), 4);
    const QString head = QStringLiteral("box: Cannot create file \"%1\". ").arg(QDir::toNativeSeparators(path));
    QVERIFY2(log.events[3].startsWith(head), qPrintable(log.events[3]));
    QVERIFY2(log.events[3].size() > head.size() + 3, "the system's reason is missing");
    QCOMPARE(Entries(folder), before);
    // Write access is given back before the temporary folder is cleaned up.
    if (place == QLatin1String("read-only"))
        QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

// The real save dialog: it adds ".jpg", proposes the last name and asks before it replaces a file.
void CommandsTest::saveDialogRemembersAndAsks()
{
    QTemporaryDir dir;
    StartupLog log;
    MainWindow::Services services = log.services({true, trelvanto::support::kConnectionLan});
    services.runSaveDialog = nullptr;
    MainWindow frm(services);
    QVERIFY(ShowLoaded(frm, QSize(700, 500)));
    const QString path = dir.filePath(QStringLiteral("terkep.jpg"));

    enum class Answer { Yes, NoThenCancel };
    QString typed; // typed into the name field; empty: keep the proposal
    // The callback holds these variables by reference, so changing them between two saves changes
    // how the next dialog is answered.
    Answer replace = Answer::Yes;
    QStringList proposed, questions;
    Answerer answer([&](QDialog* shown) {
        if (auto* box = qobject_cast<QMessageBox*>(shown)) {
            questions << box->text();
            if (replace == Answer::Yes) {
                box->button(QMessageBox::Yes)->click();
            } else {
                box->button(QMessageBox::No)->click();
                // The question runs inside the file dialog's accept(), and "No" returns to the
                // file dialog, which stays open. The queued reject closes it once accept() has
                // unwound; without it the click on the save button would never return.
                QTimer::singleShot(0, SaveDialog1(frm), &QDialog::reject);
            }
            return;
        }
        auto* dialog = qobject_cast<QFileDialog*>(shown);
        QVERIFY(dialog);
        // This field belongs to Qt's own file dialog; a native dialog has no such child widget.
        auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        QVERIFY(name);
        proposed << name->text();
        if (!typed.isEmpty())
            name->setText(typed);
        // QFileDialog declares accept() protected, while it is public in QDialog. The cast makes
        // the call possible, and as the function is virtual the file dialog's version still runs.
        static_cast<QDialog*>(dialog)->accept(); // the dialog's own check of the name runs
    });

    // Typed without an extension: ".jpg" is added.
    typed = dir.filePath(QStringLiteral("terkep"));
    btnSave(frm)->click();
    VerifyMapPicture(path, QSize(700, 440));
    QVERIFY(questions.isEmpty());

    // The same name again, declined: the earlier picture stays as it was.
    const QByteArray first = ReadAll(path);
    // With another map size, a picture written in spite of the "No" would differ from the first
    // one.
    frm.resize(760, 560);
    QTRY_COMPARE(WB1(frm)->size(), QSize(760, 500));
    typed.clear();
    replace = Answer::NoThenCancel;
    btnSave(frm)->click();
    QCOMPARE(proposed.value(1), QStringLiteral("terkep.jpg"));
    QCOMPARE(questions.size(), 1);
    QVERIFY2(questions[0].contains(QStringLiteral("terkep.jpg")), qPrintable(questions[0]));
    QCOMPARE(ReadAll(path), first);

    // Confirmed: replaced by the map as it is now.
    replace = Answer::Yes;
    btnSave(frm)->click();
    QCOMPARE(proposed.value(2), QStringLiteral("terkep.jpg"));
    // The list is never cleared, so this counts the declined question and the confirmed one.
    QCOMPARE(questions.size(), 2);
    VerifyMapPicture(path, QSize(760, 500));
    QCOMPARE(Entries(dir.path()), QStringList{QStringLiteral("terkep.jpg")});
    QCOMPARE(log.events, QStringList({QStringLiteral("query"), QStringLiteral("query")}));
}

void CommandsTest::budapestKeepsZoom()
{
    StartupLog log;
    auto frm = MakeConnectedWindow(log);
    QVERIFY(ShowLoaded(*frm));
    Map1(*frm)->SetZoom(12);
    // Both values are set away from the expected result first: the centre must move, and a command
    // that reset the zoom would be noticed.
    Map1(*frm)->SetCenter(47.6, 19.3);
    btnBudapest(*frm)->click();
    QCOMPARE(WB1(*frm)->center(), TLatLng({47.498358, 19.042493}));
    // The position is checked twice, in the map view and in the component's requested properties,
    // as the two must agree after the command.
    QCOMPARE(Map1(*frm)->RequiredProp.Center, TLatLng({47.498358, 19.042493}));
    QCOMPARE(WB1(*frm)->zoom(), 12);
    QCOMPARE(int(Map1(*frm)->RequiredProp.Zoom), 12);
}

void CommandsTest::deleteAllMarkers_data()
{
    QTest::addColumn<int>("count");
    // Each redraw adds the marker count at that moment. A redraw after every deletion would give
    // 2, 1, 0 for three markers; the single 0 shows one redraw, made when all are gone. With no
    // markers the list stays empty.
    QTest::addColumn<QList<int>>("shownWith"); // markers left each time the map is redrawn
    QTest::newRow("none: not even the bracket") << 0 << QList<int>{};
    QTest::newRow("one") << 1 << QList<int>{0};
    QTest::newRow("three: one redraw at the end") << 3 << QList<int>{0};
}

void CommandsTest::deleteAllMarkers()
{
    QFETCH(int, count);
    QFETCH(QList<int>, shownWith);
    StartupLog log;
    auto frm = MakeConnectedWindow(log);
    QVERIFY(ShowLoaded(*frm));
    for (int i = 0; i < count; ++i)
        Marker1(*frm)->Add({47.49 + i * 0.01, 19.04}, QStringLiteral("marker %1").arg(i));
    QCOMPARE(WB1(*frm)->markerCount(), count);

    QList<int> shown;
    // Connected only after the markers are added, so that the redraws caused by adding them are
    // not counted.
    connect(Marker1(*frm), &MarkerComponent::ElementsShown, frm.get(), [&] { shown << Marker1(*frm)->Count(); });
    btnDeleteAllMarker(*frm)->click();
    QCOMPARE(shown, shownWith);
    QCOMPARE(Marker1(*frm)->Count(), 0);
    QCOMPARE(WB1(*frm)->markerCount(), 0);
    // The update bracket around the deletions must be closed again when the command returns.
    QVERIFY(!Marker1(*frm)->VisualObjects().IsUpdating());
}

void CommandsTest::hiddenButtonsWithoutCommand()
{
    StartupLog log;
    auto frm = MakeConnectedWindow(log);
    QVERIFY(ShowLoaded(*frm));
    // A marker and a moved centre give the two buttons something to change, so that doing nothing
    // can be told from doing something.
    Marker1(*frm)->Add({47.5, 19.05});
    Map1(*frm)->SetCenter(47.6, 19.3);
    QStringList panels;
    for (int i = 0; i < 6; ++i)
        panels << SB1(*frm)->panelText(i);
    btnAllToMap(*frm)->click();
    btnDeleteAllInfoWindow(*frm)->click();
    QCOMPARE(WB1(*frm)->center(), TLatLng({47.6, 19.3}));
    // Nothing in this test sets the zoom, so 15 is the value the loaded map starts with.
    QCOMPARE(WB1(*frm)->zoom(), 15);
    QCOMPARE(Marker1(*frm)->Count(), 1);
    for (int i = 0; i < 6; ++i)
        QCOMPARE(SB1(*frm)->panelText(i), panels[i]);
    QCOMPARE(log.events, QStringList({QStringLiteral("query"), QStringLiteral("query")}));
}
