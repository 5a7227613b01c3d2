#include "app/placecompleter.h"

#include "directions/loadedtimetable.h"
#include "transit/timetable/mode.h"

#include <QApplication>
#include <QComboBox>
#include <QCoreApplication>
#include <QEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QScreen>
#include <QWindow>

#include <algorithm>
#include <string>
#include <tuple>
#include <vector>

namespace trelvanto::app {

using trelvanto::transit::Mode;

namespace {

constexpr int placeIdRole = Qt::UserRole;
constexpr int placeNameRole = Qt::UserRole + 1;
constexpr int hintLines = 5;

// The order lines are named in: what carries the most first.
int modeRank(Mode mode)
{
    // Modes not named here, ferries among them, share the last rank and so follow the buses.
    switch (mode) {
    case Mode::Metro:
        return 0;
    case Mode::SuburbanRail:
        return 1;
    case Mode::Rail:
        return 2;
    case Mode::Tram:
        return 3;
    case Mode::Trolleybus:
        return 4;
    case Mode::Bus:
        return 5;
    default:
        return 6;
    }
}

QString tr(char const* text)
{
    return QCoreApplication::translate("PlaceCompleter", text);
}

// The word for a kind of vehicle before its line numbers, when it alone serves a place.
QString modeWord(Mode mode)
{
    // Metro and rail fall to the empty default, so their line names stand without a word before
    // them.
    switch (mode) {
    case Mode::Tram:
        return tr("villamos");
    case Mode::Trolleybus:
        return tr("troli");
    case Mode::Bus:
        return tr("busz");
    case Mode::Ferry:
        return tr("hajó");
    default:
        return {};
    }
}

// The nearest stop of another name, as far as a short walk: where a place lies, for a person who
// knows the streets around it.
QString nearbyName(trelvanto::transit::Timetable const& tt, trelvanto::transit::Place const& place)
{
    constexpr double nearbyMeters = 600.0;
    std::string const own = trelvanto::transit::places::foldText(place.name);
    double best = nearbyMeters;
    std::string const* name = nullptr;
    for (auto const& [stop, meters] : tt.stopsNear(place.position, nearbyMeters)) {
        auto const& n = tt.stop(stop).name;
        if (meters < best && !n.empty() && trelvanto::transit::places::foldText(n) != own) {
            best = meters;
            name = &n;
        }
    }
    return name ? QString::fromStdString(*name) : QString();
}

} // namespace

QString servingHint(trelvanto::transit::Timetable const& tt, trelvanto::transit::Place const& place)
{
    using namespace trelvanto::transit;
    struct Served {
        int rank;
        std::size_t numberLength;
        std::string name;
        Mode mode;
        bool operator<(Served const& o) const
        {
            return std::tie(rank, numberLength, name) < std::tie(o.rank, o.numberLength, o.name);
        }
        bool operator==(Served const& o) const { return name == o.name && mode == o.mode; }
    };
    std::vector<Served> lines;
    for (auto s : place.stops) {
        if (s.value() >= tt.stopCount())
            continue;
        for (auto const& at : tt.stopRoutes(s)) {
            auto const& line = tt.line(tt.route(at.route).line);
            auto const mode = modeOf(line.type);
            auto const& name = line.name();
            if (!name.empty())
                lines.push_back(Served{modeRank(mode), name.size(), name, mode});
        }
    }
    std::sort(lines.begin(), lines.end());
    lines.erase(std::unique(lines.begin(), lines.end()), lines.end());
    if (lines.empty())
        return {};
    bool const oneMode
        = std::all_of(lines.begin(), lines.end(), [&](Served const& l) { return l.mode == lines[0].mode; });
    QStringList names;
    for (std::size_t i = 0; i < lines.size() && i < hintLines; ++i)
        names << QString::fromStdString(lines[i].name);
    QString text = names.join(QStringLiteral(", "));
    if (lines.size() > hintLines)
        text += QStringLiteral(" …");
    if (QString const word = oneMode ? modeWord(lines[0].mode) : QString(); !word.isEmpty())
        text = word + QLatin1Char(' ') + text;
    return text;
}

PlaceCompleter::PlaceCompleter(QComboBox* box, TimetableSource timetable)
    : QObject(box), box_(box), timetable_(std::move(timetable))
{
    popup_ = new QListWidget(box);
    popup_->setObjectName(box->objectName() + QStringLiteral("Suggestions"));
    // A list beside the box that never takes the focus or the mouse from it: typing goes on while
    // it shows, and a click elsewhere does what it does without the list.
    popup_->setWindowFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus);
    popup_->setAttribute(Qt::WA_ShowWithoutActivating);
    popup_->setFocusPolicy(Qt::NoFocus);
    popup_->setAccessibleName(tr("Javaslatok"));
    popup_->hide();
    connect(popup_, &QListWidget::itemClicked, this, [this](QListWidgetItem* item) { take(popup_->row(item)); });
    // The focus gone elsewhere (Tab, a click on another field): the list is of no use there.
    // A window system that makes the list the active window on a click takes the focus with it,
    // to nowhere: that is still the click in the list, and the box gets the focus back (below).
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) {
        if (box_ && now != box_ && now != box_->lineEdit() && !(now == nullptr && popup_->isActiveWindow()))
            hide();
    });
    // A window system that activates every window shown or clicked: the list never stays the
    // active window, the typing goes on in the box.
    connect(qApp, &QGuiApplication::focusWindowChanged, this, [this](QWindow* now) {
        if (box_ && now && now == popup_->windowHandle())
            box_->activateWindow();
    });
    // The keys reach the box, which has the focus for its line edit and hands them on to it.
    box->installEventFilter(this);
    if (QLineEdit* edit = box->lineEdit())
        connect(edit, &QLineEdit::textEdited, this, &PlaceCompleter::textEdited);
}

