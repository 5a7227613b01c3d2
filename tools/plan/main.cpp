// trelvanto-plan: journeys from the shell, and batches of queries for measurements.
#include "address_lookup.h"
#include "batch.h"
#include "print.h"
#include "trip.h"

#include "directions/programfolders.h"
#include "directions/servicedays.h"
#include "directions/timetablechoices.h"
#include "directions/timetableloading.h"
#include "directions/validity.h"
#include "support/printable.h"
#include "transit/builtin/builtin_feed.h"
#include "transit/places/places.h"
#include "transit/snapshot/snapshot_cache.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDateTime>

#include <chrono>
#include <clocale>
#include <cstdio>
#include <iostream>
#include <string>

using namespace trelvanto;

namespace {

// The feed, the ends and the ways of asking, in the order the help lists them.
struct Arguments {
    // Given more than once, only the last value would come back from the parser's value(), so the
    // paths are read through feedArguments() instead, which also keeps their order.
    QCommandLineOption feed{QStringLiteral("feed"),
        QStringLiteral("The timetable: a GTFS zip file or folder, \"builtin\" (the built-in Budapest network) or "
                       "\"installed\" (the timetable the program plans on). Given again, the feeds plan as one "
                       "network, each named by its file's base name."),
        QStringLiteral("PATH")};
    QCommandLineOption area{QStringLiteral("area"),
        QStringLiteral("The settlement that the stop names of the --feed before it leave out: its places are also "
                       "found as \"NAME, stop\"."),
        QStringLiteral("NAME")};
    QCommandLineOption date{
        QStringLiteral("date"), QStringLiteral("The service day, today when not given."), QStringLiteral("YYYY-MM-DD")};
    QCommandLineOption footpaths{QStringLiteral("footpaths"),
        QStringLiteral("The walks between stops: only the feed's transfers, or also to the stops near each one "
                       "(the default)."),
        QStringLiteral("transfers|walking")};
    QCommandLineOption noSnapshot{QStringLiteral("no-snapshot"),
        QStringLiteral("Compile the feed without reading or writing its snapshot in $XDG_CACHE_HOME/Trelvanto "
                       "(else ~/.cache/Trelvanto).")};
    QCommandLineOption from{QStringLiteral("from"),
        QStringLiteral("Where the trip starts: a stop or station name, or \"lat, lon\"."), QStringLiteral("TEXT")};
    QCommandLineOption to{
        QStringLiteral("to"), QStringLiteral("Where the trip ends, as --from."), QStringLiteral("TEXT")};
    QCommandLineOption depart{QStringLiteral("depart"), QStringLiteral("The departure, the time now when not given."),
        QStringLiteral("HH:MM")};
    QCommandLineOption later{
        QStringLiteral("later"), QStringLiteral("Also list N later departures (0 to 20)."), QStringLiteral("N")};
    QCommandLineOption json{QStringLiteral("json"), QStringLiteral("Print the journeys as JSON.")};
    QCommandLineOption realtime{QStringLiteral("realtime"),
        QStringLiteral(
            "Plan with the live data of the GTFS Realtime service at URL (its TripUpdates.pb, "
            "VehiclePositions.pb and Alerts.pb; the key from the secret store, else TRELVANTO_REALTIME_KEY)."),
        QStringLiteral("URL")};
    QCommandLineOption addressServer{QStringLiteral("address-server"),
        QStringLiteral("Look texts that no stop matches up as street addresses at URL (such as "
                       "https://nominatim.openstreetmap.org)."),
        QStringLiteral("URL")};
    QCommandLineOption batch{QStringLiteral("batch"),
        QStringLiteral("Answer the queries of a CSV file (origin,destination,departure_secs) into --out."),
        QStringLiteral("QUERIES.csv")};
    QCommandLineOption out{
        QStringLiteral("out"), QStringLiteral("Where --batch writes its answers."), QStringLiteral("OUT.csv")};
    QCommandLineOption find{
        QStringLiteral("find"), QStringLiteral("List the places that TEXT finds, best first."), QStringLiteral("TEXT")};

