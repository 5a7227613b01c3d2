// Footpaths between stops, in compressed rows by origin stop.
#include "transit/timetable/footpaths.h"

#include "transit/timetable/river.h"

#include <algorithm>
#include <queue>

namespace trelvanto::transit {

namespace {

// Real feeds have a few dozen stops within a walk of any stop (Queens: 54 at most). A feed whose
// stops pile up on one spot (every stop at 0,0, say) would otherwise link every stop to every
// other one: memory and time grow with the square of the stops, and loading never ends.
constexpr std::size_t maxWalkNeighbours = 256;

struct Edge {
    std::uint32_t from, to;
    Seconds duration;
};

// A transfer row may name stations; it then stands for every platform of each.
std::vector<StopIdx> expand(Timetable const& tt, StopIdx s)
{
    auto const p = tt.platforms(s);
    if (tt.stop(s).type == gtfs::LocationType::Station && !p.empty())
        return {p.begin(), p.end()};
    return {s};
}

void compress(
    std::size_t stopCount, std::vector<Edge>& edges, std::vector<std::uint32_t>& begin, std::vector<Footpath>& paths)
{
    std::sort(edges.begin(), edges.end(), [](Edge const& a, Edge const& b) {
        return a.from != b.from ? a.from < b.from : a.to != b.to ? a.to < b.to : a.duration < b.duration;
    });
    begin.assign(stopCount + 1, 0);
    paths.clear();
    for (std::size_t i = 0; i < edges.size(); ++i) {
        if (i > 0 && edges[i].from == edges[i - 1].from && edges[i].to == edges[i - 1].to)
            continue; // the shortest of duplicates came first
        paths.push_back({StopIdx(edges[i].to), edges[i].duration});
        ++begin[edges[i].from + 1];
    }
    for (std::size_t i = 1; i < begin.size(); ++i)
        begin[i] += begin[i - 1];
    // Shortest first: a search stops walking from a stop at the first footpath too long to help.
    for (std::size_t s = 0; s < stopCount; ++s)
        std::stable_sort(paths.begin() + begin[s], paths.begin() + begin[s + 1],
            [](Footpath const& a, Footpath const& b) { return a.duration < b.duration; });
}

} // namespace

void buildFootpaths(Timetable const& tt, gtfs::Feed const& feed, TimetableOptions const& options,
    std::vector<std::uint32_t>& begin, std::vector<Footpath>& paths)
{
    auto const& river = River::danube();
    std::vector<Edge> edges;
    std::vector<Seconds> stationChange(tt.stopCount(), -1); // a station's own transfer row: its change time
    for (auto const& t : feed.transfers) {
        if (t.type == 3 || t.type > 3)
            continue; // not possible, or in-seat rules that are not walks
        auto const from = StopIdx(t.from), to = StopIdx(t.to);
        Seconds d = t.minTime.value_or(0);
        // A row across the river takes at least the walk over a bridge, and without one nearby
        // is no walk (a feed's row, or a station drawn over both banks).
        if (from != to && river.crosses(tt.stop(from).position, tt.stop(to).position)) {
            auto const walk = river.walkMeters(tt.stop(from).position, tt.stop(to).position, walkingRadiusMeters * 4);
            if (!walk)
                continue;
            d = std::max(d, walkSeconds(*walk));
        }
        if (from == to) {
            stationChange[from.value()] = std::max(stationChange[from.value()], d);
            if (options.footpaths == FootpathMode::Transfers)
                continue;
        }
        for (auto a : expand(tt, from))
            for (auto b : expand(tt, to))
                if (a != b)
                    edges.push_back({a.value(), b.value(), d});
    }

    if (options.footpaths == FootpathMode::Walking) {
        std::vector<Edge> walk;
        for (std::uint32_t i = 0; i < tt.stopCount(); ++i) {
            StopIdx const s(i);
            if (!tt.served(s))
                continue;
            auto near = tt.stopsNear(tt.stop(s).position, walkingRadiusMeters);
            if (near.size() > maxWalkNeighbours + 1) {
                std::nth_element(near.begin(), near.begin() + maxWalkNeighbours, near.end(),
                    [](auto const& a, auto const& b) { return a.second < b.second; });
                near.resize(maxWalkNeighbours + 1);
            }
            for (auto const& [n, meters] : near)
                if (n != s)
                    walk.push_back({i, n.value(), walkSeconds(meters)});
        }
        for (std::uint32_t i = 0; i < tt.stopCount(); ++i) {
            auto const p = tt.platforms(StopIdx(i));
            for (auto a : p)
                for (auto b : p)
                    if (a != b) {
                        Seconds const d = stationChange[i] >= 0
                            ? stationChange[i]
                            : walkSeconds(distanceMeters(tt.stop(a).position, tt.stop(b).position));
                        walk.push_back({a.value(), b.value(), d});
                    }
        }
        edges.insert(edges.end(), walk.begin(), walk.end());

        // Close transitively up to the limit; a direct row keeps its own time even beyond it.
        std::vector<std::uint32_t> gBegin;
        std::vector<Footpath> graph;
        auto direct = edges;
        compress(tt.stopCount(), edges, gBegin, graph);
        std::vector<Seconds> dist(tt.stopCount(), unreachable);
        std::vector<std::uint32_t> touched, settled;
        using Item = std::pair<Seconds, std::uint32_t>;
        std::priority_queue<Item, std::vector<Item>, std::greater<>> queue;
        for (std::uint32_t s = 0; s < tt.stopCount(); ++s) {
            if (gBegin[s] == gBegin[s + 1])
                continue;
            dist[s] = 0;
            touched.push_back(s);
            queue.push({0, s});
            settled.clear();
            while (!queue.empty()) {
                auto const [d, u] = queue.top();
                queue.pop();
                if (d > dist[u])
                    continue;
                // The nearest ones are enough (see maxWalkNeighbours).
                if (settled.size() > maxWalkNeighbours)
                    break;
                settled.push_back(u);
                for (auto k = gBegin[u]; k < gBegin[u + 1]; ++k) {
                    auto const v = graph[k].to.value();
                    Seconds const nd = d + graph[k].duration;
                    if (nd <= options.maxWalkingFootpath && nd < dist[v]) {
                        if (dist[v] == unreachable)
                            touched.push_back(v);
                        dist[v] = nd;
                        queue.push({nd, v});
                    }
                }
            }
            for (auto v : settled)
                if (v != s)
                    direct.push_back({s, v, dist[v]});
            for (auto v : touched)
                dist[v] = unreachable;
            touched.clear();
            queue = {};
        }
        edges = std::move(direct);
    }
    compress(tt.stopCount(), edges, begin, paths);
}

} // namespace trelvanto::transit
