#include "transit/snapshot/snapshot_cache.h"

#include "transit/snapshot/snapshot_archive.h"

#include "transit/builtin/builtin_feed.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>
#include <vector>

namespace trelvanto::transit {

namespace fs = std::filesystem;

namespace {

constexpr char const* prefix = "timetable-";
constexpr char const* suffix = ".snapshot";

std::string hex(std::uint64_t v)
{
    char buf[17];
    std::snprintf(buf, sizeof buf, "%016llx", static_cast<unsigned long long>(v));
    return buf;
}

std::int64_t nanoseconds(timespec const& t)
{
    return static_cast<std::int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

// Size, both times and the inode: an edit in place changes the change time even when the
// modification time is set back, and a replacement by rename changes the inode.
std::string statLine(struct stat const& st)
{
    std::ostringstream s;
    s << st.st_size << ' ' << nanoseconds(st.st_mtim) << ' ' << nanoseconds(st.st_ctim) << ' ' << st.st_dev << ' '
      << st.st_ino;
    return s.str();
}

bool readAt(int fd, std::uint64_t offset, std::size_t size, std::vector<unsigned char>& out)
{
    out.resize(size);
    std::size_t done = 0;
    // pread may return fewer bytes than asked, so the loop goes on from where it stopped. An end
    // of file before size bytes counts as failure, as when the file shrinks after its size was
    // taken.
    while (done < size) {
        auto const n = ::pread(fd, out.data() + done, size - done, static_cast<off_t>(offset + done));
        if (n <= 0)
            return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// A sum of the zip's directory as libzip reads it: every member's name, sizes, CRC-32, date and
// method, so a feed whose contents changed under the same size and time still differs. A zip whose
// directory cannot be read (damage) is summed whole.
std::string zipContentSum(int fd, std::uint64_t size)
{
    snapshot::Checksum sum;
    // libzip takes a copy of the descriptor and closes it, so the file stays the one looked at; a copy
    // it turns away stays open.
    int err = 0;
    int const copy = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    zip_t* const zip = copy >= 0 ? zip_fdopen(copy, 0, &err) : nullptr;
    if (!zip && copy >= 0)
        ::close(copy);
    if (zip) {
        auto const count = zip_get_num_entries(zip, 0);
        bool read = count >= 0;
        sum.add(&count, sizeof count);
        for (zip_int64_t i = 0; read && i < count; ++i) {
            zip_stat_t st;
            zip_stat_init(&st);
            read = zip_stat_index(zip, static_cast<zip_uint64_t>(i), ZIP_FL_ENC_RAW, &st) == 0 && st.name;
            if (!read)
                break;
            std::int64_t const fields[] = {static_cast<std::int64_t>(st.size), static_cast<std::int64_t>(st.comp_size),
                static_cast<std::int64_t>(st.crc), static_cast<std::int64_t>(st.mtime), st.comp_method,
                st.encryption_method, static_cast<std::int64_t>(st.valid)};
            sum.add(st.name, std::strlen(st.name) + 1);
            sum.add(fields, sizeof fields);
        }
        zip_discard(zip);
        if (read)
            return "directory " + hex(sum.value());
        sum = {};
    }
    std::vector<unsigned char> buffer(1 << 20);
    for (std::uint64_t at = 0; at < size; at += buffer.size()) {
        auto const n = static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), size - at));
        if (!readAt(fd, at, n, buffer))
            return {};
        sum.add(buffer.data(), n);
    }
    return "whole " + hex(sum.value());
}

// Every file of a feed folder by name, with its size, times and inode.
std::string folderContentSum(fs::path const& folder)
{
    std::vector<std::string> lines;
    std::error_code ec;
    for (auto const& entry : fs::directory_iterator(folder, ec)) {
        struct stat st {};
        if (::stat(entry.path().c_str(), &st) == 0 && S_ISREG(st.st_mode))
            lines.push_back(entry.path().filename().string() + ' ' + statLine(st));
    }
    if (ec)
        return {};
    std::sort(lines.begin(), lines.end());
    snapshot::Checksum sum;
    for (auto const& l : lines)
        sum.add(l.data(), l.size() + 1); // with its terminating NUL, so lines never run together
    return "files " + std::to_string(lines.size()) + ' ' + hex(sum.value());
}

std::string optionsLine(TimetableOptions const& options)
{
    // Part of both the key and the file name: an option that changes the compiled result but is
    // not named here would let a snapshot made with another value be used.
    return std::string("footpaths ") + (options.footpaths == FootpathMode::Walking ? "walking" : "transfers")
        + " within " + std::to_string(options.maxWalkingFootpath);
}

// The feed path a snapshot key names (the line after "feed ").
std::string feedOfKey(std::string const& key)
{
    auto const at = key.find("\nfeed ");
    if (at == std::string::npos)
        return {};
    auto const end = key.find('\n', at + 1);
    return key.substr(at + 6, end == std::string::npos ? std::string::npos : end - at - 6);
}

fs::path fullPath(fs::path const& p)
{
    // Resolves links and dots, so different spellings of one feed's path share a key and a file
    // name; on an error the plain absolute path serves.
    std::error_code ec;
    auto a = fs::weakly_canonical(p, ec);
    return ec ? fs::absolute(p, ec) : a;
}

void touch(fs::path const& file)
{
    ::utimensat(AT_FDCWD, file.c_str(), nullptr, 0);
}

} // namespace

std::string snapshotKeyOf(fs::path const& feed, TimetableOptions const& options, std::string& why)
{
    auto const path = fullPath(feed);
    // Without blocking: a pipe named as the feed must not wait for a writer.
    int const fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        why = path.string() + ": " + std::strerror(errno);
        return {};
    }
    struct stat st {};
    std::string content;
    if (::fstat(fd, &st) == 0)
        content = S_ISDIR(st.st_mode) ? folderContentSum(path)
            : S_ISREG(st.st_mode)     ? zipContentSum(fd, static_cast<std::uint64_t>(st.st_size))
                                      : std::string();
    ::close(fd);
    if (content.empty()) {
        why = path.string() + ": cannot be summed";
        return {};
    }
    return "trelvanto timetable snapshot " + std::to_string(snapshotFormatVersion) + "\nfeed " + path.string()
        + "\nstat " + statLine(st) + "\ncontent " + content + "\n" + optionsLine(options) + "\n";
}

