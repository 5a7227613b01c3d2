// The snapshot reader: any bytes, as they come (the header and checksum turn nearly all away) and
// once more with the checksum made to match, so the checks behind it meet damaged arrays too.
// Whatever it accepts must hold together well enough to be searched.
#include "fuzz_fail.h"
#include "transit/places/places.h"
#include "transit/routing/search.h"
#include "transit/snapshot/snapshot.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

using namespace trelvanto::transit;
using trelvanto::fuzz::fail;

namespace {

// The key the bytes say they were written with, so that the reader goes past the key check.
std::string keyOf(std::string const& bytes)
{
    std::uint32_t length = 0;
    if (bytes.size() < 32)
        return {};
    std::memcpy(&length, bytes.data() + 12, sizeof length);
    return length <= bytes.size() - 32 ? bytes.substr(32, length) : std::string();
}

void exercise(CompiledFeed const& feed)
{
    auto const& tt = *feed.timetable;
    for (std::uint32_t t = 0; t < tt.tripCount(); ++t) {
        TripIdx const trip(t);
        if (tt.tripTimes(trip).size() != tt.tripFlags(trip).size())
            fail("a trip's times and flags differ in length");
        if (tt.findTrip(tt.trip(trip).id) && !tt.findTrip(tt.trip(trip).id)->valid())
            fail("a trip found by id is no trip");
        (void)tt.runs(trip, tt.firstDate().value_or(ServiceDate{}));
    }
    for (std::uint32_t r = 0; r < tt.routeCount(); ++r)
        (void)tt.routeStops(RouteIdx(r));
    for (std::uint32_t s = 0; s < tt.stopCount(); ++s) {
        StopIdx const stop(s);
        (void)tt.platforms(stop), (void)tt.footpaths(stop), (void)tt.stopRoutes(stop);
        if (!tt.findStop(tt.stop(stop).id))
            fail("a stop not found by its id");
    }
    for (auto const& m : feed.places->find("a", 5))
        (void)queryPoint(tt, m.place);
    (void)feed.report.summary();
    if (tt.stopCount() < 2 || !tt.firstDate())
        return;
    Query q;
    q.origin = QueryPoint::atStops({StopIdx(0u)});
    q.destination = QueryPoint::atStops({StopIdx(static_cast<std::uint32_t>(tt.stopCount() - 1))});
    q.date = *tt.firstDate();
    q.departure = 8 * 3600;
    SearchMemory memory;
    (void)search(tt, q, memory);
    q.destination = QueryPoint::at(tt.stop(StopIdx(0u)).position);
    (void)search(tt, q, memory);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    std::string bytes(reinterpret_cast<char const*>(data), size);
    std::string why;
    if (auto feed = readSnapshotBytes(bytes, keyOf(bytes), why))
        exercise(*feed);
    else if (why.empty())
        fail("a snapshot turned away without a reason");
    if (resealSnapshotBytes(bytes))
        if (auto feed = readSnapshotBytes(bytes, keyOf(bytes), why))
            exercise(*feed);
    return 0;
}
