// trelvanto-plan: journeys from the shell, and batches of queries for measurements.
#include "address_lookup.h"
#include "batch.h"
#include "place_text.h"
#include "print.h"

#include "directions/timetables.h"
#include "directions/validity.h"
#include "transit/builtin/builtin_feed.h"
#include "transit/gtfs/source.h"
#include "transit/places.h"
#include "transit/search.h"
#include "transit/timetable.h"

#include <chrono>
#include <cstdio>
#include <ctime>
#include <iostream>
#include <map>
#include <string>

using namespace trelvanto;

namespace {

constexpr char const* usage
    = "usage: trelvanto-plan --feed PATH [--date YYYY-MM-DD] [--footpaths transfers|walking]\n"
      "         (--from TEXT --to TEXT [--depart HH:MM] [--json] [--address-server URL]\n"
      "          | --batch QUERIES.csv --out OUT.csv | --find TEXT)\n"
      "  PATH \"builtin\" is the built-in Budapest network, \"installed\" the timetable the program plans on\n"
      "  TEXT is a stop id, a stop or station name, or \"lat, lon\"; with --address-server, also a street\n"
      "       address, looked up at URL (such as https://nominatim.openstreetmap.org) when nothing local matches\n";

int fail(std::string const& message)
{
    std::cerr << "trelvanto-plan: " << message << "\n";
    return 1;
}

std::tm localNow()
{
    std::time_t const now = std::time(nullptr);
    std::tm tm{};
    localtime_r(&now, &tm);
    return tm;
}

} // namespace

