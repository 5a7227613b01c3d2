#pragma once
// Internal: the reader of a feed's files, shared by reader.cpp (the required files) and
// reader_optional.cpp (shapes, transfers, frequencies, feed info).

#include "transit/common/text.h"
#include "transit/gtfs/csv.h"
#include "transit/gtfs/feed.h"
#include "transit/gtfs/source.h"

#include <algorithm>
#include <charconv>
#include <initializer_list>
#include <memory>
#include <string>
#include <unordered_map>

namespace trelvanto::transit::gtfs::detail {

using transit::StringHash;
using transit::trim;
using IdMap = std::unordered_map<std::string, std::uint32_t, StringHash, std::equal_to<>>;

template <class T>
bool parseNumber(std::string_view s, T& out)
{
    s = trim(s);
    if (s.empty())
        return false;
    if (s.front() == '+')
        s.remove_prefix(1);
    auto const [p, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
    return ec == std::errc{} && p == s.data() + s.size();
}

inline std::optional<std::uint32_t> parseColor(std::string_view s)
{
    s = trim(s);
    if (s.starts_with('#'))
        s.remove_prefix(1);
    if (s.size() != 6)
        return std::nullopt;
    std::uint32_t v = 0;
    auto const [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v, 16);
    if (ec != std::errc{} || p != s.data() + s.size())
        return std::nullopt;
    return v;
}

// The feed's trips by id, as indices into them: a map of strings would hold each id a second time,
// some 80 MB for a country's million trips. Open addressing, at most half full.
class TripIndex {
public:
    explicit TripIndex(std::vector<Trip> const& trips) : trips_(trips) {}

    void reserve(std::size_t count);
    // Adds the last of the trips; false when a trip of its id is there already.
    bool addLast();
    [[nodiscard]] std::optional<std::uint32_t> find(std::string_view id) const;

private:
    void rehash(std::size_t slots);
    [[nodiscard]] std::size_t slotOf(std::string_view id) const { return StringHash{}(id) & (slots_.size() - 1); }

    std::vector<Trip> const& trips_;
    std::vector<std::uint32_t> slots_; // a trip's index + 1, 0 when empty; a power of two of them
    std::size_t count_ = 0;
};

// One file of the feed, read in pieces while its rows are read.
class TableFile {
public:
    TableFile(std::string name, std::unique_ptr<FileStream> stream)
        : name_(std::move(name)), stream_(std::move(stream)), table_(*stream_)
    {
    }
    TableFile(TableFile const&) = delete;
    TableFile& operator=(TableFile const&) = delete;

    std::string const& name() const { return name_; }
    CsvTable& table() { return table_; }

private:
    std::string name_;
    std::unique_ptr<FileStream> stream_;
    CsvTable table_;
};

class Reader {
public:
    Reader(FeedSource const& source, FeedResult& result, ReadProgress const& progress)
        : source_(source), result_(result), progress_(progress)
    {
    }

    bool run();
    Feed take() { return std::move(feed_); }

private:
    // nullptr when the file is absent (an error has been set if it was required or unreadable).
    std::unique_ptr<TableFile> open(
        std::string const& name, bool required, std::initializer_list<std::string_view> columns);
    void fail(std::string file, std::size_t line, std::string message)
    {
        if (!result_.error)
            result_.error = FeedError{std::move(file), line, std::move(message)};
    }

    // Calls row(t) for every record; row returns nullptr for a good row or the reason it is skipped.
    template <class Fn>
    void rows(TableFile& f, Fn&& row)
    {
        auto& t = f.table();
        while (true) {
            auto const st = t.next();
            if (st == CsvReader::Status::End)
                return;
            if (st == CsvReader::Status::Error) {
                if (t.streamFailed())
                    fail(f.name(), 0, t.error());
                else
                    result_.report.skip(f.name(), t.line(), t.error() + "; the rest of the file is lost");
                return;
            }
            if (char const* reason = row(t))
                result_.report.skip(f.name(), t.line(), reason);
        }
    }

    bool readAgency();
    bool readStops();
    bool readRoutes();
    bool readTrips();
    bool readStopTimes();
    bool readCalendars();
    void readShapes();
    void readTransfers();
    void readFrequencies();
    void checkFrequencyExpansion();
    void readFeedInfo();

    void tell(double fraction) const
    {
        if (progress_)
            progress_(fraction);
    }

    FeedSource const& source_;
    FeedResult& result_;
    ReadProgress const& progress_;
    Feed feed_;
    IdMap stopIds_, routeIds_;
    TripIndex tripIds_{feed_.trips};
    std::unordered_map<std::string, std::string> agencyNames_;
};

} // namespace trelvanto::transit::gtfs::detail
