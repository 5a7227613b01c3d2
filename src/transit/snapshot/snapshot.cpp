#include "transit/snapshot/snapshot.h"

#include "transit/snapshot/snapshot_archive.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstring>

namespace trelvanto::transit {

using snapshot::Damaged;

namespace snapshot {

template <>
inline constexpr bool plain<StopTimes> = true;
template <>
inline constexpr bool plain<RouteAtStop> = true;
template <>
inline constexpr bool plain<Footpath> = true;
// The sizes are also the layout on disk. If one changes, snapshotFormatVersion has to change with
// it, or an older file would still pass its checksum and be read with fields shifted.
static_assert(sizeof(StopTimes) == 8 && sizeof(RouteAtStop) == 8 && sizeof(Footpath) == 8 && sizeof(LatLng) == 16,
    "arrays stored as bytes must have no padding");

// These name the highest enumerator of each stored enum. An enumerator added after it needs its
// limit moved here too.
template <>
inline constexpr auto enumLimit<gtfs::LocationType> = gtfs::LocationType::BoardingArea;
template <>
inline constexpr auto enumLimit<FootpathMode> = FootpathMode::Walking;
template <>
inline constexpr auto enumLimit<Place::Kind> = Place::Kind::Stops;

} // namespace snapshot

// Everything a snapshot holds, listed once for writing and reading. A new array of the timetable
// is one more line here (and a check below when it holds indices).
struct SnapshotAccess {
    template <class A, class T>
    static void timetable(A& a, T& t)
    {
        a(t.feeds_, &FeedPart::name, &FeedPart::area, &FeedPart::timezone, &FeedPart::firstStop, &FeedPart::firstLine);
        a(t.stops_, &Stop::id, &Stop::name, &Stop::position, &Stop::type, &Stop::parent);
        a(t.platformsBegin_);
        a(t.platforms_);
        a(t.lines_, &Line::id, &Line::shortName, &Line::longName, &Line::agencyName, &Line::type, &Line::color,
            &Line::textColor);
        a(t.routes_, &Route::firstStop, &Route::stopCount, &Route::firstTrip, &Route::tripCount, &Route::firstStopTime,
            &Route::line, &Route::withinOneDay);
        a(t.routeStops_);
        a(t.routeSequences_);
        a(t.trips_, &Trip::id, &Trip::headsign, &Trip::line, &Trip::route, &Trip::shape, &Trip::service);
        a(t.headsignText_);
        a(t.headsignEnds_);
        a(t.tripsById_);
        a(t.stopTimes_);
        a(t.stopTimeFlags_);
        a(t.stopRoutesBegin_);
        a(t.stopRoutes_);
        a(t.shapes_, &Shape::points);
        a(t.footpathMode_);
        a(t.footpathsBegin_);
        a(t.footpaths_);
        a(t.firstDate_);
        a(t.dayCount_);
        a(t.wordsPerDay_);
        a(t.activeBits_);
        a(t.tripServices_);
        a(t.timezone_);
        a.optional(t.feedInfo_, &gtfs::FeedInfo::publisher, &gtfs::FeedInfo::url, &gtfs::FeedInfo::lang,
            &gtfs::FeedInfo::version, &gtfs::FeedInfo::start, &gtfs::FeedInfo::end);
    }

    // The words of each place are not stored: they follow from its name in microseconds.
    template <class A, class P>
    static void places(A& a, P& p)
    {
        a(
            p.entries_, [](auto& e) -> auto& { return e.place.kind; }, [](auto& e) -> auto& { return e.place.name; },
            [](auto& e) -> auto& { return e.place.position; }, [](auto& e) -> auto& { return e.place.stops; },
            [](auto& e) -> auto& { return e.folded; }, [](auto& e) -> auto& { return e.weight; },
            [](auto& e) -> auto& { return e.partOf; });
        a(p.canonicalWords_, &PlaceFinder::WordRef::first, &PlaceFinder::WordRef::second);
        a(p.rawWords_, &PlaceFinder::WordRef::first, &PlaceFinder::WordRef::second);
    }

