// The suggestions while typing a place in the trip dialog, offscreen, over the built-in network:
// their order, taking one with the keyboard or the mouse, and two places of one name.
#include "app/placecompleter.h"
#include "app/tripdialog.h"
#include "common/testmain.h"
#include "directions/directionsservice.h"
#include "directions/planner.h"
#include "directions/timetableloading.h"
#include "mapview/mapcanvas.h"
#include "mapview/mapcomponent.h"
#include "routeoverlay/direction.h"
#include "window.h"

#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QTimeZone>
#include <QtTest>

using namespace trelvanto::mapview;
using namespace trelvanto::app;
using namespace trelvanto::routeoverlay;
using trelvanto::directions::DirectionsService;
using trelvanto::directions::LoadedTimetable;

namespace {

std::shared_ptr<LoadedTimetable const> builtinNetwork()
{
    static auto const network = trelvanto::directions::loadChoice({}).timetable;
    return network;
}

// The trip dialog shown and active over the built-in network. Keys go to the focused widget of
// the active window and clicks to the window under the pointer, as the window system sends them.
struct Dialog {
    explicit Dialog(bool withTimetable = true)
    {
        if (withTimetable)
            service.setTimetable(builtinNetwork());
        dialog.setDirection(&direction);
        dialog.show();
        QApplication::setActiveWindow(&dialog);
        if (!QTest::qWaitForWindowActive(&dialog))
            qWarning("the trip dialog did not become active");
        clickInto(cbHonnan(dialog));
    }
    QListWidget* list(QComboBox* box = nullptr) const
    {
        box = box ? box : cbHonnan(dialog);
        return box->findChild<QListWidget*>(box->objectName() + QStringLiteral("Suggestions"));
    }
    QStringList shown(QComboBox* box = nullptr) const
    {
        QStringList out;
        for (int i = 0; i < list(box)->count(); ++i)
            out << list(box)->item(i)->text();
        return out;
    }
    // The widget that keys go to; a window activated by a click becomes active a moment later.
    static QWidget* focused()
    {
        auto const ready = [] {
            QWidget const* w = QApplication::focusWidget();
            return w && QApplication::activeWindow() == w->window();
        };
        if (!QTest::qWaitFor(ready, 2000))
            qWarning("no focused widget in the active window");
        return QApplication::focusWidget();
    }
    // Letters typed key by key, accented ones too (a Latin-1 letter's key is its capital's code).
    static void keys(QString const& text)
    {
        for (QChar c : text)
            QTest::sendKeyEvent(QTest::Click, focused(), Qt::Key(c.toUpper().unicode()), QString(c), Qt::NoModifier);
    }
    // The field's text replaced by `text`.
    static void type(QString const& text)
    {
        QTest::keyClick(focused(), Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(focused(), Qt::Key_Backspace);
        keys(text);
    }
    static void press(Qt::Key key, int times = 1)
    {
        for (int i = 0; i < times; ++i)
            QTest::keyClick(focused(), key);
    }
    // A click at a point of the screen: into whichever window lies there, the list over the dialog.
    void clickAt(QPoint global) const
    {
        QWidget const* window = &dialog;
        for (QComboBox* box : {cbHonnan(dialog), cbHova(dialog)})
            if (list(box)->isVisible() && list(box)->frameGeometry().contains(global))
                window = list(box);
        QTest::mouseClick(window->windowHandle(), Qt::LeftButton, {}, window->mapFromGlobal(global));
    }
    void clickInto(QWidget* w, QPoint at = {-1, -1}) const
    {
        clickAt(w->mapToGlobal(at == QPoint(-1, -1) ? QPoint(w->width() / 3, w->height() / 2) : at));
    }
    void clickRow(int row, QComboBox* box = nullptr) const
    {
        QListWidget* l = list(box);
        clickInto(l->viewport(), l->visualItemRect(l->item(row)).center());
    }
    MapCanvas canvas;
    MapComponent map{&canvas};
    DirectionsService service;
    DirectionComponent direction{&map, &service};
    TripDialog dialog{nullptr, {[](QFileDialog&) { return QString(); }, [](QString const&) {}, [](QString const&) {}}};
};

QRect globalRect(QWidget const* w)
{
    return QRect(w->mapToGlobal(QPoint(0, 0)), w->size());
}

} // namespace

class PlaceCompleterTest : public QObject {
    Q_OBJECT

private slots:
    // Qt Test runs this first and skips the other tests if it fails, so they can dereference the
    // network without a check of their own.
    void initTestCase() { QVERIFY(builtinNetwork()); }