PlaceCompleter::~PlaceCompleter() = default;

std::optional<std::uint32_t> PlaceCompleter::pickedPlace() const
{
    // The pick is not cleared by typing: changing the name suspends it, and typing the same name
    // back makes it valid again.
    if (!picked_ || !box_ || box_->currentText() != pickedName_)
        return std::nullopt;
    // An id means something only in its own timetable. If that one is gone, lock() gives null,
    // which cannot equal the non-null current one.
    auto const now = timetable_ ? timetable_() : nullptr;
    if (!now || now != pickedFrom_.lock())
        return std::nullopt;
    return picked_;
}

void PlaceCompleter::timetableChanged()
{
    if (box_ && box_->hasFocus() && box_->isEditable() && (timetable_ ? timetable_() : nullptr) != listed_)
        textEdited(box_->currentText());
}

void PlaceCompleter::textEdited(QString const& text)
{
    listed_ = timetable_ ? timetable_() : nullptr;
    QString const typed = text.trimmed();
    if (typed.size() < minLetters || !listed_ || !listed_->places || !listed_->timetable) {
        hide();
        return;
    }
    auto const matches = listed_->places->find(typed.toStdString(), maxSuggestions);
    auto const& tt = *listed_->timetable;
    struct Row {
        trelvanto::transit::Place const* place;
        QString name, hint;
    };
    std::vector<Row> rows;
    for (auto const& m : matches)
        if (m.place.id != trelvanto::transit::Place::noId) // a position typed as numbers is no place to pick
            rows.push_back(Row{&m.place, QString::fromStdString(m.place.name), servingHint(tt, m.place)});
    popup_->clear();
    for (auto& row : rows) {
        // Two places of one name: each says where it lies, beside the lines that serve it.
        bool const twin = std::count_if(rows.begin(), rows.end(), [&](Row const& o) { return o.name == row.name; }) > 1;
        QString text = row.name;
        if (QString const near = twin ? nearbyName(tt, *row.place) : QString(); !near.isEmpty())
            text = tr("%1 (%2 közelében)").arg(text, near);
        if (!row.hint.isEmpty())
            text = QStringLiteral("%1 — %2").arg(text, row.hint);
        auto* item = new QListWidgetItem(text, popup_);
        item->setData(placeIdRole, row.place->id);
        item->setData(placeNameRole, row.name);
    }
    if (popup_->count() == 0) {
        hide();
        return;
    }
    popup_->setCurrentRow(-1);
    int const rowHeight = std::max(popup_->sizeHintForRow(0), 1);
    popup_->resize(std::max(box_->width(), popup_->sizeHintForColumn(0) + 8), rowHeight * popup_->count() + 4);
    place();
    if (!popup_->isVisible()) {
        qApp->installEventFilter(this);
        popup_->show();
    }
}

// Above the box, so that the field and the buttons below it stay free to click; below it only
// where the screen has no room above.
void PlaceCompleter::place()
{
    QPoint const top = box_->mapToGlobal(QPoint(0, 0));
    QPoint at(top.x(), top.y() - popup_->height());
    QScreen const* screen = box_->screen();
    if (screen && at.y() < screen->availableGeometry().top())
        at.setY(top.y() + box_->height());
    popup_->move(at);
}

void PlaceCompleter::take(int row)
{
    QListWidgetItem const* item = popup_->item(row);
    if (!item || !box_)
        return;
    // The pick is complete before the text changes, so whoever reacts to the change can already
    // ask pickedPlace(). Setting the text from code does not emit textEdited, so the list stays
    // closed.
    picked_ = item->data(placeIdRole).toUInt();
    pickedName_ = item->data(placeNameRole).toString();
    pickedFrom_ = listed_;
    hide();
    box_->setEditText(pickedName_);
}

void PlaceCompleter::hide()
{
    qApp->removeEventFilter(this);
    popup_->hide();
}

bool PlaceCompleter::eventFilter(QObject* watched, QEvent* event)
{
    if (!popup_->isVisible())
        return QObject::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick: {
        // A click anywhere but in the list closes it, and goes on to do what it does there.
        auto* widget = qobject_cast<QWidget*>(watched);
        if (widget && widget != popup_ && !popup_->isAncestorOf(widget))
            hide();
        break;
    }
    case QEvent::Move:
    case QEvent::Resize:
    case QEvent::Hide:
        // The dialog moved or went away: the list would stand alone on the screen.
        if (box_ && watched == box_->window())
            hide();
        break;
    case QEvent::ShortcutOverride:
    case QEvent::KeyPress:
        if (watched == box_)
            return key(static_cast<QKeyEvent*>(event));
        break;
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}

// The keys that the open list answers: Down and Up move in it, Enter takes the row and Esc closes
// it, before the dialog sees them. Anything else goes on to the box.
bool PlaceCompleter::key(QKeyEvent* key)
{
    int const rows = popup_->count();
    bool const row = popup_->currentRow() >= 0;
    bool const ours = key->key() == Qt::Key_Down || key->key() == Qt::Key_Up || key->key() == Qt::Key_Escape
        || ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) && row);
    if (key->type() == QEvent::ShortcutOverride) {
        if (ours)
            key->accept();
        return false;
    }
    switch (key->key()) {
    case Qt::Key_Down:
        popup_->setCurrentRow(std::min(popup_->currentRow() + 1, rows - 1));
        return true;
    case Qt::Key_Up:
        popup_->setCurrentRow(std::max(popup_->currentRow() - 1, 0));
        return true;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        if (row) {
            take(popup_->currentRow());
            return true;
        }
        hide();
        return false;
    case Qt::Key_Escape:
        hide();
        return true;
    default:
        return false;
    }
}

} // namespace trelvanto::app
