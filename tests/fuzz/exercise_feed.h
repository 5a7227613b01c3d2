#pragma once
// What the program does with a feed once it has read one: compile it, index its names, search it.
// The fuzzers that make feeds drive all of it, since a feed that reads clean may still be strange.

#include "fuzz_fail.h"
#include "transit/gtfs/feed.h"
#include "transit/gtfs/source.h"
#include "transit/places/places.h"
#include "transit/routing/search.h"
#include "transit/timetable/timetable.h"

namespace trelvanto::fuzz {

inline void exerciseFeed(transit::gtfs::FeedSource const& source, transit::FootpathMode mode)
{
    using namespace trelvanto::transit;
    auto result = gtfs::readFeed(source);
    if (result.feed.has_value() == result.error.has_value()) {
        fail("readFeed answered with both or neither of a feed and an error");
    }
    (void)result.report.summary();
    if (result.error) {
        if (result.error->file.empty() || result.error->message.empty()) {
            fail("an error without a file or a reason", result.error->text());
        }
        return;
    }
    TimetableOptions options;
    options.footpaths = mode;
    auto tt = Timetable::build(std::move(*result.feed), options, result.report);
    if (!tt)
        return;
    PlaceFinder finder(*tt);
    (void)finder.find("Deák tér", 3);
    if (tt->stopCount() < 2 || !tt->firstDate())
        return;
    Query q;
    q.origin = QueryPoint::atStops({StopIdx(0u)});
    q.destination = QueryPoint::atStops({StopIdx(static_cast<std::uint32_t>(tt->stopCount() - 1))});
    q.date = *tt->firstDate();
    q.departure = 8 * 3600;
    SearchMemory memory;
    (void)search(*tt, q, memory);
    q.destination = QueryPoint::at(tt->stop(StopIdx(0u)).position);
    (void)search(*tt, q, memory);
}

} // namespace trelvanto::fuzz
