// The vehicles of live data on the canvas: each a badge drawn once when the vehicles are set, so
// that a repaint with a few dozen of them costs no more than copying as many small pictures.
#include "mapview/mapcanvas.h"

#include <QFontMetricsF>
#include <QPainter>

#include <cmath>

namespace trelvanto::mapview {

namespace {

constexpr double kBadgeHeight = 16;
constexpr double kBadgePadding = 4;
constexpr double kMaxLabelWidth = 48; // a longer name is cut short with an ellipsis
constexpr double kOutline = 1.5;

QPixmap drawBadge(VehicleMarker const& v, QFont font, qreal ratio)
{
    font.setBold(true);
    font.setPixelSize(11);
    QFontMetricsF const fm(font);
    QString const label = fm.elidedText(v.label, Qt::ElideRight, kMaxLabelWidth);
    double const width = std::max(kBadgeHeight, fm.horizontalAdvance(label) + 2 * kBadgePadding);
    QSizeF const size(width + 2 * kOutline, kBadgeHeight + 2 * kOutline);
    QPixmap badge((size * ratio).toSize());
    badge.setDevicePixelRatio(ratio);
    badge.fill(Qt::transparent);
    QPainter p(&badge);
    p.setRenderHint(QPainter::Antialiasing, true);
    QRectF const body(kOutline, kOutline, width, kBadgeHeight);
    // A white outline keeps the badge apart from a route or a tile of the same colour.
    p.setPen(QPen(Qt::white, kOutline));
    p.setBrush(v.color);
    p.drawRoundedRect(body, kBadgeHeight / 2, kBadgeHeight / 2);
    p.setFont(font);
    p.setPen(v.textColor);
    p.drawText(body, Qt::AlignCenter, label);
    return badge;
}

} // namespace

void MapCanvas::setVehicles(std::vector<VehicleMarker> const& vehicles)
{
    if (vehicles.empty() && vehicles_.empty())
        return;
    vehicles_.clear();
    vehicles_.reserve(vehicles.size());
    for (auto const& v : vehicles)
        vehicles_.push_back({v, toWorld(v.position), drawBadge(v, font(), devicePixelRatioF())});
    update();
}

QRectF MapCanvas::vehicleRect(Vehicle const& v, PixelPoint origin) const
{
    double const s = zoomScale(zoom_);
    QPointF const at(v.world.x * s - origin.x, v.world.y * s - origin.y);
    QSizeF const size = v.badge.deviceIndependentSize();
    return QRectF(at - QPointF(size.width() / 2, size.height() / 2), size);
}

QRectF MapCanvas::vehicleBounds(int index) const
{
    if (index < 0 || index >= vehicleCount())
        return {};
    return vehicleRect(vehicles_[std::size_t(index)], viewOrigin(size()));
}

void MapCanvas::paintVehicles(QPainter& p, QSize size, PixelPoint origin) const
{
    QRectF const view(0, 0, size.width(), size.height());
    for (auto const& v : vehicles_) {
        QRectF const r = vehicleRect(v, origin);
        if (r.intersects(view))
            p.drawPixmap(QPointF(std::round(r.left()), std::round(r.top())), v.badge);
    }
}

} // namespace trelvanto::mapview
