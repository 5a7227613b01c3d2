#pragma once

// The C++20 standard library is beyond this moc: it reads our declarations only.
#ifndef Q_MOC_RUN
#include "directions/directions.h"
#endif

#include <QString>

namespace trelvanto::routeoverlay {

// The journey of an answer's first route, for its info window: the legs with line, headsign,
// times and walking minutes, and the timetable that answered. Empty without a route.
QString journeyInfoText(directions::DirectionsAnswer const& answer);

// What the user is told when an answer brings no route: which address names no place, that no
// public-transport connection exists, or that planning failed.
QString failureText(directions::DirectionsAnswer const& answer);

// Which ends of a request were left empty; what the user is told about them, one line each.
QString emptyEndsText(bool originEmpty, bool destinationEmpty);

// The two ends of an answer are one and the same place (two spellings of one stop).
bool samePlace(directions::DirectionsAnswer const& answer);

// The wait for an answer ran out.
QString timeoutText(int seconds);

// The text on one line, cut after `length` characters with "…": a message never echoes a whole
// page that was typed or pasted.
QString elided(QString const& text, qsizetype length = 60);

} // namespace trelvanto::routeoverlay
