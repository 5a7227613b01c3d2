// The map's settings, and its page-loaded, zoom and pointer events in the tool bar and the status
// bar, offscreen.
#include "app/panelstatusbar.h"
#include "mapview/mapcanvas.h"
#include "mapview/mapcomponent.h"
#include "tests.h"
#include "window.h"

#include <QLocale>
#include <QMouseEvent>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>

#include <clocale>

using namespace trelvanto::app;
using namespace trelvanto::mapview;

namespace {

// Every decimal text of the program's own is written with a comma under this locale.
struct CommaLocale {
    // Qt's default locale and the number format of the C library are separate settings, and a
    // decimal text could be made through either, so both are switched. The old default is copied
    // in the initialiser, before the body replaces it.
    CommaLocale() : previous(QLocale())
    {
        QLocale::setDefault(QLocale(QLocale::Hungarian, QLocale::Hungary));
        std::setlocale(LC_NUMERIC, "hu_HU.UTF-8");
    }
    // Runs also when a failed check returns early from a test, so later tests do not inherit the
    // decimal comma.
    ~CommaLocale()
    {
        QLocale::setDefault(previous);
        std::setlocale(LC_NUMERIC, "C");
    }
    QLocale previous;
};

// Gives the texts in panel order, so one comparison covers the panel that should change and those
// that should stay as they are.
QStringList Panels(MainWindow const& frm)
{
    QStringList texts;
    for (int i = 0; i < SB1(frm)->panelCount(); ++i)
        texts << SB1(frm)->panelText(i);
    return texts;
}

} // namespace

void MapEventsTest::mapSettings()
{
    StartupLog log;
    auto frm = MakeConnectedWindow(log);
    MapComponent const& map = *Map1(*frm);
    QCOMPARE(map.canvas(), WB1(*frm));
    QCOMPARE(map.IntervalEvents, 200);
    QCOMPARE(map.Precision, 0);
    QCOMPARE(map.RequiredProp.MapType, MapType::Roadmap);
    QCOMPARE(map.NonVisualProp.Options,
        MapOptions(MapOption::Draggable | MapOption::KeyboardShortcuts | MapOption::ScrollWheel));
    // Zero is no cap here: the built canvas further down keeps its start zoom of 15.
    QCOMPARE(map.NonVisualProp.MaxZoom, 0);
    QCOMPARE(map.NonVisualProp.MinZoom, 0);
    QVERIFY(!map.NonVisualProp.MapMaker);
    QVERIFY(!map.Layers.Transit);
    QVERIFY(!map.StreetView.Visible);

    VisualProps const& v = map.VisualProp;
    QVERIFY(v.MapTypeCtrl.Show);
    QCOMPARE(v.MapTypeCtrl.Position, ControlPosition::TopRight);
    QCOMPARE(v.MapTypeCtrl.Style, MapTypeControlStyle::Default);
    QCOMPARE(v.MapTypeCtrl.MapTypeIds.size(), 4);
    for (MapType type : kAllMapTypes)
        QVERIFY(v.MapTypeCtrl.MapTypeIds.contains(type));
    QVERIFY(v.OverviewMapCtrl.Show && v.OverviewMapCtrl.Opened);
    for (ControlProp const& c : {v.PanCtrl, v.RotateCtrl, v.StreetViewCtrl}) {
        QVERIFY(c.Show);
        QCOMPARE(c.Position, ControlPosition::TopLeft);
    }
    QVERIFY(v.ScaleCtrl.Show);
    QCOMPARE(v.ScaleCtrl.Position, ControlPosition::BottomLeft);
    QVERIFY(v.ZoomCtrl.Show);
    QCOMPARE(v.ZoomCtrl.Position, ControlPosition::TopLeft);
    QCOMPARE(v.ZoomCtrl.Style, ZoomControlStyle::Default);
    QCOMPARE(v.BGColor, QColor(0xef, 0xf0, 0xee));

    // Built, the canvas carries them.
    QVERIFY(ShowLoaded(*frm));
    // From here on the canvas is asked and not the component. Its values have to match what was
    // set on the component before the page loaded, so a setting lost during the build shows up
    // here.
    QCOMPARE(WB1(*frm)->center(), TLatLng({47.498358, 19.042493}));
    QCOMPARE(WB1(*frm)->zoom(), 15);
    QCOMPARE(WB1(*frm)->mapType(), MapType::Roadmap);
    QCOMPARE(WB1(*frm)->visualProps().BGColor, QColor(0xef, 0xf0, 0xee));
    QCOMPARE(WB1(*frm)->tileSource(MapType::Roadmap).layers.front().baseUrl, kNoTileServer);
}

