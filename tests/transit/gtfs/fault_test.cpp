// Feeds that are damaged or absurd: a clear error or a counted skip, never a crash, a hang or a
// feed that is silently smaller than the file it came from.
#include "mini_feed.h"

#include "transit/gtfs/feed.h"
#include "transit/gtfs/source.h"
#include "transit/timetable/timetable.h"

#include "common/shared_data.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

namespace trelvanto::transit {
namespace {

namespace fs = std::filesystem;
using testing::MiniFeed;

std::string readAll(fs::path const& file)
{
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void writeAll(fs::path const& file, std::string const& bytes)
{
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    ASSERT_TRUE(out.good()) << file;
}

class DataDamagedZip : public ::testing::Test {
protected:
    void SetUp() override
    {
        TRELVANTO_SHARED_DATA(feed, "kecskemet-2020/gtfs_kecskemet.zip");
        zip_ = readAll(feed);
        ASSERT_FALSE(zip_.empty()) << feed;
        dir_ = fs::temp_directory_path()
            / ("trelvanto-damaged-zip-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()));
        fs::create_directories(dir_);
    }
    void TearDown() override
    {
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }
    std::string zip_;
    fs::path dir_;
};

// The zip's directory is at its end: a file cut anywhere is no zip at all, and says so.
TEST_F(DataDamagedZip, CutAtEveryTenthIsAnErrorNamingTheFile)
{
    for (int tenth = 0; tenth < 10; ++tenth) {
        SCOPED_TRACE("cut at " + std::to_string(tenth) + "/10");
        auto const path = dir_ / ("cut-" + std::to_string(tenth) + ".zip");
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
    auto const path0 = dir_ / "intact.zip";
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
        auto const path = dir_ / ("damaged-" + std::to_string(tenth) + ".zip");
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
    MiniFeed f;
    f.stop("A", 47.5, 19.0).stop("B", 47.5, 19.01);
    f.route("L1", "1").trip("L1", "ALL", "T1", "A 08:00, B 08:10");
    auto files = f.files();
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

} // namespace
} // namespace trelvanto::transit
