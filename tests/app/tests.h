#pragma once

#include <QObject>

// The window as start-up leaves it: layout, buttons, hints and the refusals.
class MainWindowTest : public QObject {
    Q_OBJECT

private slots:
    void windowSettings();
    void buttons_data();
    void buttons();
    void statusPanels();
    void focusOrder();
    void mapAndMarkerStart();
    void hiddenStrings();
    void qtTexts_data();
    void qtTexts();
    void longHint_data();
    void longHint();
    void hintsIntoPanelZero_data();
    void hintsIntoPanelZero();
    void hintRaisedOnlyOnChange();
    void noTooltips();
    void refusals_data();
    void refusals();
    void refusalBoxIsTheRealErrorBox();
    void tripDialog();
};

// The map's settings and its three events in the status bar and the tool bar.
class MapEventsTest : public QObject {
    Q_OBJECT

private slots:
    void mapSettings();
    void toolBarEnabledByFirstPageLoaded();
    void laterPageLoadedChangesNothing();
    void failedBuildKeepsToolBarDisabled();
    void zoomPanel_data();
    void zoomPanel();
    void pointerPanels_data();
    void pointerPanels();
    void pointerOverTheMap();
    void startsMaximisedOnTheScreen();
};

// What the tool bar buttons do.
class CommandsTest : public QObject {
    Q_OBJECT

private slots:
    void buttonsWaitForTheMap();
    void tripDialogShownModally();
    void helpText();
    void helpBoxIsTheRealBox();
    void linkCommands_data();
    void linkCommands();
    void saveWritesTheMapArea();
    void saveFollowsTheWindowSize();
    void windowOverTheMapIsNotSaved();
    void cancelledSaveWritesNothing();
    void failedSave_data();
    void failedSave();
    void saveDialogRemembersAndAsks();
    void budapestKeepsZoom();
    void deleteAllMarkers_data();
    void deleteAllMarkers();
    void hiddenButtonsWithoutCommand();
};
