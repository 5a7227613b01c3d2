#pragma once

// The C++20 standard library is beyond this moc: it reads our declarations only.
#ifndef Q_MOC_RUN
#include "transit/common/types.h"
#endif

#include <QLocale>
#include <QString>

#include <cstdint>
#include <optional>

namespace trelvanto::transit {
class Timetable;
}

namespace trelvanto::directions {

// The first and the last day that a timetable has service for.
struct ServicePeriod {
    transit::ServiceDate first, last;
    [[nodiscard]] bool contains(transit::ServiceDate d) const { return first <= d && d <= last; }
};

// From the first to the last day on which some trip runs, as calendar.txt and calendar_dates.txt
// give them (narrowed by feed_info.txt's period where that lies within); none for a timetable
// without any day of service. One place decides it: the program, the tools and the updater ask here.
std::optional<ServicePeriod> servicePeriod(transit::Timetable const& tt);
// The same of one feed of a network (feed_info.txt is the first feed's).
std::optional<ServicePeriod> servicePeriod(transit::Timetable const& tt, std::uint32_t feed);

// "the timetable covers 2020-08-02 to 2020-12-31; 2026-12-14 is outside it" (for logs and tools).
QString outsideText(ServicePeriod const& period, transit::ServiceDate date);

// A date written out in full in the locale's words: "2026. január 31." in Hungarian.
QString longDate(transit::ServiceDate date, QLocale const& locale);

} // namespace trelvanto::directions
