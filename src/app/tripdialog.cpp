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
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QStyledItemDelegate>

using trelvanto::mapview::DirectionComponent;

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
        return {QStyledItemDelegate::sizeHint(option, index).width(), height_};
    }

private:
    int height_;
};

QString RunOpenDialog(QFileDialog& dialog)
{
    if (dialog.exec() != QDialog::Accepted)
        return {};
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
    setTabOrder();

    if (auto* main = qobject_cast<MainWindow*>(parent))
        setDirection(main->Direction1);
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
    box->setEditable(true);
    // Typing never adds to the list: only an address list file fills it.
    box->setInsertPolicy(QComboBox::NoInsert);
    box->setMaxVisibleItems(16);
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
    lblHonnan = createLabel("lblHonnan", tr("Honnan:"), 24, 28, 41);
    cbHonnan = createAddressBox("cbHonnan", 44);
    cbHonnan->setAccessibleName(tr("Honnan"));
    lblHonnan->setBuddy(cbHonnan);
    lblHova = createLabel("lblHova", tr("Hová:"), 24, 84, 29);
    cbHova = createAddressBox("cbHova", 100);
    cbHova->setAccessibleName(tr("Hová"));
    lblHova->setBuddy(cbHova);
    auto const timetable = [this]() -> std::shared_ptr<trelvanto::directions::LoadedTimetable const> {
        return direction_ && direction_->Service() ? direction_->Service()->timetable() : nullptr;
    };
    honnanPlaces_ = new PlaceCompleter(cbHonnan, timetable);
    hovaPlaces_ = new PlaceCompleter(cbHova, timetable);

    btnOpen = createButton("btnOpen", tr("Címlista megnyitása..."), 24, 151);
    btnOpen->setIcon(style()->standardIcon(QStyle::SP_DialogOpenButton));
    btnOpen->setIconSize(QSize(16, 16));
    btnOK = createButton("btnOK", tr("OK"), 295, 75);
    btnCancel = createButton("btnCancel", tr("Mégse"), 376, 75);

    connect(btnOpen, &QPushButton::clicked, this, &TripDialog::btnOpenClick);
    connect(btnOK, &QPushButton::clicked, this, &TripDialog::btnOKClick);
    connect(btnCancel, &QPushButton::clicked, this, &TripDialog::btnCancelClick);
}

// Time and arrival-or-departure choice: present but hidden, and nothing reads them.
void TripDialog::createHiddenControls()
{
    lblDate = createLabel("lblDate", tr("Dátum:"), 24, 140, 35);
    lblTime = createLabel("lblTime", tr("Időpont:"), 156, 140, 42);

    DateTimePickerDate = new QDateTimeEdit(this);
    DateTimePickerDate->setObjectName(QStringLiteral("DateTimePickerDate"));
    DateTimePickerDate->setGeometry(24, 156, 126, 21);
    DateTimePickerDate->setDisplayFormat(QStringLiteral("yyyy. MM. dd."));
    DateTimePickerDate->setCalendarPopup(false); // up-down buttons
    DateTimePickerDate->setAccessibleName(tr("Dátum"));

    DateTimePickerTime = new QDateTimeEdit(this);
    DateTimePickerTime->setObjectName(QStringLiteral("DateTimePickerTime"));
    DateTimePickerTime->setGeometry(156, 156, 126, 21);
    DateTimePickerTime->setDisplayFormat(QStringLiteral("H:mm:ss"));
    DateTimePickerTime->setCalendarPopup(false);
    DateTimePickerTime->setAccessibleName(tr("Időpont"));

    CheckBoxIndulas = new QCheckBox(tr("Indulás"), this);
    CheckBoxIndulas->setObjectName(QStringLiteral("CheckBoxIndulas"));
    CheckBoxIndulas->setGeometry(315, 159, 67, 17);
    CheckBoxIndulas->setAccessibleName(CheckBoxIndulas->text());
    CheckBoxIndulas->setChecked(true);
    CheckBoxErkezes = new QCheckBox(tr("Érkezés"), this);
    CheckBoxErkezes->setObjectName(QStringLiteral("CheckBoxErkezes"));
    CheckBoxErkezes->setGeometry(385, 159, 67, 17);
    CheckBoxErkezes->setAccessibleName(CheckBoxErkezes->text());
    CheckBoxErkezes->setChecked(false);
    // toggled also follows a change made by the other box's handler, as a click would.
    connect(CheckBoxIndulas, &QCheckBox::toggled, this, &TripDialog::CheckBoxIndulasClick);
    connect(CheckBoxErkezes, &QCheckBox::toggled, this, &TripDialog::CheckBoxErkezesClick);

    for (QWidget* w : {static_cast<QWidget*>(lblDate), static_cast<QWidget*>(lblTime),
             static_cast<QWidget*>(DateTimePickerDate), static_cast<QWidget*>(DateTimePickerTime),
             static_cast<QWidget*>(CheckBoxIndulas), static_cast<QWidget*>(CheckBoxErkezes)})
        w->setVisible(false);
}