fs::path snapshotFileOf(fs::path const& cacheFolder, fs::path const& feed, TimetableOptions const& options)
{
    // The feed's size, times and contents stay out of the name, so an updated feed overwrites its
    // earlier snapshot instead of adding a file. Two feeds whose names met in one sum would still
    // be told apart by the key inside.
    auto const id = fullPath(feed).string() + '\n' + optionsLine(options);
    return cacheFolder / (prefix + hex(snapshot::checksumOf(id.data(), id.size())) + suffix);
}

void removeAbandonedWrites(fs::path const& cacheFolder)
{
    std::error_code ec;
    auto const now = std::time(nullptr);
    for (auto const& entry : fs::directory_iterator(cacheFolder, ec)) {
        auto const name = entry.path().filename().string();
        auto const at = name.find(std::string(suffix) + ".tmp.");
        if (!name.starts_with(prefix) || at == std::string::npos)
            continue;
        // A writer holds its file locked (writeSnapshot); a lock taken here says it is gone, or has
        // only just made the file. The process named tells the two apart; past an hour its number
        // may belong to another program. (Where the file system has no locks, those two decide.)
        int const fd = ::open(entry.path().c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOFOLLOW);
        if (fd < 0)
            continue;
        struct stat st {};
        if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)
            && (::flock(fd, LOCK_EX | LOCK_NB) == 0 || errno != EWOULDBLOCK)) {
            auto const pidText = name.substr(at + std::strlen(suffix) + 5);
            long pid = 0;
            auto const [end, error] = std::from_chars(pidText.data(), pidText.data() + pidText.size(), pid);
            bool const writerGone
                = error != std::errc{} || pid <= 0 || (::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH);
            if (writerGone || now - st.st_mtim.tv_sec > 3600)
                fs::remove(entry.path(), ec);
        }
        ::close(fd);
    }
}

