#pragma once

#include "app/mainwindow.h"

#include <QObject>
#include <QStringList>

// A main window's services for tests: online, tiles and timetable from this machine only, and
// every message box recorded in `shown` instead of shown.
trelvanto::app::MainWindow::Services quietServices(QString const& timetableFolder, QStringList& shown);

class AddressListTest : public QObject {
    Q_OBJECT
private slots:
    void lines_data();
    void lines();
    void openFailures();
};

class TripDialogTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void layout_data();
    void layout();
    void formSettings();
    void showSetsThePickersAndKeepsTheRest();
    void checkBoxesHoldOppositeStates();
    void openFillsBothLists();
    void openFailureLeavesBothListsEmpty();
    void cancelledOpenChangesNothing();
    void equalityRule_data();
    void equalityRule();
    void okDrawsTheRouteAndCloses();
    void noRouteShowsWhyAndCloses();
    void enterDoesNotPressOkEscCloses();
    void typingCompletesFromTheList();
    void mainWindowLoadsTheTimetable_data();
    void mainWindowLoadsTheTimetable();
    void mainWindowKeepsTheTimetableCurrent_data();
    void mainWindowKeepsTheTimetableCurrent();
    void mainWindowKeepsEverySourceCurrent();
    void mainWindowSaysWhenTimesAreEstimated();
    void mainWindowPollsLiveData();
    void mainWindowTellsOnceHowToGetLiveData();
    void nothingLiesUnderTheNotice_data();
    void nothingLiesUnderTheNotice();
    void mainWindowWarnsUntilDismissed();
};

// The trip dialog and the main window on the shared feeds.
class DataTripDialogTest : public QObject {
    Q_OBJECT
private slots:
    void okIsDisabledWhileWaiting();
    void mainWindowLoadsTheTimetable_data();
    void mainWindowLoadsTheTimetable();
};
