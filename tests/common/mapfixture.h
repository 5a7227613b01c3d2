#pragma once

#include "common/maptick.h"
#include "mapview/mapcanvas.h"
#include "mapview/mapcomponent.h"
#include "mapview/tileloader.h"
#include "routeoverlay/timetablebackground.h"
#include "transit/timetable/river.h"

#include <QCoreApplication>
#include <QMouseEvent>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QWheelEvent>

// A map as the main window sets it up, but for its tick (kTestTickMs): centred on Budapest at zoom
// 15, built and showing. Tiles
// come from `tileBase`; by default a closed local port, so nothing ever leaves the machine. Each
// map has a disk cache of its own: a server of a later test on a port used before finds nothing.
struct MapFixture {
    explicit MapFixture(QSize size = QSize(640, 480), QString const& tileBase = QStringLiteral("http://127.0.0.1:9"))
    {
        canvas.tileLoader().setDiskCacheFolder(tileCache.path());
        canvas.resize(size);
        canvas.setTileBaseUrl(tileBase);
        canvas.setWaterLines(trelvanto::routeoverlay::waterBackground(trelvanto::transit::River::danube()));
        map.RequiredProp.Center = {47.498358, 19.042493};
        map.RequiredProp.Zoom = 15;
        map.IntervalEvents = kTestTickMs;
    }

    // Activates, waits for the page-loaded report and builds the map, as the main window does.
    bool build()
    {
        QSignalSpy loaded(&map, &trelvanto::mapview::MapComponent::AfterPageLoaded);
        map.SetActive(true);
        if (!loaded.wait(2000) || !loaded.front().front().toBool())
            return false;
        return map.DoMap();
    }

    void send(QEvent::Type type, QPointF pos, Qt::MouseButton button = Qt::NoButton)
    {
        Qt::MouseButtons const held = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::MouseButtons(button);
        QMouseEvent event(type, pos, canvas.mapToGlobal(pos), button, held, Qt::NoModifier);
        QCoreApplication::sendEvent(&canvas, &event);
    }
    void click(QPointF pos)
    {
        send(QEvent::MouseButtonPress, pos, Qt::LeftButton);
        send(QEvent::MouseButtonRelease, pos, Qt::LeftButton);
    }
    void wheel(QPointF pos, int delta)
    {
        QWheelEvent event(pos, canvas.mapToGlobal(pos), QPoint(), QPoint(0, delta), Qt::NoButton, Qt::NoModifier,
            Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(&canvas, &event);
    }
    void key(Qt::Key k) { QTest::keyClick(&canvas, k); }

    QTemporaryDir tileCache;
    trelvanto::mapview::MapCanvas canvas;
    trelvanto::mapview::MapComponent map{&canvas};
};
