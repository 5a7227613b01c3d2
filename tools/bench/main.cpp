// trelvanto-bench: load time and peak memory of a feed, query times, synthetic feeds.
#include "feeds.h"
#include "live_bench.h"
#include "national.h"
#include "places_bench.h"
#include "synthetic.h"
#include "timing.h"

#include "transit/builtin/builtin_feed.h"
#include "transit/gtfs/csv.h"
#include "transit/gtfs/source.h"
#include "transit/places/places.h"
#include "transit/realtime/live_overlay.h"
#include "transit/routing/lost_rides.h"
#include "transit/routing/search.h"
#include "transit/snapshot/snapshot_cache.h"
#include "transit/timetable/timetable.h"

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <random>
#include <sstream>
#include <string>

using namespace trelvanto;
using bench::Clock;
using bench::ms;
using bench::threadCpuMs;

namespace {

// Printed through fail, so it goes to stderr with exit code 1. The flags shown without a value
// must also be named in the parsing loop of main; any other option there takes the next argument
// as its value.
constexpr char const* usage
    = "usage: trelvanto-bench load --feed PATH[,PATH...]|builtin [--footpaths transfers|walking]\n"
      "       (cold: from the text, writing a snapshot; warm: from that snapshot)\n"
      "       (several feeds: compiled into one network)\n"
      "       trelvanto-bench queries --feed PATH[,PATH...] --date YYYY-MM-DD [--footpaths M]\n"
      "                       (--queries QUERIES.csv | --stops N | --coords N) [--seed S]\n"
      "                       [--earliest-only]  (the connection scan for the earliest arrival)\n"
      "                       [--range MINUTES]  (the rounds over every departure of a window)\n"
      "                       [--passes N]  (the query set N times; the figures of the fastest pass)\n"
      "                       [--live TRIPS]  (with live data: a generated feed updating TRIPS runs)\n"
      "                       [--no-lost-rides]  (with --live: the live search alone, without asking\n"
      "                       which rides of the timetable's journey live data takes away)\n"
      "       trelvanto-bench generate [--national] --stop-times N --out FOLDER\n"
      "                       (--national: villages, coaches and railways over the country)\n"
      "       trelvanto-bench generate --builtin --date YYYY-MM-DD --out FOLDER\n"
      "                       (the built-in network's files, running around that date)\n"
      "       trelvanto-bench places --stops stops.txt\n"
      "       trelvanto-bench keystrokes --feed PATH|builtin  (suggestions while typing)\n";

// The high-water mark of this process so far, so it never falls: a figure printed late also covers
// the steps before it. Linux gives ru_maxrss in kilobytes, so 262144 becomes 256.
double peakMegabytes()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return static_cast<double>(u.ru_maxrss) / 1024.0;
}

int fail(std::string const& m)
{
    std::cerr << "trelvanto-bench: " << m << "\n";
    return 1;
}

struct Loaded {
    transit::LoadResult result;
    double loadMs = 0;
    double loadCpuMs = 0;
};

// An unknown footpath mode falls back to Walking without a message; without the option, the
// default of TimetableOptions stays.
transit::TimetableOptions optionsOf(std::map<std::string, std::string>& opt)
{
    transit::TimetableOptions options;
    if (opt.contains("footpaths"))
        options.footpaths = transit::parseFootpathMode(opt["footpaths"]).value_or(transit::FootpathMode::Walking);
    return options;
}

Loaded load(std::map<std::string, std::string>& opt)
{
    auto const options = optionsOf(opt);
    auto const t0 = Clock::now();
    double const cpu0 = threadCpuMs();
    Loaded l;
    if (opt["feed"].find(',') != std::string::npos) {
        auto network = transit::loadFeeds(bench::feedSpecs(opt["feed"]), options, {});
        l.result.timetable = std::move(network.feed.timetable);
        l.result.report = std::move(network.feed.report);
        if (!network.ok())
            l.result.error = transit::gtfs::FeedError{opt["feed"], 0, network.error};
    } else {
        auto source = opt["feed"] == transit::builtinFeedName ? transit::builtinBudapestFeed()
                                                              : transit::gtfs::openSource(opt["feed"]);
        l.result = transit::loadTimetable(*source, options);
    }
    l.loadMs = ms(Clock::now() - t0);
    l.loadCpuMs = threadCpuMs() - cpu0;
    return l;
}

