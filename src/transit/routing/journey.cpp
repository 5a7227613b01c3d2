/*
 * Grows a bounding box one point at a time and lists a journey as text, one line for each leg.
 */
#include "transit/routing/journey.h"
#include "transit/timetable/timetable.h"

#include <algorithm>
#include <cstdio>

namespace trelvanto::transit {

void Bounds::extend(LatLng p)
{
    // The first point becomes both corners; without this, the default corners would count as
    // points of the box.
    if (!set) {
        southWest = northEast = p;
        set = true;
        return;
    }
    southWest.lat = std::min(southWest.lat, p.lat);
    southWest.lon = std::min(southWest.lon, p.lon);
    northEast.lat = std::max(northEast.lat, p.lat);
    northEast.lon = std::max(northEast.lon, p.lon);
}

std::string describe(Timetable const& tt, Journey const& j)
{
    auto place = [&](StopIdx s, LatLng p) {
        // A walk may start or end at a bare position, which has no stop id; its coordinates are
        // printed to five decimals instead.
        if (s.valid())
            return tt.stop(s).id;
        char buf[64];
        std::snprintf(buf, sizeof buf, "(%.5f, %.5f)", p.lat, p.lon);
        return std::string(buf);
    };
    std::string out;
    for (auto const& l : j.legs) {
        out += formatTime(l.departure) + " " + formatTime(l.arrival) + " ";
        if (l.kind == LegKind::Walk) {
            out += "walk";
        } else {
            out += std::string(modeName(l.mode)) + " " + l.lineName;
            if (!l.headsign.empty())
                out += " (" + l.headsign + ")";
        }
        out.append(" ").append(place(l.fromStop, l.from)).append(" > ").append(place(l.toStop, l.to)).append("\n");
    }
    // A journey without legs still yields one line, so the listing is not empty.
    if (j.legs.empty())
        out += formatTime(j.departure) + " already there\n";
    return out;
}

} // namespace trelvanto::transit
