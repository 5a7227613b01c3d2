// Feeds that are damaged or absurd: a clear error or a counted skip, never a crash, a hang or a
// feed that is silently smaller than the file it came from.
#include "mini_feed.h"
#include "test_files.h"

#include "transit/gtfs/feed.h"
#include "transit/gtfs/source.h"
#include "transit/routing/search.h"
#include "transit/snapshot/snapshot_cache.h"
#include "transit/timetable/timetable.h"

#include "common/shared_data.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace trelvanto::transit {
namespace {

namespace fs = std::filesystem;
using testing::MiniFeed;
using testing::readAll;
using testing::TempFolder;
using testing::writeAll;
using testing::writeZip;

// The files of a feed of one trip between two stops, for a test to make one of them absurd.
std::map<std::string, std::string> oneTripFiles()
{
    MiniFeed f;
    f.stop("A", 47.5, 19.0).stop("B", 47.5, 19.01);
    f.route("L1", "1").trip("L1", "ALL", "T1", "A 08:00, B 08:10");
    return f.files();
}

class DataDamagedZip : public ::testing::Test {
protected:
    void SetUp() override
    {
        TRELVANTO_SHARED_DATA(feed, "kecskemet-2020/gtfs_kecskemet.zip");
        zip_ = readAll(feed);
        ASSERT_FALSE(zip_.empty()) << feed;
    }
    std::string zip_;
    TempFolder dir_{"trelvanto-damaged-zip"};
};

// The zip's directory is at its end: a file cut anywhere is no zip at all, and says so.
TEST_F(DataDamagedZip, CutAtEveryTenthIsAnErrorNamingTheFile)
{
    for (int tenth = 0; tenth < 10; ++tenth) {
        SCOPED_TRACE("cut at " + std::to_string(tenth) + "/10");
        auto const path = dir_.path / ("cut-" + std::to_string(tenth) + ".zip");
        writeAll(path, zip_.substr(0, zip_.size() * static_cast<std::size_t>(tenth) / 10));
        auto const r = loadTimetable(*gtfs::openSource(path));
        ASSERT_TRUE(r.error);
        EXPECT_FALSE(r.timetable);
        EXPECT_NE(r.error->text().find(path.string()), std::string::npos) << r.error->text();
        EXPECT_FALSE(r.error->message.empty());
    }
}

// A tenth of the archive overwritten, its directory intact: the file whose data was hit is an
// error naming it, or (when only a file the program does not read was hit) the whole feed loads.
TEST_F(DataDamagedZip, ATenthOverwrittenIsAnErrorOrTheWholeFeed)
{
    auto const path0 = dir_.path / "intact.zip";
    writeAll(path0, zip_);
    auto const good = loadTimetable(*gtfs::openSource(path0));
    ASSERT_TRUE(good.timetable) << (good.error ? good.error->text() : "");

    for (int tenth = 0; tenth < 10; ++tenth) {
        SCOPED_TRACE("tenth " + std::to_string(tenth));
        std::string damaged = zip_;
        auto const from = damaged.size() * static_cast<std::size_t>(tenth) / 10;
        auto const to = std::min(damaged.size() * static_cast<std::size_t>(tenth + 1) / 10, damaged.size() - 22);
        for (auto i = from; i < to; ++i)
            damaged[i] = static_cast<char>(0x5A ^ (i * 131));
        auto const path = dir_.path / ("damaged-" + std::to_string(tenth) + ".zip");
        writeAll(path, damaged);
        auto const r = loadTimetable(*gtfs::openSource(path));
        if (r.error) {
            EXPECT_FALSE(r.timetable);
            EXPECT_NE(r.error->text().find(path.string()), std::string::npos) << r.error->text();
        } else {
            ASSERT_TRUE(r.timetable);
            EXPECT_EQ(r.timetable->stopCount(), good.timetable->stopCount());
            EXPECT_EQ(r.timetable->tripCount(), good.timetable->tripCount());
            EXPECT_EQ(r.timetable->stopTimeCount(), good.timetable->stopTimeCount());
        }
    }
}

// A few characters that make rows wrong in many ways, and never a quote, which would end the file.
std::string garbageRow(std::uint64_t& state)
{
    static constexpr char alphabet[] = "abcxyz0123456789:,, ;-.\t\xC3\xA1\xC5\x91?";
    state = state * 6364136223846793005ULL + 1442695040888963407ULL;
    std::string row = "g"; // never a blank line, which is not a row at all
    auto const len = 1 + (state >> 58);
    for (std::uint64_t k = 0; k < len; ++k) {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        row += alphabet[(state >> 33) % (sizeof alphabet - 1)];
    }
    return row;
}

// A million rows of garbage among good ones: each is counted, the report stays short, and the
// good rows after them still load.
TEST(FeedFaults, AMillionRowsOfGarbageAreCountedAndTheGoodRowsKept)
{
    constexpr std::size_t garbageRows = 1'000'000;
    MiniFeed f;
    f.stop("A", 47.5, 19.0).stop("B", 47.5, 19.01).stop("C", 47.5, 19.02);
    f.route("L1", "1").trip("L1", "ALL", "T1", "A 08:00, B 08:10, C 08:20");
    auto files = f.files();
    std::string& stopTimes = files["stop_times.txt"];
    auto const header = stopTimes.substr(0, stopTimes.find('\n') + 1);
    auto const goodRows = stopTimes.substr(header.size());
    std::string text = header;
    text.reserve(garbageRows * 40);
    std::uint64_t state = 42;
    for (std::size_t i = 0; i < garbageRows; ++i)
        text += garbageRow(state) + "\n";
    text += goodRows;
    stopTimes = std::move(text);

    auto const r = loadTimetable(*gtfs::memorySource(files));
    ASSERT_FALSE(r.error) << r.error->text();
    ASSERT_TRUE(r.timetable);
    EXPECT_EQ(r.report.badRowCount(), garbageRows);
    EXPECT_EQ(r.timetable->stopTimeCount(), 3u);
    EXPECT_LT(r.report.summary().size(), 2000u) << r.report.summary();
    for (auto const& b : r.report.badRows) {
        EXPECT_EQ(b.file, "stop_times.txt");
        EXPECT_LE(b.firstLines.size(), 5u);
        for (auto line : b.firstLines)
            EXPECT_GE(line, 2u);
    }
}

// Binary garbage (quotes, NULs, lone CRs) in the stops: an error or skipped rows, each with a line.
TEST(FeedFaults, AMillionRowsOfBinaryGarbageInStops)
{
    auto files = oneTripFiles();
    std::string& stops = files["stops.txt"];
    std::uint64_t state = 7;
    for (std::size_t i = 0; i < 1'000'000; ++i) {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        for (int k = 0; k < 6; ++k)
            stops += static_cast<char>(state >> (8 * k));
        stops += '\n';
    }
    auto const r = loadTimetable(*gtfs::memorySource(files));
    if (r.error) {
        EXPECT_EQ(r.error->file, "stops.txt");
    } else {
        ASSERT_TRUE(r.timetable);
        EXPECT_GT(r.report.badRowCount(), 0u);
        EXPECT_LT(r.report.summary().size(), 4000u);
    }
}

// Every stop on one spot (as feeds write 0,0 for a stop they cannot place): each stop walks to its
// nearest few hundred, not to every other one, so loading stays quick and small.
TEST(FeedFaults, StopsPiledOnOneSpotGetBoundedFootpaths)
{
    constexpr int stops = 1500;
    MiniFeed f;
    for (int i = 0; i < stops; ++i)
        f.stop("S" + std::to_string(i), 0.0, 0.0);
    f.route("L1", "1");
    for (int t = 0; t < stops / 2; ++t)
        f.trip("L1", "ALL", "T" + std::to_string(t),
            "S" + std::to_string(2 * t) + " 08:00, S" + std::to_string(2 * t + 1) + " 08:10");

    auto const r = loadTimetable(*gtfs::memorySource(f.files()));
    ASSERT_FALSE(r.error) << r.error->text();
    std::size_t most = 0;
    for (std::uint32_t s = 0; s < r.timetable->stopCount(); ++s) {
        auto const paths = r.timetable->footpaths(StopIdx(s));
        EXPECT_FALSE(paths.empty()) << s;
        most = std::max(most, paths.size());
        for (auto const& p : paths)
            EXPECT_EQ(p.duration, 0);
    }
    // The 256 nearest in a straight line and the 256 nearest on foot; on one spot they may differ.
    EXPECT_LE(most, 512u);
}

// Transfer times of absurd size (a typo, or INT_MAX): the row is skipped with its reason, no sum of
// times overflows, no journey arrives before it leaves, and the snapshot of the feed loads again.
TEST(FeedFaults, HugeTransferTimesAreSkippedAndNeverOverflow)
{
    MiniFeed f;
    // All east of the Danube, so that the river takes no walk away.
    f.stop("A", 47.5, 19.2).stop("B", 47.5, 19.21).stop("C", 47.6, 19.5).stop("D", 47.6, 19.51);
    f.route("L1", "1").route("L2", "2");
    f.trip("L1", "ALL", "T1", "A 08:00, B 08:10").trip("L2", "ALL", "T2", "C 09:00, D 09:10");
    f.transfer("B", "C", 2147483647).transfer("B", "D", 86401).transfer("A", "C", 600);
    TempFolder dir("trelvanto-huge-transfer");
    writeZip(dir.path / "feed.zip", f.files());

    TimetableOptions options;
    options.footpaths = FootpathMode::Transfers;
    for (int load = 0; load < 2; ++load) {
        auto const l = loadFeed(dir.path / "feed.zip", options, dir.path / "cache");
        ASSERT_TRUE(l.ok()) << l.error;
        EXPECT_EQ(l.fromSnapshot, load == 1) << l.snapshotNote;
        EXPECT_TRUE(l.snapshotNote.empty()) << l.snapshotNote;
        if (load == 0) {
            auto const summary = l.feed.report.summary();
            EXPECT_NE(summary.find("min_transfer_time over a day"), std::string::npos) << summary;
            EXPECT_EQ(l.feed.report.badRowCount(), 2u) << summary;
        }
        auto const& tt = *l.feed.timetable;
        Query q;
        q.origin = QueryPoint::atStops({*tt.findStop("A")});
        q.destination = QueryPoint::atStops({*tt.findStop("D")});
        q.date = ServiceDate::fromYmd(2026, 10, 14);
        q.departure = 8 * 3600;
        SearchMemory memory;
        auto const r = search(tt, q, memory);
        ASSERT_TRUE(r.found());
        EXPECT_EQ(r.earliestArrival(), 9 * 3600 + 10 * 60);
        for (auto const& j : r.journeys)
            EXPECT_LE(j.departure, j.arrival);
    }
}

// Frequencies that stand for more stop times than any city has: refused while reading, with the
// reason, before a copy is made (a feed of a few kilobytes once made 690 MB).
TEST(FeedFaults, AFrequencyBombIsRefused)
{
    MiniFeed f;
    f.stop("A", 47.5, 19.0).stop("B", 47.5, 19.01);
    f.route("L1", "1").trip("L1", "ALL", "T1", "A 00:00, B 00:01");
    f.frequencies = "trip_id,start_time,end_time,headway_secs\n";
    // Each row within the copies one row may make; together far beyond a feed's stop times.
    for (int i = 0; i < 2000; ++i)
        f.frequencies += "T1,00:00:00,47:00:00,1\n";
    auto const r = f.load();
    ASSERT_TRUE(r.error);
    EXPECT_EQ(r.error->file, "frequencies.txt");
    EXPECT_NE(r.error->text().find("more than the 10000000 a feed may have"), std::string::npos) << r.error->text();
    EXPECT_FALSE(r.timetable);
}

// A stop_times.txt that unpacks a thousandfold: refused from the zip's directory, before a byte is
// unpacked, naming the file.
TEST(FeedFaults, AZipBombIsRefusedBeforeItUnpacks)
{
    auto files = oneTripFiles();
    // 64 MB of one row again and again: deflate packs it some thousand times.
    std::string& stopTimes = files["stop_times.txt"];
    std::string const row = "T1,08:10:00,08:10:00,B,2,0,0\n";
    stopTimes.reserve(std::size_t{64} << 20);
    while (stopTimes.size() < (std::size_t{64} << 20))
        stopTimes += row;
    TempFolder dir("trelvanto-zip-bomb");
    writeZip(dir.path / "feed.zip", files);
    auto const l = loadFeed(dir.path / "feed.zip", {}, {});
    ASSERT_FALSE(l.ok());
    EXPECT_NE(l.error.find("stop_times.txt: unpacks to"), std::string::npos) << l.error;
    EXPECT_NE(l.error.find("times its packed size"), std::string::npos) << l.error;
}

// A file that cannot be read on after some bytes, as on a failing disk: the stream's own error.
class FailingStream final : public gtfs::FileStream {
public:
    FailingStream(std::unique_ptr<gtfs::FileStream> inner, std::size_t goodBytes)
        : inner_(std::move(inner)), left_(goodBytes)
    {
    }
    std::int64_t read(char* buffer, std::size_t size) override
    {
        if (left_ == 0) {
            error_ = "stop_times.txt: input/output error";
            return -1;
        }
        auto const got = inner_->read(buffer, std::min(size, left_));
        left_ -= static_cast<std::size_t>(std::max<std::int64_t>(got, 0));
        return got;
    }
    std::string const& error() const override { return error_; }
    std::uint64_t size() const override { return inner_->size(); }

private:
    std::unique_ptr<gtfs::FileStream> inner_;
    std::size_t left_;
    std::string error_;
};

class FailingStopTimes final : public gtfs::FeedSource {
public:
    FailingStopTimes(std::map<std::string, std::string> files, std::size_t goodBytes)
        : inner_(gtfs::memorySource(std::move(files))), goodBytes_(goodBytes)
    {
    }
    Opened open(std::string_view name) const override
    {
        auto opened = inner_->open(name);
        if (name == "stop_times.txt" && opened.stream)
            opened.stream = std::make_unique<FailingStream>(std::move(opened.stream), goodBytes_);
        return opened;
    }
    std::string describe() const override { return "failing feed"; }

private:
    std::unique_ptr<gtfs::FeedSource> inner_;
    std::size_t goodBytes_;
};

// stop_times.txt failing in its header or after megabytes of rows read: the load fails with the
// file's error, and never passes off the rows before it as the whole file, nor the rest as bad rows.
TEST(FeedFaults, AFileThatCannotBeReadOnIsAnErrorNotAShorterFeed)
{
    auto files = oneTripFiles();
    std::string& stopTimes = files["stop_times.txt"];
    while (stopTimes.size() < (std::size_t{3} << 20))
        stopTimes += "T1,08:10:00,08:10:00,B,2,0,0\n";
    for (std::size_t good : {std::size_t{10}, std::size_t{3} << 19}) {
        SCOPED_TRACE("failing after " + std::to_string(good) + " bytes");
        auto const r = gtfs::readFeed(FailingStopTimes(files, good));
        ASSERT_TRUE(r.error);
        EXPECT_FALSE(r.feed);
        EXPECT_EQ(r.error->file, "stop_times.txt");
        EXPECT_EQ(r.error->line, 0u);
        EXPECT_EQ(r.error->message, "stop_times.txt: input/output error");
        EXPECT_EQ(r.report.badRowCount(), 0u);
    }
}

// A calendar longer than three years keeps three of them: those holding today and the day before
// (whose trips run past midnight), else those nearest to today, and of them the busiest. A typo far in
// the past (1900) or the future must not push the real service out.
struct CalendarWindowCase {
    char const* name;
    char const* calendar; // the rows of calendar.txt
    char const* today;
    std::vector<char const*> runs; // dates on which the trip must run
    char const* first = nullptr;   // the first date kept, where it is fixed
    char const* last = nullptr;    // the last date kept, where it is fixed
};

class CalendarWindow : public ::testing::TestWithParam<CalendarWindowCase> {};

TEST_P(CalendarWindow, KeepsThreeYearsAroundToday)
{
    auto const& c = GetParam();
    MiniFeed f;
    f.calendar
        = std::string("service_id,monday,tuesday,wednesday,thursday,friday,saturday,sunday,start_date,end_date\n")
        + c.calendar;
    f.stop("A", 47.5, 19.0).stop("B", 47.5, 19.01);
    f.route("L1", "1").trip("L1", "ALL", "T1", "A 08:00, B 08:10");
    TimetableOptions options;
    options.today = ServiceDate::parse(c.today);
    auto const r = f.load(options);
    ASSERT_FALSE(r.error) << r.error->text();
    auto const& tt = *r.timetable;
    for (auto const* date : c.runs)
        EXPECT_TRUE(tt.runs(TripIdx(0), *ServiceDate::parse(date))) << date;
    if (c.first) {
        EXPECT_EQ(tt.firstDate()->iso(), c.first);
    }
    if (c.last) {
        EXPECT_EQ(tt.lastDate()->iso(), c.last);
    }
    EXPECT_LT(tt.lastDate()->days - tt.firstDate()->days, 3 * 366);
    bool said = false;
    for (auto const& n : r.report.notes)
        said = said || n.find("the stretch nearest to today with the most service, is kept") != std::string::npos;
    EXPECT_TRUE(said);
}

constexpr char const* equalYears = "ALL,1,1,1,1,1,1,1,20240101,20451231\n";
constexpr char const* real2026 = "ALL,1,1,1,1,1,1,1,20260101,20261231\n";

INSTANTIATE_TEST_SUITE_P(Feeds, CalendarWindow,
    ::testing::Values(
        // Equal years: from the day before today on, not the last three years of the calendar.
        CalendarWindowCase{
            "EqualYearsHoldToday", equalYears, "2027-01-04", {"2027-01-03", "2027-01-04", "2029-12-31"}, "2027-01-03"},
        CalendarWindowCase{"EqualYearsOnTheirFirstDay", equalYears, "2024-01-01", {"2024-01-01"}, "2024-01-01"},
        CalendarWindowCase{
            "EqualYearsOnTheirLastDay", equalYears, "2045-12-31", {"2045-12-30", "2045-12-31"}, nullptr, "2045-12-31"},
        CalendarWindowCase{"TodayBeforeTheCalendar", equalYears, "2020-06-01", {"2024-01-01"}, "2024-01-01"},
        CalendarWindowCase{"TodayAfterTheCalendar", equalYears, "2050-06-01", {"2045-12-31"}, nullptr, "2045-12-31"},
        // A typo row beside a year of real service: the real year is kept whole where today allows.
        CalendarWindowCase{"TypoInThePastTodayInTheService",
            "TYPO,1,1,1,1,1,1,1,19000101,20261231\nALL,1,1,1,1,1,1,1,20260101,20261231\n", "2026-10-14",
            {"2026-01-01", "2026-10-14", "2026-12-31"}},
        CalendarWindowCase{"TypoInTheFutureTodayInTheService",
            "TYPO,1,1,1,1,1,1,1,20260101,20991231\nALL,1,1,1,1,1,1,1,20260101,20261231\n", "2026-10-14",
            {"2026-01-01", "2026-10-14", "2026-12-31"}},
        CalendarWindowCase{"TypoInThePastTodayAfter",
            "TYPO,1,1,1,1,1,1,1,19000101,20261231\nALL,1,1,1,1,1,1,1,20260101,20261231\n", "2027-03-01",
            {"2026-01-01", "2026-12-31"}, nullptr, "2026-12-31"},
        // Busier years beside today's still give way to the ones that hold today.
        CalendarWindowCase{"BusierYearsLater",
            "ALL,1,1,1,1,1,1,1,20240101,20451231\nMORE,1,1,1,1,1,1,1,20400101,20451231\n", "2025-05-05",
            {"2025-05-04", "2025-05-05"}}),
    [](auto const& info) { return std::string(info.param.name); });

} // namespace
} // namespace trelvanto::transit