// One load through a place finder, in a process of its own so that its peak memory is its own.
struct Measured {
    double ms = 0;
    bool fromSnapshot = false;
    // The child sends 0 here and in processorMs; the parent fills both in once the child has
    // ended.
    double peakMb = 0;
    double processorMs = 0; // user and system time of the whole process: on a busy machine, what the load itself cost
};

// Runs load in a forked child, which sends its Measured back through a pipe as raw bytes. That
// works because both ends are the same program and the struct holds plain values; a member that
// owns memory, such as a string, would arrive as a pointer into the child. Returns false if the
// pipe, the fork, the load or the transfer fails.
template <class Load>
bool measureInChild(Load const& load, Measured& m)
{
    int pipeFds[2];
    if (::pipe(pipeFds) != 0)
        return false;
    pid_t const pid = ::fork();
    if (pid == 0) {
        ::close(pipeFds[0]);
        auto const t0 = Clock::now();
        transit::FeedLoad const l = load();
        Measured got{ms(Clock::now() - t0), l.fromSnapshot, 0, 0};
        if (!l.ok() || !l.snapshotNote.empty())
            std::fprintf(stderr, "trelvanto-bench: %s%s\n", l.error.c_str(), l.snapshotNote.c_str());
        // _exit skips flushing the stdio buffers copied from the parent at the fork, which a
        // normal exit would print a second time. It also skips freeing the loaded feed. A failed
        // load or a short write becomes exit code 1.
        auto const written = ::write(pipeFds[1], &got, sizeof got);
        ::_exit(l.ok() && written == static_cast<ssize_t>(sizeof got) ? 0 : 1);
    }
    ::close(pipeFds[1]);
    // The parent has closed its own write end, so a child that dies early gives end of file here
    // and not an endless wait. The read replaces the whole of m, so the figures from wait4 have to
    // be set after it.
    bool const read = pid > 0 && ::read(pipeFds[0], &m, sizeof m) == static_cast<ssize_t>(sizeof m);
    ::close(pipeFds[0]);
    int status = 0;
    rusage usage{};
    // The usage wait4 fills in is that of this child alone, so an earlier load does not raise the
    // peak of a later one. A child ended by a signal counts as failed.
    if (pid < 0 || ::wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return false;
    m.peakMb = static_cast<double>(usage.ru_maxrss) / 1024.0;
    auto const tvMs
        = [](timeval t) { return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_usec) / 1e3; };
    m.processorMs = tvMs(usage.ru_utime) + tvMs(usage.ru_stime);
    return read;
}

// Cold (the text alone), the same writing the snapshot, and warm (that snapshot), each in a fresh
// process, with a cache folder of their own.
// The built-in network is compiled at every start (it has no snapshot): that, and then what the
// program does next before it answers, the place finder's index. Processor time as well, as on a
// busy machine the wall clock also counts the waits for a core.
int runBuiltinLoad(std::map<std::string, std::string>& opt)
{
    auto l = load(opt);
    if (l.result.error)
        return fail(l.result.error->text());
    auto const& tt = *l.result.timetable;
    // The clocks start again here, so the index is measured apart from the load; the sums of both
    // are printed as well.
    auto const t0 = Clock::now();
    double const cpu0 = threadCpuMs();
    transit::PlaceFinder const places(tt);
    double const indexMs = ms(Clock::now() - t0), indexCpuMs = threadCpuMs() - cpu0;
    std::printf("load: %.0f ms (processor %.0f ms); %zu stops, %zu routes, %zu trips; place index: %.0f ms (processor "
                "%.0f ms), %zu places; load and index %.0f ms (processor %.0f ms), peak memory %.0f MB\n",
        l.loadMs, l.loadCpuMs, tt.stopCount(), tt.routeCount(), tt.tripCount(), indexMs, indexCpuMs,
        places.placeCount(), l.loadMs + indexMs, l.loadCpuMs + indexCpuMs, peakMegabytes());
    return 0;
}

