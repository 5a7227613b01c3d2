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

struct Dialog {
    Dialog()
    {
        service.setTimetable(builtinNetwork());
        dialog.setDirection(&direction);
        dialog.show();
        cbHonnan(dialog)->setFocus();
    }
    QListWidget* list() const
    {
        return cbHonnan(dialog)->findChild<QListWidget*>(QStringLiteral("cbHonnanSuggestions"));
    }
    QStringList shown() const
    {
        QStringList out;
        for (int i = 0; i < list()->count(); ++i)
            out << list()->item(i)->text();
        return out;
    }
    void type(QString const& text)
    {
        cbHonnan(dialog)->lineEdit()->clear();
        QTest::keyClicks(cbHonnan(dialog)->lineEdit(), text);
    }
    MapCanvas canvas;
    MapComponent map{&canvas};
    DirectionsService service;
    DirectionComponent direction{&map, &service};
    TripDialog dialog{nullptr, {[](QFileDialog&) { return QString(); }, [](QString const&) {}, [](QString const&) {}}};
};

} // namespace

class PlaceCompleterTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { QVERIFY(builtinNetwork()); }

    void showsTheRankedPlacesWithWhatServesThem()
    {
        Dialog d;
        QVERIFY(d.list());
        d.type(QStringLiteral("D"));
        QVERIFY(!d.list()->isVisible()); // one letter: nothing yet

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

        QTest::keyClick(cbHonnan(d.dialog)->lineEdit(), Qt::Key_Escape);
        QVERIFY(!d.list()->isVisible());
        QVERIFY(d.dialog.isVisible()); // Esc closed the list, not the dialog
    }

    void takesAPlaceWithKeysOrMouse()
    {
        Dialog d;
        d.type(QStringLiteral("kossuth ter"));
        QVERIFY(d.list()->isVisible());
        auto const expected = builtinNetwork()->places->find("kossuth ter", PlaceCompleter::maxSuggestions);
        QVERIFY(expected.size() >= 3);

        // Down twice and Enter: the second place, its name in the box.
        QTest::keyClick(cbHonnan(d.dialog)->lineEdit(), Qt::Key_Down);
        QTest::keyClick(cbHonnan(d.dialog)->lineEdit(), Qt::Key_Down);
        QTest::keyClick(cbHonnan(d.dialog)->lineEdit(), Qt::Key_Return);
        QVERIFY(!d.list()->isVisible());
        QCOMPARE(cbHonnan(d.dialog)->currentText(), QString::fromStdString(expected[1].place.name));
        auto* completer = cbHonnan(d.dialog)->findChild<PlaceCompleter*>();
        QVERIFY(completer);
        QCOMPARE(completer->pickedPlace(), std::optional<std::uint32_t>(expected[1].place.id));

        // The mouse on the third.
        d.type(QStringLiteral("kossuth ter"));
        QListWidgetItem* third = d.list()->item(2);
        QTest::mouseClick(d.list()->viewport(), Qt::LeftButton, {}, d.list()->visualItemRect(third).center());
        QCOMPARE(cbHonnan(d.dialog)->currentText(), QString::fromStdString(expected[2].place.name));
        QCOMPARE(completer->pickedPlace(), std::optional<std::uint32_t>(expected[2].place.id));

        // Typing on forgets the place taken.
        QTest::keyClicks(cbHonnan(d.dialog)->lineEdit(), QStringLiteral("x"));
        QCOMPARE(completer->pickedPlace(), std::nullopt);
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
        QTest::mouseClick(
            d.list()->viewport(), Qt::LeftButton, {}, d.list()->visualItemRect(d.list()->item(row)).center());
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
