#include "trip.h"

#include "address_lookup.h"
#include "print.h"

#include "directions/planner.h"
#include "directions/servicedays.h"
#include "directions/timetableloading.h"
#include "directions/validity.h"
#include "transit/builtin/builtin_feed.h"

#include <iostream>

namespace trelvanto::plan {

namespace {

// Asks the address finder about the ends that the timetable cannot place, as the program does.
void lookUpUnplaced(directions::LoadedTimetable const& timetable, QUrl const& server, directions::DirectionsRequest& r)
{
    directions::Endpoint* ends[] = {&r.origin, &r.destination};
    std::vector<directions::Endpoint*> asked;
    std::vector<std::string> texts;
    for (auto* end : ends) {
        if (directions::needsOnlineLookup(timetable, *end)) {
            asked.push_back(end);
            texts.push_back(end->address.toStdString());
        }
    }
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

// Each feed that answered: the timetable itself, or each feed of a network of several, by the name
// its legs give.
AnswerContext answerContext(directions::LoadedTimetable const& t)
{
    AnswerContext context;
    auto const& feeds = t.timetable->feeds();
    if (feeds.size() == 1 && t.feedSources.isEmpty()) {
        context.timetables.push_back(
            {(t.builtin ? QStringLiteral("beépített budapesti hálózat") : t.feedName).toStdString(),
                t.source.toStdString(), t.builtin, t.validFrom, t.validTo});
        context.feeds.push_back(
            t.builtin ? std::string(transit::builtinFeedName) : directions::sourceName(t.source).toStdString());
        return context;
    }
    for (std::uint32_t k = 0; k < feeds.size(); ++k) {
        auto const period = directions::servicePeriod(*t.timetable, k);
        context.timetables.push_back({feeds[k].name,
            k < static_cast<std::uint32_t>(t.feedSources.size()) ? t.feedSources[k].toStdString() : std::string(),
            false, period ? std::optional(period->first) : std::nullopt,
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
    if (options.date || options.depart)
        request.departure = directions::wallClockMoment(
            options.date.value_or(here.date()), options.depart.value_or(here.time()), timetable->timeZone);
    if (!options.addressServer.isEmpty())
        lookUpUnplaced(*timetable, options.addressServer, request);

    request.laterDepartures = options.later.value_or(0);
    directions::Planner planner;
    auto const answer = planner.plan(timetable, request, now);
    // The journeys are of the timetable that answered: the built-in network may answer for a feed.
    auto const& answered = answer.timetable ? answer.timetable : timetable;
    auto const& tt = *answered->timetable;
    Clock const clock{answer.serviceDate, answered->timeZone, options.date.value_or(here.date())};
    auto context = answerContext(*answered);
    for (auto const& n : answer.notes)
        context.notes.push_back(n.toStdString());
    switch (answer.status) {
    case directions::DirectionsStatus::Ok:
        if (options.json)
            std::cout << journeysAsJson(tt, answer.routes, clock, options.later ? &answer.later : nullptr, context);
        else
            std::cout << journeysAsText(tt, answer.routes, clock)
                      << (options.later ? journeysAsText(tt, answer.later, clock, "Later departure ") : std::string());
        return 0;
    case directions::DirectionsStatus::ZeroResults:
        std::cerr << "trelvanto-plan: " << printable(answer.message.toStdString()) << "\n";
        std::cout << (options.json ? journeysAsJson(tt, {}, clock, options.later ? &answer.later : nullptr, context)
                                   : std::string("No journey found.\n"));
        return 2;
    default:
        std::cerr << "trelvanto-plan: " << printable(answer.message.toStdString()) << "\n";
        return 1;
    }
}

} // namespace trelvanto::plan
