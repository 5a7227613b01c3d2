/*
 * Turns a comma-separated list of paths into feed specs, writes the built-in network out as files,
 * and adds up the bytes in a folder. The functions share no state. Only the writer reports
 * failure, through its result and error; files it wrote before failing stay in the folder.
 */
#include "feeds.h"

#include "transit/builtin/builtin_feed.h"

#include <array>
#include <cerrno>
#include <cstring>
#include <fstream>

namespace trelvanto::bench {

std::vector<transit::FeedSpec> feedSpecs(std::string const& list)
{
    std::vector<transit::FeedSpec> specs;
    for (std::size_t from = 0; from <= list.size();) {
        // The last item has no comma, so its end is clamped to the list's size: "a.zip,b" gives 0
        // to 5, then 6 to 7, and from = 8 ends the loop. An empty item still yields a spec.
        auto const comma = std::min(list.find(',', from), list.size());
        std::filesystem::path const path = list.substr(from, comma - from);
        specs.push_back({path, path.stem().string(), {}});
        from = comma + 1;
    }
    return specs;
}

bool writeBuiltinFeed(std::filesystem::path const& folder, transit::ServiceDate around, std::string& error)
{
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (ec) {
        error = folder.string() + ": " + ec.message();
        return false;
    }
    static constexpr std::array<char const*, 11> names{"agency.txt", "stops.txt", "routes.txt", "trips.txt",
        "stop_times.txt", "calendar.txt", "calendar_dates.txt", "shapes.txt", "frequencies.txt", "transfers.txt",
        "feed_info.txt"};
    auto const source = transit::builtinBudapestFeed(around);
    for (auto const* name : names) {
        auto const file = source->read(name);
        if (!file.error.empty()) {
            error = std::string(name).append(": ").append(file.error);
            return false;
        }
        if (!file.contents)
            continue;
        std::ofstream out(folder / name, std::ios::binary | std::ios::trunc);
        out.write(file.contents->data(), static_cast<std::streamsize>(file.contents->size()));
        // Closing flushes the buffer, so a write that fails only then is still caught below.
        out.close();
        if (!out) {
            error = (folder / name).string() + ": " + std::strerror(errno);
            return false;
        }
    }
    return true;
}

std::uintmax_t folderBytes(std::filesystem::path const& folder)
{
    std::uintmax_t bytes = 0;
    std::error_code ec;
    // Subfolders are not entered; a folder that cannot be opened counts as 0.
    for (auto const& entry : std::filesystem::directory_iterator(folder, ec))
        if (entry.is_regular_file(ec))
            bytes += entry.file_size(ec);
    return bytes;
}

} // namespace trelvanto::bench
