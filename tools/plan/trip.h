#pragma once

#include "directions/loadedtimetable.h"

#include <QUrl>

#include <optional>
#include <string>

namespace trelvanto::plan {

struct TripOptions {
    std::string from, to;        // as the user typed them
    std::optional<QDate> date;   // in the timetable's time zone; today there when not given
    std::optional<QTime> depart; // the time now there when not given
    QUrl addressServer;          // empty: the timetable's places only
    bool json = false;
    std::optional<int> later; // list this many later departures (within an hour of the first)
    QUrl realtime;            // the GTFS Realtime service to plan with; empty: the timetable alone
};

// Plans one trip the way the program does: a directions request answered by its planner, with
// texts that the timetable cannot place looked up online first. Prints the journeys; returns the
// exit status (0 found, 1 an end not placed or no plan possible, 2 no connection).
int planTrip(std::shared_ptr<directions::LoadedTimetable const> const& timetable, TripOptions const& options);

} // namespace trelvanto::plan
