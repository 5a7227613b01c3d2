#pragma once

#include "directions/directions.h"
#include "directions/loadedtimetable.h"

// The C++20 standard library is beyond this moc: it reads our declarations only.
#ifndef Q_MOC_RUN
#include "transit/routing/search.h"
#endif

#include <QDateTime>
#include <QTimeZone>

#include <memory>

namespace trelvanto::directions {

// Whether an end of a request goes to the online address finder: only a text that the timetable
// cannot place, that is not blank and that has not been looked up yet.
bool needsOnlineLookup(LoadedTimetable const& timetable, Endpoint const& end);

// The note of an answer of the built-in network while no timetable is downloaded: its times are
// estimated.
QString estimatedNote();

// The note of an answer planned without a feed of the network that does not cover its day.
QString uncoveredFeedNote(UncoveredFeed const& feed);

// Answers requests over a timetable, synchronously. Keeps the search's working memory between
// requests, so one planner belongs to one thread at a time.
class Planner {
public:
    // `now` stands for the request's departure when it gives none. A downloaded timetable that does
    // not cover the day asked (nor answers from the night before it) leaves the answer to the
    // built-in network (loaded the first time it is needed), with a note that says so, wherever that
    // network answers.
    DirectionsAnswer plan(std::shared_ptr<LoadedTimetable const> const& timetable, DirectionsRequest const& request,
        QDateTime const& now);

private:
    DirectionsAnswer search(std::shared_ptr<LoadedTimetable const> const& timetable, DirectionsRequest const& request,
        QDateTime const& now);

    transit::SearchMemory memory_;
    transit::SearchMemory printedMemory_; // for the timetable alone beside live data
    std::shared_ptr<LoadedTimetable const> builtin_;
};

} // namespace trelvanto::directions