void pruneSnapshots(fs::path const& cacheFolder, std::size_t keep)
{
    struct Found {
        fs::path file;
        std::int64_t used;
    };
    removeAbandonedWrites(cacheFolder);
    std::vector<Found> found;
    std::error_code ec;
    for (auto const& entry : fs::directory_iterator(cacheFolder, ec)) {
        auto const name = entry.path().filename().string();
        if (!name.starts_with(prefix))
            continue;
        struct stat st {};
        if (::lstat(entry.path().c_str(), &st) != 0 || !S_ISREG(st.st_mode))
            continue;
        auto const used = nanoseconds(st.st_mtim);
        if (!name.ends_with(suffix))
            continue;
        auto const feed = feedOfKey(snapshotKey(entry.path()));
        if (!feed.empty() && !fs::exists(feed, ec)) {
            fs::remove(entry.path(), ec);
            continue;
        }
        found.push_back({entry.path(), used});
    }
    std::sort(found.begin(), found.end(), [](Found const& a, Found const& b) { return a.used > b.used; });
    for (std::size_t i = keep; i < found.size(); ++i)
        fs::remove(found[i].file, ec);
}

FeedLoad compileFeed(gtfs::FeedSource const& source, TimetableOptions const& options, LoadSteps const& steps)
{
    auto const step = [&](LoadStep s, double done) {
        if (steps)
            steps(s, done);
    };
    FeedLoad out;
    step(LoadStep::Reading, 0.0);
    if (auto const error = source.openError(); !error.empty()) {
        out.error = error;
        return out;
    }
    auto read = gtfs::readFeed(source, [&](double done) { step(LoadStep::Reading, done); });
    // Taken over before the error check, so a failed load still carries the report of what was
    // read.
    out.feed.report = std::move(read.report);
    if (read.error || !read.feed) {
        out.error = read.error ? read.error->text() : source.describe() + ": no feed";
        return out;
    }
    step(LoadStep::Compiling, 0.0);
    out.feed.timetable = Timetable::build(std::move(*read.feed), options, out.feed.report);
    if (!out.feed.timetable) {
        out.error = source.describe() + ": the feed could not be compiled";
        return out;
    }
    step(LoadStep::Indexing, 0.0);
    out.feed.places = std::make_unique<PlaceFinder>(*out.feed.timetable);
    return out;
}

namespace {

// A load through the snapshot `file` of the key that keyOf gives: read when it holds that key,
// else compiled and written for the next time. An empty cacheFolder leaves snapshots alone.
FeedLoad throughSnapshot(fs::path const& cacheFolder, fs::path const& file,
    std::function<std::string(std::string& why)> const& keyOf, std::function<FeedLoad()> const& compile,
    LoadSteps const& steps)
{
    std::string key, why;
    if (!cacheFolder.empty()) {
        removeAbandonedWrites(cacheFolder);
        key = keyOf(why);
        if (!key.empty()) {
            if (steps)
                steps(LoadStep::Reading, 0.0);
            if (auto compiled = readSnapshot(file, key, why)) {
                touch(file);
                FeedLoad out;
                out.feed = std::move(*compiled);
                out.fromSnapshot = true;
                return out;
            }
        }
    }
    auto out = compile();
    if (key.empty() || !out.ok())
        return out;
    if (why != "none yet")
        out.snapshotNote = file.string() + ": " + why;
    // A feed replaced while it was read gets no snapshot under the old one's key.
    std::string again;
    if (keyOf(again) != key)
        return out;
    std::error_code ec;
    fs::create_directories(cacheFolder, ec);
    if (std::string error; !writeSnapshot(file, key, out.feed, error))
        out.snapshotNote = error;
    pruneSnapshots(cacheFolder);
    return out;
}

} // namespace

FeedLoad loadFeed(
    fs::path const& feed, TimetableOptions const& options, fs::path const& cacheFolder, LoadSteps const& steps)
{
    return throughSnapshot(
        cacheFolder, cacheFolder.empty() ? fs::path() : snapshotFileOf(cacheFolder, feed, options),
        [&](std::string& why) { return snapshotKeyOf(feed, options, why); },
        [&] { return compileFeed(*gtfs::openSource(feed), options, steps); }, steps);
}

