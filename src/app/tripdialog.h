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
class QPushButton;
class PlaceCompleter;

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

    void setDirection(trelvanto::mapview::DirectionComponent* direction);
    trelvanto::mapview::DirectionComponent* Direction1() const { return direction_; }

    QLabel* lblHonnan = nullptr;
    QComboBox* cbHonnan = nullptr;
    QLabel* lblHova = nullptr;
    QComboBox* cbHova = nullptr;
    QLabel* lblDate = nullptr;
    QDateTimeEdit* DateTimePickerDate = nullptr;
    QLabel* lblTime = nullptr;
    QDateTimeEdit* DateTimePickerTime = nullptr;
    QCheckBox* CheckBoxIndulas = nullptr;
    QCheckBox* CheckBoxErkezes = nullptr;
    QPushButton* btnOpen = nullptr;
    QPushButton* btnOK = nullptr;
    QPushButton* btnCancel = nullptr;
    QFileDialog* OpenDialog1 = nullptr;

    void FormShow();
    void btnOpenClick();
    void btnOKClick();
    void btnCancelClick();
    void CheckBoxIndulasClick();
    void CheckBoxErkezesClick();

    // Esc and the close box close the dialog as "Mégse" does.
    void reject() override;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void applyFormSettings();
    void createControls();
    void createHiddenControls();
    void createOpenDialog();
    void setTabOrder();
    QComboBox* createAddressBox(char const* name, int top);
    QLabel* createLabel(char const* name, QString const& caption, int left, int top, int width);
    QPushButton* createButton(char const* name, QString const& caption, int left, int width);
    void setPending(bool pending);

    Services services_;
    QPointer<trelvanto::mapview::DirectionComponent> direction_;
    QMetaObject::Connection pendingConnection_;
    bool pending_ = false;
    PlaceCompleter* honnanPlaces_ = nullptr; // suggestions while typing in cbHonnan
    PlaceCompleter* hovaPlaces_ = nullptr;
};
