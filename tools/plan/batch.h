#pragma once

#include "transit/timetable/timetable.h"

#include <filesystem>
#include <string>

namespace trelvanto::plan {

struct BatchStats {
    std::size_t queries = 0, answered = 0, unknownStops = 0;
    double meanMs = 0, medianMs = 0, p99Ms = 0;
};

// Answers every query of the input (origin,destination,departure_secs as stop ids and seconds after
// midnight of date) into the output (the same plus arrival_secs, empty when unreachable).
// Returns false with error set when a file cannot be read or written; the output is then untouched.
bool runBatch(transit::Timetable const& tt, transit::ServiceDate date, std::filesystem::path const& in,
    std::filesystem::path const& out, BatchStats& stats, std::string& error);

} // namespace trelvanto::plan