namespace {

// The key of a set: each feed's own key under its name and area, in the order given.
std::string setKeyOf(std::vector<FeedSpec> const& feeds, TimetableOptions const& options, std::string& why)
{
    std::string key;
    for (auto const& f : feeds) {
        auto const one = snapshotKeyOf(f.path, options, why);
        if (one.empty())
            return {};
        key += "member " + f.name + "\narea " + f.area + "\n" + one;
    }
    // A set's feeds of other zones are moved into the first one's only where offsets are given.
    return key + (options.utcOffset ? "times in each feed's zone\n" : "");
}

fs::path setFileOf(fs::path const& cacheFolder, std::vector<FeedSpec> const& feeds, TimetableOptions const& options)
{
    std::string id;
    for (auto const& f : feeds)
        id += fullPath(f.path).string() + '\n' + f.name + '\n' + f.area + '\n';
    id += optionsLine(options);
    return cacheFolder / (prefix + hex(snapshot::checksumOf(id.data(), id.size())) + suffix);
}

FeedLoad compileFeeds(std::vector<FeedSpec> const& feeds, TimetableOptions const& options, LoadSteps const& steps)
{
    FeedLoad out;
    std::vector<NamedFeed> read;
    for (std::size_t k = 0; k < feeds.size(); ++k) {
        auto const source = feeds[k].path.empty() ? builtinBudapestFeed(options.today.value_or(today()))
                                                  : gtfs::openSource(feeds[k].path);
        auto const& name = feeds[k].name;
        if (auto const error = source->openError(); !error.empty()) {
            out.error = name + ": " + error;
            return out;
        }
        auto one = gtfs::readFeed(*source, [&](double done) {
            if (steps)
                steps(LoadStep::Reading, (static_cast<double>(k) + done) / static_cast<double>(feeds.size()));
        });
        for (auto& b : one.report.badRows) {
            b.file = name + ": " + b.file;
            out.feed.report.badRows.push_back(std::move(b));
        }
        for (auto& n : one.report.notes)
            out.feed.report.notes.push_back(name + ": " + n);
        if (one.error || !one.feed) {
            out.error = name + ": " + (one.error ? one.error->text() : source->describe() + ": no feed");
            return out;
        }
        read.push_back({name, feeds[k].area, std::move(*one.feed)});
    }
    if (steps)
        steps(LoadStep::Compiling, 0.0);
    out.feed.timetable = Timetable::build(std::move(read), options, out.feed.report);
    if (!out.feed.timetable) {
        out.error = "the feeds could not be compiled";
        return out;
    }
    if (steps)
        steps(LoadStep::Indexing, 0.0);
    out.feed.places = std::make_unique<PlaceFinder>(*out.feed.timetable);
    return out;
}

} // namespace

FeedLoad loadFeeds(std::vector<FeedSpec> const& feeds, TimetableOptions const& options, fs::path const& cacheFolder,
    LoadSteps const& steps)
{
    // The built-in network is laid around the date: a set that holds it is compiled every time.
    bool const keep = !cacheFolder.empty()
        && std::none_of(feeds.begin(), feeds.end(), [](FeedSpec const& f) { return f.path.empty(); });
    return throughSnapshot(
        keep ? cacheFolder : fs::path(), keep ? setFileOf(cacheFolder, feeds, options) : fs::path(),
        [&](std::string& why) { return setKeyOf(feeds, options, why); },
        [&] { return compileFeeds(feeds, options, steps); }, steps);
}

bool storeSnapshot(fs::path const& feed, TimetableOptions const& options, fs::path const& cacheFolder,
    CompiledFeed const& compiled, std::string& error)
{
    auto const key = snapshotKeyOf(feed, options, error);
    if (key.empty())
        return false;
    std::error_code ec;
    fs::create_directories(cacheFolder, ec);
    bool const written = writeSnapshot(snapshotFileOf(cacheFolder, feed, options), key, compiled, error);
    pruneSnapshots(cacheFolder);
    return written;
}

} // namespace trelvanto::transit
