#pragma once

#include "routeoverlay/direction.h"

#include <QDialog>
#include <QPointer>

#include <functional>

class QCheckBox;
class QComboBox;
class QDateTimeEdit;
class QFileDialog;
class QLabel;
class QProgressDialog;
class QPushButton;

namespace trelvanto::app {

class AddressListLoader;
class PlaceCompleter;
struct AddressListRead;

// The trip dialog: created once at start-up, hidden, shown modally by the "Tervez" command. It
// keeps its lists and texts from one showing to the next.
class TripDialog : public QDialog {
    Q_OBJECT

public:
    // The dialog's own modal windows. Tests replace them so that nothing blocks; an empty member
    // means the program's own.
    struct Services {
        // Runs the open dialog; the chosen file, or an empty text when the user cancelled.
        std::function<QString(QFileDialog& dialog)> runOpenDialog;
        // The simple message dialog: application title as caption, no icon, OK only.
        std::function<void(QString const& text)> showMessage;
        // The application's error box, for a file that cannot be read.
        std::function<void(QString const& text)> showError;
    };

    // The direction component is the main window's when the parent is the main window.
    explicit TripDialog(QWidget* parent = nullptr, Services services = {});
    ~TripDialog() override;

    void setDirection(trelvanto::routeoverlay::DirectionComponent* direction);
    trelvanto::routeoverlay::DirectionComponent* direction() const { return direction_; }

    // Esc and the close box close the dialog as "Mégse" does.
    void reject() override;

protected:
    void showEvent(QShowEvent* event) override;

private slots:
    void openAddressList();
    void showListProgress(qint64 done, qint64 total);
    void takeAddressList(trelvanto::app::AddressListRead const& list);
    void planTrip();
    void cancel();
    void departureToggled();
    void arrivalToggled();
    void setPending(bool pending);

private:
    void resetDateTime();
    void applyFormSettings();
    void createControls();
    void createHiddenControls();
    void createOpenDialog();
    void createListLoader();
    void setReading(bool reading);
    void setTabOrder();
    QComboBox* createAddressBox(char const* name, int top);
    QLabel* createLabel(char const* name, QString const& caption, int left, int top, int width);
    QPushButton* createButton(char const* name, QString const& caption, int left, int width);

    QLabel* fromLabel_ = nullptr;         // lblHonnan
    QComboBox* fromBox_ = nullptr;        // cbHonnan
    QLabel* toLabel_ = nullptr;           // lblHova
    QComboBox* toBox_ = nullptr;          // cbHova
    QLabel* dateLabel_ = nullptr;         // lblDate
    QDateTimeEdit* dateEdit_ = nullptr;   // DateTimePickerDate
    QLabel* timeLabel_ = nullptr;         // lblTime
    QDateTimeEdit* timeEdit_ = nullptr;   // DateTimePickerTime
    QCheckBox* departureCheck_ = nullptr; // CheckBoxIndulas
    QCheckBox* arrivalCheck_ = nullptr;   // CheckBoxErkezes
    QPushButton* openButton_ = nullptr;   // btnOpen
    QPushButton* okButton_ = nullptr;     // btnOK
    QPushButton* cancelButton_ = nullptr; // btnCancel
    QFileDialog* openDialog_ = nullptr;   // OpenDialog1

    Services services_;
    QPointer<trelvanto::routeoverlay::DirectionComponent> direction_;
    QMetaObject::Connection pendingConnection_;
    QMetaObject::Connection timetableConnection_;
    bool pending_ = false;
    PlaceCompleter* fromPlaces_ = nullptr; // suggestions while typing in cbHonnan
    PlaceCompleter* toPlaces_ = nullptr;
    AddressListLoader* listLoader_ = nullptr; // reads address lists off the GUI thread
    QProgressDialog* listProgress_ = nullptr; // shown while a slow read goes on
    bool reading_ = false;
};

} // namespace trelvanto::app
