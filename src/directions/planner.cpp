#include "directions/planner.h"

#include "directions/servicedays.h"
#include "directions/timetableloading.h"
#include "directions/validity.h"
#include "transit/routing/query.h"

#include <QCoreApplication>
#include <QLocale>

#include <algorithm>
#include <cmath>
#include <exception>

namespace trelvanto::directions {

namespace {

using transit::Place;

// The first journey is chosen among those leaving within this long of the time asked, and later
// departures are listed up to this long after it.
constexpr transit::Seconds laterWindow = 3600;

bool validPosition(transit::LatLng p)
{
    return std::isfinite(p.lat) && std::isfinite(p.lon) && std::abs(p.lat) <= 90.0 && std::abs(p.lon) <= 180.0;
}

QString endName(End end)
{
    return end == End::Origin ? QStringLiteral("origin") : QStringLiteral("destination");
}

PlaceSource sourceOf(Place const& place)
{
    switch (place.kind) {
    case Place::Kind::Station:
        return PlaceSource::Station;
    case Place::Kind::Stops:
        return PlaceSource::Stop;
    case Place::Kind::Position:
        break;
    }
    return PlaceSource::Coordinates;
}

// Why a downloaded timetable leaves the day asked to the built-in network; nothing when it covers it.
QString uncoveredNote(LoadedTimetable const& timetable, QDateTime const& departure)
{
    if (timetable.builtin || !timetable.validFrom || !timetable.validTo)
        return {};
    auto const day = toServiceDate(departure.toTimeZone(timetable.timeZone).date());
    QLocale const hu(QLocale::Hungarian, QLocale::Hungary);
    if (*timetable.validTo < day)
        return QCoreApplication::translate("trelvanto::directions",
            "A letöltött menetrend %1 napon lejárt, ezért a beépített hálózat becsült menetrendje szerint "
            "terveztem.")
            .arg(longDate(*timetable.validTo, hu));
    if (day < *timetable.validFrom)
        return QCoreApplication::translate("trelvanto::directions",
            "A letöltött menetrend csak %1 naptól érvényes, ezért a beépített hálózat becsült menetrendje szerint "
            "terveztem.")
            .arg(longDate(*timetable.validFrom, hu));
    return {};
}

} // namespace

QString estimatedNote()
{
    return QCoreApplication::translate(
        "trelvanto::directions", "Becsült menetrend: a hivatalos menetrend még nincs letöltve");
}

QString uncoveredFeedNote(UncoveredFeed const& feed)
{
    QLocale const hu(QLocale::Hungarian, QLocale::Hungary);
    if (!feed.period)
        return QCoreApplication::translate(
            "trelvanto::directions", "A(z) „%1” menetrendben nincs egy napnyi járat sem, ezért nélküle terveztem.")
            .arg(feed.name);
    return QCoreApplication::translate("trelvanto::directions",
        "A(z) „%1” menetrend %2 és %3 között érvényes, erre a napra nem: a többi menetrend szerint terveztem.")
        .arg(feed.name, longDate(feed.period->first, hu), longDate(feed.period->last, hu));
}

namespace {

DirectionsAnswer failure(DirectionsStatus status, QString message)
{
    DirectionsAnswer a;
    a.status = status;
    a.message = std::move(message);
    return a;
}

} // namespace

bool needsOnlineLookup(LoadedTimetable const& timetable, Endpoint const& end)
{
    return !end.address.trimmed().isEmpty() && !end.online && timetable.places
        && !timetable.places->lookup(end.address.toStdString()).found();
}

namespace {

// Places one end: the text as it was typed, or the position when there is no text. The timetable
// places a text first; the online address finder's answer counts only when it does not. Says why
// an end is not placed in `unfound`, or fails the whole request for a position off the earth.
bool placeEnd(LoadedTimetable const& timetable, Endpoint const& from, End end, Place& place, PlacedBy& placedBy,
    DirectionsAnswer& answer, QStringList& unfound)
{
    if (from.address.isEmpty()) {
        if (!validPosition(from.position)) {
            answer = failure(DirectionsStatus::InvalidRequest,
                QStringLiteral("the %1 is not a position on the earth").arg(endName(end)));
            return false;
        }
        place = Place{Place::Kind::Position, {}, from.position, {}};
        return true;
    }
    auto const text = from.address.toStdString();
    if (auto const* picked = from.placeId ? timetable.places->place(*from.placeId) : nullptr;
        picked && transit::places::foldText(picked->name) == transit::places::foldText(text)) {
        place = *picked;
        placedBy.source = sourceOf(place);
        return true;
    }
    auto found = timetable.places->lookup(text);
    if (found.found()) {
        place = std::move(*found.place);
        placedBy.source = sourceOf(place);
        using transit::MatchLevel;
        if (found.level != MatchLevel::Exact && found.level != MatchLevel::Canonical
            && found.level != MatchLevel::Position)
            placedBy.readFrom = from.address.trimmed();
        return true;
    }
    auto const& online = from.online;
    if (online && online->found() && validPosition(online->address.position)) {
        place = Place{Place::Kind::Position, online->address.displayName.toStdString(), online->address.position, {}};
        placedBy = PlacedBy{PlaceSource::AddressFinder, online->address.attribution};
        return true;
    }
    UnfoundAddress u{end, from.address, {}};
    if (!online)
        unfound << QStringLiteral("no stop or station matches the %1 \"%2\"").arg(endName(end), u.address);
    else if (online->outcome == AddressLookup::Outcome::NoneFound)
        unfound << QStringLiteral("no stop, station or address matches the %1 \"%2\"").arg(endName(end), u.address);
    else {
        u.lookupError = online->error.isEmpty() ? QStringLiteral("no usable answer") : online->error;
        unfound
            << QStringLiteral("the %1 \"%2\" could not be looked up: %3").arg(endName(end), u.address, u.lookupError);
    }
    answer.notFound.push_back(std::move(u));
    return true;
}

// Two texts read as one place ("Moszkva tér" and "Széll Kálmán tér"): there is no trip to plan, and
// the answer says so.
bool onePlace(DirectionsRequest const& request, DirectionsAnswer& answer)
{
    // An end without text stands for its position, which the caller gave on purpose.
    if (request.origin.address.isEmpty() || request.destination.address.isEmpty())
        return false;
    auto const& a = answer.origin;
    auto const& b = answer.destination;
    bool const same = a.kind == b.kind
        && (a.kind == Place::Kind::Position ? a.position == b.position
                                            : a.id == b.id || (!a.stops.empty() && a.stops == b.stops));
    if (!same)
        return false;
    answer.status = DirectionsStatus::ZeroResults;
    answer.onePlace = true;
    answer.message
        = QStringLiteral("the origin and the destination are one place: \"%1\"").arg(QString::fromStdString(a.name));
    return true;
}

// Both ends placed and two places, or the answer says why not.
bool placeEnds(LoadedTimetable const& timetable, DirectionsRequest const& request, DirectionsAnswer& answer)
{
    QStringList unfound;
    if (!placeEnd(timetable, request.origin, End::Origin, answer.origin, answer.originPlacedBy, answer, unfound)
        || !placeEnd(timetable, request.destination, End::Destination, answer.destination, answer.destinationPlacedBy,
            answer, unfound))
        return false;
    if (answer.notFound.isEmpty())
        return !onePlace(request, answer);
    answer.status = DirectionsStatus::NotFound;
    answer.message = unfound.join(QStringLiteral("; "));
    return false;
}

// A position with no stop in walking distance lies outside the network: there is no
// public-transport route from it, even if the two ends are close.
bool endsInReach(transit::Timetable const& tt, transit::Query const& query, DirectionsAnswer& answer)
{
    for (auto end : {End::Origin, End::Destination}) {
        auto const& place = end == End::Origin ? answer.origin : answer.destination;
        if (place.kind == Place::Kind::Position && tt.stopsWithinWalk(place.position, query.maxAccessMeters).empty()) {
            answer.status = DirectionsStatus::ZeroResults;
            answer.message = QStringLiteral("no stop within walking distance of the %1").arg(endName(end));
            return false;
        }
    }
    return true;
}

// How far the timetable covers the moment asked for: its calendar day (or the service day begun by
// then), or only the days before, whose night trips may still run (the last night of a timetable).
enum class Coverage { Day, NightBefore, None };

Coverage coverage(DirectionsAnswer const& answer, transit::ServiceDate serviceDate)
{
    auto const day = toServiceDate(answer.departure.date());
    if (!answer.validity || answer.validity->contains(day) || answer.validity->contains(serviceDate))
        return Coverage::Day;
    for (int back = 1; back <= transit::dateDay; ++back)
        if (answer.validity->contains(day + -back))
            return Coverage::NightBefore;
    return Coverage::None;
}

// A day the timetable does not cover has no answer in it; "no connection" would be wrong.
void outsideTimetable(DirectionsAnswer& answer)
{
    auto const day = toServiceDate(answer.departure.date());
    answer.status = DirectionsStatus::ZeroResults;
    answer.outsideDate = day;
    answer.message = outsideText(*answer.validity, day);
}

// The feeds of a network that have no service on the day asked (neither its calendar day nor the
// service day begun by then): the search plans on the others, and the answer names them.
void noteUncoveredFeeds(LoadedTimetable const& timetable, transit::ServiceDate serviceDate, DirectionsAnswer& answer)
{
    auto const& tt = *timetable.timetable;
    if (tt.feeds().size() < 2 || timetable.feedPeriods.size() != tt.feeds().size())
        return;
    auto const day = toServiceDate(answer.departure.date());
    for (std::uint32_t k = 0; k < tt.feeds().size(); ++k) {
        auto const& period = timetable.feedPeriods[k];
        if (period && (period->contains(day) || period->contains(serviceDate)))
            continue;
        UncoveredFeed feed{QString::fromStdString(tt.feeds()[k].name), period};
        answer.notes << uncoveredFeedNote(feed);
        answer.uncovered.push_back(std::move(feed));
    }
}

// The journeys found, or "no connection".
void takeJourneys(transit::SearchResult result, DirectionsRequest const& request, DirectionsAnswer& answer)
{
    if (!result.found()) {
        answer.status = DirectionsStatus::ZeroResults;
        answer.message
            = QStringLiteral("no public-transport connection from \"%1\" to \"%2\"")
                  .arg(QString::fromStdString(answer.origin.name), QString::fromStdString(answer.destination.name));
        return;
    }
    answer.routes = std::move(result.journeys);
    if (!request.alternatives)
        answer.routes.resize(1);
    // Two names of one place ("Deák Ferenc tér" and a platform of it): there is nothing to
    // ride, but the route still goes from the one to the other, so that it can be shown.
    for (auto& j : answer.routes) {
        if (!j.overviewPath.empty())
            continue;
        j.overviewPath = {answer.origin.position, answer.destination.position};
        for (auto p : j.overviewPath)
            j.bounds.extend(p);
    }
    answer.status = DirectionsStatus::Ok;
}

// Whether a journey of a network rides the built-in network's vehicles, whose times are estimated.
bool ridesBuiltin(LoadedTimetable const& timetable, std::vector<transit::Journey> const& journeys)
{
    if (timetable.builtinFeed < 0)
        return false;
    auto const& tt = *timetable.timetable;
    return std::any_of(journeys.begin(), journeys.end(), [&](transit::Journey const& j) {
        return std::any_of(j.legs.begin(), j.legs.end(), [&](transit::Leg const& leg) {
            return leg.kind == transit::LegKind::Transit
                && tt.feedOf(leg.trip) == static_cast<std::uint32_t>(timetable.builtinFeed);
        });
    });
}

} // namespace

DirectionsAnswer Planner::plan(
    std::shared_ptr<LoadedTimetable const> const& timetable, DirectionsRequest const& request, QDateTime const& now)
{
    if (request.travelMode != TravelMode::Transit)
        return failure(DirectionsStatus::InvalidRequest, QStringLiteral("only public-transport routes are planned"));
    if (!request.waypoints.isEmpty())
        return failure(DirectionsStatus::MaxWaypointsExceeded,
            QStringLiteral("a public-transport route takes no waypoints (%1 given)").arg(request.waypoints.size()));
    if (!timetable || !timetable->timetable || !timetable->places)
        return failure(DirectionsStatus::UnknownError, QStringLiteral("no timetable is loaded"));
    auto answer = search(timetable, request, now);
    if (answer.ok() && (timetable->builtin || ridesBuiltin(*timetable, answer.routes)))
        answer.notes << estimatedNote();
    // Where the built-in network has no answer either (a name only the downloaded timetable knows),
    // the downloaded timetable's own word stands: the day is outside it.
    if (auto const note = answer.ok() ? QString() : uncoveredNote(*timetable, request.departure.value_or(now));
        !note.isEmpty()) {
        if (!builtin_)
            builtin_ = loadChoice(TimetableChoice{}).timetable;
        if (auto estimated = builtin_ ? search(builtin_, request, now) : DirectionsAnswer{}; estimated.ok()) {
            estimated.notes.prepend(note);
            return estimated;
        }
    }
    return answer;
}

DirectionsAnswer Planner::search(
    std::shared_ptr<LoadedTimetable const> const& timetable, DirectionsRequest const& request, QDateTime const& now)
{
    try {
        auto const& tt = *timetable->timetable;
        DirectionsAnswer answer;
        answer.timetable = timetable;
        answer.timeZone = timetable->timeZone;
        answer.validity = timetable->validFrom && timetable->validTo
            ? ServicePeriod{*timetable->validFrom, *timetable->validTo}
            : servicePeriod(tt); // worked out at load; a timetable made otherwise has it worked out here
        transit::Query query;
        if (!placeEnds(*timetable, request, answer) || !endsInReach(tt, query, answer))
            return answer;
        answer.departure = request.departure.value_or(now).toTimeZone(timetable->timeZone);
        auto const start = serviceTime(answer.departure, timetable->timeZone);
        auto const covered = coverage(answer, start.date);
        if (covered == Coverage::None) {
            outsideTimetable(answer);
            return answer;
        }
        answer.serviceDate = start.date;
        noteUncoveredFeeds(*timetable, start.date, answer);
        query.origin = transit::queryPoint(tt, answer.origin);
        query.destination = transit::queryPoint(tt, answer.destination);
        query.date = start.date;
        query.departure = start.seconds;
        query.dayStarts = start.dayStarts;
        if (request.live) {
            answer.liveFreshness = request.live->freshness(now.toSecsSinceEpoch());
            answer.liveUsed = answer.liveFreshness == transit::LiveFreshness::Fresh && request.live->isOf(tt);
            if (answer.liveUsed) {
                query.live = request.live.get();
                answer.live = request.live;
            }
        }
        auto trip = transit::searchTrip(tt, query, request.laterDepartures, laterWindow, memory_);
        if (answer.liveUsed) {
            auto const until = trip.result.found() ? trip.result.earliestArrival() : query.departure + laterWindow;
            answer.lostRides = transit::lostRides(tt, query, until, memory_, printedMemory_);
        }
        takeJourneys(std::move(trip.result), request, answer);
        if (!answer.ok() && covered == Coverage::NightBefore) {
            outsideTimetable(answer);
            return answer;
        }
        if (answer.ok())
            answer.later = std::move(trip.later);
        return answer;
    } catch (std::exception const& e) {
        return failure(
            DirectionsStatus::UnknownError, QStringLiteral("the search failed: %1").arg(QString::fromUtf8(e.what())));
    }
}

} // namespace trelvanto::directions