// Three loads in three child processes: without a cache, into an empty cache folder, and from the
// folder just filled. The figures are printed only if the snapshot flags match that plan, since a
// warm load that read the text again would pass for a slow snapshot.
int runLoad(std::map<std::string, std::string>& opt)
{
    auto const options = optionsOf(opt);
    auto const feeds = bench::feedSpecs(opt["feed"]);
    char folder[] = "/tmp/trelvanto-bench-cache-XXXXXX";
    if (!::mkdtemp(folder))
        return fail("cannot make a cache folder");
    // One feed as the program loads one, several as one network through the snapshot of the set.
    auto const loadInto = [&](std::filesystem::path const& cache) {
        if (feeds.size() > 1)
            return transit::loadFeeds(feeds, options, cache);
        if (cache.empty())
            return transit::compileFeed(*transit::gtfs::openSource(feeds.front().path), options);
        return transit::loadFeed(feeds.front().path, options, cache);
    };
    Measured cold, writing, warm;
    // The order matters, as the second load fills the folder that the third reads. The first
    // failure skips the loads after it.
    bool const ok = measureInChild([&] { return loadInto({}); }, cold)
        && measureInChild([&] { return loadInto(folder); }, writing)
        && measureInChild([&] { return loadInto(folder); }, warm);
    // Sized before the folder is removed, and removed before a failure is reported, so that a
    // failed run is cleaned up too. An error in removing it does not end the run.
    auto const snapshotBytes = bench::folderBytes(folder);
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
    if (!ok)
        return fail("a load failed");
    if (writing.fromSnapshot || !warm.fromSnapshot)
        return fail("the snapshot was not written and read back");
    std::printf("load cold: %.0f ms (processor %.0f ms), peak memory %.0f MB: text and place index; with the snapshot "
                "written %.0f ms (%.0f MB file)\n",
        cold.ms, cold.processorMs, cold.peakMb, writing.ms, static_cast<double>(snapshotBytes) / 1e6);
    std::printf("load warm: %.0f ms (processor %.0f ms), peak memory %.0f MB: from the snapshot, %.1f%% of the cold "
                "load's time (processor %.1f%%)\n",
        warm.ms, warm.processorMs, warm.peakMb, 100.0 * warm.ms / cold.ms, 100.0 * warm.processorMs / cold.processorMs);
    return 0;
}

// The times come by value because they are sorted here. The median is the element at half the size
// and p99 the one at 99 hundredths: of 1000 times, those at index 500 and 990. With 100 queries or
// fewer, p99 is the maximum. cpuMs is the total of a pass and is divided by the number of queries
// here.
void report(char const* what, std::vector<double> times, std::size_t answered, double cpuMs)
{
    if (times.empty()) {
        std::printf("%s: no queries\n", what);
        return;
    }
    double sum = 0;
    for (double t : times)
        sum += t;
    auto const n = static_cast<double>(times.size());
    std::sort(times.begin(), times.end());
    std::printf(
        "%s: %zu queries, %zu answered, mean %.4f ms (processor %.4f ms), median %.4f ms, p99 %.4f ms, max %.4f ms\n",
        what, times.size(), answered, sum / n, cpuMs / n, times[times.size() / 2],
        times[std::min(times.size() - 1, times.size() * 99 / 100)], times.back());
}

