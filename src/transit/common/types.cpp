/*
 * Turns dates and GTFS clock texts into plain integers and back. A date is held only as a day
 * count: parsing checks year, month and day before converting them, and the weekday and ISO text
 * are worked out from the count again. The conversions themselves check nothing.
 */
#include "transit/common/types.h"

#include <charconv>
#include <cstdio>

namespace trelvanto::transit {

namespace {

// Days from civil, after Howard Hinnant's public-domain algorithm.
std::int32_t daysFromCivil(int y, unsigned m, unsigned d)
{
    // January and February count as the end of the previous year, so the leap day is the last day
    // of a year that starts in March.
    y -= m <= 2;
    int const era = (y >= 0 ? y : y - 399) / 400;
    unsigned const yoe = static_cast<unsigned>(y - era * 400);
    unsigned const doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    unsigned const doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // An era is 400 years or 146,097 days, and 719,468 moves day 0 to 1970-01-01. That date gives
    // era 4, yoe 369, doy 306 and doe 135,080, and 584,388 + 135,080 - 719,468 = 0.
    return era * 146097 + static_cast<int>(doe) - 719468;
}

bool leap(int y)
{
    return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}

int daysInMonth(int y, int m)
{
    static constexpr int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return m == 2 && leap(y) ? 29 : days[m - 1];
}

bool digits(std::string_view s, int& out)
{
    if (s.empty())
        return false;
    auto const [p, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
    // from_chars takes a leading minus, which would let "-5" pass as minutes, where only the upper
    // bound is checked.
    return ec == std::errc{} && p == s.data() + s.size() && s.front() != '-' && s.front() != '+';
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
    // The month is tested first because daysInMonth() indexes its table with month - 1.
    if (mm < 1 || mm > 12 || dd < 1 || dd > daysInMonth(yy, mm))
        return std::nullopt;
    return fromYmd(yy, mm, dd);
}

ServiceDate ServiceDate::fromYmd(int year, int month, int day)
{
    return ServiceDate{daysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day))};
}

void ServiceDate::toYmd(int& year, int& month, int& day) const
{
    int const z = days + 719468;
    // Division truncates toward zero, so a negative value is shifted first to round down to its
    // era.
    int const era = (z >= 0 ? z : z - 146096) / 146097;
    unsigned const doe = static_cast<unsigned>(z - era * 146097);
    unsigned const yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    int const y = static_cast<int>(yoe) + era * 400;
    unsigned const doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    unsigned const mp = (5 * doy + 2) / 153;
    day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    year = y + (month <= 2);
}

int ServiceDate::weekday() const
{
    // 1970-01-01 was a Thursday (3 when Monday is 0).
    int const w = (days + 3) % 7;
    // % keeps the sign of a negative count: 1969-12-28 is day -4, which gives -1 and then 6,
    // Sunday.
    return w < 0 ? w + 7 : w;
}

std::string ServiceDate::iso() const
{
    int y = 0, m = 0, d = 0;
    toYmd(y, m, d);
    char buf[40];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", y, m, d);
    return buf;
}

std::optional<Seconds> parseGtfsTime(std::string_view text)
{
    // Some feeds pad times with spaces.
    while (!text.empty() && text.front() == ' ')
        text.remove_prefix(1);
    while (!text.empty() && text.back() == ' ')
        text.remove_suffix(1);
    auto const c1 = text.find(':');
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
    // At most three hour digits get here, so the largest sum is 3,599,999 and fits. "25:10:00"
    // gives 90,600.
    return h * 3600 + m * 60 + s;
}

std::string formatTime(Seconds t)
{
    char buf[32];
    char const* sign = t < 0 ? "-" : "";
    // Widened before negating, since the lowest 32-bit value has no positive counterpart.
    long long const a = t < 0 ? -static_cast<long long>(t) : t;
    std::snprintf(buf, sizeof buf, "%s%02lld:%02lld:%02lld", sign, a / 3600, a / 60 % 60, a % 60);
    return buf;
}

} // namespace trelvanto::transit
