/*
 * Converts service dates and times between text and plain counts: days since 1970-01-01 and
 * seconds after midnight. Dates go through the chrono calendar types, which supply the leap-year
 * rules and the weekday. Both parsers check the shape of the text first, then read each part with
 * one strict digit reader, and return nullopt on a failure.
 */
#include "transit/common/types.h"

#include <charconv>
#include <chrono>
#include <cstdio>

namespace trelvanto::transit {

namespace {

namespace chr = std::chrono;

bool digits(std::string_view s, int& out)
{
    if (s.empty())
        return false;
    auto const [p, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
    // The whole of s must be used up, so "1x" fails. from_chars itself accepts a minus, so "-1" is
    // turned down here.
    return ec == std::errc{} && p == s.data() + s.size() && s.front() != '-' && s.front() != '+';
}

chr::year_month_day civil(ServiceDate d)
{
    return chr::year_month_day{chr::sys_days{chr::days{d.days}}};
}

} // namespace

std::optional<ServiceDate> ServiceDate::parse(std::string_view text)
{
    std::string_view y, m, d;
    if (text.size() == 8) {
        y = text.substr(0, 4), m = text.substr(4, 2), d = text.substr(6, 2);
    } else if (text.size() == 10 && text[4] == '-' && text[7] == '-') {
        y = text.substr(0, 4), m = text.substr(5, 2), d = text.substr(8, 2);
    } else {
        return std::nullopt;
    }
    int yy = 0, mm = 0, dd = 0;
    if (!digits(y, yy) || !digits(m, mm) || !digits(d, dd))
        return std::nullopt;
    chr::year_month_day const date{
        chr::year{yy}, chr::month{static_cast<unsigned>(mm)}, chr::day{static_cast<unsigned>(dd)}};
    // Catches what digits alone can't: month 13, or 20230229 in a year that is no leap year.
    if (!date.ok())
        return std::nullopt;
    return fromYmd(yy, mm, dd);
}

ServiceDate ServiceDate::fromYmd(int year, int month, int day)
{
    // No check here: a day past the month's end runs on, so 2023-02-30 becomes March 2. parse()
    // calls this only after its own check.
    chr::sys_days const d{
        chr::year{year} / chr::month{static_cast<unsigned>(month)} / chr::day{static_cast<unsigned>(day)}};
    return ServiceDate{static_cast<std::int32_t>(d.time_since_epoch().count())};
}

void ServiceDate::toYmd(int& year, int& month, int& day) const
{
    auto const ymd = civil(*this);
    year = static_cast<int>(ymd.year());
    month = static_cast<int>(static_cast<unsigned>(ymd.month()));
    day = static_cast<int>(static_cast<unsigned>(ymd.day()));
}

int ServiceDate::weekday() const
{
    // ISO numbers Monday 1 to Sunday 7, so one is taken off. Day 0, a Thursday, gives 3.
    return static_cast<int>(chr::weekday{chr::sys_days{chr::days{days}}}.iso_encoding()) - 1;
}

std::string ServiceDate::iso() const
{
    int y = 0, m = 0, d = 0;
    toYmd(y, m, d);
    char buf[40];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", y, m, d);
    return buf;
}

ServiceDate today()
{
    auto const days = chr::floor<chr::days>(chr::system_clock::now());
    return ServiceDate{static_cast<std::int32_t>(days.time_since_epoch().count())};
}

std::optional<Seconds> parseGtfsTime(std::string_view text)
{
    // Some feeds pad times with spaces.
    while (!text.empty() && text.front() == ' ')
        text.remove_prefix(1);
    while (!text.empty() && text.back() == ' ')
        text.remove_suffix(1);
    auto const c1 = text.find(':');
    // One to three digits of hours, so the result is at most 999:59:59, or 3,599,999 seconds, well
    // within Seconds.
    if (c1 == std::string_view::npos || c1 == 0 || c1 > 3)
        return std::nullopt;
    auto const rest = text.substr(c1 + 1);
    if (rest.size() != 5 || rest[2] != ':')
        return std::nullopt;
    int h = 0, m = 0, s = 0;
    if (!digits(text.substr(0, c1), h) || !digits(rest.substr(0, 2), m) || !digits(rest.substr(3, 2), s))
        return std::nullopt;
    if (m > 59 || s > 59)
        return std::nullopt;
    // "25:10:00" gives 90,600, which formatTime turns back into the same text.
    return h * 3600 + m * 60 + s;
}

std::string formatTime(Seconds t)
{
    char buf[32];
    char const* sign = t < 0 ? "-" : "";
    // Widened before negating, because the lowest Seconds value has no positive counterpart in 32
    // bits. The sign is printed apart: -90 becomes "-00:01:30".
    long long const a = t < 0 ? -static_cast<long long>(t) : t;
    std::snprintf(buf, sizeof buf, "%s%02lld:%02lld:%02lld", sign, a / 3600, a / 60 % 60, a % 60);
    return buf;
}

} // namespace trelvanto::transit
