#pragma once
// Where the timetable's days meet the calendar and the clock. A service day counts its times from
// noon minus twelve hours in the timetable's zone, so beside a clock change it lasts 23 or 25 hours
// and its 00:00 is 23:00 or 01:00 on the clock. Every conversion between a moment and a service day
// goes through here.

#include "transit/common/types.h"

// The C++20 standard library is beyond this moc: it reads our declarations only.
#ifndef Q_MOC_RUN
#include "transit/routing/query.h"
#endif

#include <QDate>
#include <QDateTime>
#include <QTimeZone>

namespace trelvanto::directions {

transit::ServiceDate toServiceDate(QDate date);
QDate toQDate(transit::ServiceDate date);

// The moment the times of a service day count from.
QDateTime serviceDayStart(transit::ServiceDate date, QTimeZone const& zone);
// The moment of a time of a service day ("25:10:00" of one day is early on the next).
QDateTime serviceMoment(transit::ServiceDate date, transit::Seconds t, QTimeZone const& zone);

// A moment as a search counts it: the latest service day begun by then, the seconds since its
// start, and where the search days around it start (see transit::Query).
struct ServiceTime {
    transit::ServiceDate date;
    transit::Seconds seconds = 0;
    std::array<transit::Seconds, transit::searchDays> dayStarts{};
};
ServiceTime serviceTime(QDateTime const& moment, QTimeZone const& zone);

// The moment a clock in the zone shows date and time. A time the clocks skip (02:30 on the spring
// day) is the first moment after the gap; a time they show twice (autumn), its first occurrence.
QDateTime wallClockMoment(QDate date, QTime time, QTimeZone const& zone);

} // namespace trelvanto::directions
