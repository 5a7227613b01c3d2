/*
 * Answers one trip question on a terminal: planTrip() builds a directions request, has the planner
 * answer it once and prints the result. Ends the timetable cannot place are looked up before
 * planning, and live data is fetched before it too, since both travel inside the request. Trouble
 * with live data does not stop the trip; it is gathered as notes. Journeys or JSON go to standard
 * output and remarks to standard error, so a script can read the one without the other.
 */
#include "trip.h"

#include "address_lookup.h"
#include "print.h"

#include "directions/livepoller.h"
#include "directions/planner.h"
#include "directions/servicedays.h"
#include "directions/timetableloading.h"
#include "directions/validity.h"
#include "live/livefetch.h"
#include "live/realtimekey.h"
#include "transit/builtin/builtin_feed.h"

#include <iostream>

namespace trelvanto::plan {

namespace {

// Asks the address finder about the ends that the timetable cannot place, as the program does.
void lookUpUnplaced(directions::LoadedTimetable const& timetable, QUrl const& server, directions::DirectionsRequest& r)
{
    // Pointers into the request, so that an answer is written back to the end it belongs to; asked
    // and texts grow together and share their indexes.
    directions::Endpoint* ends[] = {&r.origin, &r.destination};
    std::vector<directions::Endpoint*> asked;
    std::vector<std::string> texts;
    for (auto* end : ends) {
        if (directions::needsOnlineLookup(timetable, *end)) {
            asked.push_back(end);
            texts.push_back(end->address.toStdString());
        }
    }
    // One lookup serves both ends. The loop reads answers by the index of the text, so there must
    // be an entry for each text, in the same order, found or not.
    auto const answers = lookUpAddresses(server, texts);
    for (std::size_t i = 0; i < asked.size(); ++i) {
        asked[i]->online = answers[i];
        auto const& a = answers[i].address;
        if (answers[i].found())
            std::cerr << "trelvanto-plan: \"" << printable(texts[i]) << "\" is "
                      << printable(a.displayName.toStdString()) << " (" << a.position.lat << ", " << a.position.lon
                      << "), " << printable(a.attribution.toStdString()) << "\n";
    }
}

// Fetches the live feeds once and lays them over the timetable; notes what went wrong.
std::shared_ptr<transit::LiveOverlay const> fetchLive(
    directions::LoadedTimetable const& timetable, QUrl const& base, std::vector<std::string>& notes)
{
    auto fetched = live::fetchLive(base, live::realtimeKey());
    for (auto const& n : fetched.notes)
        notes.push_back(n.toStdString());
    // The fetch's own notes are taken over before this return, so a failed fetch can still tell
    // why; the null then makes noteUse() say that the timetable alone was planned on.
    if (!fetched.tripUpdates)
        return nullptr;
    auto overlay = directions::liveOverlay(timetable, fetched.feed);
    auto const& c = overlay->counts();
    // Three reasons share one note: 3 unknown, 1 not running and 2 unsupported give "6 trip
    // update(s)".
    if (auto const left = c.unknownTrips + c.tripsNotRunning + c.unsupportedTrips; left > 0)
        notes.push_back(
            "live data: " + std::to_string(left) + " trip update(s) for trips the timetable does not run, left out");
    if (c.unknownStops + c.refusedTimes > 0)
        notes.push_back("live data: " + std::to_string(c.unknownStops) + " update(s) for stops not on their trip and "
            + std::to_string(c.refusedTimes) + " impossible time(s), left out");
    return overlay;
}

// The live data planned with, or none, and why not.
transit::LiveOverlay const* noteUse(
    directions::DirectionsAnswer const& answer, transit::LiveOverlay const* live, std::vector<std::string>& notes)
{
    if (!live) {
        notes.emplace_back("live data: no trip updates; planned on the timetable");
        return nullptr;
    }
    if (answer.liveUsed)
        return live;
    using F = transit::LiveFreshness;
    // Live data was there but not used. A missing verdict counts as Fresh, and fresh data left
    // unused is put down to belonging to another timetable.
    switch (answer.liveFreshness.value_or(F::Fresh)) {
    case F::Stale:
        // Whole minutes, rounded down: data 250 seconds old is reported as 4 minutes old. This
        // case relies on a timestamp being there; data without one has the Undated case.
        notes.push_back("live data: " + std::to_string((QDateTime::currentSecsSinceEpoch() - *live->timestamp()) / 60)
            + " minutes old; planned on the timetable");
        break;
    case F::FromFuture:
        notes.emplace_back("live data: from the future by its timestamp; planned on the timetable");
        break;
    case F::Undated:
        notes.emplace_back("live data: without a timestamp; planned on the timetable");
        break;
    case F::Fresh:
        notes.emplace_back("live data: not of this timetable; planned on the timetable");
        break;
    }
    return nullptr;
}

// Each feed that answered: the timetable itself, or each feed of a network of several, by the name
// its legs give.
AnswerContext answerContext(directions::LoadedTimetable const& t)
{
    AnswerContext context;
    auto const& feeds = t.timetable->feeds();
    // A single feed with no list of sources takes its name and dates from the loaded timetable as
    // a whole; otherwise the loop below asks for each feed's own period.
    if (feeds.size() == 1 && t.feedSources.isEmpty()) {
        context.timetables.push_back(
            {(t.builtin ? QStringLiteral("beépített budapesti hálózat") : t.feedName).toStdString(),
                t.source.toStdString(), t.builtin, t.validFrom, t.validTo});
        context.feeds.push_back(
            t.builtin ? std::string(transit::builtinFeedName) : directions::sourceName(t.source).toStdString());
        return context;
    }
    // context.feeds is read by feed number, so each feed gets its entry in the timetable's order;
    // skipping one would shift the names of those after it.
    for (std::uint32_t k = 0; k < feeds.size(); ++k) {
        auto const period = directions::servicePeriod(*t.timetable, k);
        context.timetables.push_back({feeds[k].name,
            k < static_cast<std::uint32_t>(t.feedSources.size()) ? t.feedSources[k].toStdString() : std::string(),
            static_cast<int>(k) == t.builtinFeed, period ? std::optional(period->first) : std::nullopt,
            period ? std::optional(period->last) : std::nullopt});
        context.feeds.push_back(feeds[k].name);
    }
    return context;
}

} // namespace

int planTrip(std::shared_ptr<directions::LoadedTimetable const> const& timetable, TripOptions const& options)
{
    directions::DirectionsRequest request;
    request.origin.address = QString::fromStdString(options.from);
    request.destination.address = QString::fromStdString(options.to);
    auto const now = QDateTime::currentDateTime();
    auto const here = now.toTimeZone(timetable->timeZone);
    // With neither given, the request keeps its default departure. With one given, the other is
    // filled from the present moment in the timetable's zone, not the computer's: a time of 08:00
    // alone means 08:00 today there.
    if (options.date || options.depart)
        request.departure = directions::wallClockMoment(
            options.date.value_or(here.date()), options.depart.value_or(here.time()), timetable->timeZone);
    if (!options.addressServer.isEmpty())
        lookUpUnplaced(*timetable, options.addressServer, request);

    request.laterDepartures = options.later.value_or(0);
    std::vector<std::string> liveNotes;
    if (!options.realtime.isEmpty())
        request.live = fetchLive(*timetable, options.realtime, liveNotes);
    directions::Planner planner;
    auto const answer = planner.plan(timetable, request, now);
    transit::LiveOverlay const* liveUsed = nullptr;
    if (!options.realtime.isEmpty())
        liveUsed = noteUse(answer, request.live.get(), liveNotes);
    // The journeys are of the timetable that answered: the built-in network may answer for a feed.
    auto const& answered = answer.timetable ? answer.timetable : timetable;
    auto const& tt = *answered->timetable;
    Clock const clock{answer.serviceDate, answered->timeZone, options.date.value_or(here.date())};
    for (auto const& lost : answer.lostRides)
        liveNotes.push_back(lostRideNote(tt, lost, clock));
    for (auto const& n : liveNotes)
        std::cerr << "trelvanto-plan: " << printable(n) << "\n";
    auto context = answerContext(*answered);
    // The notes in the tool's own words where it has them: the feeds planned without.
    QStringList notes = answer.notes;
    for (auto const& u : answer.uncovered) {
        // The planner's own sentence for this feed is dropped by exact text and the tool's wording
        // takes its place; otherwise the feed would be reported twice.
        notes.removeAll(directions::uncoveredFeedNote(u));
        auto const day = answer.departure.date().toString(Qt::ISODate).toStdString();
        context.notes.push_back(u.name.toStdString() + ": "
            + (u.period ? directions::outsideText(*u.period, directions::toServiceDate(answer.departure.date()))
                              .toStdString()
                        : "the timetable has no day of service; " + day + " is outside it")
            + "; planned on the other timetables");
        if (!options.json)
            std::cerr << "trelvanto-plan: " << printable(context.notes.back()) << "\n";
    }
    // What remains of the planner's notes reaches the reader through the context alone, which the
    // text output does not take.
    for (auto const& n : notes)
        context.notes.push_back(n.toStdString());
    context.notes.insert(context.notes.end(), liveNotes.begin(), liveNotes.end());
    context.live = liveUsed;
    context.lostRides = answer.lostRides;
    switch (answer.status) {
    case directions::DirectionsStatus::Ok:
        // Asking for 0 later departures still differs from not asking: the JSON then has its
        // "later" list.
        if (options.json)
            std::cout << journeysAsJson(tt, answer.routes, clock, options.later ? &answer.later : nullptr, context);
        else
            std::cout << journeysAsText(tt, answer.routes, clock)
                      << (options.later ? journeysAsText(tt, answer.later, clock, "Later departure ") : std::string());
        return 0;
    case directions::DirectionsStatus::ZeroResults:
        std::cerr << "trelvanto-plan: " << printable(answer.message.toStdString()) << "\n";
        // With no connection JSON is still written, with an empty journey list and the notes that
        // may explain it.
        std::cout << (options.json ? journeysAsJson(tt, {}, clock, options.later ? &answer.later : nullptr, context)
                                   : std::string("No journey found.\n"));
        return 2;
    // Standard output stays empty here, in JSON mode too; the message and the status 1 are the
    // whole answer.
    default:
        std::cerr << "trelvanto-plan: " << printable(answer.message.toStdString()) << "\n";
        return 1;
    }
}

} // namespace trelvanto::plan