    // The parser takes copies, and the members stay behind as the keys for isSet() and value().
    // This has to run before parse(), which refuses options it does not know.
    void addTo(QCommandLineParser& parser) const
    {
        parser.addOptions({feed, area, date, footpaths, noSnapshot, from, to, depart, later, json, realtime,
            addressServer, batch, out, find});
    }
};

// Each --feed with the --area given after it (before the next --feed): the parser keeps no order
// between options, so the arguments are walked again, stepping over every other option's value.
struct FeedArgument {
    QString path, area;
};

std::optional<std::vector<FeedArgument>> feedArguments(
    QStringList const& arguments, QCommandLineParser const& parser, Arguments const& a, QString& error)
{
    QStringList valued;
    for (auto const* o : {&a.feed, &a.area, &a.date, &a.footpaths, &a.from, &a.to, &a.depart, &a.later,
             &a.addressServer, &a.batch, &a.out, &a.find})
        valued << o->names();
    std::vector<FeedArgument> feeds;
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        auto const& arg = arguments[i];
        if (arg == QLatin1String("--"))
            break;
        if (!arg.startsWith(QLatin1String("--")))
            continue;
        // The first equals sign parts name and value, so a value may hold more of them: in
        // "--feed=a=b.zip" it stands at 6, the name is the 4 characters from 2, "feed", and the
        // value is "a=b.zip". Without one the index is -1 and mid() takes the rest.
        auto const equals = arg.indexOf(QLatin1Char('='));
        auto const name = arg.mid(2, equals < 0 ? -1 : equals - 2);
        if (!valued.contains(name))
            continue;
        // A separate value is taken whatever it looks like, and ++i steps past it, so in "--from
        // --feed" the second word is the text to look up and no feed. A missing value at the very
        // end reads as empty instead of running off the list.
        auto const value = equals >= 0 ? arg.mid(equals + 1) : i + 1 < arguments.size() ? arguments[++i] : QString();
        if (name == QLatin1String("feed")) {
            feeds.push_back({value, {}});
        } else if (name == QLatin1String("area")) {
            // back() on an empty vector is undefined, so this has to be settled before the area is
            // stored.
            if (feeds.empty()) {
                error = QStringLiteral("--area names the settlement of the --feed before it");
                return std::nullopt;
            }
            feeds.back().area = value;
        }
    }
    // Whatever the walk made of it, the parser's own reading of the feeds is the one that holds.
    if (static_cast<qsizetype>(feeds.size()) != parser.values(a.feed).size()) {
        error = QStringLiteral("give --feed as --feed PATH or --feed=PATH");
        return std::nullopt;
    }
    return feeds;
}

int fail(QString const& message)
{
    std::cerr << "trelvanto-plan: " << message.toStdString() << "\n";
    return 1;
}

// For a command line that does not hold together, where the help is of use: the message comes
// first, then the full help, all on the error stream, with the same exit code as fail().
int usageError(QCommandLineParser const& parser, QString const& message)
{
    std::cerr << "trelvanto-plan: " << message.toStdString() << "\n\n" << parser.helpText().toStdString();
    return 1;
}

// Prints the table of places on standard output and the timings on the error stream. The exit code
// tells the cases apart for scripts: 0 with at least one match, 2 with none, while 1 is left to
// fail() and usageError().
int find(directions::LoadedTimetable const& timetable, std::string const& text, double loadMs)
{
    auto const t0 = std::chrono::steady_clock::now();
    auto const matches = timetable.places->find(text, 20);
    auto const t1 = std::chrono::steady_clock::now();
    // Best first: the score is the match kind's points and log2(1 + weight), the weight how busy
    // the place is (departures and lines, more for a metro or railway station).
    std::printf("%-4s %-6s %-10s %-8s %s\n", "rank", "score", "match", "weight", "place");
    int rank = 0;
    for (auto const& m : matches) {
        std::string kind = transit::matchLevelName(m.level);
        if (m.level == transit::MatchLevel::Typo)
            kind += " " + std::to_string(m.edits);
        std::printf("%-4d %-6.1f %-10s %-8u %s", ++rank, m.score, kind.c_str(), m.weight,
            plan::printable(m.place.name).c_str());
        if (!m.readAs.empty())
            std::printf("  (as \"%s\")", plan::printable(m.readAs).c_str());
        std::printf("  (%.6f, %.6f)  %zu stop(s)\n", m.place.position.lat, m.place.position.lon, m.place.stops.size());
    }
    if (matches.empty())
        std::printf("No place found for \"%s\".\n", plan::printable(text).c_str());
    std::fprintf(stderr, "load %.0f ms (%zu places); lookup %.3f ms\n", loadMs, timetable.places->placeCount(),
        std::chrono::duration<double, std::milli>(t1 - t0).count());
    return matches.empty() ? 2 : 0;
}

