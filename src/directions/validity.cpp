#include "directions/validity.h"

#include "transit/timetable/timetable.h"

#include <QDate>

namespace trelvanto::directions {

std::optional<ServicePeriod> servicePeriod(transit::Timetable const& tt)
{
    std::optional<transit::ServiceDate> first, last;
    if (auto const& info = tt.feedInfo()) {
        first = info->start;
        last = info->end;
    }
    if (!first)
        first = tt.firstDate();
    if (!last)
        last = tt.lastDate();
    if (!first || !last || *last < *first)
        return std::nullopt;
    return ServicePeriod{*first, *last};
}

QString outsideText(ServicePeriod const& period, transit::ServiceDate date)
{
    return QStringLiteral("the timetable covers %1 to %2; %3 is outside it")
        .arg(QString::fromStdString(period.first.iso()), QString::fromStdString(period.last.iso()),
            QString::fromStdString(date.iso()));
}

QString longDate(transit::ServiceDate date, QLocale const& locale)
{
    int y = 0, m = 0, d = 0;
    date.toYmd(y, m, d);
    QDate const day(y, m, d);
    // Hungarian writes the year first, with a full stop after each number: "2026. január 31."
    if (locale.language() == QLocale::Hungarian)
        return QStringLiteral("%1. %2 %3.").arg(y).arg(locale.monthName(m, QLocale::LongFormat)).arg(d);
    return locale.toString(day, QLocale::LongFormat);
}

} // namespace trelvanto::directions
