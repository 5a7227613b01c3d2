#include "directions/validity.h"

#include "directions/servicedays.h"
#include "transit/timetable/timetable.h"

#include <QDate>

#include <cstdint>
#include <vector>

namespace trelvanto::directions {

namespace {

// Of the trips of one feed, or of every feed.
std::optional<ServicePeriod> periodOf(transit::Timetable const& tt, std::optional<std::uint32_t> feed)
{
    auto const from = tt.firstDate(), to = tt.lastDate();
    if (!from || !to)
        return std::nullopt;
    // Only the services that some trip runs on: a calendar row of its own says nothing of a journey.
    std::vector<std::uint64_t> used;
    auto const services = tt.tripServices();
    for (std::size_t t = 0; t < services.size(); ++t) {
        if (feed && tt.feedOf(transit::TripIdx::from(t)) != *feed)
            continue;
        auto const s = services[t];
        auto const word = s.value() / 64;
        if (used.size() <= word)
            used.resize(word + 1, 0);
        used[word] |= std::uint64_t{1} << (s.value() % 64);
    }
    auto const runs = [&](transit::ServiceDate d) {
        auto const* bits = tt.activeServices(d);
        for (std::size_t w = 0; bits && w < used.size(); ++w)
            if (bits[w] & used[w])
                return true;
        return false;
    };
    auto first = *from, last = *to;
    while (first <= *to && !runs(first))
        first = first + 1;
    if (*to < first)
        return std::nullopt;
    while (!runs(last))
        last = last + -1;
    // feed_info.txt may narrow the period the calendar gives, never widen it: a feed whose calendar
    // ended years ago has no service, whatever it declares.
    if (auto const& info = tt.feedInfo(); info && (feed ? *feed == 0 : tt.feeds().size() == 1)) {
        auto const a = info->start && first < *info->start ? *info->start : first;
        auto const b = info->end && *info->end < last ? *info->end : last;
        if (!(b < a))
            first = a, last = b;
    }
    return ServicePeriod{first, last};
}

} // namespace

std::optional<ServicePeriod> servicePeriod(transit::Timetable const& tt)
{
    return periodOf(tt, std::nullopt);
}

std::optional<ServicePeriod> servicePeriod(transit::Timetable const& tt, std::uint32_t feed)
{
    return periodOf(tt, feed);
}

QString outsideText(ServicePeriod const& period, transit::ServiceDate date)
{
    return QStringLiteral("the timetable covers %1 to %2; %3 is outside it")
        .arg(QString::fromStdString(period.first.iso()), QString::fromStdString(period.last.iso()),
            QString::fromStdString(date.iso()));
}

QString longDate(transit::ServiceDate date, QLocale const& locale)
{
    QDate const day = toQDate(date);
    // Hungarian writes the year first, with a full stop after each number: "2026. január 31."
    if (locale.language() == QLocale::Hungarian)
        return QStringLiteral("%1. %2 %3.")
            .arg(day.year())
            .arg(locale.monthName(day.month(), QLocale::LongFormat))
            .arg(day.day());
    return locale.toString(day, QLocale::LongFormat);
}

} // namespace trelvanto::directions
