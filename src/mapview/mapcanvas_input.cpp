// The canvas's answers to the mouse and the keyboard.
#include "mapview/mapcanvas.h"

#include <QHelpEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QToolTip>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace trelvanto::mapview {

namespace {

constexpr double kKeyPanPixels = 64;
constexpr int kWheelStep = 120; // one notch of a common mouse wheel

// Projects p onto the line through a and b and clamps the foot t to 0..1, so beyond an end the
// distance runs to that end point. With a=(0,0), b=(10,0) and p=(13,4), t is 1.3, clamped to 1,
// and the result is hypot(3,4) = 5.
double distanceToSegment(QPointF p, QPointF a, QPointF b)
{
    QPointF const ab = b - a;
    double const len2 = QPointF::dotProduct(ab, ab);
    // Equal end points would divide by zero; t = 0 then gives the plain distance to a, which
    // polylineAt relies on for a path of one point.
    double t = len2 > 0 ? QPointF::dotProduct(p - a, ab) / len2 : 0;
    t = std::clamp(t, 0.0, 1.0);
    QPointF const d = p - (a + t * ab);
    return std::hypot(d.x(), d.y());
}

} // namespace

std::optional<MarkerId> MapCanvas::markerAt(QPointF pos) const
{
    auto const origin = viewOrigin(size());
    // The marker drawn last lies on top.
    for (auto it = markers_.cend(); it != markers_.cbegin();) {
        --it;
        if (it->options.Clickable && markerRect(*it, origin).contains(pos))
            return MarkerId{it.key()};
    }
    return std::nullopt;
}

std::optional<PolylineId> MapCanvas::polylineAt(QPointF pos) const
{
    auto const origin = viewOrigin(size());
    double const scale = zoomScale(zoom_);
    for (auto it = polylines_.cend(); it != polylines_.cbegin();) {
        --it;
        if (!it->options.Clickable || it->points.empty())
            continue;
        // In screen pixels, so a line is as easy to hit at any zoom: half the stroke plus 2, but
        // at least 4. A weight of 3 gives 3.5, raised to 4; a weight of 10 gives 7.
        double const reach = std::max(4.0, it->options.StrokeWeight / 2.0 + 2.0);
        auto screen = [&](WorldPoint w) { return QPointF(w.x * scale - origin.x, w.y * scale - origin.y); };
        QPointF prev = screen(it->points.front());
        if (it->points.size() == 1 && distanceToSegment(pos, prev, prev) <= reach)
            return PolylineId{it.key()};
        for (std::size_t i = 1; i < it->points.size(); ++i) {
            QPointF const next = screen(it->points[i]);
            if (distanceToSegment(pos, prev, next) <= reach)
                return PolylineId{it.key()};
            prev = next;
        }
    }
    return std::nullopt;
}

// Returns true whenever pos lies on a control, even one that does nothing, such as the
// attribution; mousePressEvent then stops, so no marker under the control is clicked and no drag
// begins.
bool MapCanvas::handleControlClick(QPointF pos)
{
    ControlHit const hit = layoutFor(size()).hitTest(pos, props_);
    QPointF const third(width() / 3.0, height() / 3.0);
    switch (hit.part) {
    case ControlPart::None:
        return false;
    case ControlPart::PanNorth:
        panBy({0, -third.y()});
        break;
    case ControlPart::PanSouth:
        panBy({0, third.y()});
        break;
    case ControlPart::PanEast:
        panBy({third.x(), 0});
        break;
    case ControlPart::PanWest:
        panBy({-third.x(), 0});
        break;
    case ControlPart::Compass:
        resetHeading();
        break;
    case ControlPart::StreetView:
        // Disabled: it can only say why.
        QToolTip::showText(mapToGlobal(pos.toPoint()), controlToolTip(hit, props_), this);
        break;
    case ControlPart::ZoomIn:
        zoomAround(zoom_ + 1, rect().center());
        break;
    case ControlPart::ZoomOut:
        zoomAround(zoom_ - 1, rect().center());
        break;
    case ControlPart::MapTypeButton:
        setMapType(props_.MapTypeCtrl.MapTypeIds.value(hit.index, mapType_));
        break;
    case ControlPart::Overview: {
        auto const& l = layoutFor(size());
        // The middle of the overview shows center_, so the click's offset from it, added to the
        // centre in pixels of the overview's zoom, gives the new centre. With an overview four
        // levels below the map, 30 pixels here are 480 on the map.
        QPointF const d = pos - l.overview.center();
        auto const c = toPixel(center_, overviewZoom());
        setCenter(fromPixel({c.x + d.x(), c.y + d.y()}, overviewZoom()));
        break;
    }
    case ControlPart::OverviewToggle:
        props_.OverviewMapCtrl.Opened = !props_.OverviewMapCtrl.Opened;
        // layoutFor recomputes only for a new size or when this flag is set, and the toggle leaves
        // the size as it was.
        layoutDirty_ = true;
        viewChanged();
        break;
    case ControlPart::Attribution:
        break;
    }
    return true;
}

