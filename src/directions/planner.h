#pragma once

#include "directions/directions.h"
#include "directions/timetables.h"

// The C++20 standard library is beyond this moc: it reads our declarations only.
#ifndef Q_MOC_RUN
#include "transit/search.h"
#endif

#include <QDateTime>

#include <memory>

namespace trelvanto::directions {

// Answers requests over a timetable, synchronously. Keeps the search's working memory between
// requests, so one planner belongs to one thread at a time.
class Planner {
public:
    // `now` stands for the request's departure when it gives none.
    DirectionsAnswer plan(std::shared_ptr<LoadedTimetable const> const& timetable, DirectionsRequest const& request,
        QDateTime const& now);

private:
    transit::SearchMemory memory_;
};

} // namespace trelvanto::directions
