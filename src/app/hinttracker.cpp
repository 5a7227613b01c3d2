/*
 * Keeps hints as a dynamic property on widgets and works out which one belongs to the pointer's
 * place. An event filter on the application turns moves and enters into a lookup from the widget
 * under the pointer up through its parents, and reports a changed text by signal. The filter only
 * watches: events still reach their receivers.
 */
#include "app/hinttracker.h"

#include <QApplication>
#include <QEnterEvent>
#include <QMouseEvent>
#include <QVariant>
#include <QWidget>

namespace trelvanto::app {

namespace {
constexpr char kHintProperty[] = "hint";

// Top-level windows follow the pointer so that moves over controls without tracking (and over
// disabled ones) still reach the tracker.
void TrackPointer(QWidget* window)
{
    const Qt::WindowType type = window->windowType();
    if (type == Qt::Window || type == Qt::Dialog)
        window->setMouseTracking(true);
}
} // namespace

QString GetLongHint(QString const& hint)
{
    // Only the first bar splits, and blanks stay: "| Save" gives " Save".
    const qsizetype bar = hint.indexOf(QLatin1Char('|'));
    return bar < 0 ? hint : hint.mid(bar + 1);
}

void SetHint(QWidget* widget, QString const& hint)
{
    widget->setProperty(kHintProperty, hint);
}

QString Hint(QWidget const* widget)
{
    return widget->property(kHintProperty).toString();
}

QString HintFor(QWidget const* widget)
{
    // The search stops at the window: a dialog does not borrow its owner window's hint.
    for (; widget; widget = widget->parentWidget()) {
        const QString hint = Hint(widget);
        if (!hint.isEmpty())
            return hint;
        if (widget->isWindow())
            break;
    }
    return {};
}

HintTracker::HintTracker(QObject* parent) : QObject(parent)
{
    // Covers the windows that exist already; later ones are caught by their Show event.
    for (QWidget* window : QApplication::topLevelWidgets())
        TrackPointer(window);
    qApp->installEventFilter(this);
}

HintTracker::~HintTracker()
{
    // qApp is null once the application object is gone.
    if (qApp)
        qApp->removeEventFilter(this);
}

bool HintTracker::eventFilter(QObject* watched, QEvent* event)
{
    // An application-wide filter also sees events of objects that are not widgets, for which the
    // cast below would be invalid.
    if (!watched->isWidgetType())
        return false;
    auto* widget = static_cast<QWidget*>(watched);
    switch (event->type()) {
    case QEvent::Show:
        if (widget->isWindow())
            TrackPointer(widget);
        break;
    case QEvent::MouseMove:
        pointerAt(widget, static_cast<QMouseEvent*>(event)->position());
        break;
    case QEvent::Enter:
        pointerAt(widget, static_cast<QEnterEvent*>(event)->position());
        break;
    case QEvent::Leave:
        // Leaving a child does not clear the hint, since the pointer may still be inside the
        // window.
        if (widget->isWindow())
            setHint({});
        break;
    default:
        break;
    }
    return false;
}

void HintTracker::pointerAt(QWidget* receiver, QPointF const& position)
{
    QWidget* window = receiver->window();
    const QPoint inWindow = receiver->mapTo(window, position.toPoint());
    QWidget* under = window->childAt(inWindow);
    // childAt gives null both over bare window area and outside the window; only the first case
    // falls back to the window's own hint.
    if (!under && window->rect().contains(inWindow))
        under = window;
    setHint(GetLongHint(HintFor(under)));
}

void HintTracker::setHint(QString const& hint)
{
    if (hint == hint_)
        return;
    // Stored before the signal, so that a slot calling hint() gets the new text.
    hint_ = hint;
    emit hintChanged();
}

} // namespace trelvanto::app
