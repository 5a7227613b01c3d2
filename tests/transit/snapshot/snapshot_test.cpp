// Timetable snapshots: a warm load answers as the cold one, a damaged or foreign snapshot falls
// back to the feed's text, loads at once, a changed feed, and the cache's cap.
#include "mini_feed.h"
#include "test_files.h"
#include "transit/gtfs/csv.h"
#include "transit/routing/journey.h"
#include "transit/routing/search.h"
#include "transit/snapshot/snapshot.h"
#include "transit/snapshot/snapshot_cache.h"

#include "common/shared_data.h"
#include <fcntl.h>
#include <sys/file.h>

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <functional>
#include <set>
#include <sstream>
#include <thread>

namespace trelvanto::transit {
namespace {

namespace fs = std::filesystem;
using transit::testing::MiniFeed;

fs::path const queens = testdata::path("reference/queens-bus/feed.zip");
fs::path const kecskemet = testdata::path("kecskemet-2020/gtfs_kecskemet.zip");

using testing::readAll;
using testing::TempFolder;
using testing::writeAll;
using testing::writeZip;

// Writes over whatever is there: a file the map names is replaced, and one it does not name stays
// in the folder. ChangedFeed relies on this when it writes a second feed into the same folder.
void writeFolder(fs::path const& folder, std::map<std::string, std::string> const& files)
{
    fs::create_directories(folder);
    for (auto const& [name, text] : files)
        writeAll(folder / name, text);
}

// Everything a load compiled, as a snapshot stores it: equal bytes, equal timetables, places and reports.
std::string contentOf(FeedLoad const& l)
{
    // The fixed key "content" leaves path and options out of the bytes, so a cold load, a warm one
    // and a plain compileFeed can be compared with each other. A failed load gives its error as
    // text instead, and its feed is not touched.
    return l.ok() ? snapshotBytes("content", l.feed) : "error: " + l.error;
}

// The answers to the Queens reference queries, journey by journey.
std::string queensAnswers(Timetable const& tt)
{
    std::string const text = readAll(testdata::path("reference/queens-bus/queries.csv").string());
    gtfs::CsvTable t(text);
    EXPECT_TRUE(t.readHeader());
    auto const cO = t.column("origin"), cD = t.column("destination"), cT = t.column("departure_secs");
    // One memory serves all the queries, so they also run on rows that earlier searches have used.
    SearchMemory memory;
    std::string out;
    while (t.next() == gtfs::CsvReader::Status::Record) {
        auto const o = tt.findStop(t.get(cO)), d = tt.findStop(t.get(cD));
        if (!o || !d) {
            // Written out rather than passed over, so both timetables must also agree on which
            // stops they do not know.
            out += "unknown stop\n";
            continue;
        }
        Query q;
        q.origin = QueryPoint::atStops({*o});
        q.destination = QueryPoint::atStops({*d});
        q.date = ServiceDate::fromYmd(2026, 12, 16);
        q.departure = std::stoi(std::string(t.get(cT)));
        q.maxTransfers = 30;
        for (auto const& j : search(tt, q, memory).journeys)
            out += describe(tt, j);
        // Ends the block of a query even when it found nothing, so a journey that moves from one
        // query to the next changes the text.
        out += "--\n";
    }
    return out;
}

// What the place finder makes of each stop name, and of it with a letter too many (the typo
// index is not stored but rebuilt).
std::string placeAnswers(Timetable const& tt, PlaceFinder const& places)
{
    std::string out;
    // Every seventh stop is sample enough: each one costs two lookups, such as "Stop B" and "Stop
    // Bq".
    for (std::size_t s = 0; s < tt.stopCount(); s += 7) {
        auto const& name = tt.stop(StopIdx::from(s)).name;
        for (auto const& text : {name, name + "q"})
            for (auto const& m : places.find(text, 3)) {
                // Level, id, weight and stops are printed along with the name, so a rebuilt index
                // that finds the same places but ranks or numbers them differently still shows up.
                out += m.place.name + " " + std::to_string(static_cast<int>(m.level)) + " " + std::to_string(m.place.id)
                    + " " + std::to_string(m.weight);
                for (auto stop : m.place.stops)
                    out += " " + std::to_string(stop.value());
                out += "\n";
            }
    }
    return out;
}

TEST(DataSnapshot, WarmLoadAnswersTheQueensQueriesAsTheColdOne)
{
    TRELVANTO_SHARED_DATA(sharedFeed, "reference/queens-bus/feed.zip");
    TempFolder cache;
    TimetableOptions options;
    options.footpaths = FootpathMode::Transfers;
    // The cache folder is new, so this load has to compile the text, and it leaves the snapshot
    // that the second load must then use. The empty note below says that a snapshot which was
    // simply not there is no cause for complaint.
    auto const cold = loadFeed(queens, options, cache.path);
    ASSERT_TRUE(cold.ok()) << cold.error;
    EXPECT_FALSE(cold.fromSnapshot);
    EXPECT_EQ(cold.snapshotNote, "");
    auto const warm = loadFeed(queens, options, cache.path);
    ASSERT_TRUE(warm.ok()) << warm.error;
    ASSERT_TRUE(warm.fromSnapshot) << warm.snapshotNote;

    // Compared inside EXPECT_TRUE because EXPECT_EQ would print both snapshots, byte for byte, on
    // a mismatch. The answers below are compared the same way.
    EXPECT_TRUE(contentOf(cold) == contentOf(warm));
    // Equal contents do not make the same timetable: both are alive here, and each must have a
    // serial of its own.
    EXPECT_NE(cold.feed.timetable->serial(), warm.feed.timetable->serial());
    auto const answers = queensAnswers(*cold.feed.timetable);
    // Keeps the comparison below from passing on two texts that are equal only because they are
    // nearly empty.
    EXPECT_GT(answers.size(), 100'000u);
    EXPECT_TRUE(answers == queensAnswers(*warm.feed.timetable));
    EXPECT_EQ(
        placeAnswers(*cold.feed.timetable, *cold.feed.places), placeAnswers(*warm.feed.timetable, *warm.feed.places));
    EXPECT_EQ(cold.feed.report.summary(), warm.feed.report.summary());
}

TEST(DataSnapshot, OtherOptionsMakeTheirOwnSnapshot)
{
    TRELVANTO_SHARED_DATA(sharedFeed, "kecskemet-2020/gtfs_kecskemet.zip");
    TempFolder cache;
    // walking stays at the defaults, and the check of footpathMode below holds that default to
    // FootpathMode::Walking.
    TimetableOptions transfers, walking;
    transfers.footpaths = FootpathMode::Transfers;
    ASSERT_TRUE(loadFeed(kecskemet, transfers, cache.path).ok());
    auto const other = loadFeed(kecskemet, walking, cache.path);
    ASSERT_TRUE(other.ok());
    EXPECT_FALSE(other.fromSnapshot);
    EXPECT_EQ(other.feed.timetable->footpathMode(), FootpathMode::Walking);
    // Loading both again shows that the two snapshots lie side by side: had the walking load
    // replaced the first one, this load would have to compile.
    EXPECT_TRUE(loadFeed(kecskemet, transfers, cache.path).fromSnapshot);
    EXPECT_TRUE(loadFeed(kecskemet, walking, cache.path).fromSnapshot);
}

// ---- damaged snapshots

struct Damage {
    // Becomes the suffix of the test's name, so only letters, digits and underscores will do. The
    // test also compares it with "missing", the one case that expects no note.
    char const* name;
    // Gets the sound snapshot's bytes already read. What it leaves in bytes is written back only
    // if file is still a regular file, so a case that replaces the file itself can ignore them.
    std::function<void(fs::path const& file, std::string& bytes)> apply; // changes bytes, or the file itself
    bool rewritten = true; // whether the next load can put a sound snapshot in its place
};

std::size_t contentStart(fs::path const& file)
{
    // The key starts at byte 32 and is padded to a multiple of 8. A key of 41 bytes takes (41 + 7)
    // / 8 * 8 = 48, so the content starts at 80; a key of 48 bytes also gives 80. The key is read
    // from the file on disk, so call this while that file is still sound, as the cases below do by
    // changing only bytes.
    return 32 + (snapshotKey(file).size() + 7) / 8 * 8;
}

// The smallest feed that still has a trip. Tests build on its details: namedFeed keeps its route
// and trip, and the test of mismatched arrays searches for the latitude 47.5 of stop A.
MiniFeed otherFeed()
{
    MiniFeed f;
    f.stop("A", 47.5, 19.0).stop("B", 47.5, 19.01);
    f.route("L1", "1").trip("L1", "ALL", "T1", "A 08:00, B 08:10");
    return f;
}

class DamagedSnapshot : public ::testing::TestWithParam<Damage> {
protected:
    static void SetUpTestSuite()
    {
        // Compiled once for all the cases, as each compares two loads with it. Without the feed on
        // disk text_ stays null, which delete accepts but a test body must not dereference.
        if (fs::exists(kecskemet))
            text_ = new std::string(contentOf(compileFeed(*gtfs::openSource(kecskemet), {})));
    }
    static void TearDownTestSuite() { delete text_; }
    static std::string* text_; // the feed compiled from its text, no snapshot involved
};
std::string* DamagedSnapshot::text_ = nullptr;

TEST_P(DamagedSnapshot, FallsBackToTheTextAndAnswersTheSame)
{
    TRELVANTO_SHARED_DATA(sharedFeed, "kecskemet-2020/gtfs_kecskemet.zip");
    TempFolder cache;
    // The options must be the ones given to loadFeed below, since other options have a snapshot of
    // their own and the damage would miss the file under test.
    auto const file = snapshotFileOf(cache.path, kecskemet, {});
    ASSERT_TRUE(loadFeed(kecskemet, {}, cache.path).ok());
    ASSERT_TRUE(fs::is_regular_file(file));
    std::string bytes = readAll(file);
    GetParam().apply(file, bytes);
    // Skipped when the case removed the file or put something else in its place: writing would
    // bring the missing snapshot back, block on a pipe that has no reader, or fail on a folder.
    if (fs::is_regular_file(file))
        writeAll(file, bytes);

    // The first load after the damage must compile the text and, where it can, put a sound
    // snapshot in place; the load after it shows whether that worked.
    auto const fallback = loadFeed(kecskemet, {}, cache.path);
    ASSERT_TRUE(fallback.ok()) << fallback.error;
    EXPECT_FALSE(fallback.fromSnapshot);
    // Said why, unless there was simply none.
    EXPECT_EQ(fallback.snapshotNote.empty(), std::string(GetParam().name) == "missing") << fallback.snapshotNote;
    EXPECT_TRUE(contentOf(fallback) == *text_);

    auto const next = loadFeed(kecskemet, {}, cache.path);
    ASSERT_TRUE(next.ok());
    EXPECT_EQ(next.fromSnapshot, GetParam().rewritten) << next.snapshotNote;
    EXPECT_TRUE(contentOf(next) == *text_);
    // Holds for the folder case too, where the finished write cannot take the snapshot's name: its
    // temporary file must not stay behind.
    for (auto const& entry : fs::directory_iterator(cache.path))
        EXPECT_EQ(entry.path().string().find(".tmp."), std::string::npos) << entry.path();
}

void flip(std::string& bytes, std::size_t at)
{
    // Toggling one bit changes the byte whatever its value, 0x4B to 0x5B for instance, so the
    // damage cannot turn out to be none. at() throws on a position past the end instead of writing
    // there.
    bytes.at(at) = static_cast<char>(bytes.at(at) ^ 0x10);
}

// The fixed positions follow the layout of the file: 0, 17 and 20 lie before the key, which starts
// at 32, and 40 lies within it. If the header changes, these cases must move with it, or they will
// damage something other than their names say.
INSTANTIATE_TEST_SUITE_P(DataSnapshot, DamagedSnapshot,
    ::testing::Values(Damage{"missing", [](auto const& file, auto&) { fs::remove(file); }},
        Damage{"zero_length", [](auto const&, auto& b) { b.clear(); }},
        Damage{"cut_in_the_header", [](auto const&, auto& b) { b.resize(20); }},
        Damage{"cut_after_the_key", [](auto const& file, auto& b) { b.resize(contentStart(file) + 8); }},
        Damage{"cut_in_half", [](auto const&, auto& b) { b.resize(b.size() / 2); }},
        Damage{"last_byte_cut", [](auto const&, auto& b) { b.pop_back(); }},
        Damage{"bytes_appended", [](auto const&, auto& b) { b += std::string(8, '\0'); }},
        Damage{"byte_flipped_in_the_magic", [](auto const&, auto& b) { flip(b, 0); }},
        Damage{"byte_flipped_in_the_length", [](auto const&, auto& b) { flip(b, 17); }},
        Damage{"byte_flipped_in_the_key", [](auto const&, auto& b) { flip(b, 40); }},
        Damage{"byte_flipped_in_the_content", [](auto const&, auto& b) { flip(b, b.size() * 2 / 3); }},
        Damage{"byte_flipped_in_the_first_array", [](auto const& file, auto& b) { flip(b, contentStart(file) + 20); }},
        Damage{"byte_flipped_at_the_end", [](auto const&, auto& b) { flip(b, b.size() - 1); }},
        Damage{"another_version",
            [](auto const&, auto& b) {
                // One more than the current version differs from it whatever that is, so the case
                // needs no change when the format moves on.
                std::uint32_t const v = snapshotFormatVersion + 1;
                std::memcpy(b.data() + 8, &v, sizeof v);
            }},
        Damage{"another_feed_with_the_same_name",
            [](auto const& file, auto& b) {
                // Builds a snapshot that is whole in itself but belongs to a feed of the same file
                // name in another folder.
                TempFolder other;
                writeZip(other.path / "gtfs_kecskemet.zip", otherFeed().files());
                std::string why;
                auto const key = snapshotKeyOf(other.path / "gtfs_kecskemet.zip", {}, why);
                b = snapshotBytes(key, compileFeed(*gtfs::openSource(other.path / "gtfs_kecskemet.zip"), {}).feed);
                // Shows that the bytes read well under their own key, so it is the key that turns
                // them away in the test, not some other flaw. A failed ASSERT here ends only the
                // lambda; the test body goes on.
                ASSERT_TRUE(readSnapshotBytes(b, key, why)) << why;
                (void)file;
            }},
        // A pipe is never opened to wait for a writer that does not come.
        Damage{"a_pipe_in_its_place",
            [](auto const& file, auto&) {
                // mkfifo fails on a path that exists, so the snapshot has to go first.
                fs::remove(file);
                ASSERT_EQ(::mkfifo(file.c_str(), 0644), 0);
            }},
        Damage{"a_folder_in_its_place",
            [](auto const& file, auto&) {
                fs::remove(file);
                // The inner folder keeps the outer one from being empty, so a plain remove fails
                // on it, and a file cannot be renamed onto a folder. Each load therefore falls
                // back to the text, hence false for rewritten.
                fs::create_directories(file / "inside");
            },
            false}),
    [](auto const& info) { return std::string(info.param.name); });

// A snapshot whose sums match but whose arrays do not hold together (found by fuzzing): turned
// away before the timetable is built on it.
TEST(Snapshot, ArraysThatDoNotHoldTogetherAreTurnedAway)
{
    auto bytes = snapshotBytes("key", compileFeed(*gtfs::memorySource(otherFeed().files()), {}).feed);
    std::string why;
    ASSERT_TRUE(readSnapshotBytes(bytes, "key", why)) << why;
    // Stop A's latitude, first among the stops' positions, far beyond the earth.
    double const lat = 47.5, far = 1e51;
    // Finds the latitude by the eight bytes of the double as it lies in memory. Stop B has the
    // same latitude, but only the first match is changed.
    auto const at = bytes.find(std::string(reinterpret_cast<char const*>(&lat), sizeof lat));
    ASSERT_NE(at, std::string::npos);
    std::memcpy(bytes.data() + at, &far, sizeof far);
    EXPECT_FALSE(readSnapshotBytes(bytes, "key", why));
    EXPECT_EQ(why, "damaged: the checksum does not match");
    // Makes the sums fit the changed bytes. Without this the checksum would turn the snapshot away
    // again, and the check on the stops' range would not be reached.
    ASSERT_TRUE(resealSnapshotBytes(bytes));
    EXPECT_FALSE(readSnapshotBytes(bytes, "key", why));
    EXPECT_EQ(why, "damaged: a stop out of range");
}

// ---- loads at once

TEST(DataSnapshot, ThreadsLoadingAtOnceAllGetTheFeed)
{
    TRELVANTO_SHARED_DATA(sharedFeed, "kecskemet-2020/gtfs_kecskemet.zip");
    TempFolder cache;
    auto const text = contentOf(compileFeed(*gtfs::openSource(kecskemet), {}));
    // Sized before the threads start, so each writes its own element without a lock and nothing
    // moves under them. Each takes i by copy, as the loop goes on changing it; the results are
    // read only after the joins.
    std::vector<std::string> got(4);
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < got.size(); ++i)
        threads.emplace_back([&, i] { got[i] = contentOf(loadFeed(kecskemet, {}, cache.path)); });
    for (auto& t : threads)
        t.join();
    for (auto const& g : got)
        EXPECT_TRUE(g == text);
    auto const warm = loadFeed(kecskemet, {}, cache.path);
    EXPECT_TRUE(warm.fromSnapshot) << warm.snapshotNote;
    EXPECT_TRUE(contentOf(warm) == text);
    // One entry in all: the four loads share a single snapshot and leave no temporary file.
    EXPECT_EQ(std::distance(fs::directory_iterator(cache.path), fs::directory_iterator()), 1);
}

TEST(DataSnapshot, ProgramsLoadingAtOnceAllGetTheFeed)
{
    TRELVANTO_SHARED_DATA(sharedFeed, "kecskemet-2020/gtfs_kecskemet.zip");
    TempFolder cache;
    auto const text = contentOf(compileFeed(*gtfs::openSource(kecskemet), {}));
    // Each program loads three times: the later loads may read what another one is writing.
    std::vector<pid_t> children;
    for (int i = 0; i < 3; ++i) {
        pid_t const pid = ::fork();
        ASSERT_GE(pid, 0);
        // The child reports through its exit code, because a failed expectation recorded in its
        // copy of the test framework would not reach the parent. _exit runs no destructors or exit
        // handlers, so the cache folder is left to the parent while the other programs still use
        // it. The expected text came along with the fork and is not compiled again.
        if (pid == 0) {
            bool same = true;
            for (int k = 0; k < 3; ++k)
                same = same && contentOf(loadFeed(kecskemet, {}, cache.path)) == text;
            ::_exit(same ? 0 : 1);
        }
        children.push_back(pid);
    }
    for (auto pid : children) {
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        // WIFEXITED is false for a child ended by a signal, so a crash counts as a failure just as
        // a wrong answer does.
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    EXPECT_TRUE(loadFeed(kecskemet, {}, cache.path).fromSnapshot);
}

// ---- a changed feed

struct Layout {
    char const* name;
    bool zip;
};

class ChangedFeed : public ::testing::TestWithParam<Layout> {};

// Stop names of one length, so the changed feed keeps the size of the old one.
MiniFeed namedFeed(char name)
{
    // Replaces the stops but keeps the trip, so the ids A and B must stay. The row of A must also
    // stay first, since the tests read the name from StopIdx(0). For 'X' that name is "Stop X". A
    // comma or a quote as name would break the row.
    MiniFeed f = otherFeed();
    f.stops = "stop_id,stop_name,stop_lat,stop_lon,location_type,parent_station\nA,Stop ";
    f.stops += name;
    f.stops += ",47.5,19.0,0,\nB,Stop B,47.5,19.01,0,\n";
    return f;
}

void writeFeed(fs::path const& path, bool zip, char name)
{
    if (zip)
        writeZip(path, namedFeed(name).files());
    else
        writeFolder(path, namedFeed(name).files());
}

void setModified(fs::path const& path, timespec when)
{
    // Sets the access time and the modification time, in that order, to the nanosecond. A failed
    // ASSERT returns from this function only.
    timespec const times[2] = {when, when};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

TEST_P(ChangedFeed, IsNeverAnsweredFromTheOldSnapshot)
{
    TempFolder work;
    auto const cache = work.path / "cache";
    auto const feed = work.path / (GetParam().zip ? "feed.zip" : "feed");
    writeFeed(feed, GetParam().zip, 'X');
    ASSERT_EQ(loadFeed(feed, {}, cache).feed.timetable->stop(StopIdx(0)).name, "Stop X");
    ASSERT_TRUE(loadFeed(feed, {}, cache).fromSnapshot);

    // The same name, size and modification time; other contents.
    auto const changed = GetParam().zip ? feed : feed / "stops.txt";
    struct stat before {};
    ASSERT_EQ(::stat(changed.c_str(), &before), 0);
    // Only the letter in stops.txt differs from the first feed. The time read above is put back
    // afterwards, because writing the file has just moved it.
    writeFeed(feed, GetParam().zip, 'Y');
    setModified(changed, before.st_mtim);
    if (!GetParam().zip)
        setModified(feed, before.st_mtim);
    ASSERT_EQ(fs::file_size(changed), static_cast<std::uintmax_t>(before.st_size));

    auto const after = loadFeed(feed, {}, cache);
    ASSERT_TRUE(after.ok()) << after.error;
    EXPECT_FALSE(after.fromSnapshot);
    EXPECT_EQ(after.feed.timetable->stop(StopIdx(0)).name, "Stop Y");
    // Asks once more, as the load before may have stored a snapshot: neither that one nor the old
    // one may bring back "Stop X".
    EXPECT_EQ(loadFeed(feed, {}, cache).feed.timetable->stop(StopIdx(0)).name, "Stop Y");
}

INSTANTIATE_TEST_SUITE_P(Snapshot, ChangedFeed, ::testing::Values(Layout{"zip", true}, Layout{"folder", false}),
    [](auto const& info) { return std::string(info.param.name); });

// What a zip's key says of its contents: its directory (names, sizes, sums, dates), read whatever
// the path; a file that is no zip is summed whole.
TEST(Snapshot, ZipKeySumsTheDirectory)
{
    TempFolder work;
    auto const contentOf = [](fs::path const& feed) {
        std::string why;
        auto const key = snapshotKeyOf(feed, {}, why);
        // The mark is 9 characters long, so the value starts at at + 9 and runs to the next line
        // break. In "k\ncontent directory 5\nz" at is 1, the value starts at 10, the break is at
        // 21, and 21 - 1 - 9 = 11 characters give "directory 5". If the value ends the key, npos
        // makes the length huge and substr stops at the end.
        auto const at = key.find("\ncontent ");
        return at == std::string::npos ? "no key: " + why : key.substr(at + 9, key.find('\n', at + 1) - at - 9);
    };
    auto const x = work.path / "x.zip", copy = work.path / "copy.zip", y = work.path / "y.zip";
    auto const more = work.path / "more.zip", junk = work.path / "junk.zip";
    writeFeed(x, true, 'X');
    fs::copy_file(x, copy);
    writeFeed(y, true, 'Y');
    auto files = namedFeed('X').files();
    files["feed_info.txt"] = "feed_publisher_name,feed_publisher_url,feed_lang\nT,http://example.org,hu\n";
    writeZip(more, files);
    writeAll(junk, std::string(70'000, 'z'));

    EXPECT_TRUE(contentOf(x).starts_with("directory ")) << contentOf(x);
    // The copy lies under another path, so equal values show that the path plays no part in this
    // line of the key.
    EXPECT_EQ(contentOf(copy), contentOf(x));
    EXPECT_NE(contentOf(y), contentOf(x)); // another CRC-32 under the same size
    EXPECT_NE(contentOf(more), contentOf(x));
    EXPECT_TRUE(contentOf(junk).starts_with("whole ")) << contentOf(junk);
}

// ---- the cache folder

TEST(Snapshot, CacheKeepsTheLastThreeOfFeedsThatStillExist)
{
    TempFolder work;
    auto const cache = work.path / "cache";
    std::vector<fs::path> feeds;
    for (char c = 'A'; c <= 'E'; ++c) {
        feeds.push_back(work.path / (std::string("feed-") + c + ".zip"));
        writeFeed(feeds.back(), true, c);
        ASSERT_TRUE(loadFeed(feeds.back(), {}, cache).ok());
    }
    // Lists every entry of the folder, temporary files included, so a stray file fails the
    // comparisons below.
    auto const snapshots = [&] {
        std::set<fs::path> out;
        for (auto const& e : fs::directory_iterator(cache))
            out.insert(e.path());
        return out;
    };
    auto const of = [&](std::size_t i) { return snapshotFileOf(cache, feeds[i], {}); };
    // Five feeds were loaded in the order A to E and all still exist, so the snapshots of A and B,
    // the oldest, have gone.
    EXPECT_EQ(snapshots(), (std::set<fs::path>{of(2), of(3), of(4)}));

    // A write left by a program that died long ago goes; one under way stays.
    auto const stale = cache / "timetable-0.snapshot.tmp.1.1", fresh = cache / "timetable-0.snapshot.tmp.2.1";
    writeAll(stale, "x");
    writeAll(fresh, "x");
    // Neither file is locked. Apart from the number in their names they differ only in age: stale
    // is put back 7200 seconds, two hours, and fresh keeps the present time.
    setModified(stale, timespec{std::time(nullptr) - 7200, 0});
    fs::remove(feeds[4]);
    // The snapshot of A went earlier, so this load compiles and stores again. With the feed of E
    // removed, its snapshot goes although it was the newest; A, C and D make up the three, and
    // fresh does not count among them.
    ASSERT_TRUE(loadFeed(feeds[0], {}, cache).ok());
    EXPECT_EQ(snapshots(), (std::set<fs::path>{of(0), of(2), of(3), fresh}));
}

// A program killed while it wrote a snapshot leaves its temporary file; the next start removes it,
// however recent, while a write under way (its file locked) stays, however old.
TEST(Snapshot, WritesOfKilledProgramsGoAtTheNextStart)
{
    TempFolder work;
    auto const cache = work.path / "cache";
    auto const feed = work.path / "feed.zip";
    writeFeed(feed, true, 'A');
    ASSERT_TRUE(loadFeed(feed, {}, cache).ok());
    auto const temporaryFiles = [&] {
        std::set<std::string> out;
        for (auto const& e : fs::directory_iterator(cache))
            if (e.path().filename().string().find(".tmp.") != std::string::npos)
                out.insert(e.path().filename().string());
        return out;
    };

    // Writers that hold their files as writeSnapshot does, each until it is killed.
    std::vector<pid_t> writers;
    std::vector<std::string> names;
    auto const snapshot = snapshotFileOf(cache, feed, {}).string();
    for (int i = 0; i < 3; ++i) {
        // The child reports through this pipe once its file is there, locked and half written.
        // Without the wait the parent could load before there is anything to spare.
        int ready[2];
        ASSERT_EQ(::pipe(ready), 0);
        pid_t const pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            char name[4096];
            // Must give the same name as the one the parent puts in names, which it builds from
            // the pid that fork returned.
            std::snprintf(name, sizeof name, "%s.tmp.%d.1", snapshot.c_str(), static_cast<int>(::getpid()));
            int const fd = ::open(name, O_WRONLY | O_CREAT | O_EXCL, 0644);
            // The kernel drops a flock when the process that holds it dies, so a lock still held
            // marks a live writer.
            bool const held = fd >= 0 && ::flock(fd, LOCK_EX) == 0 && ::write(fd, "half", 4) == 4;
            char const c = held ? 1 : 0;
            (void)!::write(ready[1], &c, 1);
            // The child must stay here until SIGKILL: leaving the loop would run the rest of the
            // test a second time. pause returns after a handled signal, hence the loop.
            while (true)
                ::pause();
        }
        ::close(ready[1]);
        char c = 0;
        // Blocks until the child reports. The parent has closed its own writing end, so a child
        // that dies first gives 0 bytes and a failure, not an endless wait.
        ASSERT_EQ(::read(ready[0], &c, 1), 1);
        ::close(ready[0]);
        ASSERT_EQ(c, 1);
        writers.push_back(pid);
        names.push_back(snapshotFileOf(cache, feed, {}).filename().string() + ".tmp." + std::to_string(pid) + ".1");
    }
    // One of them has been at it for two hours.
    setModified(cache / names[0], timespec{std::time(nullptr) - 7200, 0});
    ASSERT_TRUE(loadFeed(feed, {}, cache).fromSnapshot);
    // All three stay, the one dated two hours back as well: while the lock is held, age does not
    // matter.
    EXPECT_EQ(temporaryFiles(), (std::set<std::string>(names.begin(), names.end())));

    // Two are killed; the next start (a warm one, which writes nothing) removes their files.
    for (int i : {0, 1}) {
        ::kill(writers[static_cast<std::size_t>(i)], SIGKILL);
        // Waits until the process is really gone, and with it the lock; kill alone only sends the
        // signal, and the next load could still find the file locked.
        ASSERT_EQ(::waitpid(writers[static_cast<std::size_t>(i)], nullptr, 0), writers[static_cast<std::size_t>(i)]);
    }
    ASSERT_TRUE(loadFeed(feed, {}, cache).fromSnapshot);
    // Of the two that went, one was dated two hours back and the other was recent, so a dead
    // writer's file does not have to grow old first.
    EXPECT_EQ(temporaryFiles(), (std::set<std::string>{names[2]}));

    ::kill(writers[2], SIGKILL);
    ::waitpid(writers[2], nullptr, 0);
    ASSERT_TRUE(loadFeed(feed, {}, cache).fromSnapshot);
    EXPECT_TRUE(temporaryFiles().empty());
}

TEST(DataSnapshot, WithoutACacheFolderNothingIsWritten)
{
    TRELVANTO_SHARED_DATA(sharedFeed, "kecskemet-2020/gtfs_kecskemet.zip");
    TempFolder work;
    auto const l = loadFeed(kecskemet, {}, {});
    ASSERT_TRUE(l.ok());
    EXPECT_FALSE(l.fromSnapshot);
    // A feed that cannot be opened gives an error naming the file, and the cache folder is not
    // even created for it.
    auto const missing = loadFeed(work.path / "no-such-feed.zip", {}, work.path / "cache");
    EXPECT_NE(missing.error.find("no-such-feed.zip"), std::string::npos) << missing.error;
    EXPECT_FALSE(fs::exists(work.path / "cache"));
}

} // namespace
} // namespace trelvanto::transit
