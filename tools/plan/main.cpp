// trelvanto-plan: journeys from the shell, and batches of queries for measurements.
#include "address_lookup.h"
#include "batch.h"
#include "trip.h"

#include "directions/programfolders.h"
#include "directions/servicedays.h"
#include "directions/timetablechoices.h"
#include "directions/timetableloading.h"
#include "directions/validity.h"
#include "transit/builtin/builtin_feed.h"
#include "transit/places/places.h"
#include "transit/snapshot/snapshot_cache.h"

#include <QDateTime>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <iostream>
#include <map>
#include <string>

using namespace trelvanto;

namespace {

constexpr char const* usage
    = "usage: trelvanto-plan --feed PATH [--date YYYY-MM-DD] [--footpaths transfers|walking] [--no-snapshot]\n"
      "         (--from TEXT --to TEXT [--depart HH:MM] [--later N] [--json] [--address-server URL]\n"
      "          | --batch QUERIES.csv --out OUT.csv | --find TEXT)\n"
      "  PATH \"builtin\" is the built-in Budapest network, \"installed\" the timetable the program plans on;\n"
      "       a feed's compiled snapshot is kept in $XDG_CACHE_HOME/Trelvanto (else ~/.cache/Trelvanto),\n"
      "       unless --no-snapshot\n"
      "  TEXT is a stop or station name, or \"lat, lon\"; with --address-server, also a street address,\n"
      "       looked up at URL (such as https://nominatim.openstreetmap.org) when nothing local matches\n"
      "  dates and times are the timetable's local ones; before 04:00 the night of the day before counts\n";

int fail(std::string const& message)
{
    std::cerr << "trelvanto-plan: " << message << "\n";
    return 1;
}

using Options = std::map<std::string, std::string>;

struct Flags {
    bool json = false;
    bool snapshot = true;
};

// Reads "--name value" pairs and the flags --json and --no-snapshot; an unknown name is an error.
bool parse(int argc, char** argv, Options& opt, Flags& flags, std::string& error)
{
    static char const* const known[]
        = {"feed", "date", "footpaths", "from", "to", "depart", "later", "batch", "out", "find", "address-server"};
    for (int i = 1; i < argc; ++i) {
        std::string const a = argv[i];
        if (a == "--json") {
            flags.json = true;
            continue;
        }
        if (a == "--no-snapshot") {
            flags.snapshot = false;
            continue;
        }
        if (!a.starts_with("--") || i + 1 >= argc) {
            error = "unexpected argument \"" + a + "\"";
            return false;
        }
        auto const name = a.substr(2);
        if (std::find(std::begin(known), std::end(known), name) == std::end(known)) {
            error = "unknown option " + a;
            return false;
        }
        opt[name] = argv[++i];
    }
    return true;
}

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
        std::printf("%-4d %-6.1f %-10s %-8u %s", ++rank, m.score, kind.c_str(), m.weight, m.place.name.c_str());
        if (!m.readAs.empty())
            std::printf("  (as \"%s\")", m.readAs.c_str());
        std::printf("  (%.6f, %.6f)  %zu stop(s)\n", m.place.position.lat, m.place.position.lon, m.place.stops.size());
    }
    if (matches.empty())
        std::printf("No place found for \"%s\".\n", text.c_str());
    std::fprintf(stderr, "load %.0f ms (%zu places); lookup %.3f ms\n", loadMs, timetable.places->placeCount(),
        std::chrono::duration<double, std::milli>(t1 - t0).count());
    return matches.empty() ? 2 : 0;
}

