// The search against two simple independent searches (routing/random_feed.h), on small random
// feeds.
#include "transit/gtfs/source.h"
#include "transit/routing/search.h"

#include "routing/random_feed.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <random>

namespace trelvanto::transit {
namespace {

using namespace testing;

TEST(Differential, SearchAgreesWithConnectionScanAndTripRounds)
{
    constexpr int maxTrips = 6;
    int feeds = 0, queries = 0, answered = 0;
    for (unsigned seed = 1; seed <= 300; ++seed) {
        auto const g = generate(seed);
        auto const loaded = loadGenerated(g);
        ASSERT_FALSE(loaded.error) << loaded.error->text();
        ASSERT_EQ(loaded.report.summary(), "") << seed;
        auto const& tt = *loaded.timetable;
        ++feeds;
        std::mt19937 rng(seed * 7919u);
        SearchMemory memory;
        for (int i = 0; i < 40; ++i) {
            int o = 0, d = 0;
            Query q = randomQuery(tt, g, rng, o, d);
            q.maxTransfers = maxTrips - 1;
            auto const context = "seed " + std::to_string(seed) + ": s" + std::to_string(o) + " -> s"
                + std::to_string(d) + " at " + std::to_string(q.departure) + " on " + q.date.iso();
            auto const r = search(tt, q, memory);
            ++queries;

            // With at most maxTrips vehicles the rounds must agree with the search; the scan has no
            // limit, so it may only be earlier when the rounds ran out of vehicles.
            auto const rounds = tripRounds(g, running(g, q), o, d, q.departure, maxTrips);
            Seconds const scan = connectionScan(g, running(g, q), o, d, q.departure);
            ASSERT_LE(scan, rounds.back()) << context;
            if (tripRounds(g, running(g, q), o, d, q.departure, maxTrips + 3).back() == rounds.back()) {
                ASSERT_EQ(scan, rounds.back()) << context;
            }

            std::vector<std::pair<Seconds, int>> pareto; // (arrival, vehicles), earliest first
            Seconds last = inf;
            for (int k = 0; k <= maxTrips; ++k)
                if (rounds[static_cast<std::size_t>(k)] < last) {
                    last = rounds[static_cast<std::size_t>(k)];
                    pareto.emplace_back(last, k);
                }
            std::reverse(pareto.begin(), pareto.end());
            std::vector<std::pair<Seconds, int>> got;
            for (auto const& j : r.journeys) {
                int vehicles = 0;
                for (auto const& l : j.legs)
                    vehicles += l.kind == LegKind::Transit;
                got.emplace_back(j.arrival, vehicles);
                checkJourney(tt, g, nullptr, q, j, context);
            }
            ASSERT_EQ(got, pareto) << context;
            answered += r.found();

            // Without a cap the search finds the scan's earliest arrival, however many vehicles it takes.
            q.maxTransfers.reset();
            ASSERT_EQ(search(tt, q, memory).earliestArrival(), scan) << context;

            // The engine's own connection scan: the same arrival, by a journey that can be made.
            q.earliestArrivalOnly = true;
            auto const fast = search(tt, q, memory);
            ASSERT_EQ(fast.earliestArrival(), scan) << context << " (connection scan)";
            ASSERT_LE(fast.journeys.size(), 1u) << context;
            if (fast.found())
                checkJourney(tt, g, nullptr, q, fast.journeys.front(), context + " (connection scan)");
        }
    }
    EXPECT_EQ(queries, feeds * 40);
    EXPECT_GT(answered, queries / 4); // the feeds are not so sparse that nothing connects
}

// The rounds over a window answer at each of its departures as a query at that departure does,
// with journeys that can be made from there; and the later departures are the first answers of
// those queries, each leaving later than the one before.
TEST(Differential, RangeAgreesWithSingleQueries)
{
    int ranges = 0, departures = 0, between = 0;
    for (unsigned seed = 1; seed <= 300; ++seed) {
        auto const g = generate(seed);
        auto const loaded = loadGenerated(g);
        ASSERT_FALSE(loaded.error) << loaded.error->text();
        auto const& tt = *loaded.timetable;
        std::mt19937 rng(seed * 104729u);
        SearchMemory memory, single;
        for (int i = 0; i < 12; ++i) {
            int o = 0, d = 0;
            Query q = randomQuery(tt, g, rng, o, d);
            if (i % 3 == 0)
                q.maxTransfers = static_cast<int>(rng() % 3);
            Seconds const window = static_cast<Seconds>(rng() % (4 * 3600));
            // Some windows open at the very second a trip leaves the origin.
            if (i % 4 == 1) {
                auto const first = search(tt, q, single);
                if (first.found())
                    q.departure = first.journeys.front().departure;
            }
            auto const context = "seed " + std::to_string(seed) + ": s" + std::to_string(o) + " -> s"
                + std::to_string(d) + " from " + std::to_string(q.departure) + " for " + std::to_string(window) + " on "
                + q.date.iso();
            auto const range = searchRange(tt, q, q.departure + window, memory);
            ++ranges;
            ASSERT_FALSE(range.empty()) << context;
            ASSERT_EQ(range.front().departure, q.departure) << context;
            Seconds before = q.departure - 1;
            for (auto const& a : range) {
                ASSERT_GT(a.departure, before) << context;
                ASSERT_LE(a.departure, q.departure + window) << context;
                before = a.departure;
                Query at = q;
                at.departure = a.departure;
                auto const expected = search(tt, at, single);
                auto const where = context + " at " + std::to_string(a.departure);
                ASSERT_EQ(outline(a.result.journeys), outline(expected.journeys)) << where;
                for (auto const& j : a.result.journeys)
                    checkJourney(tt, g, nullptr, at, j, where);
                ++departures;
            }
            // Between the departures listed, a query has the answer of the next one listed, unless
            // that holds a journey without a vehicle, whose times follow the moment of leaving.
            for (int p = 0; p < 4; ++p) {
                Seconds const t = q.departure
                    + static_cast<Seconds>(rng() % static_cast<unsigned>(range.back().departure - q.departure + 1));
                auto const next
                    = std::find_if(range.begin(), range.end(), [&](SearchAt const& a) { return a.departure >= t; });
                auto const listed = outline(next->result.journeys);
                if (std::any_of(listed.begin(), listed.end(), [](auto const& j) { return j.second == 0; }))
                    continue;
                Query at = q;
                at.departure = t;
                ASSERT_EQ(outline(search(tt, at, single).journeys), listed) << context << " between, at " << t;
                ++between;
            }

            // What a trip offers: the first journey arrives as early as the query asked can, leaves as
            // late as that allows within the window, and no later departure listed beats it.
            auto const asked = search(tt, q, single);
            if (!asked.found())
                continue;
            auto const trip = searchTrip(tt, q, 3, window, memory);
            ASSERT_TRUE(trip.result.found()) << context;
            auto const& first = trip.result.journeys.front();
            ASSERT_EQ(first.arrival, asked.earliestArrival()) << context;
            Query at = q;
            at.departure = first.departure;
            checkJourney(tt, g, nullptr, at, first, context + " (first)");
            if (first.departure < q.departure + window && outline(asked.journeys).front().second > 0) {
                at.departure = first.departure + 1;
                auto const after = search(tt, at, single);
                ASSERT_TRUE(!after.found() || after.earliestArrival() > first.arrival
                    || after.journeys.front().transfers > first.transfers
                    || after.journeys.front().departure > q.departure + window)
                    << context << " (latest): first leaves " << first.departure << ", a query after it leaves "
                    << after.journeys.front().departure << " and arrives " << after.earliestArrival();
            }
            for (auto const& j : trip.result.journeys) {
                ASSERT_LE(j.arrival, first.arrival + std::max(alternativeSlack, (first.arrival - first.departure) / 2))
                    << context;
                at.departure = j.departure;
                checkJourney(tt, g, nullptr, at, j, context + " (option)");
            }
            Seconds previous = first.departure;
            for (auto const& j : trip.later) {
                ASSERT_GT(j.departure, previous) << context;
                ASSERT_LE(j.departure, first.departure + window) << context;
                ASSERT_FALSE(j.arrival <= first.arrival && j.transfers <= first.transfers) << context;
                for (auto const& k : trip.later)
                    ASSERT_FALSE(k.departure > j.departure && k.arrival <= j.arrival && k.transfers <= j.transfers)
                        << context << " (a later one listed is as good)";
                at.departure = j.departure;
                auto const expected = search(tt, at, single);
                ASSERT_TRUE(expected.found()) << context;
                ASSERT_EQ(j.arrival, expected.journeys.front().arrival) << context;
                ASSERT_EQ(j.transfers, expected.journeys.front().transfers) << context;
                checkJourney(tt, g, nullptr, at, j, context + " (later)");
                previous = j.departure;
            }
        }
    }
    EXPECT_GT(departures, 2 * ranges); // most windows hold departures to range over
    EXPECT_GT(between, 2 * ranges);
}

} // namespace
} // namespace trelvanto::transit