// Queries without an answer or with unknown stops are figures in the report and not failures: the
// exit code is 1 only when runBatch() itself returns false.
int batch(transit::Timetable const& tt, transit::ServiceDate date, QString const& in, QString const& out, double loadMs)
{
    plan::BatchStats stats;
    std::string error;
    if (!plan::runBatch(tt, date, in.toStdString(), out.toStdString(), stats, error))
        return fail(QString::fromStdString(error));
    std::fprintf(stderr,
        "load %.0f ms; %zu queries, %zu answered, %zu with unknown stops; query mean %.4f ms, median %.4f ms, p99 "
        "%.4f ms\n",
        loadMs, stats.queries, stats.answered, stats.unknownStops, stats.meanMs, stats.medianMs, stats.p99Ms);
    return 0;
}

} // namespace

// Checks the option values before the timetable is loaded, so a typing mistake costs no wait. Then
// it loads the feeds, prints what the load reported, and hands over to one of three modes, tried
// in this order: find(), batch(), planTrip(). Their return values become the exit code.
int main(int argc, char** argv)
{
    // The address lookup's networking needs the application object.
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("trelvanto-plan"));
    // Qt takes the user's locale; the printed numbers keep the decimal point whatever it is.
    std::setlocale(LC_NUMERIC, "C");
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Journeys from the shell, asked of the program's own planner, and batches of queries for measurements.\n"
        "Give --from and --to, or --batch and --out, or --find. Dates and times are the timetable's local ones;\n"
        "before 04:00 the night of the day before counts."));
    // Not addHelpOption(): its --help-all tells of Qt's options for windows, which a tool has none of.
    parser.addOption(
        QCommandLineOption({QStringLiteral("h"), QStringLiteral("help")}, QStringLiteral("Displays this help.")));
    Arguments const a;
    a.addTo(parser);
    // parse() reports a mistake by returning false, where process() would print its own message
    // and exit, so the wording and the exit code stay with usageError().
    if (!parser.parse(QCoreApplication::arguments()))
        return usageError(parser, parser.errorText());
    // Asked before the checks below, so that --help works without --feed and the rest.
    if (parser.isSet(QStringLiteral("help"))) {
        std::cout << parser.helpText().toStdString();
        return 0;
    }
    // Catches names without quotes, for one: --from Deák tér makes "Deák" the value and leaves
    // "tér" over as a positional argument.
    if (!parser.positionalArguments().isEmpty())
        return usageError(
            parser, QStringLiteral("unexpected argument \"%1\"").arg(parser.positionalArguments().front()));
    if (!parser.isSet(a.feed))
        return usageError(parser, QStringLiteral("--feed is required"));
    bool const isBatch = parser.isSet(a.batch);
    bool const isFind = parser.isSet(a.find);
    // --find needs no other mode's options and wins over them when they are given too. Otherwise
    // --batch asks for --out, and without --batch both --from and --to must be there; the code
    // after the load relies on this and reads them unchecked.
    if (!isFind && (isBatch ? !parser.isSet(a.out) : !(parser.isSet(a.from) && parser.isSet(a.to))))
        return usageError(parser, QStringLiteral("give --from and --to, or --batch and --out, or --find"));

    plan::TripOptions trip;
    trip.json = parser.isSet(a.json);
    if (std::string error; parser.isSet(a.addressServer)
        && !plan::serverFromText(parser.value(a.addressServer).toStdString(), trip.addressServer, error))
        return fail(QString::fromStdString(error));
    if (parser.isSet(a.realtime)) {
        trip.realtime = QUrl(parser.value(a.realtime), QUrl::StrictMode);
        if (!trip.realtime.isValid()
            || (trip.realtime.scheme() != QLatin1String("http") && trip.realtime.scheme() != QLatin1String("https")))
            return fail(QStringLiteral("--realtime must be an http or https URL"));
        // A relative name replaces what follows the last slash of a URL, so the path has to end in
        // one: "Alerts.pb" resolved against "/gtfs/" gives "/gtfs/Alerts.pb", but against "/gtfs"
        // only "/Alerts.pb".
        if (!trip.realtime.path().endsWith(QLatin1Char('/')))
            trip.realtime.setPath(trip.realtime.path() + QLatin1Char('/'));
    }
    transit::TimetableOptions options;
    if (parser.isSet(a.footpaths)) {
        auto const m = transit::parseFootpathMode(parser.value(a.footpaths).toStdString());
        if (!m)
            return fail(QStringLiteral("--footpaths must be transfers or walking"));
        options.footpaths = *m;
    }
    if (parser.isSet(a.date)) {
        // The optional is filled even when the text is no date, so the check has to ask the QDate
        // inside: "2023-02-30" gives an engaged optional with an invalid date.
        trip.date = QDate::fromString(parser.value(a.date), Qt::ISODate);
        if (!trip.date->isValid())
            return fail(QStringLiteral("--date must be YYYY-MM-DD"));
        // The built-in network is laid around the day asked, as it is around today in the program.
        options.today = directions::toServiceDate(*trip.date);
    }
    if (parser.isSet(a.depart)) {
        // H takes the hour with or without a leading zero, so 8:05 and 08:05 are the same; hours
        // stop at 23, and 24:10 is refused.
        trip.depart = QTime::fromString(parser.value(a.depart), QStringLiteral("H:mm"));
        if (!trip.depart->isValid())
            return fail(QStringLiteral("--depart must be HH:MM"));
    }
    if (parser.isSet(a.later)) {
        // toInt() returns 0 for a text that is no number, and 0 is a permitted count, so only ok
        // tells the two apart.
        bool ok = false;
        int const n = parser.value(a.later).toInt(&ok);
        if (!ok || n < 0 || n > 20)
            return fail(QStringLiteral("--later must be a number from 0 to 20"));
        trip.later = n;
    }

    // The program's own folders: its installed feed, and the snapshots that it and the keeper keep.
    auto const folders = directions::ProgramFolders::standard();
    QString why;
    auto feeds = feedArguments(QCoreApplication::arguments(), parser, a, why);
    if (!feeds)
        return usageError(parser, why);
    auto const t0 = std::chrono::steady_clock::now();
    // The same snapshots as the program's, in the same cache folder.
    auto const snapshots = parser.isSet(a.noSnapshot) ? QString() : folders.snapshots();
    // The whole word has to match, so a folder of that name can still be given as "./installed".
    auto const isInstalled = [](FeedArgument const& f) { return f.path == QLatin1String("installed"); };
    directions::LoadOutcome loaded;
    // "installed" on its own is loaded by loadInstalled(); next to other feeds it is taken apart
    // into its sources below, since loadNetwork() takes one flat list of choices.
    if (feeds->size() == 1 && isInstalled(feeds->front())) {
        // As the program loads it: a source's feed that fails is left out, and said so.
        loaded = directions::loadInstalled(directions::ProgramFolders(folders.data(), snapshots), {}, options);
        if (loaded.timetable) {
            for (auto const& w : loaded.timetable->warnings)
                std::cerr << "trelvanto-plan: left out: " << support::printable(w, 2000).toStdString() << "\n";
            std::cerr << "trelvanto-plan: the program's timetable: " << loaded.timetable->source.toStdString() << "\n";
        }
    } else {
        std::vector<directions::TimetableChoice> choices;
        for (auto const& f : *feeds) {
            if (!isInstalled(f)) {
                choices.push_back({f.path == QLatin1String(transit::builtinFeedName) ? QString() : f.path, {}, f.area});
                continue;
            }
            // Each source in use, named as the program names it.
            auto main = directions::timetableChoices(folders).front();
            main.feed = QString::fromLatin1(directions::ProgramFolders::mainSource);
            choices.push_back(main);
            for (auto const& other : directions::otherSourceFeeds(folders))
                choices.push_back(other);
        }
        // One choice is left only for a single --feed that is not "installed": feedArguments()
        // returned at least one feed, and a lone "installed" went the other way above.
        loaded = choices.size() == 1 ? directions::loadChoice(choices.front(), {}, options, snapshots)
                                     : directions::loadNetwork(choices, options, snapshots);
    }
    if (!loaded.timetable)
        return fail(support::printable(loaded.error));
    auto const loadMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    auto const& timetable = *loaded.timetable;
    // The report goes to the error stream, so that the answers on standard output can be piped
    // straight into another program.
    for (auto const& line :
        QString::fromStdString(timetable.report.summary()).split(QLatin1Char('\n'), Qt::SkipEmptyParts))
        std::cerr << support::printable(line, 2000).toStdString() << "\n";

    // The calendar day asked for, or today, in the timetable's time zone.
    auto const day = trip.date.value_or(QDateTime::currentDateTime().toTimeZone(timetable.timeZone).date());
    // Only the batch uses this date; planTrip() gets trip.date as it was typed, still empty
    // without --date.
    auto const date = directions::toServiceDate(day);
    if (isFind)
        return find(timetable, parser.value(a.find).toStdString(), loadMs);
    if (isBatch) {
        // A day outside the timetable's service period brings a warning but no refusal: the batch
        // still runs.
        if (auto const period = directions::servicePeriod(*timetable.timetable); period && !period->contains(date))
            std::cerr << "trelvanto-plan: " << directions::outsideText(*period, date).toStdString() << "\n";
        return batch(*timetable.timetable, date, parser.value(a.batch), parser.value(a.out), loadMs);
    }
    trip.from = parser.value(a.from).toStdString();
    trip.to = parser.value(a.to).toStdString();
    return plan::planTrip(loaded.timetable, trip);
}
