// The searches on live data: on small random feeds with random delays, cancellations and skipped
// stops, each search against the independent searches of routing/random_feed.h over the timetable
// as predicted.
#include "transit/gtfs/source.h"
#include "transit/realtime/live_overlay.h"
#include "transit/routing/search.h"
#include "transit/routing/search_memory.h"

#include "routing/random_feed.h"

#include <gtest/gtest.h>

#include <deque>

namespace trelvanto::transit {
namespace {

using namespace testing;

std::string ymd(ServiceDate d)
{
    auto iso = d.iso();
    iso.erase(std::remove(iso.begin(), iso.end(), '-'), iso.end());
    return iso;
}

// Updates for some runs of the query's days: cancelled, or delays at a few stops (large enough
// that trips overtake others of their line), some stops skipped and some without data.
LiveFeed randomFeed(GenFeed const& g, Query const& q, std::mt19937& rng)
{
    auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    LiveFeed feed;
    for (int day = 0; day < searchDays; ++day) {
        for (std::size_t k = 0; k < g.trips.size(); ++k) {
            if (pick(0, 2) != 0)
                continue;
            LiveTripUpdate u;
            u.trip.tripId = "t" + std::to_string(k);
            u.trip.startDate = ymd(q.date + (day - dateDay));
            if (pick(0, 7) == 0)
                u.trip.relationship = LiveTripDescriptor::Relationship::Canceled;
            auto const& stops = g.trips[k].stops;
            for (std::size_t i = 0; i < stops.size(); ++i) {
                if (pick(0, 2) != 0)
                    continue;
                LiveStopUpdate s;
                s.stopId = "s" + std::to_string(stops[i]);
                auto const r = pick(0, 9);
                if (r == 0)
                    s.relationship = LiveStopUpdate::Relationship::Skipped;
                else if (r == 1)
                    s.relationship = LiveStopUpdate::Relationship::NoData;
                else
                    s.departure = LiveStopEvent{pick(-900, 3 * 3600), std::nullopt};
                u.stops.push_back(s);
            }
            feed.tripUpdates.push_back(std::move(u));
        }
    }
    return feed;
}

// The rides of the query's days as the overlay predicts them: cancelled runs left out, each other
// run at its predicted times, skipped stops neither boarded nor left.
Rides predicted(
    GenFeed const& g, Timetable const& tt, LiveOverlay const& live, Query const& q, std::deque<GenTrip>& store)
{
    Rides out;
    for (int day = 0; day < searchDays; ++day) {
        for (std::size_t k = 0; k < g.trips.size(); ++k) {
            auto const& t = g.trips[k];
            auto const date = q.date + (day - dateDay);
            if (!(g.weekdays[static_cast<std::size_t>(t.service)] >> date.weekday() & 1))
                continue;
            auto const trip = *tt.findTrip("t" + std::to_string(k));
            auto const* run = live.find(trip, date);
            if (!run) {
                out.emplace_back(&t, q.dayStarts[static_cast<std::size_t>(day)]);
                continue;
            }
            if (run->canceled)
                continue;
            auto& p = store.emplace_back(t);
            auto const times = live.times(*run, t.stops.size());
            auto const marks = live.marks(*run, t.stops.size());
            for (std::size_t i = 0; i < t.stops.size(); ++i) {
                p.arr[i] = times[i].arrival;
                p.dep[i] = times[i].departure;
                p.pickup[i] = p.pickup[i] && !(marks[i] & noPickup);
                p.dropOff[i] = p.dropOff[i] && !(marks[i] & noDropOff);
            }
            out.emplace_back(&p, q.dayStarts[static_cast<std::size_t>(day)]);
        }
    }
    return out;
}

TEST(LiveDifferential, SearchesAgreeOnThePredictedTimetable)
{
    constexpr int maxTrips = 6;
    int queries = 0, answered = 0, changed = 0;
    for (unsigned seed = 1; seed <= 200; ++seed) {
        auto const g = generate(seed);
        auto const loaded = loadGenerated(g);
        ASSERT_FALSE(loaded.error) << loaded.error->text();
        auto const& tt = *loaded.timetable;
        std::mt19937 rng(seed * 15485863u);
        SearchMemory memory, plain;
        for (int i = 0; i < 20; ++i) {
            int o = 0, d = 0;
            Query q = randomQuery(tt, g, rng, o, d);
            // A new feed for every few queries, so that the view is built again with it.
            auto const live = LiveOverlay::build(tt, randomFeed(g, q, rng), utcDayOrigin);
            q.live = &live;
            std::deque<GenTrip> store;
            auto const rides = predicted(g, tt, live, q, store);
            auto const context = "seed " + std::to_string(seed) + ": s" + std::to_string(o) + " -> s"
                + std::to_string(d) + " at " + std::to_string(q.departure) + " on " + q.date.iso();
            ++queries;

            q.maxTransfers = maxTrips - 1;
            auto const r = search(tt, q, memory);
            auto const rounds = tripRounds(g, rides, o, d, q.departure, maxTrips);
            std::vector<std::pair<Seconds, int>> pareto;
            Seconds last = inf;
            for (int k = 0; k <= maxTrips; ++k)
                if (rounds[static_cast<std::size_t>(k)] < last)
                    pareto.emplace_back(last = rounds[static_cast<std::size_t>(k)], k);
            std::reverse(pareto.begin(), pareto.end());
            ASSERT_EQ(outline(r.journeys), pareto) << context;
            for (auto const& j : r.journeys)
                checkJourney(tt, g, &live, q, j, context);
            answered += r.found();

            Seconds const scan = connectionScan(g, rides, o, d, q.departure);
            q.maxTransfers.reset();
            ASSERT_EQ(search(tt, q, memory).earliestArrival(), scan) << context;
            q.earliestArrivalOnly = true;
            auto const fast = search(tt, q, memory);
            ASSERT_EQ(fast.earliestArrival(), scan) << context << " (connection scan)";
            if (fast.found())
                checkJourney(tt, g, &live, q, fast.journeys.front(), context + " (connection scan)");
            q.earliestArrivalOnly = false;

            // The range answers at its first departure as the single search does.
            auto const range = searchRange(tt, q, q.departure + 3600, memory);
            ASSERT_FALSE(range.empty()) << context;
            ASSERT_EQ(outline(range.front().result.journeys), outline(search(tt, q, plain).journeys)) << context;
            for (auto const& a : range)
                for (auto const& j : a.result.journeys) {
                    Query at = q;
                    at.departure = a.departure;
                    checkJourney(tt, g, &live, at, j, context + " (range)");
                }

            Query without = q;
            without.live = nullptr;
            auto const timetableAlone = search(tt, without, plain);
            changed += timetableAlone.earliestArrival() != scan;
            // Live data of another timetable, even of the same feed, is not used.
            if (i == 0) {
                auto const again = loadGenerated(g);
                auto const foreign = LiveOverlay::build(*again.timetable, randomFeed(g, q, rng), utcDayOrigin);
                Query other = without;
                other.live = &foreign;
                ASSERT_EQ(outline(search(tt, other, memory).journeys), outline(timetableAlone.journeys)) << context;
            }
        }
    }
    EXPECT_GT(answered, queries / 4);
    EXPECT_GT(changed, queries / 20); // the live data changes answers, not only the timetable's order
}

// The bounds of the time left to the destination, over the fastest rides of predicted times (which
// differ by seconds, not minutes), are the shortest paths of that graph as a plain relaxation to
// the end finds them; with a horizon, those beyond it are the horizon.
TEST(LowerBounds, AreTheShortestPathsOverTheFastestRidesAsPredicted)
{
    int beyond = 0;
    for (unsigned seed = 1; seed <= 100; ++seed) {
        auto const g = generate(seed);
        auto const loaded = loadGenerated(g);
        ASSERT_FALSE(loaded.error) << loaded.error->text();
        auto const& tt = *loaded.timetable;
        std::mt19937 rng(seed * 7919u);
        for (int i = 0; i < 5; ++i) {
            int o = 0, d = 0;
            Query q = randomQuery(tt, g, rng, o, d);
            auto const live = LiveOverlay::build(tt, randomFeed(g, q, rng), utcDayOrigin);
            DayView days;
            days.prepare(tt, q.date, q.dayStarts, &live);
            days.prepareTowards(tt);
            std::vector<Seconds> expected(tt.stopCount(), inf);
            expected[static_cast<std::size_t>(d)] = 0;
            for (bool again = true; again;) {
                again = false;
                for (std::uint32_t v = 0; v < tt.stopCount(); ++v)
                    for (auto e = days.towardsBegin[v]; e < days.towardsBegin[v + 1]; ++e)
                        if (expected[v] != inf
                            && expected[v] + days.towards[e].seconds < expected[days.towards[e].from])
                            expected[days.towards[e].from] = expected[v] + days.towards[e].seconds, again = true;
            }
            Destination dest;
            dest.mark(tt, q);
            auto const context = "seed " + std::to_string(seed) + ", query " + std::to_string(i);
            dest.boundFrom(days);
            ASSERT_EQ(dest.lowerBound, expected) << context;
            Seconds const within = static_cast<Seconds>(rng() % 7200);
            for (auto& b : expected) {
                beyond += b != inf && b > within;
                b = std::min(b, within);
            }
            dest.boundFrom(days, within);
            ASSERT_EQ(dest.lowerBound, expected) << context << ", within " << within;
            dest.clear();
        }
    }
    EXPECT_GT(beyond, 100);
}

} // namespace
} // namespace trelvanto::transit
