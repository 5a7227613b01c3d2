/*
 * Serves the embedded GTFS files as a feed source whose calendar is rewritten around a given date.
 * The rewriting happens once, when the source is built; open() then hands out that text for
 * calendar.txt and the embedded contents for the other names.
 */
#include "transit/builtin/builtin_feed.h"

#include "transit/builtin/builtin_data.h"
#include "transit/gtfs/csv.h"

#include <string>

namespace trelvanto::transit {

namespace {

constexpr int daysBefore = 365;
constexpr int daysAfter = 2 * 365;

std::string_view embedded(std::string_view name)
{
    for (auto const& f : builtin::embeddedFiles())
        if (f.name == name)
            return f.contents;
    return {};
}

std::string gtfsDate(ServiceDate d)
{
    auto const iso = d.iso(); // YYYY-MM-DD
    // Drops the hyphens by position: "2025-03-09" becomes "20250309".
    return iso.substr(0, 4) + iso.substr(5, 2) + iso.substr(8, 2);
}

// The embedded calendar with every row's dates replaced by the window around `around`. The rows
// are ours: no field needs quotes.
std::string calendarAround(ServiceDate around)
{
    // ServiceDate has only an operator+, hence the negated count for the earlier date.
    auto const first = gtfsDate(around + -daysBefore), last = gtfsDate(around + daysAfter);
    gtfs::CsvReader reader(embedded("calendar.txt"));
    std::string out;
    std::size_t start = gtfs::CsvTable::missing, end = gtfs::CsvTable::missing;
    // The first record is the header; it fixes the two date columns for the rows after it, so
    // their order in the file doesn't matter.
    for (bool header = true; reader.next() == gtfs::CsvReader::Status::Record; header = false) {
        auto const& fields = reader.fields();
        for (std::size_t i = 0; i < fields.size(); ++i) {
            if (header && fields[i] == "start_date")
                start = i;
            if (header && fields[i] == "end_date")
                end = i;
            out += i > 0 ? "," : "";
            // The header goes out unchanged. In later rows the two date fields are replaced and
            // the others copied.
            out += !header && i == start ? first : !header && i == end ? last : std::string(fields[i]);
        }
        out += '\n';
    }
    return out;
}

class BuiltinSource final : public gtfs::FeedSource {
public:
    explicit BuiltinSource(ServiceDate around) : calendar_(calendarAround(around)) {}

    Opened open(std::string_view name) const override
    {
        // Must come before the search below, which would find the embedded calendar with its
        // original dates.
        if (name == "calendar.txt")
            return {gtfs::textStream(calendar_), {}};
        for (auto const& f : builtin::embeddedFiles())
            if (f.name == name)
                return {gtfs::textStream(f.contents), {}};
        return {};
    }
    [[nodiscard]] std::string describe() const override { return "built-in Budapest network"; }

private:
    std::string calendar_;
};

} // namespace

std::unique_ptr<gtfs::FeedSource> builtinBudapestFeed()
{
    // The date is taken once, here, so a source kept for days doesn't move its window.
    return builtinBudapestFeed(today());
}

std::unique_ptr<gtfs::FeedSource> builtinBudapestFeed(ServiceDate around)
{
    return std::make_unique<BuiltinSource>(around);
}

} // namespace trelvanto::transit