int batch(transit::Timetable const& tt, transit::ServiceDate date, Options& opt, double loadMs)
{
    plan::BatchStats stats;
    std::string error;
    if (!plan::runBatch(tt, date, opt["batch"], opt["out"], stats, error))
        return fail(error);
    std::fprintf(stderr,
        "load %.0f ms; %zu queries, %zu answered, %zu with unknown stops; query mean %.4f ms, median %.4f ms, p99 "
        "%.4f ms\n",
        loadMs, stats.queries, stats.answered, stats.unknownStops, stats.meanMs, stats.medianMs, stats.p99Ms);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    Options opt;
    Flags flags;
    if (argc == 2 && (std::string(argv[1]) == "--help" || std::string(argv[1]) == "-h")) {
        std::cout << usage;
        return 0;
    }
    if (std::string error; !parse(argc, argv, opt, flags, error))
        return fail(error + "\n" + usage);
    if (!opt.contains("feed"))
        return fail(std::string("--feed is required\n") + usage);
    bool const isBatch = opt.contains("batch");
    bool const isFind = opt.contains("find");
    if (!isFind && (isBatch ? !opt.contains("out") : !(opt.contains("from") && opt.contains("to"))))
        return fail(std::string("give --from and --to, or --batch and --out, or --find\n") + usage);

    plan::TripOptions trip;
    trip.json = flags.json;
    if (std::string error;
        opt.contains("address-server") && !plan::serverFromText(opt["address-server"], trip.addressServer, error))
        return fail(error);
    transit::TimetableOptions options;
    if (opt.contains("footpaths")) {
        auto const m = transit::parseFootpathMode(opt["footpaths"]);
        if (!m)
            return fail("--footpaths must be transfers or walking");
        options.footpaths = *m;
    }
    if (opt.contains("date")) {
        trip.date = QDate::fromString(QString::fromStdString(opt["date"]), Qt::ISODate);
        if (!trip.date->isValid())
            return fail("--date must be YYYY-MM-DD");
    }
    if (opt.contains("depart")) {
        trip.depart = QTime::fromString(QString::fromStdString(opt["depart"]), QStringLiteral("H:mm"));
        if (!trip.depart->isValid())
            return fail("--depart must be HH:MM");
    }

    // The program's own folders: its installed feed, and the snapshots that it and the keeper keep.
    auto const folders = directions::ProgramFolders::standard();
    if (opt["feed"] == "installed") {
        auto const first = directions::timetableChoices(folders).front();
        opt["feed"] = first.builtin() ? std::string(transit::builtinFeedName) : first.path.toStdString();
        std::cerr << "trelvanto-plan: the program's timetable: " << opt["feed"] << "\n";
    }

    auto const t0 = std::chrono::steady_clock::now();
    directions::TimetableChoice choice;
    if (opt["feed"] != transit::builtinFeedName)
        choice.path = QString::fromStdString(opt["feed"]);
    // The same snapshots as the program's, in the same cache folder.
    auto const snapshots = flags.snapshot ? folders.snapshots() : QString();
    auto const loaded = directions::loadChoice(choice, {}, options, snapshots);
    if (!loaded.timetable)
        return fail(loaded.error.toStdString());
    auto const loadMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    auto const& timetable = *loaded.timetable;
    if (auto const s = timetable.report.summary(); !s.empty())
        std::cerr << s;

    // The calendar day asked for, or today, in the timetable's time zone.
    auto const day = trip.date.value_or(QDateTime::currentDateTime().toTimeZone(timetable.timeZone).date());
    auto const date = directions::toServiceDate(day);
    if (isFind)
        return find(timetable, opt["find"], loadMs);
    if (isBatch) {
        if (auto const period = directions::servicePeriod(*timetable.timetable); period && !period->contains(date))
            std::cerr << "trelvanto-plan: " << directions::outsideText(*period, date).toStdString() << "\n";
        return batch(*timetable.timetable, date, opt, loadMs);
    }
    if (opt.contains("later")) {
        char* end = nullptr;
        long const n = std::strtol(opt["later"].c_str(), &end, 10);
        if (end == opt["later"].c_str() || *end || n < 0 || n > 20)
            return fail("--later must be a number from 0 to 20");
        trip.later = static_cast<int>(n);
    }
    trip.from = opt["from"];
    trip.to = opt["to"];
    return plan::planTrip(loaded.timetable, trip);
}