void MapEventsTest::toolBarEnabledByFirstPageLoaded()
{
    StartupLog log;
    auto frm = MakeConnectedWindow(log);
    // The spy is connected before the window is shown, otherwise the first report could go
    // uncounted.
    QSignalSpy loaded(Map1(*frm), &MapComponent::AfterPageLoaded);
    // Until the page has loaded: no map, tool bar disabled, panels empty.
    QVERIFY(!Panel1(*frm)->isEnabled());
    QVERIFY(!Map1(*frm)->IsMapBuilt());
    // A list of six empty strings, one for each panel.
    QCOMPARE(Panels(*frm), QStringList(6));

    QVERIFY(ShowLoaded(*frm));
    QCOMPARE(loaded.count(), 1);
    QVERIFY(Map1(*frm)->IsMapBuilt());
    QVERIFY(WB1(*frm)->isMapShown());
    QCOMPARE(
        Panels(*frm), QStringList({QString(), QString(), QStringLiteral("Zoom: 15"), QString(), QString(), QString()}));
    // The buttons react now.
    btnHelp(*frm)->click();
    // click() has no effect on a disabled button, so this entry in the log proves that the tool
    // bar really has been enabled.
    QCOMPARE(log.events.last(), QStringLiteral("info: Segítség"));
}

// A later report only says that the tiles have arrived: no rebuild, no status change, the
// drawn route stays.
void MapEventsTest::laterPageLoadedChangesNothing()
{
    StartupLog log;
    auto frm = MakeConnectedWindow(log);
    // The argument tells the first report of the page (true) from later ones (false). A later one
    // must not build the map even if it arrives first.
    emit Map1(*frm)->AfterPageLoaded(false); // before the page: still nothing
    QVERIFY(!Map1(*frm)->IsMapBuilt());
    QVERIFY(!Panel1(*frm)->isEnabled());
    QVERIFY(ShowLoaded(*frm));

    const PolylineId route = Map1(*frm)->AddPolyline({{47.5, 19.04}, {47.51, 19.05}}, {});
    QVERIFY(route.value >= 0);
    // Centre, zoom text and tool bar are now set to differ from what the first report leaves
    // behind. Were its handling repeated, the panel would go back from "Zoom: 11" to "Zoom: 15"
    // and the tool bar would be enabled again.
    Map1(*frm)->SetCenter(47.52, 19.08);
    SB1(*frm)->setPanelText(2, QStringLiteral("Zoom: 11"));
    Panel1(*frm)->setEnabled(false);

    QSignalSpy shown(Map1(*frm), &MapComponent::AfterPageLoaded);
    emit Map1(*frm)->AfterPageLoaded(false);
    QCOMPARE(SB1(*frm)->panelText(2), QStringLiteral("Zoom: 11"));
    QVERIFY(!Panel1(*frm)->isEnabled());
    QCOMPARE(WB1(*frm)->polylineCount(), 1);
    QCOMPARE(WB1(*frm)->center(), TLatLng({47.52, 19.08}));
    QVERIFY(log.events == QStringList({QStringLiteral("query"), QStringLiteral("query")}));
}

void MapEventsTest::failedBuildKeepsToolBarDisabled()
{
    StartupLog log;
    auto frm = MakeConnectedWindow(log);
    // Withdrawn before its page could load, the map cannot be built.
    Map1(*frm)->SetActive(false);
    // Emitted by hand as the first report, so the window tries to build the map and has to deal
    // with the failure.
    emit Map1(*frm)->AfterPageLoaded(true);
    // Two queries from start-up and one message. The wording of the message is left open: "box: "
    // has 5 characters, so a size above 10 asks for at least 6 characters of text.
    QCOMPARE(log.events.size(), 3);
    QVERIFY2(log.events.last().startsWith(QStringLiteral("box: ")) && log.events.last().size() > 10,
        qPrintable(log.events.last()));
    QVERIFY(!Panel1(*frm)->isEnabled());
    QVERIFY(SB1(*frm)->panelText(2).isEmpty());
    QVERIFY(!Map1(*frm)->IsMapBuilt());
}

void MapEventsTest::zoomPanel_data()
{
    QTest::addColumn<int>("zoom");
    QTest::addColumn<QString>("text");
    QTest::newRow("out by one") << 14 << "Zoom: 14";
    QTest::newRow("whole world") << 0 << "Zoom: 0";
    // The panel shows the number it is given. Neither 23 nor the -1 below may be brought into a
    // range first.
    QTest::newRow("above the map's own range") << 23 << "Zoom: 23";
    QTest::newRow("negative") << -1 << "Zoom: -1";
}

void MapEventsTest::zoomPanel()
{
    QFETCH(int, zoom);
    QFETCH(QString, text);
    CommaLocale comma;
    StartupLog log;
    auto frm = MakeConnectedWindow(log);
    // The signal is emitted without a page or a built map, so the handler must not depend on
    // either.
    emit Map1(*frm)->ZoomChanged(zoom);
    QCOMPARE(SB1(*frm)->panelText(2), text);
    // Joining the six panels gives exactly this text only if the other five are empty.
    QCOMPARE(Panels(*frm).join(QString()), text); // nothing else written
}

