// A journey's names, times and geometry from the searches' chain of legs.
#include "transit/routing/assemble.h"

#include "transit/timetable/river.h"

#include <algorithm>

namespace trelvanto::transit {

namespace {

// Raw degrees with longitude unscaled, so the result only ranks points against each other and is
// no length.
double squaredDegrees(LatLng a, LatLng b)
{
    double const dy = a.lat - b.lat, dx = a.lon - b.lon;
    return dx * dx + dy * dy;
}

// Looks only from index from onward, which must lie within pts as it is read before the loop. On a
// tie the earlier point wins.
std::size_t nearest(std::vector<LatLng> const& pts, std::size_t from, LatLng p)
{
    std::size_t best = from;
    double bestD = squaredDegrees(pts[from], p);
    for (std::size_t i = from + 1; i < pts.size(); ++i)
        if (double const d = squaredDegrees(pts[i], p); d < bestD)
            best = i, bestD = d;
    return best;
}

std::vector<LatLng> transitGeometry(Timetable const& tt, RawLeg const& leg)
{
    auto const& trip = tt.trip(leg.trip);
    auto const stops = tt.routeStops(trip.route);
    LatLng const a = tt.stop(stops[leg.boardPos]).position, b = tt.stop(stops[leg.alightPos]).position;
    std::vector<LatLng> g;
    if (auto const* shape = tt.shape(trip.shape); shape && shape->points.size() >= 2) {
        auto const& pts = shape->points;
        // Follow the shape stop by stop, so that a route that passes the same place twice keeps its order.
        std::size_t i0 = 0;
        // Starts at the trip's first stop, not at boardPos: on a loop, a search for the boarding
        // stop alone could match a later pass of the same place.
        for (std::uint32_t p = 0; p <= leg.boardPos; ++p)
            i0 = nearest(pts, i0, tt.stop(stops[p]).position);
        // Searching on from i0 keeps i1 >= i0, so at least one shape point is copied below.
        std::size_t i1 = i0;
        for (std::uint32_t p = leg.boardPos + 1; p <= leg.alightPos; ++p)
            i1 = nearest(pts, i1, tt.stop(stops[p]).position);
        g.push_back(a);
        for (std::size_t i = i0; i <= i1; ++i)
            g.push_back(pts[i]);
        g.push_back(b);
    } else {
        for (std::uint32_t p = leg.boardPos; p <= leg.alightPos; ++p)
            g.push_back(tt.stop(stops[p]).position);
    }
    // Drops only neighbouring repeats, as where a stop lies exactly on a shape point; a place
    // passed again later stays.
    g.erase(std::unique(g.begin(), g.end()), g.end());
    return g;
}

} // namespace

Journey assembleJourney(Timetable const& tt, std::vector<RawLeg> const& raw, Seconds queryDeparture, bool withGeometry)
{
    Journey j;
    int transitLegs = 0;
    for (std::size_t i = 0; i < raw.size(); ++i) {
        auto const& r = raw[i];
        Leg leg;
        leg.fromStop = r.transit ? tt.routeStops(tt.trip(r.trip).route)[r.boardPos] : r.fromStop;
        leg.toStop = r.transit ? tt.routeStops(tt.trip(r.trip).route)[r.alightPos] : r.toStop;
        // A valid stop wins over a given position, so a walk end without a stop must bring its
        // position.
        leg.from = r.fromPos && !leg.fromStop.valid() ? *r.fromPos : tt.stop(leg.fromStop).position;
        leg.to = r.toPos && !leg.toStop.valid() ? *r.toPos : tt.stop(leg.toStop).position;
        leg.departure = r.departure;
        leg.arrival = r.arrival;
        if (r.transit) {
            ++transitLegs;
            leg.kind = LegKind::Transit;
            auto const& trip = tt.trip(r.trip);
            auto const& line = tt.line(trip.line);
            leg.trip = r.trip;
            leg.line = trip.line;
            leg.lineName = line.name();
            leg.mode = modeOf(line.type);
            leg.color = line.color;
            leg.textColor = line.textColor;
            leg.headsign = tt.headsign(r.trip);
            auto const times = tt.tripTimes(r.trip);
            // Timetable seconds moved by the run's day offset: 600 with an offset of 86,400 gives
            // 87,000. The leg's own departure and arrival may be predicted and differ from these.
            leg.scheduledDeparture = times[r.boardPos].departure + r.dayOffset;
            leg.scheduledArrival = times[r.alightPos].arrival + r.dayOffset;
            leg.predicted = r.predicted;
            auto const stops = tt.routeStops(trip.route);
            // The + 1 takes in the alighting stop: positions 2 to 5 give four stops.
            leg.stops.assign(stops.begin() + r.boardPos, stops.begin() + r.alightPos + 1);
            if (withGeometry)
                leg.geometry = transitGeometry(tt, r);
        } else {
            leg.kind = LegKind::Walk;
            // The first walk starts just in time for the vehicle, not at the moment asked for.
            if (i == 0 && i + 1 < raw.size() && raw[i + 1].transit) {
                Seconds const d = r.arrival - r.departure;
                Seconds const board = raw[i + 1].departure;
                // A walk from 28,800 to 29,100 before a ride at 29,700 becomes 29,400 to 29,700.
                // The max keeps it from ever moving earlier.
                leg.arrival = std::max(r.arrival, board);
                leg.departure = leg.arrival - d;
            }
            if (withGeometry) {
                // A walk across the river is drawn over the bridge it takes.
                leg.geometry = {leg.from};
                for (auto p : River::danube().walkVia(leg.from, leg.to, 10'000.0))
                    leg.geometry.push_back(p);
                leg.geometry.push_back(leg.to);
            }
        }
        j.legs.push_back(std::move(leg));
    }
    // Walks do not count, and a journey on foot alone would otherwise give -1.
    j.transfers = std::max(0, transitLegs - 1);
    // Read after the legs are built, so it includes the first walk's shift and may be later than
    // queryDeparture.
    j.departure = j.legs.empty() ? queryDeparture : j.legs.front().departure;
    j.arrival = j.legs.empty() ? queryDeparture : j.legs.back().arrival;
    if (withGeometry) {
        for (auto const& l : j.legs)
            for (auto const& p : l.geometry) {
                // One leg usually ends where the next begins, and that shared point is drawn once.
                if (j.overviewPath.empty() || !(j.overviewPath.back() == p))
                    j.overviewPath.push_back(p);
                j.bounds.extend(p);
            }
    }
    return j;
}

} // namespace trelvanto::transit
