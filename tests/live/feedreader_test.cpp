// Reading GTFS Realtime replies: what reaches the engine, and the replies refused.
#include "live/feedreader.h"

#include "realtime.pb.h"

#include <gtest/gtest.h>

namespace trelvanto::live {
namespace {

// Builds GTFS Realtime replies in memory, serializes them and hands the bytes to readFeed, so the
// tests cover both the wire format and the conversion to the engine's own types. Both tests start
// from message(), a header with a fixed version and timestamp, so nothing depends on the clock or
// a network. One test fills in entities and compares the resulting feed field by field. The other
// passes replies that must leave the feed empty and give a matching error.
pb::FeedMessage message()
{
    pb::FeedMessage m;
    m.mutable_header()->set_gtfs_realtime_version("2.0");
    m.mutable_header()->set_timestamp(1'772'438'400);
    return m;
}

TEST(FeedReader, readsWhatThePlannerUses)
{
    auto m = message();
    auto* e = m.add_entity();
    e->set_id("1");
    auto* u = e->mutable_trip_update();
    u->mutable_trip()->set_trip_id("T1");
    u->mutable_trip()->set_start_date("20260302");
    u->set_delay(30);
    auto* s = u->add_stop_time_update();
    s->set_stop_sequence(2);
    s->set_stop_id("B");
    // Arrival carries only a delay and departure only a time, so the checks below can tell that
    // the absent half stays empty instead of becoming zero.
    s->mutable_arrival()->set_delay(120);
    s->mutable_departure()->set_time(1'772'439'000);
    s = u->add_stop_time_update();
    s->set_stop_id("C");
    s->set_schedule_relationship(pb::TripUpdate::StopTimeUpdate::SKIPPED);
    s->mutable_arrival(); // an event with neither a delay nor a time says nothing

    e = m.add_entity();
    e->mutable_trip_update()->mutable_trip()->set_trip_id("T2");
    e->mutable_trip_update()->mutable_trip()->set_schedule_relationship(pb::TripDescriptor::CANCELED);

    auto* v = m.add_entity()->mutable_vehicle();
    v->mutable_trip()->set_trip_id("T1");
    v->mutable_vehicle()->set_id("V7");
    v->mutable_position()->set_latitude(47.5f);
    v->mutable_position()->set_longitude(19.04f);
    v->set_timestamp(1'772'438'390);

    auto* a = m.add_entity()->mutable_alert();
    // Only the start is set: the period is open-ended, and its end must come out empty, not as 0.
    a->add_active_period()->set_start(100);
    a->add_informed_entity()->set_route_id("L1");
    auto* t = a->mutable_header_text()->add_translation();
    t->set_text("Villamospótló busz");
    t->set_language("hu");
    a->mutable_header_text()->add_translation()->set_text("Replacement bus");

    // The deleted entity carries a full trip update on purpose: if the flag were ignored,
    // tripUpdates would hold three entries, not two.
    auto* deleted = m.add_entity();
    deleted->set_is_deleted(true);
    deleted->mutable_trip_update()->mutable_trip()->set_trip_id("gone");

    auto const r = readFeed(m.SerializeAsString());
    ASSERT_TRUE(r.feed) << r.error;
    auto const& f = *r.feed;
    EXPECT_EQ(f.timestamp, 1'772'438'400);
    ASSERT_EQ(f.tripUpdates.size(), 2u);
    auto const& t1 = f.tripUpdates[0];
    EXPECT_EQ(t1.trip.tripId, "T1");
    EXPECT_EQ(t1.trip.startDate, "20260302");
    EXPECT_EQ(t1.delay, 30);
    ASSERT_EQ(t1.stops.size(), 2u);
    EXPECT_EQ(t1.stops[0].stopSequence, 2u);
    EXPECT_EQ(t1.stops[0].arrival->delay, 120);
    EXPECT_FALSE(t1.stops[0].arrival->time);
    EXPECT_EQ(t1.stops[0].departure->time, 1'772'439'000);
    EXPECT_EQ(t1.stops[1].relationship, transit::LiveStopUpdate::Relationship::Skipped);
    EXPECT_FALSE(t1.stops[1].arrival);
    EXPECT_EQ(f.tripUpdates[1].trip.relationship, transit::LiveTripDescriptor::Relationship::Canceled);
    ASSERT_EQ(f.vehicles.size(), 1u);
    EXPECT_EQ(f.vehicles[0].vehicleId, "V7");
    ASSERT_TRUE(f.vehicles[0].position);
    // The position travels as a float. Near 19 floats lie about 0.000002 apart, so an exact
    // comparison with the double 19.04 would fail, while 1e-5 leaves room.
    EXPECT_NEAR(f.vehicles[0].position->lon, 19.04, 1e-5);
    ASSERT_EQ(f.alerts.size(), 1u);
    EXPECT_EQ(f.alerts[0].active[0].start, 100);
    EXPECT_FALSE(f.alerts[0].active[0].end);
    EXPECT_EQ(f.alerts[0].informed[0].routeId, "L1");
    ASSERT_EQ(f.alerts[0].header.translations.size(), 2u);
    EXPECT_EQ(f.alerts[0].header.translations[0].text, "Villamospótló busz");
    EXPECT_EQ(f.alerts[0].header.translations[0].language, "hu");
}

TEST(FeedReader, refusesWhatIsNoFeed)
{
    auto differential = message();
    differential.mutable_header()->set_incrementality(pb::FeedHeader::DIFFERENTIAL);
    auto const valid = message().SerializeAsString();
    // The cut case ends inside the timestamp: the header's length prefix promises 11 bytes and
    // only 8 remain. The empty message serializes to zero bytes, which do parse, so it needs its
    // own error.
    struct Case {
        char const* name;
        std::string bytes;
        char const* error;
    } const cases[] = {
        {"html", "<html><body>429 Too Many Requests</body></html>", "does not parse"},
        {"cut short", valid.substr(0, valid.size() - 3), "does not parse"},
        {"no header", pb::FeedMessage().SerializeAsString(), "no header"},
        {"differences", differential.SerializeAsString(), "differences"},
        // Valid bytes, but beyond the bound: refused before parsing.
        {"too large", valid + std::string(maxFeedBytes, '\0'), "larger than 32 MB"},
    };
    for (auto const& c : cases) {
        auto const r = readFeed(c.bytes);
        EXPECT_FALSE(r.feed) << c.name;
        // Matching a fragment of the error shows that the reply was refused for the expected
        // reason, not merely refused.
        EXPECT_NE(r.error.find(c.error), std::string::npos) << c.name << ": " << r.error;
    }
}

} // namespace
} // namespace trelvanto::live
