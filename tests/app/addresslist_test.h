#pragma once

#include <QObject>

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
    void okIsDisabledWhileWaiting();
    void enterDoesNotPressOkEscCloses();
    void typingCompletesFromTheList();
    void mainWindowLoadsTheTimetable_data();
    void mainWindowLoadsTheTimetable();
};
