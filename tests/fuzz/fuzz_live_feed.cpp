// A GTFS Realtime reply read and laid over a small timetable, then planned with: whatever the
// reply says, a predicted run's times never go back, and the searches answer.
#include "base_feed.h"
#include "fuzz_fail.h"

#include "live/feedreader.h"
#include "transit/gtfs/source.h"
#include "transit/realtime/live_overlay.h"
#include "transit/routing/search.h"

#include <cstdint>
#include <string>

using namespace trelvanto;

namespace {

// Loaded on the first call and kept for the whole process, so each input costs only the reading of
// the reply and the searches.
transit::Timetable const& timetable()
{
    static auto const loaded = transit::loadTimetable(*transit::gtfs::memorySource(fuzz::baseFeedFiles()));
    if (!loaded.timetable)
        fuzz::fail("the base feed does not load");
    return *loaded.timetable;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    auto const read = live::readFeed(std::string_view(reinterpret_cast<char const*>(data), size));
    // Refusing a reply is a proper answer, not a failure.
    if (!read.feed)
        return 0;
    auto const& tt = timetable();
    auto const live = transit::LiveOverlay::build(tt, *read.feed, transit::utcDayOrigin);
    for (auto const& run : live.runs()) {
        if (run.canceled)
            continue;
        auto const n = tt.routeStops(tt.trip(run.trip).route).size();
        auto const times = live.times(run, n);
        // Equal times pass: arriving at 100 and leaving at 100 is fine, but reaching the next stop
        // at 99 is not.
        for (std::size_t p = 0; p < n; ++p)
            if (times[p].departure < times[p].arrival || (p > 0 && times[p].arrival < times[p - 1].departure))
                fuzz::fail("a predicted run goes back in time", tt.trip(run.trip).id);
    }
    // Kept from one input to the next, so a search also starts from memory that earlier ones have
    // used.
    static transit::SearchMemory memory;
    // Only the first run is used, for its date; with no runs there is no search. The base feed
    // must have stops S1 and C, as the lookups are dereferenced unchecked.
    for (auto const& run : live.runs()) {
        transit::Query q;
        q.origin = transit::QueryPoint::atStops({*tt.findStop("S1")});
        q.destination = transit::QueryPoint::atStops({*tt.findStop("C")});
        q.date = run.date;
        q.departure = 7 * 3600;
        q.live = &live;
        transit::search(tt, q, memory);
        q.earliestArrivalOnly = true;
        transit::search(tt, q, memory);
        break;
    }
    return 0;
}