    template <class A, class R>
    static void report(A& a, R& r)
    {
        a(r.badRows, &gtfs::BadRows::file, &gtfs::BadRows::reason, &gtfs::BadRows::count, &gtfs::BadRows::firstLines);
        // A note has no fields of its own to list, so the accessor hands back the element itself.
        a(
            r.notes, [](auto& s) -> auto& { return s; });
    }

    static void check(Timetable const& t);
    static void check(PlaceFinder const& p, Timetable const& t);
    static void rebuildIndexes(Timetable& t, PlaceFinder& p);
};

namespace {

// Throws instead of returning a verdict, so the checks read as a flat list and the first failure
// ends the load. readContent catches it and puts the text into its reason.
void require(bool ok, char const* what)
{
    if (!ok)
        throw Damaged(what);
}

// Times and durations stay far from the ends of Seconds, so the search's sums never overflow.
bool sensibleTime(Seconds s)
{
    return s > -100 * secondsPerDay && s < 100 * secondsPerDay;
}

// Positions are cut into grid cells by whole numbers: far outside the earth they overflow.
bool onEarth(LatLng p)
{
    // The limit is far looser than real degrees of latitude and longitude, so it only keeps out
    // values that would break the arithmetic, not merely wrong ones.
    return std::abs(p.lat) <= 1000 && std::abs(p.lon) <= 1000; // also false for NaN
}

// An invalid index fails here. References that may be absent, such as a stop's parent or a trip's
// shape, therefore test valid() themselves and only compare the value when it is set.
template <class I>
bool within(I i, std::size_t size)
{
    return i.valid() && i.value() < size;
}

// Row starts: one per stop and one more, from 0, nondecreasing, ending at the rows' count.
void requireRows(std::vector<std::uint32_t> const& begin, std::size_t stops, std::size_t rows, char const* what)
{
    // The size test comes first because front() and back() need a non-empty vector. For 3 stops
    // and 5 rows, {0, 2, 2, 5} passes: stop 0 owns rows 0 and 1, stop 1 owns none, stop 2 owns
    // rows 2 to 4.
    require(begin.size() == stops + 1 && begin.front() == 0 && begin.back() == rows, what);
    for (std::size_t i = 1; i < begin.size(); ++i)
        require(begin[i - 1] <= begin[i], what);
}

} // namespace

void SnapshotAccess::check(Timetable const& t)
{
    auto const stops = t.stops_.size(), routes = t.routes_.size(), trips = t.trips_.size();
    require(!t.feeds_.empty() && t.feeds_.front().firstStop == 0 && t.feeds_.front().firstLine == 0,
        "no feed of the first stop");
    for (std::size_t i = 1; i < t.feeds_.size(); ++i)
        require(t.feeds_[i - 1].firstStop <= t.feeds_[i].firstStop && t.feeds_[i].firstStop <= stops
                && t.feeds_[i - 1].firstLine <= t.feeds_[i].firstLine && t.feeds_[i].firstLine <= t.lines_.size(),
            "feeds out of range");
    for (auto const& s : t.stops_)
        require((!s.parent.valid() || s.parent.value() < stops) && onEarth(s.position), "a stop out of range");
    requireRows(t.platformsBegin_, stops, t.platforms_.size(), "platform rows out of range");
    for (auto s : t.platforms_)
        require(within(s, stops), "a platform out of range");
    for (auto const& r : t.routes_)
        require(std::uint64_t{r.firstStop} + r.stopCount <= t.routeStops_.size() && r.firstTrip.valid()
                && std::uint64_t{r.firstTrip.value()} + r.tripCount <= trips
                && std::uint64_t{r.firstStopTime} + std::uint64_t{r.tripCount} * r.stopCount <= t.stopTimes_.size()
                && within(r.line, t.lines_.size()),
            "a route out of range");
    for (auto s : t.routeStops_)
        require(within(s, stops), "a route's stop out of range");
    require(t.routeSequences_.size() == t.routeStops_.size(), "route stop sequences of another length");
    require(t.wordsPerDay_ < (std::size_t{1} << 24) && t.dayCount_ < 100'000
            && t.activeBits_.size() == t.dayCount_ * t.wordsPerDay_ && std::abs(t.firstDate_.days) < 10'000'000,
        "service days out of range");
    require(t.tripServices_.size() == trips, "trip services of another length");
    require(!t.headsignEnds_.empty() && t.headsignEnds_.front() == 0 && t.headsignEnds_.back() == t.headsignText_.size()
            && std::is_sorted(t.headsignEnds_.begin(), t.headsignEnds_.end()),
        "headsigns out of range");
    for (std::size_t i = 0; i < trips; ++i) {
        auto const& trip = t.trips_[i];
        require(within(trip.line, t.lines_.size()) && within(trip.route, routes)
                && (!trip.shape.valid() || trip.shape.value() < t.shapes_.size()) && trip.service.valid()
                && trip.service == t.tripServices_[i] && trip.headsign < t.headsignEnds_.size()
                && (t.dayCount_ == 0 || trip.service.value() / 64 < t.wordsPerDay_),
            "a trip out of range");
        auto const& r = t.routes_[trip.route.value()];
        require(i >= r.firstTrip.value() && i - r.firstTrip.value() < r.tripCount, "a trip outside its route");
    }
    require(t.tripsById_.size() == trips, "trips by id of another length");
    for (auto trip : t.tripsById_)
        require(within(trip, trips), "a trip by id out of range");
    require(t.stopTimeFlags_.size() == t.stopTimes_.size(), "stop time flags of another length");
    for (auto const& st : t.stopTimes_)
        require(sensibleTime(st.arrival) && sensibleTime(st.departure), "a time out of range");
    requireRows(t.stopRoutesBegin_, stops, t.stopRoutes_.size(), "stop routes out of range");
    for (auto const& rs : t.stopRoutes_)
        require(within(rs.route, routes) && rs.position < t.routes_[rs.route.value()].stopCount,
            "a stop's route out of range");
    requireRows(t.footpathsBegin_, stops, t.footpaths_.size(), "footpath rows out of range");
    for (auto const& f : t.footpaths_)
        require(within(f.to, stops) && sensibleTime(f.duration), "a footpath out of range");
}

void SnapshotAccess::check(PlaceFinder const& p, Timetable const& t)
{
    for (auto const& e : p.entries_) {
        require(onEarth(e.place.position), "a place out of range");
        for (auto s : e.place.stops)
            require(within(s, t.stopCount()), "a place's stop out of range");
        require(e.partOf == Place::noId || (e.partOf < p.entries_.size() && p.entries_[e.partOf].partOf == Place::noId),
            "a part of no station");
    }
    for (auto const* words : {&p.canonicalWords_, &p.rawWords_})
        for (auto const& w : *words)
            require(w.second < p.entries_.size(), "a word of no place");
}

void SnapshotAccess::rebuildIndexes(Timetable& t, PlaceFinder& p)
{
    t.buildStopIndex();
    t.buildGrid();
    t.serial_ = Timetable::newSerial();
    p.derive();
    p.addAreaNames(t);
}

namespace {

using snapshot::Checksum;

constexpr char magic[8] = {'T', 'R', 'L', 'V', 'S', 'N', 'A', 'P'};
constexpr std::uint32_t maxKeyLength = 1 << 16;

// Copied to and from the file as raw bytes, in the machine's own byte order, and the assertion
// below keeps it free of padding. Both contentLength and checksum cover the content alone, not the
// header or the key.
struct Header {
    char magic[8];
    std::uint32_t version;
    std::uint32_t keyLength;
    std::uint64_t contentLength;
    std::uint64_t checksum;
};
static_assert(sizeof(Header) == 32);

// Rounds up to a multiple of 8: 0 stays 0, 1 becomes 8, 8 stays 8 and 13 becomes 16.
std::size_t padded(std::size_t n)
{
    return (n + 7) / 8 * 8;
}

// Where content starts, or 0 when the header is not one of this version.
std::size_t contentStart(Header const& h)
{
    // A key of 13 bytes puts the content at 32 + 16 = 48. Zero can mean failure because a real
    // start is never below 32. The limit on keyLength also bounds the string that readHeader
    // allocates before anything else is known about the file.
    if (std::memcmp(h.magic, magic, sizeof magic) != 0 || h.version != snapshotFormatVersion
        || h.keyLength > maxKeyLength)
        return 0;
    return sizeof(Header) + padded(h.keyLength);
}

// Sums and counts what passes on the way to the real sink.
class Summing final : public snapshot::Sink {
public:
    explicit Summing(snapshot::Sink& out) : out_(out) {}
    void put(void const* data, std::size_t size) override
    {
        sum_.add(data, size);
        length_ += size;
        out_.put(data, size);
    }
    [[nodiscard]] std::uint64_t checksum() const { return sum_.value(); }
    [[nodiscard]] std::uint64_t length() const { return length_; }

private:
    snapshot::Sink& out_;
    Checksum sum_;
    std::uint64_t length_ = 0;
};

class StringSink final : public snapshot::Sink {
public:
    void put(void const* data, std::size_t size) override { bytes.append(static_cast<char const*>(data), size); }
    std::string bytes;
};

// Gathers small writes into a buffer of 1 MiB and does not own the descriptor. Failures are not
// thrown: the first one is kept, later output is dropped, and the caller must call flush() and
// then look at error(), since the destructor does neither.
class FileSink final : public snapshot::Sink {
public:
    explicit FileSink(int fd) : fd_(fd) { buffer_.reserve(capacity); }
    void put(void const* data, std::size_t size) override
    {
        // Flushing first keeps the bytes in order. With 1,000,000 bytes buffered, another 100,000
        // would pass 1,048,576, so the old ones go out and the new ones start an empty buffer. A
        // piece of a full capacity or more skips the buffer, which by then is empty.
        if (buffer_.size() + size > capacity)
            flush();
        if (size >= capacity)
            out(data, size);
        else
            buffer_.append(static_cast<char const*>(data), size);
    }
    void flush()
    {
        out(buffer_.data(), buffer_.size());
        buffer_.clear();
    }
    [[nodiscard]] int error() const { return error_; }

private:
    static constexpr std::size_t capacity = 1 << 20;
    void out(void const* data, std::size_t size)
    {
        auto const* p = static_cast<char const*>(data);
        // write may take only part of the data or be interrupted by a signal, so it is repeated
        // from where it stopped. A return of 0 would loop forever and is recorded as a full disk.
        while (size > 0 && error_ == 0) {
            auto const n = ::write(fd_, p, size);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0) {
                error_ = n < 0 ? errno : ENOSPC;
                return;
            }
            p += n;
            size -= static_cast<std::size_t>(n);
        }
    }
    int fd_;
    std::string buffer_;
    int error_ = 0;
};

// Only views the bytes, so they must outlive the source. Each get() moves the view forward.
class MemorySource final : public snapshot::Source {
public:
    explicit MemorySource(std::string_view bytes) : bytes_(bytes) {}
    void get(void* data, std::size_t size) override
    {
        if (size > bytes_.size())
            throw Damaged("cut short");
        if (size == 0) // an empty array's data() may be null
            return;
        std::memcpy(data, bytes_.data(), size);
        bytes_.remove_prefix(size);
    }
    [[nodiscard]] std::uint64_t remaining() const override { return bytes_.size(); }

private:
    std::string_view bytes_;
};

// Reads from the descriptor's current position, with size as a budget that no read may exceed. It
// neither seeks nor closes, so two sources used in turn on one descriptor continue where the other
// stopped.
class FileSource final : public snapshot::Source {
public:
    FileSource(int fd, std::uint64_t size) : fd_(fd), left_(size) {}
    void get(void* data, std::size_t size) override
    {
        if (size > left_)
            throw Damaged("cut short");
        auto* p = static_cast<char*>(data);
        while (size > 0) {
            auto const n = ::read(fd_, p, size);
            if (n < 0 && errno == EINTR)
                continue;
            // An end of file here means the file is shorter than the budget promised, for example
            // because it shrank after its size was taken.
            if (n <= 0)
                throw Damaged(n < 0 ? std::strerror(errno) : "cut short");
            // Summing is per chunk as delivered by read. Checksum gives the same value however the
            // bytes are split, so short reads do not change it.
            if (sum)
                checksum.add(p, static_cast<std::size_t>(n));
            p += n;
            size -= static_cast<std::size_t>(n);
            left_ -= static_cast<std::uint64_t>(n);
        }
    }
    bool sum = false;
    Checksum checksum;
    [[nodiscard]] std::uint64_t remaining() const override { return left_; }

private:
    int fd_;
    std::uint64_t left_;
};

void writeContent(snapshot::Sink& sink, CompiledFeed const& feed)
{
    snapshot::Writer w(sink);
    SnapshotAccess::timetable(w, *feed.timetable);
    SnapshotAccess::places(w, *feed.places);
    SnapshotAccess::report(w, feed.report);
}

// Writes header and content; the header's sums are filled in by the caller once known.
void writeAll(snapshot::Sink& out, std::string_view key, CompiledFeed const& feed, Header& h)
{
    // At this point the length and sum in h are still those of the caller, zero in both uses here.
    // The header put now mainly holds the place of the final one, which must overwrite it at
    // offset 0.
    std::memcpy(h.magic, magic, sizeof magic);
    h.version = snapshotFormatVersion;
    h.keyLength = static_cast<std::uint32_t>(key.size());
    out.put(&h, sizeof h);
    snapshot::Writer(out).bytes(key.data(), key.size());
    // The summing sink is put in only after header and key have gone out, so its length and sum
    // begin at the offset contentStart computes.
    Summing content(out);
    writeContent(content, feed);
    h.contentLength = content.length();
    h.checksum = content.checksum();
}

// sumMatches is called only once the source is empty, so a sum gathered during reading has seen
// every byte by then. On failure the half-filled feed is dropped and why holds the reason.
template <class SumMatches>
std::optional<CompiledFeed> readContent(snapshot::Source& source, std::string& why, SumMatches const& sumMatches)
{
    try {
        snapshot::Reader r(source);
        CompiledFeed feed;
        feed.timetable = std::make_unique<Timetable>();
        feed.places = std::make_unique<PlaceFinder>(std::span<Stop const>(), std::span<std::uint32_t const>());
        SnapshotAccess::timetable(r, *feed.timetable);
        SnapshotAccess::places(r, *feed.places);
        SnapshotAccess::report(r, feed.report);
        require(source.remaining() == 0, "bytes after the end");
        require(sumMatches(), "the checksum does not match");
        SnapshotAccess::check(*feed.timetable);
        SnapshotAccess::check(*feed.places, *feed.timetable);
        SnapshotAccess::rebuildIndexes(*feed.timetable, *feed.places);
        return feed;
    } catch (Damaged const& e) {
        why = std::string("damaged: ") + e.what();
    } catch (std::bad_alloc const&) {
        // Before the sum is known, a damaged count can ask for more memory than there is. That
        // counts as damage and does not escape to the caller.
        why = "damaged: too large to hold";
    }
    return std::nullopt;
}

// The header's verdict: empty when it is of this version and this key, and its length matches.
std::string headerProblem(Header const& h, std::string_view fileKey, std::string_view key, std::uint64_t size)
{
    if (std::memcmp(h.magic, magic, sizeof magic) != 0)
        return "not a timetable snapshot";
    if (h.version != snapshotFormatVersion)
        return "written by another version (" + std::to_string(h.version) + ")";
    if (fileKey != key)
        return "of another feed or other options";
    // The subtraction cannot wrap, because both callers have already rejected a file that ends
    // before contentStart. The lengths must be equal, so extra bytes at the end are refused as
    // well.
    if (h.contentLength != size - contentStart(h))
        return "cut short or too long";
    return {};
}

// Closes its descriptor on leaving scope and cannot be copied, since a copy would close it twice.
// A negative value is accepted, so the result of open can be wrapped before it is tested.
class Fd {
public:
    explicit Fd(int fd) : fd_(fd) {}
    ~Fd()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    Fd(Fd const&) = delete;
    Fd& operator=(Fd const&) = delete;
    [[nodiscard]] int get() const { return fd_; }

private:
    int fd_;
};

// The header and key of an open snapshot file; false when it cannot be one.
bool readHeader(int fd, std::uint64_t size, Header& h, std::string& key)
{
    // This source does not sum, as header and key are outside the checksum. On success the
    // descriptor is left just behind the key, and readSnapshot relies on that when it starts its
    // content source there.
    FileSource source(fd, size);
    try {
        source.get(&h, sizeof h);
        if (contentStart(h) == 0 || contentStart(h) > size)
            return false;
        key.resize(h.keyLength);
        snapshot::Reader(source).bytes(key.data(), key.size());
        return true;
    } catch (Damaged const&) {
        return false;
    }
}

} // namespace