    // A name typed while the timetable is still loading gets its suggestions once it is there.
    void suggestionsFollowATimetableThatComesLater()
    {
        Dialog d(false);
        Dialog::type(QStringLiteral("Deák"));
        QVERIFY(!d.list()->isVisible());
        d.service.setTimetable(builtinNetwork());
        QTRY_VERIFY(d.list()->isVisible());
        QVERIFY2(d.shown().first().startsWith(QStringLiteral("Deák")), qPrintable(d.shown().join(QLatin1Char('|'))));
        QCOMPARE(Dialog::focused(), cbHonnan(d.dialog));
    }

    void showsTheRankedPlacesWithWhatServesThem()
    {
        Dialog d;
        QVERIFY(d.list());
        QCOMPARE(Dialog::focused(), cbHonnan(d.dialog));
        d.type(QStringLiteral("deak ter"));
        QVERIFY(d.list()->isVisible());
        auto const expected = builtinNetwork()->places->find("deak ter", PlaceCompleter::maxSuggestions);
        QCOMPARE(d.list()->count(), int(expected.size()));
        QVERIFY(d.list()->count() <= PlaceCompleter::maxSuggestions);
        for (int i = 0; i < d.list()->count(); ++i)
            QVERIFY2(d.list()->item(i)->text().startsWith(QString::fromStdString(expected[std::size_t(i)].place.name)),
                qPrintable(d.shown().join(QStringLiteral(" | "))));
        // The hub first, with its metro lines; the minor stop of that very name still listed.
        QVERIFY2(d.shown().front().startsWith(QStringLiteral("Deák Ferenc tér — M1, M2, M3")),
            qPrintable(d.shown().front()));
        QVERIFY(d.shown().filter(QRegularExpression(QStringLiteral("^Deák tér — "))).size() == 1);

        // A place that trams alone serve says so, before their numbers.
        auto const& tt = *builtinNetwork()->timetable;
        QString tramOnly, mixed;
        for (std::uint32_t id = 0;
             id < builtinNetwork()->places->placeCount() && (tramOnly.isEmpty() || mixed.isEmpty()); ++id) {
            auto const* place = builtinNetwork()->places->place(id);
            auto const hint = servingHint(tt, *place);
            if (hint.startsWith(QStringLiteral("villamos ")) && hint.contains(QStringLiteral(", ")))
                tramOnly = hint;
            if (hint.startsWith(QStringLiteral("M")) && hint.contains(QStringLiteral(", ")))
                mixed = hint;
        }
        QVERIFY2(
            QRegularExpression(QStringLiteral("^villamos \\d+[A-Z]?(, \\d+[A-Z]?)+( …)?$")).match(tramOnly).hasMatch(),
            qPrintable(tramOnly));
        QVERIFY2(QRegularExpression(QStringLiteral("^M\\d(, \\w+)+( …)?$")).match(mixed).hasMatch(), qPrintable(mixed));
    }

    // From the second letter on, and never a position typed as numbers.
    void whenTheListShows_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("shows");
        QTest::newRow("one letter") << QStringLiteral("D") << false;
        QTest::newRow("two letters") << QStringLiteral("Dé") << true;
        QTest::newRow("two letters after blanks") << QStringLiteral("  Ok") << true;
        QTest::newRow("a position") << QStringLiteral("47.4979, 19.0402") << false;
        QTest::newRow("a position without a blank") << QStringLiteral("47.5,19.05") << false;
    }
    void whenTheListShows()
    {
        QFETCH(QString, typed);
        QFETCH(bool, shows);
        Dialog d;
        d.type(typed);
        QCOMPARE(d.list()->isVisible(), shows);
        if (shows)
            QVERIFY(d.list()->count() > 0);
    }

