#include "routeoverlay/directioninfo.h"

#include "directions/loadedtimetable.h"
#include "directions/servicedays.h"
#include "routeoverlay/modenames.h"
#include "transit/realtime/live_overlay.h"
#include "transit/timetable/timetable.h"

#include <QCoreApplication>
#include <QStringList>

namespace trelvanto::routeoverlay {

namespace {

using directions::DirectionsAnswer;
using directions::DirectionsStatus;
using transit::Leg;
using transit::LegKind;

// Free functions have no tr of their own, so this one looks texts up under a fixed context. It has
// to match the context in the translation files; a text not found there comes back as written
// here.
QString tr(char const* text)
{
    return QCoreApplication::translate("DirectionComponent", text);
}

QString clock(DirectionsAnswer const& a, transit::Seconds t)
{
    return a.at(t).toString(QStringLiteral("H:mm"));
}

// Rounds up to whole minutes, while clock drops the seconds, so the two need not agree: 8:00:10 to
// 8:02:50 is 160 s, (160 + 59) / 60 gives 3 minutes, and the clock times read 8:00 and 8:02.
int minutes(transit::Seconds from, transit::Seconds to)
{
    return int((to - from + 59) / 60);
}

QString dateText(transit::ServiceDate d)
{
    return directions::toQDate(d).toString(QStringLiteral("yyyy.MM.dd."));
}

// The fallback covers a leg end that is no stop, such as the trip's own start, and an answer
// without a timetable. The range check must stay ahead of stop(), so that only an index below
// stopCount() reaches it.
QString stopName(DirectionsAnswer const& a, transit::StopIdx s, QString const& fallback)
{
    if (!s.valid() || !a.timetable || !a.timetable->timetable || s.value() >= a.timetable->timetable->stopCount())
        return fallback;
    return QString::fromStdString(a.timetable->timetable->stop(s).name);
}

QString placeName(transit::Place const& place, QString const& fallback)
{
    return place.name.empty() ? fallback : elided(QString::fromStdString(place.name));
}

// A ride's time as live data predicts it, with the delay where it differs from the timetable's
// ("14:08 (+3 perc)").
QString predictedClock(DirectionsAnswer const& a, transit::Seconds t, transit::Seconds scheduled)
{
    QString text = clock(a, t);
    if (auto const delay = (t - scheduled) / 60; delay != 0)
        text += tr(" (%1%2 perc)").arg(delay > 0 ? QStringLiteral("+") : QStringLiteral("−")).arg(std::abs(delay));
    return text;
}

// Who runs a train or a coach ("MÁV-START", "Volánbusz"): a region's trains and coaches have
// several operators, a city's own lines one that goes without saying. Empty for other rides.
QString operatorName(DirectionsAnswer const& a, Leg const& leg)
{
    if ((leg.mode != transit::Mode::Rail && leg.mode != transit::Mode::Coach) || !a.timetable || !a.timetable->timetable
        || !leg.line.valid() || leg.line.value() >= a.timetable->timetable->lines().size())
        return {};
    return elided(QString::fromStdString(a.timetable->timetable->line(leg.line).agencyName));
}

QString legText(DirectionsAnswer const& a, Leg const& leg, QString const& start, QString const& end)
{
    QString const from = stopName(a, leg.fromStop, start);
    QString const to = stopName(a, leg.toStop, end);
    if (leg.kind == LegKind::Walk)
        return tr("Gyalog %1 perc: %2 → %3").arg(minutes(leg.departure, leg.arrival)).arg(from, to);
    QString line = QString::fromStdString(leg.lineName);
    QString const mode = modeNameHu(leg.mode);
    if (!mode.isEmpty())
        line = line.isEmpty() ? mode : QStringLiteral("%1 %2").arg(line, mode);
    if (QString const runBy = operatorName(a, leg); !runBy.isEmpty())
        line += tr(" (%1)").arg(runBy);
    if (!leg.headsign.empty())
        line += tr(", %1 felé").arg(QString::fromStdString(leg.headsign));
    if (!a.liveUsed)
        return tr("%1\n  %2 %3 → %4 %5").arg(line, clock(a, leg.departure), from, clock(a, leg.arrival), to);
    if (!leg.predicted)
        return tr("%1\n  %2 %3 → %4 %5 (menetrend szerint)")
            .arg(line, clock(a, leg.departure), from, clock(a, leg.arrival), to);
    return tr("%1\n  %2 %3 → %4 %5")
        .arg(line, predictedClock(a, leg.departure, leg.scheduledDeparture), from,
            predictedClock(a, leg.arrival, leg.scheduledArrival), to);
}

// The live data's alerts for the lines and stops of the journey while it runs, in Hungarian where
// the feed has it.
QStringList alertLines(DirectionsAnswer const& a, transit::Journey const& j)
{
    if (!a.live || !a.timetable || !a.timetable->timetable)
        return {};
    QStringList lines;
    auto const posix = [&](transit::Seconds t) { return a.at(t).toSecsSinceEpoch(); };
    for (auto const* alert : a.live->alertsFor(*a.timetable->timetable, j, posix(j.departure), posix(j.arrival))) {
        QString text = elided(QString::fromStdString(transit::textIn(alert->header, "hu")), 200);
        if (auto const more = elided(QString::fromStdString(transit::textIn(alert->description, "hu")), 400);
            !more.isEmpty())
            text += text.isEmpty() ? more : QStringLiteral(": ") + more;
        if (!text.isEmpty())
            lines << tr("Forgalmi információ: %1").arg(text);
    }
    return lines;
}

// The Hungarian article before a name, "az" before a vowel sound: a word by its first letter; a
// line's name as it is read, its letters by their names ("az M3", "az S34") and its number as
// a word ("az 1-es", "az 5-ös", "a 7E").
QString articleOf(QString const& name, bool lineName)
{
    static QString const vowels = QStringLiteral("aáeéiíoóöőuúüű");
    QString const a = QStringLiteral("a"), az = QStringLiteral("az");
    if (name.isEmpty())
        return a;
    QChar const c = name.front().toLower();
    if (vowels.contains(c))
        return az;
    if (!lineName)
        return a;
    if (c.isDigit()) {
        auto digits = name.size();
        for (qsizetype i = 0; i < name.size(); ++i)
            if (!name.at(i).isDigit()) {
                digits = i;
                break;
            }
        // öt, ötven, ötszáz; egy, ezer, egymillió (but tíz, tizen-, száz)
        return c == QLatin1Char('5') || (c == QLatin1Char('1') && digits % 3 == 1) ? az : a;
    }
    bool const spelled = name.size() == 1 || !name.at(1).isLower();
    return spelled && QStringLiteral("flmnrsxy").contains(c) ? az : a;
}

QString capitalized(QString text)
{
    if (!text.isEmpty())
        text[0] = text.at(0).toUpper();
    return text;
}

// The rides of the journey the timetable alone gives that live data takes away: why this answer
// is another ("A 7E busz 14:05-kor induló járata ma elmarad, ezért másik utat terveztem.").
QStringList lostRideLines(DirectionsAnswer const& a, bool planned)
{
    QStringList lines;
    for (auto const& [ride, why] : a.lostRides) {
        QString const name = QString::fromStdString(ride.lineName);
        QString line = name;
        if (QString const mode = modeNameHu(ride.mode); !mode.isEmpty())
            line = line.isEmpty() ? mode : QStringLiteral("%1 %2").arg(line, mode);
        QString const run
            = tr("%1 %2 %3-kor induló járata")
                  .arg(capitalized(articleOf(line, !name.isEmpty())), line, clock(a, ride.scheduledDeparture));
        QString text;
        if (why == transit::LostRide::Why::Canceled) {
            text = tr("%1 ma elmarad").arg(run);
        } else {
            auto const stop
                = stopName(a, why == transit::LostRide::Why::SkipsBoarding ? ride.fromStop : ride.toStop, QString());
            text = tr("%1 ma nem áll meg %2 %3 megállóban").arg(run, articleOf(stop, false), stop);
        }
        lines << (planned ? tr("%1, ezért másik utat terveztem.").arg(text) : text + QLatin1Char('.'));
    }
    return lines;
}

// Which source placed an end: the timetable, coordinates, or the online address finder, whose
// attribution has to be shown with every address it found.
QString sourceText(directions::PlacedBy const& placed)
{
    switch (placed.source) {
    case directions::PlaceSource::Stop:
        return tr("megálló a menetrendből");
    case directions::PlaceSource::Station:
        return tr("állomás a menetrendből");
    case directions::PlaceSource::Coordinates:
        return tr("koordináták");
    case directions::PlaceSource::AddressFinder:
        break;
    }
    return tr("cím az online címkeresőből, %1").arg(placed.attribution);
}

QString timetableText(DirectionsAnswer const& a)
{
    auto const& t = a.timetable;
    if (!t)
        return {};
    if (t->builtin)
        return tr("Menetrend: a beépített budapesti hálózat becsült időpontjai.");
    QString text = tr("Menetrend: %1").arg(t->feedName.isEmpty() ? t->source : t->feedName);
    if (t->validFrom && t->validTo)
        text += tr(", érvényes %1–%2").arg(dateText(*t->validFrom), dateText(*t->validTo));
    // A validity range already ends in a full stop, as dateText writes 2024.03.05., so one is
    // added only where it is missing.
    return text.endsWith(QLatin1Char('.')) ? text : text + QLatin1Char('.');
}

} // namespace

// Counts UTF-16 units after collapsing white space. The ellipsis comes on top, so a cut text can
// be length + 1 long: with length 5, “Astoria tér” becomes “Astor…”. The length must be at least
// 1, since the cut reads the unit before it.
QString elided(QString const& text, qsizetype length)
{
    QString const t = text.simplified();
    if (t.size() <= length)
        return t;
    qsizetype cut = length;
    // Cutting between the halves of a surrogate pair would leave a broken character.
    if (t.at(cut - 1).isHighSurrogate())
        --cut;
    return t.left(cut).trimmed() + QChar(0x2026);
}

// The later departures, one a line: departure, arrival, the lines ridden and the changes.
QStringList laterLines(DirectionsAnswer const& a)
{
    if (a.later.empty())
        return {};
    QStringList lines{tr("Későbbi indulások")};
    for (transit::Journey const& j : a.later) {
        QStringList names;
        for (Leg const& leg : j.legs)
            if (leg.kind == transit::LegKind::Transit)
                names << (leg.lineName.empty() ? modeNameHu(leg.mode) : QString::fromStdString(leg.lineName));
        lines << tr("  %1 → %2  %3, %4 átszállás")
                     .arg(clock(a, j.departure), clock(a, j.arrival), names.join(QStringLiteral(", ")))
                     .arg(j.transfers);
    }
    return lines;
}

QString journeyInfoText(DirectionsAnswer const& a)
{
    if (!a.ok() || a.routes.empty())
        return {};
    transit::Journey const& j = a.routes.front();
    QString const start = placeName(a.origin, tr("indulási hely"));
    QString const end = placeName(a.destination, tr("célhely"));
    QStringList lines;
    lines << tr("%1 → %2").arg(start, end);
    // What a typed text was taken for, when the place goes by another name.
    for (auto const* placed : {&a.originPlacedBy, &a.destinationPlacedBy}) {
        auto const& place = placed == &a.originPlacedBy ? a.origin : a.destination;
        if (!placed->readFrom.isEmpty() && !place.name.empty())
            lines << tr("„%1” = %2").arg(elided(placed->readFrom), elided(QString::fromStdString(place.name)));
    }
    if (samePlace(a))
        lines << tr("Az indulási hely és a célhely ugyanaz a hely.");
    lines << tr("Indulás %1, érkezés %2 (%3 perc, %4 átszállás)")
                 .arg(clock(a, j.departure), clock(a, j.arrival))
                 .arg(minutes(j.departure, j.arrival))
                 .arg(j.transfers);
    lines << lostRideLines(a, true);
    for (Leg const& leg : j.legs)
        lines << legText(a, leg, start, end);
    lines << alertLines(a, j);
    lines << laterLines(a);
    lines << tr("Indulási hely: %1").arg(sourceText(a.originPlacedBy));
    lines << tr("Célhely: %1").arg(sourceText(a.destinationPlacedBy));
    if (QString const source = timetableText(a); !source.isEmpty())
        lines << source;
    return lines.join(QLatin1Char('\n'));
}

QString failureText(DirectionsAnswer const& a)
{
    switch (a.status) {
    case DirectionsStatus::Ok:
        return {};
    case DirectionsStatus::NotFound: {
        QStringList lines;
        bool offline = false;
        for (auto const& u : a.notFound) {
            lines << tr("Nincs ilyen nevű megálló vagy hely: „%1”.").arg(elided(u.address));
            offline = offline || !u.lookupError.isEmpty();
        }
        // The street-address finder could not be asked: the address may well exist, but asking
        // again does not help while there is no connection.
        if (offline)
            lines << tr("Utcai címet csak internetkapcsolattal lehet keresni; megállók és állomások neve "
                        "internet nélkül is kereshető.");
        if (lines.isEmpty())
            lines << tr("A megadott címet nem találom.");
        return lines.join(QLatin1Char('\n'));
    }
    case DirectionsStatus::ZeroResults:
        if (a.onePlace)
            return tr("Az indulási hely és a célhely ugyanaz a hely (%1), így nincs mit megtervezni.")
                .arg(elided(QString::fromStdString(a.origin.name)));
        if (a.outsideDate && a.validity) {
            QLocale const hu(QLocale::Hungarian, QLocale::Hungary);
            return tr("A menetrend %1 és %2 között érvényes; erre a napra nincs menetrend.")
                .arg(directions::longDate(a.validity->first, hu), directions::longDate(a.validity->last, hu));
        }
        return (lostRideLines(a, false) << tr("A két hely között nincs közösségi közlekedési kapcsolat."))
            .join(QLatin1Char('\n'));
    default:
        break;
    }
    return tr("Az útvonaltervezés nem sikerült (%1).").arg(directions::statusName(a.status));
}

// Empty when both ends are filled, which failureMessage takes as the sign to use failureText
// alone.
QString emptyEndsText(bool originEmpty, bool destinationEmpty)
{
    QStringList lines;
    if (originEmpty)
        lines << tr("Nincs megadva az indulási hely (Honnan).");
    if (destinationEmpty)
        lines << tr("Nincs megadva a célhely (Hová).");
    return lines.join(QLatin1Char('\n'));
}

// Compares positions, not names: 0.4 m apart counts as the same place, exactly 1 m does not. The
// ok() test keeps a failed answer with two equal positions from counting.
bool samePlace(DirectionsAnswer const& a)
{
    // Closer than this, two places are one stop under two spellings, not a trip.
    constexpr double kSamePlaceMeters = 1.0;
    return a.ok() && transit::distanceMeters(a.origin.position, a.destination.position) < kSamePlaceMeters;
}

// Takes whole seconds; Execute rounds its limit up, so 1500 ms is reported as 2.
QString timeoutText(int seconds)
{
    return tr("Az útvonaltervező %1 másodperc alatt sem válaszolt. Kérem, próbálja újra később.").arg(seconds);
}

} // namespace trelvanto::routeoverlay