std::string snapshotBytes(std::string_view key, CompiledFeed const& feed)
{
    StringSink sink;
    Header h{};
    writeAll(sink, key, feed, h);
    // Replaces the placeholder header at the front, now that the length and sum are known.
    std::memcpy(sink.bytes.data(), &h, sizeof h);
    // The move is needed: a member of a local object is not moved from by a plain return and would
    // be copied.
    return std::move(sink.bytes);
}

bool writeSnapshot(
    std::filesystem::path const& file, std::string_view key, CompiledFeed const& feed, std::string& error)
{
    static std::atomic<unsigned> counter{0};
    auto const temp = file.string() + ".tmp." + std::to_string(::getpid()) + "." + std::to_string(++counter);
    int const fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) {
        error = temp + ": " + std::strerror(errno);
        return false;
    }
    Fd const closer(fd);
    // Waits, at most for a moment, while a clean-up looks whether the file's writer still runs. A
    // file system without locks leaves the clean-up the pid in the name and the file's age.
    while (::flock(fd, LOCK_EX) != 0 && errno == EINTR) {}
    FileSink sink(fd);
    Header h{};
    writeAll(sink, key, feed, h);
    sink.flush();
    int err = sink.error();
    // The header goes last: a file cut short by a crash has no valid sums and is never read.
    if (err == 0 && ::pwrite(fd, &h, sizeof h, 0) != static_cast<ssize_t>(sizeof h))
        err = errno ? errno : EIO;
    if (err == 0 && std::rename(temp.c_str(), file.c_str()) != 0)
        err = errno;
    if (err != 0) {
        error = file.string() + ": " + std::strerror(err);
        ::unlink(temp.c_str());
        return false;
    }
    return true;
}

