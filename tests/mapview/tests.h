/*
 * Declares the Qt Test classes of the map's tests. Qt Test runs the private slots of a class in
 * the order in which they stand here, so Q_OBJECT and the slot section are needed for a function
 * to run at all. A slot ending in _data is not a test itself: it is called first and fills the
 * rows for the slot of the same name without the ending, so the two must be renamed together.
 */
#pragma once

#include <QObject>

class ProjectionTest : public QObject {
    Q_OBJECT
private slots:
    void roundTrip_data();
    void roundTrip();
    void worldCoordinates();
    void zoomClamp_data();
    void zoomClamp();
    void fitBoundsKeepsPointsInView_data();
    void fitBoundsKeepsPointsInView();
    void fitBoundsWithoutRoom();
    void panToContain_data();
    void panToContain();
    void coordinateText_data();
    void coordinateText();
    void coordinateTextIgnoresCommaLocale();
    void riverFacts();
};

class MapEventsTest : public QObject {
    Q_OBJECT
private slots:
    void firstPageLoadedOncePerActivation();
    void pointerMovesWithinOneTickGiveOneEvent();
    void viewChangingUnderAStillPointerReportsItsNewPosition();
    void zoomChangesWithinOneTickGiveOneEvent();
    void nothingIsReportedBeforeTheMapIsBuilt();
    void setCenterJumpsAndKeepsZoom();
    void controlsWorkOrSayWhyNot();
    void keyboardAndWheelMoveTheMap();
    void overlaysAndMarkers();
    void routesRedrawnAsTheViewAndRoutesChange();
};

class TilesTest : public QObject {
    Q_OBJECT
private slots:
    void tilesLoadFromLocalServer();
    /* Four rows: status 500, status 404, a closed connection and a silent server. The silent one
       never finishes loading, so the end of loading is awaited for the other three alone. */
    void failingServerLeavesBackground_data();
    void failingServerLeavesBackground();
    void secondCanvasReadsTilesFromDisk();
    void expiredTileIsAskedAgainConditionally();
    /* A 256x256 tile of four bytes a pixel takes 262144 bytes, so four fill the limit of 1 MiB; 40
       tiles named as wanted must all stay in spite of it. */
    void memoryCacheKeepsItsLimitAndTheView();
};

class LookTest : public QObject {
    Q_OBJECT
private slots:
    void routeStandsOutFromWhatLiesUnder_data();
    void routeStandsOutFromWhatLiesUnder();
    void infoWindowOpensInView_data();
    void infoWindowOpensInView();
    void fittedRouteLeavesTheCoveredPartFree_data();
    void fittedRouteLeavesTheCoveredPartFree();
    void infoWindowCoversControls();
};

class BackgroundTest : public QObject {
    Q_OBJECT
private slots:
    void quickPictureIsDrawnAtOnce();
    void slowPictureStandsInThenArrives();
    void onlyTheLatestPictureLands();
    void fadedLinesMatchTheirTranslucentLook();
    void linesAreCutToTheirRunsInView_data();
    void linesAreCutToTheirRunsInView();
};

class JpegTest : public QObject {
    Q_OBJECT
private slots:
    void savedImageIsBaselineJfifAtQuality90();
    void nothingToDrawWritesNoFile();
    void failedSaveReportsPathAndReason();
    void saveReplacesExistingFile();
    void saveRefusesWhatIsNotAFile();
};

class FaultTest : public QObject {
    Q_OBJECT
private slots:
    void saveOntoFullFileSystemKeepsEarlierFile();
    void saveIntoReadOnlyFolderKeepsEarlierFile();
    void brokenTileServerKeepsRouteAndMap_data();
    void brokenTileServerKeepsRouteAndMap();
    void failingDirectionsServiceKeepsTheRoute();
};