int main(int argc, char** argv)
{
    std::map<std::string, std::string> opt;
    bool json = false;
    for (int i = 1; i < argc; ++i) {
        std::string const a = argv[i];
        if (a == "--json") {
            json = true;
        } else if (a == "--help" || a == "-h") {
            std::cout << usage;
            return 0;
        } else if (a.starts_with("--") && i + 1 < argc) {
            opt[a.substr(2)] = argv[++i];
        } else {
            return fail("unexpected argument \"" + a + "\"\n" + usage);
        }
    }
    for (auto const& [k, v] : opt)
        if (k != "feed" && k != "date" && k != "footpaths" && k != "from" && k != "to" && k != "depart" && k != "batch"
            && k != "out" && k != "find" && k != "address-server")
            return fail("unknown option --" + k + "\n" + usage);
    if (!opt.contains("feed"))
        return fail(std::string("--feed is required\n") + usage);
    bool const batch = opt.contains("batch");
    bool const find = opt.contains("find");
    if (!find && (batch ? !opt.contains("out") : !(opt.contains("from") && opt.contains("to"))))
        return fail(std::string("give --from and --to, or --batch and --out, or --find\n") + usage);

    QUrl addressServer;
    if (std::string error;
        opt.contains("address-server") && !plan::serverFromText(opt["address-server"], addressServer, error))
        return fail(error);

    transit::TimetableOptions options;
    if (opt.contains("footpaths")) {
        auto const m = transit::parseFootpathMode(opt["footpaths"]);
        if (!m)
            return fail("--footpaths must be transfers or walking");
        options.footpaths = *m;
    }
    std::tm const now = localNow();
    auto date = transit::ServiceDate::fromYmd(now.tm_year + 1900, now.tm_mon + 1, now.tm_mday);
    if (opt.contains("date")) {
        auto const d = transit::ServiceDate::parse(opt["date"]);
        if (!d)
            return fail("--date must be YYYY-MM-DD");
        date = *d;
    }

    if (opt["feed"] == "installed") {
        auto const first = directions::timetableChoices(directions::programDataFolder()).front();
        opt["feed"] = first.builtin() ? std::string(transit::builtinFeedName) : first.path.toStdString();
        std::cerr << "trelvanto-plan: the program's timetable: " << opt["feed"] << "\n";
    }

    auto const t0 = std::chrono::steady_clock::now();
    // The built-in network runs every day; its calendar is laid around the date asked for.
    auto const source = opt["feed"] == transit::builtinFeedName ? transit::builtinBudapestFeed(date)
                                                                : transit::gtfs::openSource(opt["feed"]);
    auto loaded = transit::loadTimetable(*source, options);
    if (loaded.error)
        return fail(loaded.error->text());
    auto const loadMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    if (auto const s = loaded.report.summary(); !s.empty())
        std::cerr << s;
    auto const& tt = *loaded.timetable;
    auto const period = directions::servicePeriod(tt);
    std::string const outside
        = period && !period->contains(date) ? directions::outsideText(*period, date).toStdString() : std::string();
    if (!outside.empty())
        std::cerr << "trelvanto-plan: " << outside << "\n";

    if (find) {
        auto const t1 = std::chrono::steady_clock::now();
        transit::PlaceFinder const finder(tt);
        auto const t2 = std::chrono::steady_clock::now();
        auto const matches = finder.find(opt["find"], 20);
        auto const t3 = std::chrono::steady_clock::now();
        static char const* const levels[] = {"position", "exact", "same words", "prefix", "in order", "any order"};
        for (auto const& m : matches)
            std::printf("%-9s %s  (%.6f, %.6f)  %zu stop(s)\n", levels[static_cast<int>(m.level)], m.place.name.c_str(),
                m.place.position.lat, m.place.position.lon, m.place.stops.size());
        if (matches.empty())
            std::printf("No place found for \"%s\".\n", opt["find"].c_str());
        std::fprintf(stderr, "load %.0f ms; place index %.1f ms (%zu places); lookup %.3f ms\n", loadMs,
            std::chrono::duration<double, std::milli>(t2 - t1).count(), finder.placeCount(),
            std::chrono::duration<double, std::milli>(t3 - t2).count());
        return matches.empty() ? 2 : 0;
    }

    if (batch) {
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

    transit::Query q;
    q.date = date;
    q.departure = now.tm_hour * 3600 + now.tm_min * 60;
    if (opt.contains("depart")) {
        auto const t = transit::parseGtfsTime(opt["depart"] + ":00");
        if (!t)
            return fail("--depart must be HH:MM");
        q.departure = *t;
    }
    std::string const texts[] = {opt["from"], opt["to"]};
    std::variant<transit::QueryPoint, plan::PlaceError> ends[]
        = {plan::placeFromText(tt, texts[0]), plan::placeFromText(tt, texts[1])};
    // Local first, as in the program: only texts that name no stop, station or position go online.
    if (!addressServer.isEmpty()) {
        // A blank text names nothing, here or there.
        bool ask[2];
        std::vector<std::string> unknown;
        for (auto i : {0, 1}) {
            ask[i] = std::holds_alternative<plan::PlaceError>(ends[i])
                && texts[i].find_first_not_of(" \t") != std::string::npos;
            if (ask[i])
                unknown.push_back(texts[i]);
        }
        auto const answers = plan::lookUpAddresses(addressServer, unknown);
        std::size_t k = 0;
        for (auto i : {0, 1}) {
            if (!ask[i])
                continue;
            auto const& a = answers[k++];
            if (a.found()) {
                ends[i] = transit::QueryPoint::at(a.address.position);
                std::cerr << "trelvanto-plan: \"" << texts[i] << "\" is " << a.address.displayName.toStdString() << " ("
                          << a.address.position.lat << ", " << a.address.position.lon << "), "
                          << a.address.attribution.toStdString() << "\n";
            } else if (a.outcome == directions::AddressLookup::Outcome::NoneFound) {
                ends[i] = plan::PlaceError{"no stop, station or address matches \"" + texts[i] + "\""};
            } else {
                ends[i] = plan::PlaceError{
                    "the address \"" + texts[i] + "\" could not be looked up: " + a.error.toStdString()};
            }
        }
    }
    for (auto const& end : ends)
        if (auto const* e = std::get_if<plan::PlaceError>(&end))
            return fail(e->message);
    q.origin = std::get<transit::QueryPoint>(ends[0]);
    q.destination = std::get<transit::QueryPoint>(ends[1]);
    transit::SearchMemory memory;
    auto const r = transit::search(tt, q, memory);
    if (json) {
        std::cout << plan::journeysAsJson(tt, r.journeys);
    } else if (!r.found()) {
        std::cout << (outside.empty() ? std::string("No journey found.") : "No journey: " + outside) << "\n";
    } else {
        std::cout << plan::journeysAsText(tt, r.journeys);
    }
    return r.found() ? 0 : 2;
}