std::optional<CompiledFeed> readSnapshot(std::filesystem::path const& file, std::string_view key, std::string& why)
{
    // Without blocking: a pipe where the snapshot belongs must not wait for a writer. The type is
    // checked next.
    Fd const fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (fd.get() < 0) {
        why = errno == ENOENT ? "none yet" : std::strerror(errno);
        return std::nullopt;
    }
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) {
        why = "not a file";
        return std::nullopt;
    }
    auto const size = static_cast<std::uint64_t>(st.st_size);
    Header h{};
    std::string fileKey;
    if (!readHeader(fd.get(), size, h, fileKey)) {
        why = "not a timetable snapshot of this version";
        return std::nullopt;
    }
    // On success this leaves why empty; readContent sets it again only if it fails.
    if (why = headerProblem(h, fileKey, key, size); !why.empty())
        return std::nullopt;
    // One pass: the content is summed as it is read, and nothing read is believed before the sum
    // matches. Until then counts are only held against what is left of the file.
    FileSource source(fd.get(), h.contentLength);
    source.sum = true;
    // Evaluated late, through the reference to source: called at this point it would compare the
    // sum of no bytes.
    auto const sumMatches = [&] { return source.checksum.value() == h.checksum; };
    return readContent(source, why, sumMatches);
}

