#include "routeoverlay/linecolors.h"

#include "transit/timetable/mode.h"
#include "transit/timetable/timetable.h"

namespace trelvanto::routeoverlay {

namespace {

// Lines without a colour of their own, by kind: trams yellow, metro blue, rail green, buses grey.
QColor defaultColor(transit::Mode mode)
{
    switch (mode) {
    case transit::Mode::Tram:
        return QColor(0xFF, 0xD8, 0x00);
    case transit::Mode::Metro:
        return QColor(0x00, 0x5C, 0xA5);
    case transit::Mode::Rail:
    case transit::Mode::SuburbanRail:
        return QColor(0x00, 0x8A, 0x3E);
    default:
        return QColor(0x70, 0x70, 0x70);
    }
}

} // namespace

QColor lineColor(transit::Line const& line)
{
    return line.color ? QColor::fromRgb(QRgb(*line.color)) : defaultColor(transit::modeOf(line.type));
}

QColor lineTextColor(transit::Line const& line)
{
    return line.textColor ? QColor::fromRgb(QRgb(*line.textColor)) : QColor(Qt::white);
}

} // namespace trelvanto::routeoverlay