// Builds the query set, gives it live data if asked, answers the first query once outside the
// figures, then times the passes and prints the fastest. Options are checked where they are used,
// so a bad --range or --passes ends the run after the set is built.
int runQueries(transit::Timetable const& tt, std::map<std::string, std::string>& opt)
{
    auto const date = transit::ServiceDate::parse(opt["date"]);
    if (!date)
        return fail("--date YYYY-MM-DD is required");
    // The same seed gives the same random queries for a feed as long as the standard library is
    // the same: its distributions may turn the generator's numbers into values in their own way.
    std::mt19937 rng(static_cast<unsigned>(std::stoul(opt.contains("seed") ? opt["seed"] : "1")));
    std::vector<transit::Query> queries;
    auto base = [&] {
        transit::Query q;
        q.date = *date;
        q.withGeometry = false;
        q.earliestArrivalOnly = opt.contains("earliest-only");
        return q;
    };
    std::vector<transit::StopIdx> served;
    for (std::uint32_t s = 0; s < tt.stopCount(); ++s)
        if (tt.served(transit::StopIdx(s)))
            served.emplace_back(s);
    // The random picks below cannot work with an empty list: size() - 1 would wrap round to a huge
    // upper bound.
    if (served.empty())
        return fail("the feed has no served stops");
    char const* what = "queries";
    if (opt.contains("queries")) {
        std::ifstream in(opt["queries"], std::ios::binary);
        if (!in)
            return fail(opt["queries"] + ": cannot open");
        std::stringstream ss;
        ss << in.rdbuf();
        std::string const text = ss.str();
        transit::gtfs::CsvTable t(text);
        if (!t.readHeader())
            return fail(opt["queries"] + ": empty");
        auto const cO = t.column("origin"), cD = t.column("destination"), cT = t.column("departure_secs");
        while (t.next() == transit::gtfs::CsvReader::Status::Record) {
            // A row naming a stop the feed lacks is passed over, so the set can be smaller than
            // the file.
            auto const o = tt.findStop(t.get(cO)), d = tt.findStop(t.get(cD));
            if (!o || !d)
                continue;
            auto q = base();
            q.origin = transit::QueryPoint::atStops({*o});
            q.destination = transit::QueryPoint::atStops({*d});
            q.departure = std::stoi(std::string(t.get(cT)));
            queries.push_back(std::move(q));
        }
        what = "queries from file";
    } else {
        bool const coords = opt.contains("coords");
        // --coords wins over --stops if both are given, and 1000 queries are made if neither is.
        int const count = std::stoi(coords ? opt["coords"] : opt.contains("stops") ? opt["stops"] : "1000");
        std::uniform_int_distribution<std::size_t> pick(0, served.size() - 1);
        std::uniform_int_distribution<int> when(6 * 3600, 22 * 3600);
        std::uniform_real_distribution<double> jitter(-0.003, 0.003); // a few hundred metres
        for (int i = 0; i < count; ++i) {
            auto q = base();
            // Two independent picks, so both ends can be the same stop. With --coords each end is
            // then moved by up to 0.003 degrees, which is at most about 334 m north or south.
            auto const o = served[pick(rng)], d = served[pick(rng)];
            if (coords) {
                auto const po = tt.stop(o).position, pd = tt.stop(d).position;
                q.origin = transit::QueryPoint::at({po.lat + jitter(rng), po.lon + jitter(rng)});
                q.destination = transit::QueryPoint::at({pd.lat + jitter(rng), pd.lon + jitter(rng)});
            } else {
                q.origin = transit::QueryPoint::atStops({o});
                q.destination = transit::QueryPoint::atStops({d});
            }
            q.departure = when(rng);
            queries.push_back(std::move(q));
        }
        what = coords ? "random queries between positions" : "random queries between stops";
    }
    // Live data as a large city's feed sends it, applied as the worker applies each poll's.
    transit::LiveOverlay live;
    if (opt.contains("live")) {
        auto const feed = bench::syntheticLiveFeed(tt, *date, std::stoul(opt["live"]));
        std::size_t stopUpdates = 0;
        for (auto const& u : feed.tripUpdates)
            stopUpdates += u.stops.size();
        auto const t0 = Clock::now();
        live = transit::LiveOverlay::build(tt, feed, transit::utcDayOrigin);
        std::printf("live data applied: %.3f ms for %zu trip updates, %zu stop updates (%zu trips predicted, %zu "
                    "cancelled)\n",
            ms(Clock::now() - t0), feed.tripUpdates.size(), stopUpdates, live.counts().tripsPredicted,
            live.counts().tripsCanceled);
        // The queries keep a pointer to live, so it has to outlive them and stay at this address.
        for (auto& q : queries)
            q.live = &live;
    }
    int const rangeMinutes = opt.contains("range") ? std::stoi(opt["range"]) : 0;
    if (rangeMinutes < 0 || rangeMinutes > 24 * 60)
        return fail("--range takes 0 to 1440 minutes");
    transit::Seconds const window = rangeMinutes * 60;
    // Gives one result per query in both modes, so that answers are counted and summed alike with
    // and without --range. With a window, the whole range is searched and timed, but only the
    // entry at the front is returned; an empty range becomes a default SearchResult.
    auto const answer = [&](transit::Query const& q, transit::SearchMemory& memory) {
        if (!window)
            return transit::search(tt, q, memory);
        // The range's answer at its first departure, which is the single query's.
        auto range = transit::searchRange(tt, q, q.departure + window, memory);
        return range.empty() ? transit::SearchResult{} : std::move(range.front().result);
    };
    // With live data, the planner also asks which rides of the timetable's own journey live data
    // takes away (searching the timetable alone only where a disrupted run is within reach): measured
    // with each query.
    transit::SearchMemory printed;
    std::size_t searchedAgain = 0, lostIn = 0;
    bool const withLostRides = !opt.contains("no-lost-rides");
    auto const answerLive = [&](transit::Query const& q, transit::SearchMemory& memory) {
        auto r = answer(q, memory);
        if (q.live && withLostRides) {
            // The time limit for both questions about live data: the earliest arrival found, or
            // one hour after the departure if there is no answer.
            auto const until = r.found() ? r.earliestArrival() : q.departure + 3600;
            searchedAgain += transit::meetsDisruption(memory, until);
            lostIn += !transit::lostRides(tt, q, until, memory, printed).empty();
        }
        return r;
    };
    transit::SearchMemory memory;
    // The first query of a date builds that date's view of the trips; measured apart.
    if (!queries.empty()) {
        auto const t0 = Clock::now();
        answerLive(queries.front(), memory);
        std::printf("first query (builds the date's trip view): %.3f ms\n", ms(Clock::now() - t0));
        // This answer belongs to no pass, so its counts are dropped; the passes answer the first
        // query again.
        searchedAgain = lostIn = 0;
    }
    // On a shared machine one pass may be slowed by others; the fastest of several shows the search.
    int const passes = opt.contains("passes") ? std::stoi(opt["passes"]) : 1;
    if (passes < 1 || passes > 1000)
        return fail("--passes takes 1 to 1000");
    // One pass over the query set; answered and arrivals are the same in every pass.
    struct Pass {
        std::vector<double> times;
        double answeredMs = 0, unansweredMs = 0, cpuMs = 0;
        std::size_t answered = 0;
        std::int64_t arrivals = 0; // compares the answers of two runs, e.g. with and without --earliest-only
    };
    auto const runPass = [&] {
        Pass p;
        double const cpu0 = threadCpuMs();
        for (auto const& q : queries) {
            auto const t0 = Clock::now();
            auto const r = answerLive(q, memory);
            p.times.push_back(ms(Clock::now() - t0));
            (r.found() ? p.answeredMs : p.unansweredMs) += p.times.back();
            p.answered += r.found();
            p.arrivals += r.found() ? r.earliestArrival() : 0;
        }
        p.cpuMs = threadCpuMs() - cpu0;
        return p;
    };
    Pass fastest = runPass();
    // Passes are compared by processor time, which waiting for a core does not raise; on a tie the
    // earlier one stays. The times printed all come from that one pass.
    for (int pass = 1; pass < passes; ++pass)
        if (auto p = runPass(); p.cpuMs < fastest.cpuMs)
            fastest = std::move(p);
    // The two counters run over all passes. The same queries give the same counts in each, so 36
    // counted in 3 passes are printed as 12.
    if (opt.contains("live") && withLostRides)
        std::printf("lost rides: the timetable alone searched for %zu of %zu queries, rides lost in %zu\n",
            searchedAgain / static_cast<std::size_t>(passes), queries.size(),
            lostIn / static_cast<std::size_t>(passes));
    // report takes the times out of fastest; the sums and counts read after it stay.
    auto const unanswered = queries.size() - fastest.answered;
    report(what, std::move(fastest.times), fastest.answered, fastest.cpuMs);
    // Queries without an answer should cost no more than those with one.
    std::printf("answered %zu, mean %.4f ms; unanswered %zu, mean %.4f ms\n", fastest.answered,
        fastest.answered ? fastest.answeredMs / static_cast<double>(fastest.answered) : 0.0, unanswered,
        unanswered ? fastest.unansweredMs / static_cast<double>(unanswered) : 0.0);
    std::printf("sum of the earliest arrivals: %lld s\n", static_cast<long long>(fastest.arrivals));
    // With the search's working memory: the date's view of the trips, and its connections if scanned.
    std::printf("after the queries: peak memory %.0f MB\n", peakMegabytes());
    return 0;
}

} // namespace