void TripDialog::createOpenDialog()
{
    OpenDialog1 = new QFileDialog(this);
    OpenDialog1->setObjectName(QStringLiteral("OpenDialog1"));
    OpenDialog1->setAcceptMode(QFileDialog::AcceptOpen);
    // A typed name of a file that does not exist is accepted; opening it then reports the error.
    OpenDialog1->setFileMode(QFileDialog::AnyFile);
    OpenDialog1->setNameFilter(tr("Text fájlok (*.txt)"));
}

void TripDialog::setTabOrder()
{
    QList<QWidget*> const order = {btnOpen, btnOK, btnCancel, cbHonnan, cbHova, DateTimePickerDate, DateTimePickerTime,
        CheckBoxIndulas, CheckBoxErkezes};
    for (qsizetype i = 1; i < order.size(); ++i)
        QWidget::setTabOrder(order[i - 1], order[i]);
}

void TripDialog::setDirection(DirectionComponent* direction)
{
    disconnect(pendingConnection_);
    direction_ = direction;
    if (direction)
        pendingConnection_ = connect(direction, &DirectionComponent::PendingChanged, this, &TripDialog::setPending);
}

void TripDialog::showEvent(QShowEvent* event)
{
    if (QScreen const* screen = this->screen())
        move(screen->availableGeometry().center() - rect().center());
    FormShow();
    QDialog::showEvent(event);
}

void TripDialog::FormShow()
{
    DateTimePickerDate->setDateTime(QDateTime::currentDateTime());
    DateTimePickerTime->setDateTime(DateTimePickerDate->dateTime());
}

void TripDialog::btnOpenClick()
{
    const QString fileName = services_.runOpenDialog(*OpenDialog1);
    if (fileName.isEmpty())
        return;
    // The next use of the dialog starts from this name.
    OpenDialog1->selectFile(fileName);

    cbHonnan->clear();
    cbHonnan->clearEditText();
    cbHova->clear();
    cbHova->clearEditText();

    const trelvanto::app::AddressListRead list = trelvanto::app::readAddressList(fileName);
    if (!list.ok()) {
        services_.showError(list.error);
        return;
    }
    cbHonnan->addItems(list.items);
    cbHova->addItems(list.items);
    if (!list.items.isEmpty()) {
        cbHonnan->setCurrentIndex(0);
        cbHova->setCurrentIndex(0);
    }
}

void TripDialog::btnOKClick()
{
    if (pending_)
        return;
    const QString from = cbHonnan->currentText();
    const QString to = cbHova->currentText();
    // Exact and case-sensitive, blanks included: two empty texts are equal too.
    if (from == to) {
        services_.showMessage(tr("A két cím (honnan-hová) nem lehet azonos."));
        return;
    }
    if (direction_) {
        direction_->DirectionsRequest.Origin.Address = from;
        direction_->DirectionsRequest.Origin.PlaceId = honnanPlaces_->pickedPlace();
        direction_->DirectionsRequest.Destination.Address = to;
        direction_->DirectionsRequest.Destination.PlaceId = hovaPlaces_->pickedPlace();
        const trelvanto::mapview::DirectionsOutcome outcome = direction_->Execute();
        if (outcome.kind == trelvanto::mapview::DirectionsOutcome::Kind::Busy)
            return;
        if (!outcome.message.isEmpty())
            services_.showMessage(outcome.message);
    }
    accept();
}

void TripDialog::btnCancelClick()
{
    QDialog::reject();
}

// While a request is pending the dialog waits for its answer: it closes only after it.
void TripDialog::reject()
{
    if (!pending_)
        btnCancelClick();
}

void TripDialog::CheckBoxIndulasClick()
{
    CheckBoxErkezes->setChecked(!CheckBoxIndulas->isChecked());
}

void TripDialog::CheckBoxErkezesClick()
{
    CheckBoxIndulas->setChecked(!CheckBoxErkezes->isChecked());
}

// Nothing to change while the answer is awaited; the window keeps repainting.
void TripDialog::setPending(bool pending)
{
    pending_ = pending;
    for (QWidget* w : {static_cast<QWidget*>(cbHonnan), static_cast<QWidget*>(cbHova), static_cast<QWidget*>(btnOpen),
             static_cast<QWidget*>(btnOK), static_cast<QWidget*>(btnCancel)})
        w->setEnabled(!pending);
}
