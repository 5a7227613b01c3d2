#pragma once

#include "transit/timetable/mode.h"

#include <QString>

namespace trelvanto::routeoverlay {

// "villamos", "metró", ... for a mode; empty for a mode without a name of its own.
QString modeNameHu(transit::Mode mode);

} // namespace trelvanto::routeoverlay