// Reads the options into a map, then hands over to the command. generate and places need no feed;
// the other commands load one first.
int main(int argc, char** argv)
{
    if (argc < 2)
        return fail(usage);
    std::string const command = argv[1];
    std::map<std::string, std::string> opt;
    // Options come in pairs of name and value, so i moves by two. A flag steps i back by one,
    // which leaves a net step of one: after a flag at 2, the next name is read at 3.
    for (int i = 2; i < argc; i += 2) {
        std::string const key = argv[i];
        if (key == "--earliest-only" || key == "--no-lost-rides" || key == "--national"
            || key == "--builtin") { // flags without a value
            opt.emplace(key.substr(2), "1");
            --i;
            continue;
        }
        if (!key.starts_with("--") || i + 1 == argc)
            return fail(std::string("unexpected argument ") + key + "\n" + usage);
        opt[key.substr(2)] = argv[i + 1];
    }
    if (command == "generate") {
        if (!opt.contains("out") || (!opt.contains("stop-times") && !opt.contains("builtin")))
            return fail(usage);
        std::string error;
        if (opt.contains("builtin")) {
            auto const around = transit::ServiceDate::parse(opt["date"]);
            if (!around)
                return fail("--date YYYY-MM-DD is required");
            return bench::writeBuiltinFeed(opt["out"], *around, error) ? 0 : fail(error);
        }
        auto const write = opt.contains("national") ? bench::writeNationalFeed : bench::writeSyntheticFeed;
        if (!write(std::stoull(opt["stop-times"]), opt["out"], error))
            return fail(error);
        return 0;
    }
    if (command == "places") {
        if (!opt.contains("stops"))
            return fail(usage);
        return bench::benchPlaces(opt["stops"]);
    }
    // Refused before the feed is loaded, so that a mistyped command does not cost a load first.
    if (command != "load" && command != "queries" && command != "keystrokes")
        return fail(usage);
    if (!opt.contains("feed"))
        return fail(usage);
    // Leaves before the load below, since runBuiltinLoad and runLoad do their own.
    if (command == "load")
        return opt["feed"] == transit::builtinFeedName ? runBuiltinLoad(opt) : runLoad(opt);
    auto l = load(opt);
    if (l.result.error)
        return fail(l.result.error->text());
    auto const& tt = *l.result.timetable;
    if (command == "keystrokes")
        return bench::benchKeystrokes(tt);
    std::printf("load: %.0f ms, peak memory %.0f MB; %zu stops, %zu routes, %zu trips, %zu stop times; %zu bad rows\n",
        l.loadMs, peakMegabytes(), tt.stopCount(), tt.routeCount(), tt.tripCount(), tt.stopTimeCount(),
        l.result.report.badRowCount());
    return runQueries(tt, opt);
}