std::optional<CompiledFeed> readSnapshotBytes(std::string_view bytes, std::string_view key, std::string& why)
{
    Header h{};
    // The comma expression copies the header only once the size test has passed. The last test
    // also matters for substr below, which throws when its start lies past the end.
    if (bytes.size() < sizeof h || (std::memcpy(&h, bytes.data(), sizeof h), contentStart(h) == 0)
        || contentStart(h) > bytes.size()) {
        why = "not a timetable snapshot of this version";
        return std::nullopt;
    }
    if (why = headerProblem(h, bytes.substr(sizeof h, h.keyLength), key, bytes.size()); !why.empty())
        return std::nullopt;
    auto const content = bytes.substr(contentStart(h));
    // All the bytes are at hand, so the sum is checked before any parsing, and the callback given
    // to readContent has nothing left to test.
    if (snapshot::checksumOf(content.data(), content.size()) != h.checksum) {
        why = "damaged: the checksum does not match";
        return std::nullopt;
    }
    MemorySource source(content);
    return readContent(source, why, [] { return true; });
}

// Tells which key a file was written with, without reading its content: neither the length nor the
// checksum is compared, so a key returned here does not mean that readSnapshot will accept the
// file. Failures give an empty string.
std::string snapshotKey(std::filesystem::path const& file)
{
    // Without blocking: a pipe where the snapshot belongs must not wait for a writer. The type is
    // checked next.
    Fd const fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    struct stat st {};
    if (fd.get() < 0 || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode))
        return {};
    Header h{};
    std::string key;
    if (!readHeader(fd.get(), static_cast<std::uint64_t>(st.st_size), h, key))
        return {};
    return key;
}

