#include "directions/servicedays.h"

#include <algorithm>

namespace trelvanto::directions {

transit::ServiceDate toServiceDate(QDate date)
{
    return transit::ServiceDate::fromYmd(date.year(), date.month(), date.day());
}

QDate toQDate(transit::ServiceDate date)
{
    int y = 0, m = 0, d = 0;
    date.toYmd(y, m, d);
    return QDate(y, m, d);
}

QDateTime serviceDayStart(transit::ServiceDate date, QTimeZone const& zone)
{
    // Noon exists on every day, whatever the clocks do at night.
    return QDateTime(toQDate(date), QTime(12, 0), zone).addSecs(-12 * 3600);
}

QDateTime serviceMoment(transit::ServiceDate date, transit::Seconds t, QTimeZone const& zone)
{
    return serviceDayStart(date, zone).addSecs(t);
}

ServiceTime serviceTime(QDateTime const& moment, QTimeZone const& zone)
{
    // The calendar day's service day, or a neighbour: the spring day's starts at 23:00 the evening
    // before, the autumn day's at 01:00.
    auto date = toServiceDate(moment.toTimeZone(zone).date());
    if (serviceDayStart(date + 1, zone) <= moment)
        date = date + 1;
    else if (serviceDayStart(date, zone) > moment)
        date = date + -1;
    ServiceTime out;
    out.date = date;
    auto const start = serviceDayStart(date, zone);
    out.seconds = static_cast<transit::Seconds>(start.secsTo(moment));
    for (int day = 0; day < transit::searchDays; ++day)
        out.dayStarts[static_cast<std::size_t>(day)]
            = static_cast<transit::Seconds>(start.secsTo(serviceDayStart(date + (day - transit::dateDay), zone)));
    return out;
}

QDateTime wallClockMoment(QDate date, QTime time, QTimeZone const& zone)
{
    // The clock's reading as if it were UTC, less each offset the zone keeps around that day: the
    // readings that give the moment back are the real ones, the earliest first.
    qint64 const reading = QDateTime(date, time, QTimeZone::utc()).toSecsSinceEpoch();
    auto const offsetAt
        = [&](qint64 utc) { return zone.offsetFromUtc(QDateTime::fromSecsSinceEpoch(utc, QTimeZone::utc())); };
    int const before = offsetAt(reading - 86'400), after = offsetAt(reading + 86'400);
    for (int const offset : {std::max(before, after), std::min(before, after)})
        if (offsetAt(reading - offset) == offset)
            return QDateTime::fromSecsSinceEpoch(reading - offset, QTimeZone::utc()).toTimeZone(zone);
    // In the gap the clocks jumped over: the moment they jumped.
    auto const jump
        = zone.nextTransition(QDateTime::fromSecsSinceEpoch(reading - std::max(before, after) - 1, QTimeZone::utc()));
    return jump.atUtc.toTimeZone(zone);
}

} // namespace trelvanto::directions