void MapEventsTest::pointerPanels_data()
{
    QTest::addColumn<double>("lat");
    QTest::addColumn<double>("lng");
    QTest::addColumn<QString>("latText");
    QTest::addColumn<QString>("lngText");
    QTest::newRow("start centre") << 47.498358 << 19.042493 << "Lat: 47.498358"
                                  << "Lng: 19.042493";
    QTest::newRow("whole") << 47.0 << 19.0 << "Lat: 47"
                           << "Lng: 19";
    QTest::newRow("south and west") << -33.8688 << -151.2093 << "Lat: -33.8688"
                                    << "Lng: -151.2093";
    // Texts have at most 15 significant digits: 47.49835812345678 has 16 and is rounded to
    // 47.4983581234568. The longitude becomes 19.0424930000000, and its trailing zeros are
    // dropped.
    QTest::newRow("more than 15 digits") << 47.49835812345678 << 19.042493000000004 << "Lat: 47.4983581234568"
                                         << "Lng: 19.042493";
    // Small values must stay in plain decimal form, without an exponent.
    QTest::newRow("tenth of a thousandth") << 0.0001 << -0.0001 << "Lat: 0.0001"
                                           << "Lng: -0.0001";
    QTest::newRow("zero") << 0.0 << 0.0 << "Lat: 0"
                          << "Lng: 0";
}

void MapEventsTest::pointerPanels()
{
    QFETCH(double, lat);
    QFETCH(double, lng);
    QFETCH(QString, latText);
    QFETCH(QString, lngText);
    CommaLocale comma;
    StartupLog log;
    auto frm = MakeConnectedWindow(log);
    // The last two arguments must not show up in any panel. Whole panels are compared, so the zoom
    // panel is also seen to stay empty.
    emit Map1(*frm)->MouseMove({lat, lng}, 1.5, 2.5);
    QCOMPARE(Panels(*frm), QStringList({QString(), QString(), QString(), latText, lngText, QString()}));
}

// Through the canvas and the component's timer, as a real pointer and key press go.
void MapEventsTest::pointerOverTheMap()
{
    CommaLocale comma;
    StartupLog log;
    auto frm = MakeConnectedWindow(log);
    QVERIFY(ShowLoaded(*frm));
    // Waits 250 ms, longer than one interval of the component, so that a report would have had
    // time to arrive. Without a pointer over the map there must be no position.
    QTest::qWait(Map1(*frm)->IntervalEvents + 50);
    QVERIFY(SB1(*frm)->panelText(3).isEmpty());

    // A point away from the centre is needed, because zooming keeps the centre in place and the
    // position under it would not change.
    const QPointF at(WB1(*frm)->width() / 3.0, WB1(*frm)->height() / 4.0);
    QMouseEvent move(QEvent::MouseMove, at, WB1(*frm)->mapToGlobal(at), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(WB1(*frm), &move);
    const TLatLng pos = WB1(*frm)->positionAt(at);
    // A precision of 0 does not cut off the decimals: the check below expects a decimal point in
    // this text.
    const QString lat = QStringLiteral("Lat: ") + pos.LatToStr(0);
    // The component passes pointer moves on by its timer, so the text appears some time after the
    // event and has to be waited for.
    QTRY_COMPARE(SB1(*frm)->panelText(3), lat);
    QCOMPARE(SB1(*frm)->panelText(4), QStringLiteral("Lng: ") + pos.LngToStr(0));
    QVERIFY2(lat.contains(QLatin1Char('.')) && !lat.contains(QLatin1Char(',')), qPrintable(lat));

    // The map zoomed under the still pointer: the position under it now.
    QTest::keyClick(WB1(*frm), Qt::Key_Minus);
    QTRY_COMPARE(SB1(*frm)->panelText(2), QStringLiteral("Zoom: 14"));
    // Same pixel as before, but at the new zoom it lies over another place. No mouse event is
    // sent, so the new text must come from the zoom itself.
    const QString zoomedLat = QStringLiteral("Lat: ") + WB1(*frm)->positionAt(at).LatToStr(0);
    QVERIFY(zoomedLat != lat);
    QTRY_COMPARE(SB1(*frm)->panelText(3), zoomedLat);
    QCOMPARE(SB1(*frm)->panelText(4), QStringLiteral("Lng: ") + WB1(*frm)->positionAt(at).LngToStr(0));

    // Leaving the map keeps the last position, also when the map moves afterwards.
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(WB1(*frm), &leave);
    // This zooms back in, which would bring another latitude under the old spot. If the pointer
    // were still followed, panel 3 would change from zoomedLat.
    QTest::keyClick(WB1(*frm), Qt::Key_Plus);
    // Waits a full two intervals, because something that must not happen cannot be polled for.
    QTest::qWait(2 * Map1(*frm)->IntervalEvents);
    QCOMPARE(SB1(*frm)->panelText(3), zoomedLat);
}

// The platform maximises offscreen; without a window manager the window does it itself, to the
// same size.
void MapEventsTest::startsMaximisedOnTheScreen()
{
    StartupLog log;
    auto frm = MakeConnectedWindow(log);
    frm->show();
    QVERIFY(QTest::qWaitForWindowExposed(frm.get()));
    QVERIFY(frm->isMaximized());
    // The size may follow the state a little later, hence the repeated comparison. The frame is
    // included, so the window as a whole has to fill the available area.
    QTRY_COMPARE(frm->frameGeometry(), frm->screen()->availableGeometry());
}
