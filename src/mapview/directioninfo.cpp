/*
 * Builds the Hungarian texts for a directions answer: a summary of its first route, a reason for
 * failure, or a timeout notice. journeyInfoText writes the two ends, the times and one entry per
 * leg, then names the source of each end and of the timetable. The small helpers fall back step by
 * step when a name, mode or date is absent, so that a sparse answer still gives readable text. An
 * empty string from journeyInfoText or failureText means there is nothing to report.
 */
#include "mapview/directioninfo.h"

#include "directions/timetables.h"
#include "transit/timetable.h"

#include <QCoreApplication>
#include <QStringList>

namespace trelvanto::mapview {

namespace {

using directions::DirectionsAnswer;
using directions::DirectionsStatus;
using transit::Leg;
using transit::LegKind;

// Looks texts up under one fixed context, so translations must be filed under "DirectionComponent"
// whichever function here uses them.
QString tr(char const* text)
{
    return QCoreApplication::translate("DirectionComponent", text);
}

QString clock(DirectionsAnswer const& a, transit::Seconds t)
{
    return a.at(t).toString(QStringLiteral("H:mm"));
}

// Rounds up to whole minutes: 61 seconds give (61 + 59) / 60 = 2, exactly 60 give 1, and 0 stays
// 0. Expects that `to` is not before `from`.
int minutes(transit::Seconds from, transit::Seconds to)
{
    return int((to - from + 59) / 60);
}

QString dateText(transit::ServiceDate d)
{
    int y = 0, m = 0, day = 0;
    d.toYmd(y, m, day);
    // Month and day are padded to two digits, as in "2025.03.09.".
    return QStringLiteral("%1.%2.%3.").arg(y).arg(m, 2, 10, QChar(u'0')).arg(day, 2, 10, QChar(u'0'));
}

QString stopName(DirectionsAnswer const& a, transit::StopIdx s, QString const& fallback)
{
    // A leg may begin or end at a place that is no stop, and the answer may carry no timetable.
    // Each pointer is tested before it is followed, and the index is checked against the stop
    // count before the lookup.
    if (!s.valid() || !a.timetable || !a.timetable->timetable || s.value() >= a.timetable->timetable->stopCount())
        return fallback;
    return QString::fromStdString(a.timetable->timetable->stop(s).name);
}

QString placeName(transit::Place const& place, QString const& fallback)
{
    return place.name.empty() ? fallback : QString::fromStdString(place.name);
}

QString legText(DirectionsAnswer const& a, Leg const& leg, QString const& start, QString const& end)
{
    // The names of the journey's own ends stand in wherever a leg's stop cannot be resolved, as on
    // a walk from the starting address.
    QString const from = stopName(a, leg.fromStop, start);
    QString const to = stopName(a, leg.toStop, end);
    if (leg.kind == LegKind::Walk)
        return tr("Gyalog %1 perc: %2 → %3").arg(minutes(leg.departure, leg.arrival)).arg(from, to);
    // Name and mode are joined as far as they are known: "47" with "villamos" gives "47 villamos",
    // a nameless line shows its mode alone, and an unknown mode leaves just the name.
    QString line = QString::fromStdString(leg.lineName);
    QString const mode = modeNameHu(leg.mode);
    if (!mode.isEmpty())
        line = line.isEmpty() ? mode : QStringLiteral("%1 %2").arg(line, mode);
    if (!leg.headsign.empty())
        line += tr(", %1 felé").arg(QString::fromStdString(leg.headsign));
    // All five values go into one arg call, which replaces them in a single pass; a stop name that
    // contains "%1" is therefore not expanded again.
    return tr("%1\n  %2 %3 → %4 %5").arg(line, clock(a, leg.departure), from, clock(a, leg.arrival), to);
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
    // Reached by AddressFinder through its break, so this is the one text that carries an
    // attribution.
    return tr("cím az online címkeresőből, %1").arg(placed.attribution);
}

QString timetableText(DirectionsAnswer const& a)
{
    auto const& t = a.timetable;
    if (!t)
        return {};
    if (t->builtin)
        return tr("Menetrend: a beépített budapesti hálózat becsült időpontjai.");
    // The feed's name is preferred; without one its source is shown.
    QString text = tr("Menetrend: %1").arg(t->feedName.isEmpty() ? t->source : t->feedName);
    // The validity is added only when both dates are known, since the text has no form for an open
    // range.
    if (t->validFrom && t->validTo)
        text += tr(", érvényes %1–%2").arg(dateText(*t->validFrom), dateText(*t->validTo));
    return text + QLatin1Char('.');
}

} // namespace

QString modeNameHu(int type)
{
    // Exact codes are tested before the ranges below, so 109 gives "HÉV" although the rest of 100
    // to 199 gives "vonat".
    switch (type) {
    case 0:
        return tr("villamos");
    case 1:
        return tr("metró");
    case 2:
        return tr("vonat");
    case 3:
        return tr("busz");
    case 4:
        return tr("hajó");
    case 5:
        return tr("kötélvasút");
    case 6:
        return tr("libegő");
    case 7:
        return tr("fogaskerekű");
    case 11:
        return tr("trolibusz");
    case 12:
        return tr("egysínű vasút");
    case 109:
        return tr("HÉV");
    default:
        break;
    }
    if (type >= 100 && type < 200)
        return tr("vonat");
    if (type >= 200 && type < 300)
        return tr("távolsági busz");
    if (type >= 400 && type < 500)
        return tr("metró");
    if (type >= 700 && type < 800)
        return tr("busz");
    if (type == 800)
        return tr("trolibusz");
    if (type >= 900 && type < 1000)
        return tr("villamos");
    if (type >= 1000 && type < 1300)
        return tr("hajó");
    if (type >= 1300 && type < 1400)
        return tr("libegő");
    if (type >= 1400 && type < 1500)
        return tr("sikló");
    // A code outside every case and range, such as 300, gives an empty string, and legText then
    // leaves the mode out.
    return {};
}

QString journeyInfoText(DirectionsAnswer const& a)
{
    // The check for routes must stay ahead of front(), which needs a list that is not empty.
    if (!a.ok() || a.routes.empty())
        return {};
    transit::Journey const& j = a.routes.front();
    QString const start = placeName(a.origin, tr("indulási hely"));
    QString const end = placeName(a.destination, tr("célhely"));
    QStringList lines;
    lines << tr("%1 → %2").arg(start, end);
    // The two clock texts fill %1 and %2 together; the duration and the transfer count then take
    // the lowest places left, %3 and %4, so the order of these calls matters.
    lines << tr("Indulás %1, érkezés %2 (%3 perc, %4 átszállás)")
                 .arg(clock(a, j.departure), clock(a, j.arrival))
                 .arg(minutes(j.departure, j.arrival))
                 .arg(j.transfers);
    for (Leg const& leg : j.legs)
        lines << legText(a, leg, start, end);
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
        for (auto const& u : a.notFound) {
            // The address finder could not be asked: the address may well exist.
            if (!u.lookupError.isEmpty())
                lines << tr("A cím nem kereshető meg: „%1”. Kérem, próbálja újra később.").arg(u.address);
            else
                lines << (u.end == directions::End::Origin ? tr("Az indulási címet nem találom: „%1”.")
                                                           : tr("Az érkezési címet nem találom: „%1”."))
                             .arg(u.address);
        }
        // Covers a NotFound status that names no address, which would otherwise give an empty text
        // and look like success.
        if (lines.isEmpty())
            lines << tr("A megadott címet nem találom.");
        return lines.join(QLatin1Char('\n'));
    }
    case DirectionsStatus::ZeroResults:
        // Both conditions are needed: the flag tells why there are no results, and the dates are
        // read from the optional validity. Without either, the general text below is used.
        if (a.outsideDate && a.validity) {
            QLocale const hu(QLocale::Hungarian, QLocale::Hungary);
            return tr("A menetrend %1 és %2 között érvényes; erre a napra nincs menetrend.")
                .arg(directions::longDate(a.validity->first, hu), directions::longDate(a.validity->last, hu));
        }
        return tr("A két hely között nincs közösségi közlekedési kapcsolat.");
    default:
        break;
    }
    // Statuses without a text of their own are reported by their status name.
    return tr("Az útvonaltervezés nem sikerült (%1).").arg(directions::statusName(a.status));
}

QString timeoutText(int seconds)
{
    return tr("Az útvonaltervező %1 másodperc alatt sem válaszolt. Kérem, próbálja újra később.").arg(seconds);
}

} // namespace trelvanto::mapview