// Makes the header fit content that was changed in place, taking everything behind the key as
// content. Only the length and sum are rewritten; the key and version stay. When it returns false,
// the bytes are untouched.
bool resealSnapshotBytes(std::string& bytes)
{
    Header h{};
    if (bytes.size() < sizeof h)
        return false;
    std::memcpy(&h, bytes.data(), sizeof h);
    auto const start = contentStart(h);
    if (start == 0 || start > bytes.size())
        return false;
    h.contentLength = bytes.size() - start;
    h.checksum = snapshot::checksumOf(bytes.data() + start, bytes.size() - start);
    std::memcpy(bytes.data(), &h, sizeof h);
    return true;
}

namespace snapshot {

// Works in words of 8 bytes and keeps up to 7 left over in tail_ for the next call, so the splits
// do not matter. After 5 bytes, a call with 6 takes 3 to complete a word and leaves 3 in the tail,
// just as one call with 11 would.
void Checksum::add(void const* data, std::size_t size)
{
    auto const* p = static_cast<unsigned char const*>(data);
    length_ += size;
    while (tailSize_ > 0 && tailSize_ < 8 && size > 0)
        tail_[tailSize_++] = *p++, --size;
    if (tailSize_ == 8) {
        std::uint64_t w;
        // memcpy is used because the data may start at any address, where reading a 64-bit value
        // directly would need alignment.
        std::memcpy(&w, tail_, 8);
        word(w);
        tailSize_ = 0;
    }
    for (; size >= 8; p += 8, size -= 8) {
        std::uint64_t w;
        std::memcpy(&w, p, 8);
        word(w);
    }
    while (size > 0)
        tail_[tailSize_++] = *p++, --size;
}

// Finishes a copy, so more bytes can be added afterwards. The tail is filled up with zeros, which
// alone would make 3 bytes look like the same 3 followed by a zero byte; adding the total length,
// 3 against 4, feeds in different words for the two.
std::uint64_t Checksum::value() const
{
    Checksum last = *this;
    if (last.tailSize_ > 0) {
        std::uint64_t w = 0;
        std::memcpy(&w, last.tail_, last.tailSize_);
        last.word(w);
    }
    last.word(length_);
    return last.h_;
}

std::uint64_t checksumOf(void const* data, std::size_t size)
{
    Checksum sum;
    sum.add(data, size);
    return sum.value();
}

} // namespace snapshot

} // namespace trelvanto::transit
