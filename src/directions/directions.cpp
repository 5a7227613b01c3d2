/*
 * Puts two parts of a directions answer into outward form: the status as its protocol name, and a
 * journey time as a calendar date and time.
 */
#include "directions/directions.h"

namespace trelvanto::directions {

QString statusName(DirectionsStatus status)
{
    switch (status) {
    case DirectionsStatus::Ok:
        return QStringLiteral("OK");
    case DirectionsStatus::NotFound:
        return QStringLiteral("NOT_FOUND");
    case DirectionsStatus::ZeroResults:
        return QStringLiteral("ZERO_RESULTS");
    case DirectionsStatus::InvalidRequest:
        return QStringLiteral("INVALID_REQUEST");
    case DirectionsStatus::MaxWaypointsExceeded:
        return QStringLiteral("MAX_WAYPOINTS_EXCEEDED");
    case DirectionsStatus::OverQueryLimit:
        return QStringLiteral("OVER_QUERY_LIMIT");
    case DirectionsStatus::RequestDenied:
        return QStringLiteral("REQUEST_DENIED");
    case DirectionsStatus::UnknownError:
        break;
    }
    return QStringLiteral("UNKNOWN_ERROR");
}

QDateTime DirectionsAnswer::at(transit::Seconds t) const
{
    int y = 0, m = 0, d = 0;
    serviceDate.toYmd(y, m, d);
    // Noon minus twelve hours is where the day's times count from, also on the days the clocks change.
    QDateTime const noon(QDate(y, m, d), QTime(12, 0), timeZone);
    // Times may run past 24 hours: 90000 (25:00) lies 46800 seconds after noon, which gives 01:00
    // on the next day. A time before noon gives a negative offset.
    return noon.addSecs(static_cast<qint64>(t) - 12 * 3600);
}

} // namespace trelvanto::directions
