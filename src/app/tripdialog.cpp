/*
 * Lets the user enter a start and a destination, by typing or from an address list file, and hands
 * both to the direction component to plan a trip. The constructor builds the controls first and
 * attaches the component last, since its signals act on them. A list file is read by a loader that
 * reports back through signals, and its result replaces the contents of both boxes. Two flags, one
 * for a list being read and one for a request awaiting its answer, decide which controls can be
 * used and whether the dialog may close.
 */
#include "app/tripdialog.h"

#include "app/addresslist.h"
#include "app/mainwindow.h"
#include "app/placecompleter.h"
#include "app/skinmanager.h"
#include "routeoverlay/direction.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QCompleter>
#include <QDateTimeEdit>
#include <QFileDialog>
#include <QLabel>
#include <QMessageBox>
#include <QProgressDialog>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QStyledItemDelegate>

#include <algorithm>

namespace trelvanto::app {

using trelvanto::routeoverlay::DirectionComponent;

namespace {

constexpr int kButtonTop = 192;
constexpr int kButtonHeight = 25;
constexpr int kComboHeight = 21;

// Rows of the drop-down list at a fixed height.
class FixedRowDelegate : public QStyledItemDelegate {
public:
    FixedRowDelegate(int height, QObject* parent) : QStyledItemDelegate(parent), height_(height) {}
    QSize sizeHint(QStyleOptionViewItem const& option, QModelIndex const& index) const override
    {
        // Only the height is replaced; the width still follows the item's text.
        return {QStyledItemDelegate::sizeHint(option, index).width(), height_};
    }

private:
    int height_;
};

QString RunOpenDialog(QFileDialog& dialog)
{
    if (dialog.exec() != QDialog::Accepted)
        return {};
    // value(0) gives an empty string when nothing is selected, so the caller has one test for both
    // that and a cancelled dialog.
    return dialog.selectedFiles().value(0);
}

void ShowSimpleMessage(QString const& text)
{
    QMessageBox box(QMessageBox::NoIcon, QApplication::applicationName(), text, QMessageBox::Ok);
    box.exec();
}

void ShowErrorBox(QString const& text)
{
    QMessageBox box(QMessageBox::Critical, QApplication::applicationName(), text, QMessageBox::Ok);
    box.exec();
}

} // namespace

// Handlers that the caller left empty get the standard dialogs here, so the other methods call
// them without checking. With a parent that is not a MainWindow, no direction component is
// attached until setDirection is called.
TripDialog::TripDialog(QWidget* parent, Services services) : QDialog(parent), services_(std::move(services))
{
    if (!services_.runOpenDialog)
        services_.runOpenDialog = RunOpenDialog;
    if (!services_.showMessage)
        services_.showMessage = ShowSimpleMessage;
    if (!services_.showError)
        services_.showError = ShowErrorBox;

    setObjectName(QStringLiteral("frmDir"));
    applyFormSettings();
    createControls();
    createHiddenControls();
    createOpenDialog();
    createListLoader();
    setTabOrder();

    if (auto* main = qobject_cast<MainWindow*>(parent))
        setDirection(main->direction());
}

TripDialog::~TripDialog() = default;

void TripDialog::applyFormSettings()
{
    setWindowTitle(tr("Tervezés"));
    setAccessibleName(windowTitle());
    setModal(true);
    // A fixed dialog frame: a close box, no resizing, no minimise or maximise box.
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::CustomizeWindowHint | Qt::WindowTitleHint
        | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    // The controls sit at fixed pixel positions inside this size: the address boxes (24 + 427) and
    // the Cancel button (376 + 75) both end at 451.
    setFixedSize(474, 238);
    SkinManager::setSkinSection(this, QStringLiteral("FORM"));
    QFont font(QStringLiteral("Tahoma"));
    font.setPixelSize(11);
    setFont(font);
    setBackgroundRole(QPalette::Button);
    setAutoFillBackground(true);
}

QLabel* TripDialog::createLabel(char const* name, QString const& caption, int left, int top, int width)
{
    auto* label = new QLabel(caption, this);
    label->setObjectName(QLatin1String(name));
    label->setAccessibleName(caption);
    label->setGeometry(left, top, width, 13);
    label->setStyleSheet(QStringLiteral("color: black;"));
    return label;
}

QComboBox* TripDialog::createAddressBox(char const* name, int top)
{
    auto* box = new QComboBox(this);
    box->setObjectName(QLatin1String(name));
    box->setGeometry(24, top, 427, kComboHeight);
    // Has to come before the completer is used below: a combo box that is not editable has none,
    // and completer() would return null.
    box->setEditable(true);
    // Typing never adds to the list: only an address list file fills it.
    box->setInsertPolicy(QComboBox::NoInsert);
    box->setMaxVisibleItems(16);
    // The box owns the delegate. Sixteen visible rows of 15 pixels make a list about 240 pixels
    // high.
    box->setItemDelegate(new FixedRowDelegate(15, box));
    box->completer()->setCompletionMode(QCompleter::InlineCompletion);
    box->completer()->setCaseSensitivity(Qt::CaseInsensitive);
    box->setCurrentIndex(-1);
    SkinManager::setSkinSection(box, QStringLiteral("COMBOBOX"));
    return box;
}

QPushButton* TripDialog::createButton(char const* name, QString const& caption, int left, int width)
{
    auto* button = new QPushButton(caption, this);
    button->setObjectName(QLatin1String(name));
    button->setAccessibleName(caption);
    button->setGeometry(left, kButtonTop, width, kButtonHeight);
    // No default button: Enter presses nothing.
    button->setAutoDefault(false);
    button->setDefault(false);
    SkinManager::setSkinSection(button, QStringLiteral("BUTTON"));
    return button;
}

void TripDialog::createControls()
{
    fromLabel_ = createLabel("lblHonnan", tr("Honnan:"), 24, 28, 41);
    fromBox_ = createAddressBox("cbHonnan", 44);
    fromBox_->setAccessibleName(tr("Honnan"));
    fromLabel_->setBuddy(fromBox_);
    toLabel_ = createLabel("lblHova", tr("Hová:"), 24, 84, 29);
    toBox_ = createAddressBox("cbHova", 100);
    toBox_->setAccessibleName(tr("Hová"));
    toLabel_->setBuddy(toBox_);
    // Looked up at each call, not kept: the direction component is attached only after the
    // controls exist and may be replaced later. Without a component or its service the completers
    // get null.
    auto const timetable = [this]() -> std::shared_ptr<trelvanto::directions::LoadedTimetable const> {
        return direction_ && direction_->Service() ? direction_->Service()->timetable() : nullptr;
    };
    fromPlaces_ = new PlaceCompleter(fromBox_, timetable);
    toPlaces_ = new PlaceCompleter(toBox_, timetable);

    openButton_ = createButton("btnOpen", tr("Címlista megnyitása..."), 24, 151);
    openButton_->setIcon(style()->standardIcon(QStyle::SP_DialogOpenButton));
    openButton_->setIconSize(QSize(16, 16));
    okButton_ = createButton("btnOK", tr("OK"), 295, 75);
    cancelButton_ = createButton("btnCancel", tr("Mégse"), 376, 75);

    connect(openButton_, &QPushButton::clicked, this, &TripDialog::openAddressList);
    connect(okButton_, &QPushButton::clicked, this, &TripDialog::planTrip);
    connect(cancelButton_, &QPushButton::clicked, this, &TripDialog::cancel);
}

// Time and arrival-or-departure choice: present but hidden, and nothing reads them.
void TripDialog::createHiddenControls()
{
    dateLabel_ = createLabel("lblDate", tr("Dátum:"), 24, 140, 35);
    timeLabel_ = createLabel("lblTime", tr("Időpont:"), 156, 140, 42);

    dateEdit_ = new QDateTimeEdit(this);
    dateEdit_->setObjectName(QStringLiteral("DateTimePickerDate"));
    dateEdit_->setGeometry(24, 156, 126, 21);
    dateEdit_->setDisplayFormat(QStringLiteral("yyyy. MM. dd."));
    dateEdit_->setCalendarPopup(false); // up-down buttons
    dateEdit_->setAccessibleName(tr("Dátum"));

    timeEdit_ = new QDateTimeEdit(this);
    timeEdit_->setObjectName(QStringLiteral("DateTimePickerTime"));
    timeEdit_->setGeometry(156, 156, 126, 21);
    timeEdit_->setDisplayFormat(QStringLiteral("H:mm:ss"));
    timeEdit_->setCalendarPopup(false);
    timeEdit_->setAccessibleName(tr("Időpont"));

    departureCheck_ = new QCheckBox(tr("Indulás"), this);
    departureCheck_->setObjectName(QStringLiteral("CheckBoxIndulas"));
    departureCheck_->setGeometry(315, 159, 67, 17);
    departureCheck_->setAccessibleName(departureCheck_->text());
    departureCheck_->setChecked(true);
    arrivalCheck_ = new QCheckBox(tr("Érkezés"), this);
    arrivalCheck_->setObjectName(QStringLiteral("CheckBoxErkezes"));
    arrivalCheck_->setGeometry(385, 159, 67, 17);
    arrivalCheck_->setAccessibleName(arrivalCheck_->text());
    arrivalCheck_->setChecked(false);
    // toggled also follows a change made by the other box's handler, as a click would.
    connect(departureCheck_, &QCheckBox::toggled, this, &TripDialog::departureToggled);
    connect(arrivalCheck_, &QCheckBox::toggled, this, &TripDialog::arrivalToggled);

    // Children are shown together with their dialog unless hidden explicitly. The casts give the
    // list a single element type.
    for (QWidget* w : {static_cast<QWidget*>(dateLabel_), static_cast<QWidget*>(timeLabel_),
             static_cast<QWidget*>(dateEdit_), static_cast<QWidget*>(timeEdit_), static_cast<QWidget*>(departureCheck_),
             static_cast<QWidget*>(arrivalCheck_)})
        w->setVisible(false);
}

void TripDialog::createOpenDialog()
{
    openDialog_ = new QFileDialog(this);
    openDialog_->setObjectName(QStringLiteral("OpenDialog1"));
    openDialog_->setAcceptMode(QFileDialog::AcceptOpen);
    // A typed name of a file that does not exist is accepted; opening it then reports the error.
    openDialog_->setFileMode(QFileDialog::AnyFile);
    openDialog_->setNameFilter(tr("Text fájlok (*.txt)"));
}

// Links neighbours in pairs, so the controls must exist already. The buttons come before the
// address boxes, and Tab passes over the hidden controls. The static method is called with its
// class name because this method hides it.
void TripDialog::setTabOrder()
{
    QList<QWidget*> const order = {
        openButton_, okButton_, cancelButton_, fromBox_, toBox_, dateEdit_, timeEdit_, departureCheck_, arrivalCheck_};
    for (qsizetype i = 1; i < order.size(); ++i)
        QWidget::setTabOrder(order[i - 1], order[i]);
}

// Drops the connections to the previous component first, so that its signals no longer reach the
// dialog. Null is allowed and leaves the dialog detached. The service is asked for once, here: one
// that the component gets later would not be connected.
void TripDialog::setDirection(DirectionComponent* direction)
{
    disconnect(pendingConnection_);
    disconnect(timetableConnection_);
    direction_ = direction;
    if (!direction)
        return;
    pendingConnection_ = connect(direction, &DirectionComponent::PendingChanged, this, &TripDialog::setPending);
    // A name typed before the timetable was there gets its suggestions when it comes.
    if (auto* service = direction->Service())
        timetableConnection_
            = connect(service, &trelvanto::directions::DirectionsService::timetableReady, this, [this] {
                  fromPlaces_->timetableChanged();
                  toPlaces_->timetableChanged();
              });
}

void TripDialog::showEvent(QShowEvent* event)
{
    // Centres the dialog each time it is shown, in the area that the desktop leaves free. On a
    // free area of 1920 by 1080 at the origin, (959, 539) less (236, 118) puts it at (723, 421).
    if (QScreen const* screen = this->screen())
        move(screen->availableGeometry().center() - rect().center());
    resetDateTime();
    QDialog::showEvent(event);
}

void TripDialog::resetDateTime()
{
    dateEdit_->setDateTime(QDateTime::currentDateTime());
    // Copied from the other field rather than read from the clock again, so that the two cannot
    // fall on either side of midnight.
    timeEdit_->setDateTime(dateEdit_->dateTime());
}

void TripDialog::createListLoader()
{
    listLoader_ = new AddressListLoader(this);
    connect(listLoader_, &AddressListLoader::progress, this, &TripDialog::showListProgress);
    connect(listLoader_, &AddressListLoader::finished, this, &TripDialog::takeAddressList);
    listProgress_ = new QProgressDialog(tr("Címlista beolvasása..."), tr("Mégse"), 0, 100, this);
    listProgress_->setObjectName(QStringLiteral("listProgress"));
    listProgress_->setWindowTitle(QApplication::applicationName());
    listProgress_->setWindowModality(Qt::WindowModal);
    // A list read in a blink shows nothing.
    listProgress_->setMinimumDuration(400);
    // QProgressDialog starts its timer on construction and would appear by itself after the
    // minimum duration; reset() stops that until a read begins.
    listProgress_->reset();
    connect(listProgress_, &QProgressDialog::canceled, listLoader_, &AddressListLoader::cancel);
}

void TripDialog::openAddressList()
{
    // An empty name means that nothing was chosen, and the lists and texts stay as they are.
    const QString fileName = services_.runOpenDialog(*openDialog_);
    if (fileName.isEmpty())
        return;
    // The next use of the dialog starts from this name.
    openDialog_->selectFile(fileName);
    // Read on another thread: the dialog keeps answering however slow or large the file.
    setReading(true);
    // Started only after the reading state is set, because the finished signal is what clears that
    // state again.
    listLoader_->start(fileName);
}

void TripDialog::showListProgress(qint64 done, qint64 total)
{
    // Held at 99 because a QProgressDialog resets itself on reaching its maximum: 50 of 200 bytes
    // shows 25, and 200 of 200 shows 99 until the finished signal closes it. A total of 0 would
    // divide by zero, and progress arriving after the end is ignored.
    if (reading_ && total > 0)
        listProgress_->setValue(int(std::min<qint64>(done * 100 / total, 99)));
}

void TripDialog::takeAddressList(AddressListRead const& list)
{
    // Comes first for every outcome, so the progress window is gone before an error box opens. A
    // cancelled read then changes nothing else.
    setReading(false);
    using Outcome = AddressListRead::Outcome;
    if (list.outcome == Outcome::Cancelled)
        return;
    // A file refused unread (a device, or far too large) leaves the lists as they were.
    if (list.outcome == Outcome::Refused) {
        services_.showError(list.error);
        return;
    }
    // From here the old addresses and the typed texts are gone, even if the read failed: the error
    // is then shown over empty boxes.
    fromBox_->clear();
    fromBox_->clearEditText();
    toBox_->clear();
    toBox_->clearEditText();
    if (!list.ok()) {
        services_.showError(list.error);
        return;
    }
    fromBox_->addItems(list.items);
    toBox_->addItems(list.items);
    if (!list.items.isEmpty()) {
        // Both boxes start on the same first address, so planTrip refuses the pair until the user
        // changes one of them.
        fromBox_->setCurrentIndex(0);
        toBox_->setCurrentIndex(0);
    }
}

void TripDialog::setReading(bool reading)
{
    // The flag and the buttons change before the progress value, because setValue on a modal
    // progress dialog processes events, and a click handled there must already find the new state.
    // Each button depends on both flags, so the end of a read does not enable it while a request
    // is still pending.
    reading_ = reading;
    openButton_->setEnabled(!reading && !pending_);
    okButton_->setEnabled(!reading && !pending_);
    if (reading)
        listProgress_->setValue(0); // shown once the minimum duration has passed
    else
        listProgress_->reset();
}

// Checks the two texts, fills in the request and executes it. The dialog stays open for equal
// texts or a busy component; otherwise it closes as accepted, after showing the outcome's message
// if there is one. Without a direction component it just closes.
void TripDialog::planTrip()
{
    if (pending_)
        return;
    const QString from = fromBox_->currentText();
    const QString to = toBox_->currentText();
    // Exact and case-sensitive, blanks included: two empty texts are equal too.
    if (from == to) {
        services_.showMessage(tr("A két cím (honnan-hová) nem lehet azonos."));
        return;
    }
    if (direction_) {
        direction_->DirectionsRequest.Origin.Address = from;
        // Empty unless the text came from the suggestions and still stands, so it is set on each
        // run: an identifier from an earlier request must not stay beside a new address.
        direction_->DirectionsRequest.Origin.PlaceId = fromPlaces_->pickedPlace();
        direction_->DirectionsRequest.Destination.Address = to;
        direction_->DirectionsRequest.Destination.PlaceId = toPlaces_->pickedPlace();
        const trelvanto::routeoverlay::DirectionsOutcome outcome = direction_->Execute();
        if (outcome.kind == trelvanto::routeoverlay::DirectionsOutcome::Kind::Busy)
            return;
        if (!outcome.message.isEmpty())
            services_.showMessage(outcome.message);
    }
    accept();
}

// Stops a list still being read before closing. It calls the base class directly, since this
// class's own reject() leads back here and would never end.
void TripDialog::cancel()
{
    listLoader_->cancel();
    QDialog::reject();
}

// While a request is pending the dialog waits for its answer: it closes only after it.
void TripDialog::reject()
{
    // Esc and the window's close box arrive here, while the Cancel button goes straight to
    // cancel() and is disabled during a request.
    if (!pending_)
        cancel();
}

void TripDialog::departureToggled()
{
    // The two handlers call each other but stop at once, because toggled is sent only on a real
    // change: clearing departure sets arrival, whose handler finds departure already clear.
    arrivalCheck_->setChecked(!departureCheck_->isChecked());
}

void TripDialog::arrivalToggled()
{
    departureCheck_->setChecked(!arrivalCheck_->isChecked());
}

// Nothing to change while the answer is awaited; the window keeps repainting.
void TripDialog::setPending(bool pending)
{
    // Stored as well as applied to the controls, because planTrip, reject and setReading consult
    // it later.
    pending_ = pending;
    for (QWidget* w :
        {static_cast<QWidget*>(fromBox_), static_cast<QWidget*>(toBox_), static_cast<QWidget*>(openButton_),
            static_cast<QWidget*>(okButton_), static_cast<QWidget*>(cancelButton_)})
        w->setEnabled(!pending && (!reading_ || w == cancelButton_));
}

} // namespace trelvanto::app
