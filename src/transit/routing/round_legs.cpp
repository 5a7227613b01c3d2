#include "transit/routing/round_legs.h"

#include <algorithm>

namespace trelvanto::transit {

namespace {

// Reads the cells of one search, finding the round that set each.
class Cells {
public:
    explicit Cells(RoundRows const& rows) : rows_(rows) {}

    [[nodiscard]] Seconds any(int k, StopIdx s) const { return rows_.any[at(k, s)]; }
    [[nodiscard]] Seconds transit(int k, StopIdx s) const { return rows_.transit[at(k, s)]; }
    [[nodiscard]] std::uint32_t parentAny(int k, StopIdx s) const { return rows_.parentAny[at(k, s)]; }
    [[nodiscard]] Boarding parentTransit(int k, StopIdx s) const { return rows_.parentTransit[at(k, s)]; }

    // The round at or below k that set s's arrival by any means, and off a vehicle.
    [[nodiscard]] int anyRound(int k, StopIdx s) const
    {
        while (rows_.copies ? parentAny(k, s) == copied : k > 0 && any(k, s) == unreachable)
            --k;
        return k;
    }
    [[nodiscard]] int transitRound(int k, StopIdx s) const
    {
        while (rows_.copies ? parentTransit(k, s).boardPos == copied : k > 0 && transit(k, s) == unreachable)
            --k;
        return k;
    }

private:
    [[nodiscard]] std::size_t at(int k, StopIdx s) const
    {
        return static_cast<std::size_t>(k) * rows_.stops + s.value();
    }

    RoundRows const& rows_;
};

} // namespace

std::vector<RawLeg> roundLegs(Timetable const& tt, Query const& q, Destination const& dest, RoundRows const& rows,
    int k, StopIdx target, Seconds arrival)
{
    Cells const cells(rows);
    std::vector<RawLeg> legs;
    StopIdx s = target;
    // A walk to a destination position starts off a vehicle (or at a stop of the origin).
    bool wantTransit = false;
    if (dest.isPosition) {
        legs.push_back(walkToDestination(q, s, arrival - dest.egress[s.value()], arrival));
        wantTransit = true;
    }
    while (true) {
        if (wantTransit) {
            k = cells.transitRound(k, s);
            auto const b = cells.parentTransit(k, s);
            if (b.boardPos == originStop)
                break;
            auto const leg = ride(tt, q, b, s);
            legs.push_back(leg);
            s = leg.fromStop;
            --k;
            wantTransit = false;
            continue;
        }
        k = cells.anyRound(k, s);
        auto const p = cells.parentAny(k, s);
        if (p == fromOrigin) {
            if (q.origin.stops.empty() && q.origin.position)
                legs.push_back(walkFromOrigin(q, s, cells.any(k, s)));
            break;
        }
        if (p == byVehicle) {
            wantTransit = true;
            continue;
        }
        // Walks are never chained: a footpath starts off a vehicle (or at a stop of the origin).
        StopIdx const from(p);
        legs.push_back(footpath(from, s, cells.transit(k, from), cells.any(k, s)));
        s = from;
        wantTransit = true;
    }
    std::reverse(legs.begin(), legs.end());
    return legs;
}

} // namespace trelvanto::transit
