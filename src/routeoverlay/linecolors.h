#pragma once

#include <QColor>

namespace trelvanto::transit {
struct Line;
} // namespace trelvanto::transit

namespace trelvanto::routeoverlay {

// The colour a line is drawn in on the map: its own, else that of its kind.
QColor lineColor(transit::Line const& line);
// The colour of its name over lineColor(): its own, else white.
QColor lineTextColor(transit::Line const& line);

} // namespace trelvanto::routeoverlay