    void keysMoveInTheListAndTakeTheRow()
    {
        Dialog d;
        d.type(QStringLiteral("kossuth ter"));
        QVERIFY(d.list()->isVisible());
        auto const expected = builtinNetwork()->places->find("kossuth ter", PlaceCompleter::maxSuggestions);
        QVERIFY(expected.size() >= 3);
        auto* completer = cbHonnan(d.dialog)->findChild<PlaceCompleter*>();
        QVERIFY(completer);

        // Down twice, Up once, Down again and Enter: the second place, its name in the box.
        Dialog::press(Qt::Key_Down, 2);
        Dialog::press(Qt::Key_Up);
        QCOMPARE(d.list()->currentRow(), 0);
        Dialog::press(Qt::Key_Down);
        Dialog::press(Qt::Key_Return);
        QVERIFY(!d.list()->isVisible());
        QVERIFY(d.dialog.isVisible());
        QCOMPARE(cbHonnan(d.dialog)->currentText(), QString::fromStdString(expected[1].place.name));
        QCOMPARE(completer->pickedPlace(), std::optional<std::uint32_t>(expected[1].place.id));
        QCOMPARE(Dialog::focused(), cbHonnan(d.dialog));

        // Down past the last row stays on it, and Enter takes that one.
        d.type(QStringLiteral("kossuth ter"));
        int const rows = d.list()->count();
        Dialog::press(Qt::Key_Down, rows + 2);
        QCOMPARE(d.list()->currentRow(), rows - 1);
        Dialog::press(Qt::Key_Enter);
        QCOMPARE(completer->pickedPlace(), std::optional<std::uint32_t>(expected[std::size_t(rows) - 1].place.id));

        // The mouse on the third.
        d.type(QStringLiteral("kossuth ter"));
        d.clickRow(2);
        QVERIFY(!d.list()->isVisible());
        QCOMPARE(cbHonnan(d.dialog)->currentText(), QString::fromStdString(expected[2].place.name));
        QCOMPARE(completer->pickedPlace(), std::optional<std::uint32_t>(expected[2].place.id));
        QCOMPARE(Dialog::focused(), cbHonnan(d.dialog));

        // Typing on forgets the place taken.
        Dialog::keys(QStringLiteral("x"));
        QCOMPARE(completer->pickedPlace(), std::nullopt);
    }

    // Esc closes the list and only the list; Tab goes on to the next field and closes it too.
    void escapeAndTabCloseOnlyTheList()
    {
        Dialog d;
        d.type(QStringLiteral("Deák"));
        QVERIFY(d.list()->isVisible());
        Dialog::press(Qt::Key_Down);
        Dialog::press(Qt::Key_Escape);
        QVERIFY(!d.list()->isVisible());
        QVERIFY(d.dialog.isVisible());
        QCOMPARE(cbHonnan(d.dialog)->currentText(), QStringLiteral("Deák"));
        // Enter with the list closed takes nothing.
        Dialog::press(Qt::Key_Return);
        QCOMPARE(cbHonnan(d.dialog)->currentText(), QStringLiteral("Deák"));
        QCOMPARE(cbHonnan(d.dialog)->findChild<PlaceCompleter*>()->pickedPlace(), std::nullopt);

        d.type(QStringLiteral("Deák"));
        QVERIFY(d.list()->isVisible());
        Dialog::press(Qt::Key_Tab);
        QVERIFY(!d.list()->isVisible());
        QCOMPARE(Dialog::focused(), cbHova(d.dialog));
        QCOMPARE(cbHonnan(d.dialog)->currentText(), QStringLiteral("Deák"));

        // With no list open, Esc closes the dialog as "Mégse" does.
        Dialog::press(Qt::Key_Escape);
        QVERIFY(!d.dialog.isVisible());
        QCOMPARE(d.dialog.result(), int(QDialog::Rejected));
    }