// Goes through the targets from the topmost painted to the lowest: info window, controls, markers,
// polylines. Only a press that hits none of them can start a drag.
void MapCanvas::mousePressEvent(QMouseEvent* event)
{
    if (!shown_ || event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    QPointF const pos = event->position();
    auto const origin = viewOrigin(size());
    // The close box lies inside the window's rectangle, so it has to be tested before the window
    // swallows the press.
    if (infoFor_ && infoCloseRect(origin, size()).contains(pos)) {
        closeInfoWindow();
        return;
    }
    if (infoFor_ && infoWindowRect(origin, size()).contains(pos))
        return;
    if (handleControlClick(pos))
        return;
    if (auto const id = markerAt(pos)) {
        emit markerClicked(*id);
        showInfoWindow(*id);
        return;
    }
    if (auto const id = polylineAt(pos)) {
        emit polylineClicked(*id, positionAt(pos));
        return;
    }
    if (options_.testFlag(MapOption::Draggable)) {
        dragging_ = true;
        dragLast_ = pos;
        setCursor(Qt::ClosedHandCursor);
    }
}

void MapCanvas::mouseMoveEvent(QMouseEvent* event)
{
    if (!shown_)
        return;
    QPointF const pos = event->position();
    pointer_ = pos;
    if (dragging_) {
        // The view moves against the pointer, so the map follows the hand: from x = 100 to 110 the
        // view pans by -10.
        panBy(dragLast_ - pos);
        dragLast_ = pos;
    }
    // Comes after the pan, so that the reported position is the one now under the pointer.
    reportPointer(pos);
}

// Adds the view's origin and divides by the scale, the reverse of the step from world to screen in
// polylineAt, so the emitted x and y do not depend on the zoom.
void MapCanvas::reportPointer(QPointF pos)
{
    auto const o = viewOrigin(size());
    double const s = zoomScale(zoom_);
    emit mouseMoved(positionAt(pos), (o.x + pos.x()) / s, (o.y + pos.y()) / s);
}

void MapCanvas::leaveEvent(QEvent* event)
{
    pointer_.reset();
    QWidget::leaveEvent(event);
}

void MapCanvas::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton && dragging_) {
        dragging_ = false;
        setCursor(Qt::OpenHandCursor);
    }
    QWidget::mouseReleaseEvent(event);
}

void MapCanvas::mouseDoubleClickEvent(QMouseEvent* event)
{
    if (!shown_ || event->button() != Qt::LeftButton || options_.testFlag(MapOption::DisableDoubleClickZoom))
        return;
    QPointF const pos = event->position();
    if (layoutFor(size()).hitTest(pos, props_).part != ControlPart::None || markerAt(pos))
        return;
    zoomAround(zoom_ + 1, pos);
}

void MapCanvas::wheelEvent(QWheelEvent* event)
{
    if (!shown_ || !options_.testFlag(MapOption::ScrollWheel)) {
        // An ignored wheel event goes on to the parent widget, which can then scroll.
        event->ignore();
        return;
    }
    // Touchpads send small steps: zoom once a full notch has been gathered.
    wheelRemainder_ += event->angleDelta().y();
    // Division truncates towards zero, so both directions gather alike: 50 + 50 + 50 makes 150,
    // one step with 30 kept; -90 makes no step and stays -90.
    int const steps = wheelRemainder_ / kWheelStep;
    wheelRemainder_ -= steps * kWheelStep;
    if (steps != 0)
        zoomAround(zoom_ + steps, event->position());
    event->accept();
}

void MapCanvas::keyPressEvent(QKeyEvent* event)
{
    if (!shown_ || !options_.testFlag(MapOption::KeyboardShortcuts)) {
        QWidget::keyPressEvent(event);
        return;
    }
    switch (event->key()) {
    case Qt::Key_Left:
        panBy({-kKeyPanPixels, 0});
        break;
    case Qt::Key_Right:
        panBy({kKeyPanPixels, 0});
        break;
    case Qt::Key_Up:
        panBy({0, -kKeyPanPixels});
        break;
    case Qt::Key_Down:
        panBy({0, kKeyPanPixels});
        break;
    case Qt::Key_Plus:
    case Qt::Key_Equal:
        zoomAround(zoom_ + 1, rect().center());
        break;
    case Qt::Key_Minus:
        zoomAround(zoom_ - 1, rect().center());
        break;
    default:
        QWidget::keyPressEvent(event);
        return;
    }
    event->accept();
}

bool MapCanvas::event(QEvent* event)
{
    if (event->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(event);
        // Without a map or a control under the pointer the text is empty, and a tip still on
        // screen is hidden.
        QString const text
            = shown_ ? controlToolTip(layoutFor(size()).hitTest(help->pos(), props_), props_) : QString();
        if (text.isEmpty()) {
            QToolTip::hideText();
            event->ignore();
        } else {
            QToolTip::showText(help->globalPos(), text, this);
        }
        return true;
    }
    return QWidget::event(event);
}

} // namespace trelvanto::mapview
