// What a trip offers: each option of the answer at the moment asked (the earliest arrival, then
// fewer transfers arriving later) taken at the latest departure that still gives it, and the later
// departures that are worth listing beside them.
#include "transit/routing/search.h"

#include <algorithm>

namespace trelvanto::transit {

namespace {

bool takesAVehicle(Journey const& j)
{
    return std::any_of(j.legs.begin(), j.legs.end(), [](Leg const& l) { return l.kind == LegKind::Transit; });
}

// a arrives no later than b with no more transfers.
bool asGood(Journey const& a, Journey const& b)
{
    return a.arrival <= b.arrival && a.transfers <= b.transfers;
}

bool sameJourney(Journey const& a, Journey const& b)
{
    return a.departure == b.departure && a.arrival == b.arrival && a.transfers == b.transfers;
}

// The journey of an answer that is as good as the option, if any: the earliest one within its
// transfers (the answer is a Pareto set, earliest arrival first).
Journey const* asGoodAs(SearchResult const& r, Journey const& option)
{
    for (auto const& j : r.journeys)
        if (j.transfers <= option.transfers)
            return j.arrival <= option.arrival && takesAVehicle(j) ? &j : nullptr;
    return nullptr;
}

} // namespace

TripAnswer searchTrip(Timetable const& tt, Query const& q, int laterCount, Seconds window, SearchMemory& memory)
{
    TripAnswer answer;
    answer.result = search(tt, q, memory);
    auto& options = answer.result.journeys;
    if (options.empty() || !takesAVehicle(options.front()) || window <= 0)
        return answer;
    // One pass of the rounds over the window for the options and the hour after it for the later
    // departures, without geometry: an option moved to a later departure is searched again with it.
    Query range = q;
    range.withGeometry = false;
    range.earliestArrivalOnly = false;
    auto answers = searchRange(tt, range, q.departure + 2 * window, memory);

    // A query's own answer may board an early vehicle and wait on the way; neither arrivals nor
    // transfers get fewer with a later departure, so each option is taken from the last departure
    // listed within the window that still gives it.
    std::vector<Journey> moved;
    for (auto const& option : options) {
        Journey const* latest = nullptr;
        for (std::size_t i = 0; i < answers.size() && answers[i].departure <= q.departure + window; ++i)
            if (auto const* j = asGoodAs(answers[i].result, option);
                j && (!latest || j->departure >= latest->departure))
                latest = j;
        if (!latest || latest->departure <= option.departure) {
            moved.push_back(option);
            continue;
        }
        if (!q.withGeometry) {
            moved.push_back(*latest);
            continue;
        }
        Query at = q;
        at.departure = latest->departure;
        auto again = search(tt, at, memory);
        auto const* j = asGoodAs(again, option);
        moved.push_back(j ? *j : option);
    }
    // Fewer transfers are not worth any wait: an alternative arriving long after the first is left
    // out, as is one that became the same journey as another.
    auto const& first = moved.front();
    Seconds const latestArrival = first.arrival + std::max(alternativeSlack, (first.arrival - first.departure) / 2);
    options.clear();
    for (auto& j : moved)
        if (options.empty()
            || (j.arrival <= latestArrival
                && std::none_of(options.begin(), options.end(), [&](Journey const& o) { return sameJourney(o, j); })))
            options.push_back(std::move(j));

    if (laterCount <= 0)
        return answer;
    // The later departures: the first journey of each departure within the window after the first
    // journey, unless it is offered already, or beats the first journey (past the window that the
    // first was chosen from), or a later one listed is as good.
    auto const& offered = options.front();
    std::vector<Journey> later;
    for (auto& a : answers) {
        if (!a.result.found())
            continue;
        auto& j = a.result.journeys.front();
        if (j.departure <= offered.departure || j.departure > offered.departure + window || !takesAVehicle(j)
            || asGood(j, offered)
            || std::any_of(options.begin(), options.end(), [&](Journey const& o) { return sameJourney(o, j); }))
            continue;
        if (!later.empty() && j.departure <= later.back().departure)
            continue;
        std::erase_if(later, [&](Journey const& e) { return asGood(j, e); });
        later.push_back(std::move(j));
    }
    if (static_cast<int>(later.size()) > laterCount)
        later.resize(static_cast<std::size_t>(laterCount));
    answer.later = std::move(later);
    return answer;
}

} // namespace trelvanto::transit
