/*
 * Turns journeys into lines for a terminal and into one line of JSON, from the same Timetable,
 * Journey and Clock. Both forms look stops up in the timetable by index and fall back on
 * coordinates where a leg's end is no stop. The JSON grows from the bottom up, points into places,
 * places into legs, legs into journeys, and the top object adds what the AnswerContext brings,
 * such as the rides lost to live data. Local times come from Clock in both forms, so they agree on
 * the time zone and the service day.
 */
#include "print.h"

#include "directions/servicedays.h"
#include "support/printable.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cmath>
#include <cstdio>

namespace trelvanto::plan {

using namespace transit;

namespace {

// The view need not end in a zero byte, so its length goes along.
QString text(std::string_view s)
{
    return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}

// Positions to six decimals (about a decimetre), as the text gives them.
double rounded(double v)
{
    // 47.49791234 becomes 47497912.34, rounds to 47497912 and comes out as 47.497912.
    return std::round(v * 1e6) / 1e6;
}

// Latitude comes first, the other way round than in GeoJSON.
QJsonArray point(LatLng p)
{
    return {rounded(p.lat), rounded(p.lon)};
}

QJsonArray path(std::vector<LatLng> const& points)
{
    QJsonArray out;
    for (auto const& p : points)
        out.append(point(p));
    return out;
}

// An end that is no stop has only a position: stop_id and name are left out, not set to null.
QJsonObject place(Timetable const& tt, StopIdx s, LatLng p)
{
    QJsonObject out{{QStringLiteral("position"), point(p)}};
    if (s.valid()) {
        out.insert(QStringLiteral("stop_id"), text(tt.stop(s).id));
        out.insert(QStringLiteral("name"), text(tt.stop(s).name));
    }
    return out;
}

QJsonValue color(std::optional<std::uint32_t> c)
{
    if (!c)
        return QJsonValue::Null;
    // Pads to six hexadecimal digits, so 0x00ff7f gives "#00FF7F" with its leading zeros. The
    // width only pads and never cuts, so the value must fit in 24 bits.
    return QStringLiteral("#%1").arg(*c, 6, 16, QLatin1Char('0')).toUpper();
}

// departure, arrival, departure_unix and arrival_unix of a journey or a leg.
void insertTimes(QJsonObject& o, Clock const& clock, Seconds departure, Seconds arrival)
{
    o.insert(QStringLiteral("departure"), text(clock.text(departure, true)));
    o.insert(QStringLiteral("arrival"), text(clock.text(arrival, true)));
    o.insert(QStringLiteral("departure_unix"), clock.posix(departure));
    o.insert(QStringLiteral("arrival_unix"), clock.posix(arrival));
}

// A walk gets only the fields common to both kinds; those of the ride are added for
// LegKind::Transit alone, so a reader has to look at kind before asking for the line or the trip.
QJsonObject leg(Timetable const& tt, Leg const& l, Clock const& clock, AnswerContext const& context)
{
    QJsonObject out{
        {QStringLiteral("kind"), l.kind == LegKind::Walk ? QStringLiteral("walk") : QStringLiteral("transit")},
        {QStringLiteral("from"), place(tt, l.fromStop, l.from)},
        {QStringLiteral("to"), place(tt, l.toStop, l.to)},
        {QStringLiteral("geometry"), path(l.geometry)},
    };
    insertTimes(out, clock, l.departure, l.arrival);
    out.insert(QStringLiteral("departure_secs"), qint64{l.departure});
    out.insert(QStringLiteral("arrival_secs"), qint64{l.arrival});
    if (l.kind == LegKind::Transit) {
        out.insert(QStringLiteral("scheduled_departure_secs"), qint64{l.scheduledDeparture});
        out.insert(QStringLiteral("scheduled_arrival_secs"), qint64{l.scheduledArrival});
        // Null means that nothing was predicted, while 0 is a prediction of leaving on time. A
        // ride scheduled for 36000 and now leaving at 36120 has 120; one that leaves early has a
        // negative number.
        out.insert(QStringLiteral("delay_secs"),
            l.predicted ? QJsonValue(qint64{l.departure} - l.scheduledDeparture) : QJsonValue(QJsonValue::Null));
        out.insert(QStringLiteral("realtime"), l.predicted);
        out.insert(QStringLiteral("mode"), text(modeName(l.mode)));
        out.insert(QStringLiteral("line"), text(l.lineName));
        out.insert(QStringLiteral("color"), color(l.color));
        out.insert(QStringLiteral("text_color"), color(l.textColor));
        out.insert(QStringLiteral("headsign"), text(l.headsign));
        out.insert(QStringLiteral("trip_id"), text(tt.trip(l.trip).id));
        auto const feed = tt.feedOf(l.trip);
        // The context's names go by feed index and win over the timetable's own; where that list
        // is too short, or empty, the timetable's name is used.
        out.insert(
            QStringLiteral("feed"), text(feed < context.feeds.size() ? context.feeds[feed] : tt.feeds()[feed].name));
        out.insert(QStringLiteral("agency"), text(tt.line(l.line).agencyName));
        // The position is read unchecked, so vehicleOf() must return only vehicles that have one.
        // A missing timestamp becomes null.
        if (auto const* v = context.live ? context.live->vehicleOf(l.trip) : nullptr) {
            QJsonObject vehicle{{QStringLiteral("position"), point(*v->position)}};
            vehicle.insert(
                QStringLiteral("timestamp"), v->timestamp ? QJsonValue(qint64{*v->timestamp}) : QJsonValue());
            out.insert(QStringLiteral("vehicle"), vehicle);
        }
    }
    return out;
}

// The alerts of live data for the lines and stops of a journey while it runs, in Hungarian where
// the feed has it.
QJsonArray alerts(Timetable const& tt, Journey const& j, Clock const& clock, LiveOverlay const* live)
{
    QJsonArray out;
    if (!live)
        return out;
    // alertsFor() is asked in Unix time, so the journey's seconds of the service day are converted
    // first.
    for (auto const* a : live->alertsFor(tt, j, clock.posix(j.departure), clock.posix(j.arrival)))
        out.append(QJsonObject{{QStringLiteral("header"), text(textIn(a->header, "hu"))},
            {QStringLiteral("description"), text(textIn(a->description, "hu"))},
            {QStringLiteral("url"), text(textIn(a->url, "hu"))}});
    return out;
}

QJsonArray journeyList(
    Timetable const& tt, std::vector<Journey> const& journeys, Clock const& clock, AnswerContext const& context)
{
    QJsonArray out;
    for (auto const& j : journeys) {
        QJsonArray legs;
        for (auto const& l : j.legs)
            legs.append(leg(tt, l, clock, context));
        QJsonObject o{
            {QStringLiteral("departure_secs"), qint64{j.departure}},
            {QStringLiteral("arrival_secs"), qint64{j.arrival}},
            {QStringLiteral("transfers"), j.transfers},
            {QStringLiteral("legs"), legs},
            {QStringLiteral("overview_path"), path(j.overviewPath)},
            {QStringLiteral("alerts"), alerts(tt, j, clock, context.live)},
        };
        insertTimes(o, clock, j.departure, j.arrival);
        // Empty bounds have no corners to give, so the key is then left out.
        if (!j.bounds.empty())
            o.insert(QStringLiteral("bounds"),
                QJsonObject{{QStringLiteral("south_west"), point(j.bounds.southWest)},
                    {QStringLiteral("north_east"), point(j.bounds.northEast)}});
        out.append(o);
    }
    return out;
}

char const* reasonName(transit::LostRide::Why why)
{
    switch (why) {
    case transit::LostRide::Why::Canceled:
        return "canceled";
    case transit::LostRide::Why::SkipsBoarding:
        return "skips_boarding_stop";
    case transit::LostRide::Why::SkipsAlighting:
        // The last reason is returned after the switch, so that every path returns a value;
        // without a default case a compiler can warn when Why gains a reason that is not handled
        // here.
        break;
    }
    return "skips_alighting_stop";
}

// The rides live data takes away, as the timetable has them.
QJsonArray lostRideList(Timetable const& tt, std::vector<transit::LostRide> const& lost, Clock const& clock)
{
    QJsonArray out;
    for (auto const& [ride, why] : lost) {
        QJsonObject o{
            {QStringLiteral("reason"), QString::fromLatin1(reasonName(why))},
            {QStringLiteral("mode"), text(modeName(ride.mode))},
            {QStringLiteral("line"), text(ride.lineName)},
            {QStringLiteral("trip_id"), text(tt.trip(ride.trip).id)},
            {QStringLiteral("from"), place(tt, ride.fromStop, ride.from)},
            {QStringLiteral("to"), place(tt, ride.toStop, ride.to)},
            {QStringLiteral("scheduled_departure_secs"), qint64{ride.scheduledDeparture}},
            {QStringLiteral("scheduled_arrival_secs"), qint64{ride.scheduledArrival}},
            {QStringLiteral("note"), text(lostRideNote(tt, {ride, why}, clock))},
        };
        // The ride cannot be taken as planned, so departure and arrival are its scheduled times.
        insertTimes(o, clock, ride.scheduledDeparture, ride.scheduledArrival);
        out.append(o);
    }
    return out;
}

// Gives "name [id]", the bare id for a stop without a name, and coordinates for an end that is no
// stop.
std::string stopName(Timetable const& tt, StopIdx s, LatLng p)
{
    if (s.valid())
        return tt.stop(s).name.empty() ? tt.stop(s).id : tt.stop(s).name + " [" + tt.stop(s).id + "]";
    char buf[64];
    // %f follows the locale's decimal sign. main() sets LC_NUMERIC to "C", without which a decimal
    // comma would run into the comma between the two numbers.
    std::snprintf(buf, sizeof buf, "%.6f, %.6f", p.lat, p.lon);
    return buf;
}

} // namespace

std::string Clock::text(Seconds t, bool withSeconds) const
{
    auto const at = directions::serviceMoment(date, t, zone).toTimeZone(zone);
    auto out = at.toString(withSeconds ? QStringLiteral("HH:mm:ss") : QStringLiteral("HH:mm")).toStdString();
    // Counts calendar days from day to the local date of the moment, so times past midnight can be
    // told apart: when day is the service date, 90600 seconds (25:10) read "01:10 (+1)". An
    // earlier date brings its own minus sign, as in " (-1)".
    if (auto const days = day.daysTo(at.date()); days != 0)
        out += (days > 0 ? " (+" : " (") + std::to_string(days) + ")";
    return out;
}

qint64 Clock::posix(Seconds t) const
{
    return directions::serviceMoment(date, t, zone).toSecsSinceEpoch();
}

std::string printable(std::string_view s)
{
    return support::printable(text(s), 2000).toStdString();
}

std::string lostRideNote(Timetable const& tt, transit::LostRide const& lost, Clock const& clock)
{
    auto const& ride = lost.ride;
    // Returns by value, since the empty string for an end without a stop is a temporary.
    auto const name = [&](StopIdx s) { return s.valid() ? tt.stop(s).name : std::string(); };
    std::string out = "live data: " + std::string(modeName(ride.mode)) + " " + ride.lineName + " of "
        + clock.text(ride.scheduledDeparture) + " from " + name(ride.fromStop);
    switch (lost.why) {
    case transit::LostRide::Why::Canceled:
        out += " is cancelled today";
        break;
    case transit::LostRide::Why::SkipsBoarding:
        // "there" is the boarding stop, which the opening of the sentence has just named; the
        // alighting stop has not been named yet, so its case spells it out.
        out += " does not stop there today";
        break;
    case transit::LostRide::Why::SkipsAlighting:
        out += " does not stop at " + name(ride.toStop) + " today";
        break;
    }
    return printable(out + "; planned without it");
}

std::string journeysAsText(
    Timetable const& tt, std::vector<Journey> const& journeys, Clock const& clock, char const* title)
{
    std::string out;
    for (std::size_t i = 0; i < journeys.size(); ++i) {
        auto const& j = journeys[i];
        // A title replaces both words and runs straight into the number, so it has to bring its
        // own trailing space. Without one the list reads "Journey 1: ", "Alternative 2: ".
        out += title ? title : i == 0 ? "Journey " : "Alternative ";
        out += std::to_string(i + 1) + ": " + clock.text(j.departure) + " -> " + clock.text(j.arrival) + ", "
            + std::to_string(j.transfers) + " transfer(s)\n";
        for (auto const& l : j.legs) {
            std::string line = "  " + clock.text(l.departure) + " - " + clock.text(l.arrival) + "  ";
            if (l.kind == LegKind::Walk)
                line += "walk";
            else
                line += std::string(modeName(l.mode)) + " " + l.lineName
                    + (l.headsign.empty() ? "" : " to " + l.headsign);
            line += ": " + stopName(tt, l.fromStop, l.from) + " -> " + stopName(tt, l.toStop, l.to);
            // The line break is added after printable(), so it does not pass through it with the
            // feed's names.
            out += printable(line) + "\n";
        }
    }
    return out;
}

std::string journeysAsJson(Timetable const& tt, std::vector<Journey> const& journeys, Clock const& clock,
    std::vector<Journey> const* later, AnswerContext const& context)
{
    QJsonObject o{{QStringLiteral("journeys"), journeyList(tt, journeys, clock, context)}};
    // A null pointer leaves the key out, while an empty list gives an empty array, so a reader can
    // tell later departures that were not asked for from none found.
    if (later)
        o.insert(QStringLiteral("later"), journeyList(tt, *later, clock, context));
    auto const day = [](std::optional<transit::ServiceDate> d) {
        return d ? QJsonValue(text(d->iso())) : QJsonValue(QJsonValue::Null);
    };
    QJsonArray timetables;
    for (auto const& t : context.timetables)
        timetables.append(QJsonObject{{QStringLiteral("name"), text(t.name)},
            {QStringLiteral("source"), text(t.source)}, {QStringLiteral("estimated"), t.estimated},
            {QStringLiteral("valid_from"), day(t.validFrom)}, {QStringLiteral("valid_to"), day(t.validTo)}});
    o.insert(QStringLiteral("timetables"), timetables);
    o.insert(QStringLiteral("lost_rides"), lostRideList(tt, context.lostRides, clock));
    QJsonArray notes;
    for (auto const& n : context.notes)
        notes.append(text(n));
    o.insert(QStringLiteral("notes"), notes);
    // Compact JSON has no line breaks of its own, so each answer is exactly one line.
    return QJsonDocument(o).toJson(QJsonDocument::Compact).toStdString() + "\n";
}

} // namespace trelvanto::plan
