#pragma once

#include "directions/loadedtimetable.h"
#include "directions/timetableloading.h"

#include <QDateTime>
#include <QTimeZone>

#include <memory>

// The built-in network, loaded once for all the tests of a program.
inline std::shared_ptr<trelvanto::directions::LoadedTimetable const> builtinNetwork()
{
    static std::shared_ptr<trelvanto::directions::LoadedTimetable const> const network
        = trelvanto::directions::loadChoice(trelvanto::directions::TimetableChoice{}).timetable;
    return network;
}

// A Wednesday morning, when every line of the built-in network runs.
inline QDateTime fixedNow()
{
    return QDateTime(QDate(2026, 12, 16), QTime(10, 0), QTimeZone("Europe/Budapest"));
}
