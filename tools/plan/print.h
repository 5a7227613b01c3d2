#pragma once

#include "transit/realtime/live_overlay.h"
#include "transit/routing/journey.h"
#include "transit/routing/lost_rides.h"
#include "transit/timetable/timetable.h"

#include <QDate>
#include <QTimeZone>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace trelvanto::plan {

// A journey's times as the clock in the timetable's zone shows them, with the day they fall on
// when it is not the day asked: "00:57 (+1)".
struct Clock {
    transit::ServiceDate date; // the journeys' times count from the start of this service day
    QTimeZone zone;
    QDate day; // the day asked for

    [[nodiscard]] std::string text(transit::Seconds t, bool withSeconds = false) const;
    [[nodiscard]] qint64 posix(transit::Seconds t) const; // seconds since 1970-01-01 00:00 UTC
};

// Text from a feed or a server as it may go to a terminal: control characters and escape
// sequences defused, a very long text cut (the shared rule of the tools).
std::string printable(std::string_view text);

// Each journey headed "Journey 1", then "Alternative 2"...; or, with a title, "<title>1", "<title>2"...
// Each leg's line passes through printable().
std::string journeysAsText(transit::Timetable const& tt, std::vector<transit::Journey> const& journeys,
    Clock const& clock, char const* title = nullptr);
// What answered, beside the journeys: each timetable (name, source, whether its times are
// estimated, its first and last day) and the notes the window shows with the answer.
struct AnswerSource {
    std::string name, source;
    bool estimated = false;
    std::optional<transit::ServiceDate> validFrom, validTo;
};
struct AnswerContext {
    std::vector<AnswerSource> timetables;
    std::vector<std::string> feeds; // the name of each feed of the timetable, by its number
    std::vector<std::string> notes;
    transit::LiveOverlay const* live = nullptr; // the live data planned with: its alerts
    std::vector<transit::LostRide> lostRides;   // why the journeys differ from the timetable's
};

// What a ride that live data takes away was, in a note: "live data: bus 7E of 14:05 from Kálvin tér
// is cancelled today; planned without it".
std::string lostRideNote(transit::Timetable const& tt, transit::LostRide const& lost, Clock const& clock);

// {"journeys": [...]}, each transit leg with the "feed" it came from and the "agency" running it;
// and with later given, "later": the later departures, shaped alike; then
// "timetables" and "notes". Times as the clock shows them ("00:57:00 (+1)"), and as POSIX seconds
// in departure_unix and arrival_unix; each leg's also as seconds of the service day, predicted where
// live data knows them, beside the timetable's and the delay; each journey with its alerts; and
// "lost_rides": the rides of the journey the timetable alone gives that live data cancels or that
// skip their stop, each with its "reason" ("canceled", "skips_boarding_stop", "skips_alighting_stop").
std::string journeysAsJson(transit::Timetable const& tt, std::vector<transit::Journey> const& journeys,
    Clock const& clock, std::vector<transit::Journey> const* later = nullptr, AnswerContext const& context = {});

} // namespace trelvanto::plan
