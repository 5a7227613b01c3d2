#pragma once

#include "transit/common/geo.h"

#include <optional>
#include <span>
#include <string>
#include <vector>

namespace trelvanto::transit {

// Water that a walk crosses only over a bridge: the centre lines of a river and its arms, and the
// bridges people may walk over. A bridge is a line of points from one bank to the other, with a
// point of its own on an island it lands on (Margitsziget from the Margit híd).
class River {
public:
    struct Bridge {
        std::string name;
        std::vector<LatLng> points;
    };

    River(std::vector<std::vector<LatLng>> channels, std::vector<Bridge> bridges);

    // The Danube through Budapest with its arms and its walkable bridges, as compiled into the
    // engine with the built-in network. Every feed meets it: far from Budapest it changes nothing.
    static River const& danube();

    // The centre lines of the water, the main river first, as given.
    [[nodiscard]] std::span<std::vector<LatLng> const> channels() const { return channels_; }
    [[nodiscard]] std::span<Bridge const> bridges() const { return bridges_; }
    // Whether a walk within `meters` of p might meet the water at all.
    [[nodiscard]] bool near(LatLng p, double meters) const;
    // Whether the straight line from a to b crosses the water.
    [[nodiscard]] bool crosses(LatLng a, LatLng b) const;
    // The length of a walk from a to b in straight-line metres (the walking detour comes on top, as
    // for any walk): the straight line where it stays on one bank, else the shortest way over one
    // bridge. None when that way is longer than `limit`.
    [[nodiscard]] std::optional<double> walkMeters(LatLng a, LatLng b, double limit) const;
    // The bridge points that shortest walk passes, in order; empty when it goes straight or not at
    // all.
    [[nodiscard]] std::vector<LatLng> walkVia(LatLng a, LatLng b, double limit) const;

private:
    struct Segment {
        LatLng a, b;
        double minLat, maxLat, minLon, maxLon;
    };
    struct Way {
        double meters;
        std::vector<LatLng> via;
    };
    [[nodiscard]] std::optional<Way> bestWay(LatLng a, LatLng b, double limit, bool wantVia) const;

    std::vector<std::vector<LatLng>> channels_;
    std::vector<Segment> water_;
    std::vector<Bridge> bridges_;
    double minLat_ = 0, maxLat_ = 0, minLon_ = 0, maxLon_ = 0; // the water's extent
};

} // namespace trelvanto::transit
