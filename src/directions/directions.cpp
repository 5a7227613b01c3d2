/*
 * Puts directions results into outside terms: a status as its protocol name, a journey time as a
 * date and time.
 */
#include "directions/directions.h"

#include "directions/servicedays.h"

namespace trelvanto::directions {

QString statusName(DirectionsStatus status)
{
    // With no default label, compilers can warn when a new status is not handled; a value outside
    // the enumeration also ends as UNKNOWN_ERROR.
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
    // Depends on the answer's serviceDate and timeZone, so both must be filled in before journey
    // times are converted.
    return serviceMoment(serviceDate, t, timeZone);
}

} // namespace trelvanto::directions