    // The list covers neither the next field nor the buttons; a click on them closes it and does
    // what it does there.
    void aClickElsewhereClosesTheListAndGoesOn()
    {
        Dialog d;
        d.type(QStringLiteral("Deák"));
        QVERIFY(d.list()->isVisible());
        QRect const list = d.list()->frameGeometry();
        for (QWidget* w : {static_cast<QWidget*>(cbHova(d.dialog)), static_cast<QWidget*>(btnOK(d.dialog))})
            QVERIFY2(!list.intersects(globalRect(w)), qPrintable(w->objectName()));

        d.clickInto(cbHova(d.dialog));
        QVERIFY(!d.list()->isVisible());
        QCOMPARE(Dialog::focused(), cbHova(d.dialog));
        QCOMPARE(cbHonnan(d.dialog)->currentText(), QStringLiteral("Deák"));
        d.type(QStringLiteral("Oktogon"));
        QCOMPARE(cbHova(d.dialog)->currentText(), QStringLiteral("Oktogon"));
        QCOMPARE(cbHonnan(d.dialog)->currentText(), QStringLiteral("Deák"));

        QVERIFY(d.list(cbHova(d.dialog))->isVisible());
        QVERIFY(!d.list(cbHova(d.dialog))->frameGeometry().intersects(globalRect(btnOK(d.dialog))));
        d.clickInto(btnOK(d.dialog));
        QVERIFY(!d.list(cbHova(d.dialog))->isVisible());
        // "OK" planned the trip and closed the dialog.
        QVERIFY(!d.dialog.isVisible());
        QCOMPARE(d.dialog.result(), int(QDialog::Accepted));
        QVERIFY(d.direction.LastAnswer() && d.direction.LastAnswer()->ok());
    }

    // Places of one name in two parts of the city: no two rows read alike.
    void rowsOfOneNameTellTheirPlacesApart_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("name");
        for (char const* name : {"Hős utca", "Béke tér", "Kossuth tér"})
            QTest::newRow(name) << QString::fromUtf8(name) << QString::fromUtf8(name);
    }
    void rowsOfOneNameTellTheirPlacesApart()
    {
        QFETCH(QString, typed);
        QFETCH(QString, name);
        Dialog d;
        d.type(typed);
        QStringList const rows = d.shown();
        QStringList const same = rows.filter(QRegularExpression(QStringLiteral("^%1( \\(| —|$)").arg(name)));
        QVERIFY2(same.size() >= 2, qPrintable(rows.join(QStringLiteral(" | "))));
        QCOMPARE(QSet<QString>(rows.begin(), rows.end()).size(), rows.size());
        for (QString const& row : same)
            QVERIFY2(row.startsWith(name + QStringLiteral(" (")) && row.contains(QStringLiteral(" közelében)")),
                qPrintable(rows.join(QStringLiteral(" | "))));
    }

    // Two places named "Kossuth tér" (in two districts): the one taken is the one planned from.
    void twoPlacesOfOneName()
    {
        auto const matches = builtinNetwork()->places->find("kossuth ter", PlaceCompleter::maxSuggestions);
        std::vector<trelvanto::transit::PlaceMatch> same;
        for (auto const& m : matches)
            if (m.place.name == "Kossuth tér")
                same.push_back(m);
        QCOMPARE(same.size(), std::size_t(2));
        QVERIFY(same[0].place.id != same[1].place.id);

        Dialog d;
        d.type(QStringLiteral("kossuth ter"));
        int row = -1;
        for (int i = 0; i < d.list()->count(); ++i)
            if (d.list()->item(i)->data(Qt::UserRole).toUInt() == same[1].place.id)
                row = i;
        QVERIFY(row >= 0);
        d.clickRow(row);
        QCOMPARE(cbHonnan(d.dialog)->currentText(), QStringLiteral("Kossuth tér"));
        cbHova(d.dialog)->setEditText(QStringLiteral("Örs vezér tere"));

        // What "OK" hands the service, and what the planner makes of it.
        d.direction.DirectionsRequest.Origin.Address = cbHonnan(d.dialog)->currentText();
        auto* completer = cbHonnan(d.dialog)->findChild<PlaceCompleter*>();
        d.direction.DirectionsRequest.Origin.PlaceId = completer->pickedPlace();
        auto request = d.direction.serviceRequest();
        QCOMPARE(request.origin.placeId, std::optional<std::uint32_t>(same[1].place.id));
        request.destination.address = QStringLiteral("Örs vezér tere");
        trelvanto::directions::Planner planner;
        QDateTime const at(QDate(2026, 12, 16), QTime(10, 0), QTimeZone("Europe/Budapest"));
        auto const picked = planner.plan(builtinNetwork(), request, at);
        QCOMPARE(picked.origin.id, same[1].place.id);
        request.origin.placeId.reset();
        // Typed, the name is read as people mean it: not the place taken from the list.
        auto const typed = planner.plan(builtinNetwork(), request, at);
        QVERIFY(typed.origin.id != same[1].place.id);
    }
};

int main(int argc, char** argv)
{
    return runGuiTests<PlaceCompleterTest>(argc, argv);
}

#include "placecompleter_test.moc"
